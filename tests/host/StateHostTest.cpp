// The state chunk as a host uses it through the VST3: values the host set are in the chunk whether
// or not a block ran since, a restored chunk plays like the original, and values the instrument's
// MIDI map sets reach the host's view of its parameters.
#include "SorbelInstance.h"
#include "support/TestPlayHeads.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
using sorbel_test::StoppedPlayHead;
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

void run_messages (int ms)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (juce::Time::getMillisecondCounter() < until)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

// A phrase of two notes, rendered from the instance's current state; both channels, one after
// the other.
std::vector<float> play_phrase (juce::AudioPluginInstance& p)
{
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, kBlock);
    for (int block = 0; block < 120; ++block)
    {
        juce::MidiBuffer midi;
        if (block == 2)
            midi.addEvent (juce::MidiMessage::noteOn (1, 45, (juce::uint8) 110), 10);
        if (block == 50)
            midi.addEvent (juce::MidiMessage::noteOff (1, 45), 0);
        if (block == 60)
            midi.addEvent (juce::MidiMessage::noteOn (1, 52, (juce::uint8) 90), 100);
        if (block == 100)
            midi.addEvent (juce::MidiMessage::noteOff (1, 52), 0);
        buffer.clear();
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + kBlock);
    }
    return out;
}

double rms (const std::vector<float>& v)
{
    double s = 0.0;
    for (float x : v)
        s += (double) x * x;
    return std::sqrt (s / (double) std::max<size_t> (1, v.size()));
}

double rms_difference (const std::vector<float>& a, const std::vector<float>& b)
{
    double s = 0.0;
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        s += ((double) a[i] - b[i]) * ((double) a[i] - b[i]);
    return std::sqrt (s / (double) std::max<size_t> (1, a.size()));
}

struct Setting
{
    const char* name;
    float value;
};

// Four changes that move the sound a long way from the defaults.
const Setting kChanges[] = {
    { "Filter Cutoff", 0.25f }, { "Reso", 0.45f }, { "Osc Shape", 11.0f / 38.0f }, { "Adsr Release", 0.05f },
};

void apply (juce::AudioPluginInstance& p, const Setting* settings, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        auto* q = sorbel_host_test::parameter_named (p, settings[i].name);
        ASSERT_NE (q, nullptr) << settings[i].name;
        q->setValueNotifyingHost (settings[i].value);
    }
}

juce::MemoryBlock state_of (juce::AudioPluginInstance& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}
}

// The host sets values and saves at once, with the instrument active (blocks ran before) or
// never activated: a fresh instance restored from that chunk plays what a fresh instance plays
// after the host set the same values.
TEST (StateHost, AChunkHoldsTheHostsValuesWithoutABlockInBetween)
{
    for (const bool activeBefore : { true, false })
    {
        SCOPED_TRACE (activeBefore ? "active" : "never activated");
        auto original = sorbel_host_test::load_sorbel (kRate, kBlock);
        auto restored = sorbel_host_test::load_sorbel (kRate, kBlock);
        auto reference = sorbel_host_test::load_sorbel (kRate, kBlock);
        auto untouched = sorbel_host_test::load_sorbel (kRate, kBlock);
        ASSERT_TRUE (original != nullptr && restored != nullptr && reference != nullptr && untouched != nullptr);
        StoppedPlayHead head;
        for (auto* p : { original.get(), restored.get(), reference.get(), untouched.get() })
            p->setPlayHead (&head);

        if (activeBefore)
        {
            original->prepareToPlay (kRate, kBlock);
            play_phrase (*original);
        }
        apply (*original, kChanges, std::size (kChanges));
        run_messages (20);
        const auto chunk = state_of (*original);

        restored->setStateInformation (chunk.getData(), (int) chunk.getSize());
        run_messages (20);
        for (const auto& k : kChanges)
            EXPECT_NEAR (sorbel_host_test::parameter_named (*restored, k.name)->getValue(), k.value, 1e-4f) << k.name;

        apply (*reference, kChanges, std::size (kChanges));
        run_messages (20);
        for (auto* p : { restored.get(), reference.get(), untouched.get() })
            p->prepareToPlay (kRate, kBlock);
        const auto expected = play_phrase (*reference);
        const auto got = play_phrase (*restored);
        const auto plain = play_phrase (*untouched);
        ASSERT_GT (rms (expected), 1e-3);
        // The changes are audible, and the restored instance has every one of them.
        EXPECT_GT (rms_difference (expected, plain), 0.2 * rms (expected));
        EXPECT_LT (rms_difference (expected, got), 0.01 * rms (expected));
        for (auto* p : { original.get(), restored.get(), reference.get(), untouched.get() })
        {
            p->releaseResources();
            p->setPlayHead (nullptr);
        }
    }
}

// A chunk asked for while another thread automates every parameter every "block" holds, for each
// parameter, either its old or its new value.
TEST (StateHost, AChunkTakenWhileTheHostAutomatesHoldsOldOrNewValues)
{
    auto p = sorbel_host_test::load_sorbel (kRate, kBlock);
    auto probe = sorbel_host_test::load_sorbel (kRate, kBlock);
    ASSERT_TRUE (p != nullptr && probe != nullptr);
    StoppedPlayHead head;
    p->setPlayHead (&head);
    p->prepareToPlay (kRate, kBlock);

    const Setting oldValues[] = { { "Filter Cutoff", 0.2f }, { "Reso", 0.1f }, { "Lfe Morph", 0.3f }, { "Global Gain", 0.5f } };
    const Setting newValues[] = { { "Filter Cutoff", 0.7f }, { "Reso", 0.4f }, { "Lfe Morph", 0.9f }, { "Global Gain", 0.6f } };
    apply (*p, oldValues, std::size (oldValues));

    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, kBlock);
        bool flip = false;
        while (! stop.load())
        {
            flip = ! flip;
            for (size_t i = 0; i < std::size (oldValues); ++i)
                sorbel_host_test::parameter_named (*p, oldValues[i].name)
                    ->setValue (flip ? newValues[i].value : oldValues[i].value);
            juce::MidiBuffer midi;
            buffer.clear();
            p->processBlock (buffer, midi);
        }
    });

    for (int round = 0; round < 20; ++round)
    {
        const auto chunk = state_of (*p);
        probe->setStateInformation (chunk.getData(), (int) chunk.getSize());
        run_messages (2);
        for (size_t i = 0; i < std::size (oldValues); ++i)
        {
            const float v = sorbel_host_test::parameter_named (*probe, oldValues[i].name)->getValue();
            EXPECT_TRUE (std::abs (v - oldValues[i].value) < 1e-3f || std::abs (v - newValues[i].value) < 1e-3f)
                << oldValues[i].name << " " << v;
        }
    }
    stop = true;
    audio.join();
    p->releaseResources();
    p->setPlayHead (nullptr);
}

// Pitch bend and channel pressure through the default MIDI map move "Pitch Bend" and "Lfe Morph"
// as the host reads them, with nothing but blocks and the host's message loop in between.
TEST (StateHost, MappedMidiMovesTheParametersTheHostReads)
{
    auto p = sorbel_host_test::load_sorbel (kRate, kBlock);
    ASSERT_NE (p, nullptr);
    StoppedPlayHead head;
    p->setPlayHead (&head);
    p->prepareToPlay (kRate, kBlock);
    auto* morph = sorbel_host_test::parameter_named (*p, "Lfe Morph");
    auto* bend = sorbel_host_test::parameter_named (*p, "Pitch Bend");
    ASSERT_TRUE (morph != nullptr && bend != nullptr);

    struct Case { juce::MidiMessage event; juce::AudioProcessorParameter* param; float value; };
    const Case cases[] = {
        { juce::MidiMessage::pitchWheel (1, 0x3fff), bend, 16383.0f / 16384.0f },
        { juce::MidiMessage::channelPressureChange (1, 127), morph, 1.0f },
        { juce::MidiMessage::pitchWheel (1, 0x1000), bend, 0.25f },
        { juce::MidiMessage::channelPressureChange (1, 50), morph, 50.0f / 127.0f },
    };
    juce::AudioBuffer<float> buffer (2, kBlock);
    for (const auto& k : cases)
    {
        juce::MidiBuffer midi;
        midi.addEvent (k.event, 17);
        buffer.clear();
        p->processBlock (buffer, midi);
        for (int i = 0; i < 3; ++i)
        {
            juce::MidiBuffer none;
            buffer.clear();
            p->processBlock (buffer, none);
            run_messages (40);
        }
        EXPECT_NEAR (k.param->getValue(), k.value, 1e-3f) << k.event.getDescription();
    }
    p->releaseResources();
    p->setPlayHead (nullptr);
}

// Every choice parameter is discrete, with one step per choice, and names each step (JUCE's
// hosting has no list of its own: it asks for each step's text, as a VST3 host does).
TEST (StateHost, ChoiceParametersReportTheirChoices)
{
    auto p = sorbel_host_test::load_sorbel (kRate, kBlock);
    ASSERT_NE (p, nullptr);
    int choices = 0;
    for (auto* q : p->getParameters())
    {
        if (q->getName (64).startsWith ("MIDI CC") || ! q->isDiscrete())
            continue;
        ++choices;
        const int steps = q->getNumSteps();
        ASSERT_GE (steps, 2) << q->getName (64);
        for (int k = 0; k < steps; ++k)
            EXPECT_TRUE (q->getText ((float) k / (float) (steps - 1), 64).isNotEmpty()) << q->getName (64) << " " << k;
    }
    EXPECT_GT (choices, 30);
    auto* shape = sorbel_host_test::parameter_named (*p, "Osc Shape");
    ASSERT_NE (shape, nullptr);
    EXPECT_TRUE (shape->isDiscrete());
    EXPECT_EQ (shape->getNumSteps(), 39);
    EXPECT_NE (shape->getText (11.0f / 38.0f, 64), shape->getText (12.0f / 38.0f, 64));
}
