// What the engine renders depends on what the host hands it (samples, MIDI, the play head, the
// real-time flag), never on how long the host took between blocks.
#include "plugin/PluginProcessor.h"

#include "platform/EngineClock.h"
#include "platform/UserFolders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr int kBlock = 480; // 10 ms at 48 kHz

// A play head that plays on by the blocks the test renders, or stands still.
struct TestHead final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (120.0);
        info.setTimeInSamples (sample);
        info.setTimeInSeconds ((double) sample / 48000.0);
        info.setPpqPosition ((double) sample / 24000.0);
        return info;
    }
    bool playing = true;
    int64_t sample = 0;
};

struct Render
{
    std::vector<float> left, right;
    int restarts = 0;
};

// 2 s of one held note (struck at 0.1 s, released at 1.0 s), the clock moving stepMs before
// every block. head: the host's play head (null: none).
Render render (juce::uint32 stepMs, bool nonRealtime, TestHead* head)
{
    sorbel::ManualClock clock;
    NIRDAudioProcessor p;
    p.setClock (clock);
    p.setNonRealtime (nonRealtime);
    p.setPlayHead (head);
    p.prepareToPlay (48000.0, kBlock);
    juce::AudioBuffer<float> buffer (2, kBlock);
    Render r;
    for (int b = 0; b < 200; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 10)
            midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 17);
        if (b == 100)
            midi.addEvent (juce::MidiMessage::noteOff (1, 48), 3);
        clock.advance (stepMs);
        buffer.clear();
        p.processBlock (buffer, midi);
        if (head != nullptr)
            head->sample += kBlock;
        r.restarts += p.host_restart ? 1 : 0;
        r.left.insert (r.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + kBlock);
        r.right.insert (r.right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + kBlock);
    }
    return r;
}

double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (to - from));
}
}

// Stalls of 150 ms (a busy machine) and 2 s (a debugger, an offline render) between blocks leave
// the sound as it is with no gap at all, with and without a play head, in both modes.
TEST (EngineTime, GapsBetweenBlocksDoNotChangeTheSound)
{
    for (const bool withHead : { true, false })
        for (const bool nonRealtime : { false, true })
        {
            TestHead headA, headB;
            const Render reference = render (0, nonRealtime, withHead ? &headA : nullptr);
            ASSERT_GT (rms (reference.left, 20 * kBlock, 90 * kBlock), 1e-3) << "the note sounds";
            for (const juce::uint32 step : { 150u, 2000u })
            {
                SCOPED_TRACE (testing::Message() << "head " << withHead << " offline " << nonRealtime << " step " << step);
                headB.sample = 0;
                const Render r = render (step, nonRealtime, withHead ? &headB : nullptr);
                EXPECT_EQ (r.restarts, 0);
                ASSERT_EQ (r.left.size(), reference.left.size());
                size_t firstDiff = r.left.size();
                for (size_t i = 0; i < r.left.size() && firstDiff == r.left.size(); ++i)
                    if (r.left[i] != reference.left[i] || r.right[i] != reference.right[i])
                        firstDiff = i;
                EXPECT_EQ (firstDiff, r.left.size()) << "first different sample";
            }
        }
}

// In real time a gap no playing host leaves, with no play head showing the host playing on, is
// a restart; offline, or while the play head plays on, the clock never is.
TEST (EngineTime, OnlyARealTimeHostNotPlayingOnRestartsAfterALongGap)
{
    struct Case
    {
        bool nonRealtime;
        bool head;
        bool restart;
    };
    for (const Case c : { Case { false, false, true }, Case { true, false, false }, Case { false, true, false } })
    {
        SCOPED_TRACE (testing::Message() << "offline " << c.nonRealtime << " head " << c.head);
        sorbel::ManualClock clock;
        TestHead head;
        NIRDAudioProcessor p;
        p.setClock (clock);
        p.setNonRealtime (c.nonRealtime);
        p.setPlayHead (c.head ? &head : nullptr);
        p.prepareToPlay (48000.0, kBlock);
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        for (int b = 0; b < 3; ++b)
        {
            p.processBlock (buffer, midi);
            head.sample += kBlock;
        }
        clock.advance (NIRDAudioProcessor::kRestartGapMs + 1);
        p.processBlock (buffer, midi);
        EXPECT_EQ (p.host_restart, c.restart);
    }
}

// A play head that jumps while the host plays (a loop, a locate) starts the synced nodes again;
// playing on does not.
TEST (EngineTime, APlayHeadJumpResyncs)
{
    TestHead head;
    NIRDAudioProcessor p;
    sorbel::ManualClock clock;
    p.setClock (clock);
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, kBlock);
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    auto block = [&] {
        p.processBlock (buffer, midi);
        head.sample += kBlock;
    };
    block();
    block();
    const auto before = p.resync_count;
    for (int b = 0; b < 10; ++b)
        block();
    EXPECT_EQ (p.resync_count, before) << "playing on";
    for (const int64_t jumpTo : { 96000, 4800 }) // forward and back
    {
        head.sample = jumpTo;
        const auto was = p.resync_count;
        block();
        EXPECT_EQ (p.resync_count, was + 1) << jumpTo;
        block();
        EXPECT_EQ (p.resync_count, was + 1) << "playing on after the jump";
    }
}

// The host's values as an instance first reads them, or reads again unmoved after a restart, are
// no automation: a preset loaded in those seconds hands its values to the host as one loaded later
// does (automation, which holds its values against a load for ten seconds, was not there to hold).
TEST (EngineTime, APresetLoadDoesNotDependOnHowLongTheInstanceHasRun)
{
    juce::String folder, unused;
    _get_path_TOVEK_CURRENT_PLUGIN_Presets (folder, unused);
    const auto file = juce::File (folder).getChildFile ("Engine Time.txt");
    {
        NIRDAudioProcessor source;
        auto& c = *source.chain;
        c.random_sequence.seed_category = 2;
        c.random_sequence.seeds[2] = 4242;
        c.SORBEL_Randomize_V1 (false, true, -1, false);
        ASSERT_TRUE (c.Save_TOVEK_Preset (file.getFullPathName(), true, nullptr, false));
    }
    const auto loadAfter = [&] (juce::uint32 ms, bool blockAfterGap) {
        sorbel::ManualClock clock;
        NIRDAudioProcessor p;
        p.setClock (clock);
        p.prepareToPlay (48000.0, kBlock);
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        const auto play = [&] (int blocks) {
            for (int b = 0; b < blocks; ++b)
            {
                clock.advance (10);
                buffer.clear();
                p.processBlock (buffer, midi);
            }
        };
        play (4);
        clock.advance (ms);
        if (blockAfterGap)
            play (1);
        p.chain->Load_TOVEK_Preset (file.getFullPathName(), {}, nullptr, 3);
        play (4);
        return p.chain->make_preset_text ("patch", false, false);
    };
    const auto early = loadAfter (0, false), late = loadAfter (20000, false);
    EXPECT_TRUE (early == late) << "a load in the first seconds differs from one 20 s later";
    // A host restart (a real-time host back after 6 s) reads every value again: still no automation.
    EXPECT_TRUE (loadAfter (6000, true) == late) << "a load after a host restart differs";

    // Automation does hold: moved 2 s before the load it stays, moved 11 s before it gives way.
    for (const juce::uint32 sinceMove : { 2000u, 11000u })
    {
        sorbel::ManualClock clock;
        NIRDAudioProcessor p;
        p.setClock (clock);
        p.prepareToPlay (48000.0, kBlock);
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        NIRD_HOST_PARAM* moved = nullptr;
        for (auto* h : *p.chain->host_param_list())
            if (h != nullptr && ! h->is_choice && h->master_index >= 0 && moved == nullptr)
                moved = h;
        ASSERT_NE (moved, nullptr);
        moved->float_param->setValueNotifyingHost (0.123f);
        clock.advance (10);
        p.processBlock (buffer, midi);
        clock.advance (sinceMove);
        p.chain->Load_TOVEK_Preset (file.getFullPathName(), {}, nullptr, 3);
        p.processBlock (buffer, midi);
        const bool kept = std::abs (moved->float_param->getNormalisableRange().convertTo0to1 (moved->float_param->get()) - 0.123f) < 1e-4f;
        EXPECT_EQ (kept, sinceMove < 10000) << sinceMove << " ms after the move";
    }
    file.deleteFile();
}
