// The instrument's parameters as a host sees them through the VST3: their names and value texts,
// the choices as lists, a value the host sets reaching the engine, and a MIDI controller of the
// default mapping moving its parameter.
#include "SorbelInstance.h"
#include "support/TestPlayHeads.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <dlfcn.h>

namespace juce
{
// The message loop's single step (the test runner has no modal loops to run it for a while).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
using sorbel_test::StoppedPlayHead;
const char* const kNames[] = {
    "Lfe Morph", "Lfe Rate", "Lfe Release", "Reso", "Filter Circuit", "Osc Pitch Env", "Osc Shape",
    "Root Note", "Unison-x Pitch Env", "Unison-x Scale", "Filter On", "Vavuvurarer Osc On",
    "Select Modulation Fx", "Lfe Respons Morph", "Global Tune", "Cutoff Respons", "Osc Global Pitch",
    "Diode On", "Diode Frequency", "Diode Dry/wet", "Global Gain", "Level Osc", "Mod Fx Level", "Legato",
    "Phase Invert", "Start Delay", "Mod Fx Freq", "Mod Fx Pitch Env", "Mod Fx Dry/wet", "Unison-x Slide Up",
    "Unison-x Slide Down", "Glide Reset", "Linear Freq", "Filter Cutoff", "Vel To Lfe Respons",
    "Osc Category", "Sync With Kick", "All Osc Phase", "Pitch Bend", "Pitch Bend Range", "Osc Warp Morph",
    "Osc Warp On", "Oversampling X16", "Osc Warp Dry/wet", "Lfe To Ws Morph", "Lfe To Cutoff",
    "Osc Fx Level", "Sub 1 Level", "Sub 1 Pitch", "Sub -2", "Sub -1", "Osc Warp Level", "Ux Morph Lfe",
    "Unison-x Voice Number", "Unison-x Morph", "Unison-x Mono Low", "Lock To Scale", "Random Unison-x Pitch",
    "Zadoro", "Zadoro Level", "Riroriroz Size", "Riroriroz Dry/wet", "Riroriroz Freeze", "Lfo Rate",
    "Lfo Morph", "Filter Lfo", "Ws Lfo", "Lfo To Pitch Env", "Mod Lfo", "Unison-x Morph Lfo", "Chord",
    "Osc Fx Type", "Skew Mask 1", "Skew Mask 2", "Skew Mask 3", "Random Unison-x Phase Start",
    "Unison-x Unison", "Unison-x Spread", "Flip", "Adsr Attack", "Adsr Decay", "Adsr Sustain",
    "Adsr Release", "Lfe Mult Adsr", "Mod Fx On", "Diode Shape", "Riroriroz On", "Zadoro Punch",
    "Lfo Mult Adsr", "Sync To Host", "Riroriroz Color", "Sub 2 Level", "Sub 2 Pitch", "Riroriroz Pitch",
    "Riroriroz Multi", "Osc Warp Strength", "Sub 1 Soft", "Sub 2 Soft", "Unison-x Skew",
    "Gain Diode Clipper", "Vavuvurarer Osc Soften", "Diode Wet Level", "Ws Per Osc", "Warp Mode", "Symetry",
    "Ratio Sub", "Ratio 15", "Ratio 2", "Ratio 4", "Ratio Alt", "Filter Slide Up", "Delay", "Link",
    "Time L.", "Time R.", "Filter", "Feedback", "X-fdbk", "Delay Dry/wet", "Spread", "Lfo Release", "Wide",
    "Filter Slide Down", "Pe Post", "Xf", "Stereo", "Variant", "Invert", "Effect Character", "Micro Tuning",
    "Zidure Mode", "Weaver Morph", "Weaver Mode", "Weaver On", "Keyboard", "Demask", "Bow Mode", "Harmonics",
    "Bass Xo", "Equals Osc Warp",
};

std::unique_ptr<juce::AudioPluginInstance> load_instance() { return sorbel_host_test::load_sorbel (48000.0, 256); }

// One block; then the message loop runs briefly, as a host's would, so that parameter changes the
// plug-in made while processing reach the host's view of them.
void render (juce::AudioPluginInstance& p, juce::MidiBuffer& midi)
{
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    p.processBlock (buffer, midi);
    const auto until = juce::Time::getMillisecondCounter() + 60;
    while (juce::Time::getMillisecondCounter() < until)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

void render (juce::AudioPluginInstance& p)
{
    juce::MidiBuffer none;
    render (p, none);
}
}

TEST (HostParameters, NamesAndValueTexts)
{
    auto p = load_instance();
    ASSERT_NE (p, nullptr);
    const auto& params = p->getParameters();
    // The instrument's 140 come first, in host-position order. After them the VST3 wrapper adds
    // its bypass and one stand-in per MIDI channel and controller (VST3 delivers controllers,
    // pitch bend and pressure to a plug-in as parameter changes; the wrapper turns them back into
    // the MIDI the MIDI map reads).
    ASSERT_EQ (params.size(), 140 + 1 + 16 * 130);
    for (int i = 0; i < 140; ++i)
        EXPECT_EQ (params[i]->getName (128), kNames[i]) << i;
    EXPECT_EQ (params[140]->getName (64), "Bypass");
    for (int i = 141; i < params.size(); ++i)
        ASSERT_TRUE (params[i]->getName (64).startsWith ("MIDI CC ")) << i;

    // Texts at 0, 0.5 and 1, one row per kind of unit.
    struct Case { int index; const char* texts[3]; };
    const Case cases[] = {
        { 0, { "0.0 %", "50.0 %", "100.0 %" } },         // percent
        { 1, { "4 Bars", "4th", "16th" } },               // tempo-synced rate (choice)
        { 4, { "LP4", "HP2", "VOL" } },                   // filter circuits (choice)
        { 7, { "C-2", "E3", "G8" } },                     // note names (choice)
        { 10, { "Off", "Off", "On" } },                   // switch (choice)
        { 14, { "-100.0 %", "0.0 %", "100.0 %" } },       // bipolar
        { 16, { "-12.00", "0.00", "12.00" } },            // semitones
        { 19, { "100.0-0.0", "=", "0.0-100.0" } },        // dry/wet
        { 20, { "-inf.", "-6.0 dB", "0.0 dB" } },         // gain
        { 29, { "0 ms", "500 ms", "8.00 s" } },           // time
        { 37, { "0.0\xc2\xb0", "180.0\xc2\xb0", "360.0\xc2\xb0" } }, // phase
        { 46, { "-36.0 dB", "0.0 dB", "36.0 dB" } },      // bipolar gain
        { 55, { "10.0 Hz", "107.5 Hz", "400.0 Hz" } },    // frequency
        { 129, { "Equal", "Buganda Fric", "India Deep" } }, // tunings (choice)
    };
    for (const auto& k : cases)
    {
        const float values[] = { 0.0f, 0.5f, 1.0f };
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ (params[k.index]->getText (values[j], 64), juce::String::fromUTF8 (k.texts[j]))
                << kNames[k.index] << " at " << values[j];
    }
    // Every parameter of the instrument has a text at both ends and in the middle.
    for (int i = 0; i < 140; ++i)
        for (float v : { 0.0f, 0.5f, 1.0f })
            EXPECT_TRUE (params[i]->getText (v, 64).isNotEmpty()) << kNames[i];
}

TEST (HostParameters, AHostValueReachesItsNode)
{
    auto p = load_instance();
    ASSERT_NE (p, nullptr);
    StoppedPlayHead head;
    p->setPlayHead (&head);
    p->prepareToPlay (48000.0, 256);
    render (*p);

    // The host moves "Filter Cutoff" (default 0.8) and "Reso" (default 0.2), then the block runs.
    auto* cutoff = p->getParameters()[33];
    auto* reso = p->getParameters()[3];
    cutoff->setValueNotifyingHost (0.37f);
    reso->setValueNotifyingHost (0.61f);
    render (*p);

    // A restored state pushes every node's value back to the host: the nodes held the host's.
    juce::MemoryBlock state;
    p->getStateInformation (state);
    cutoff->setValueNotifyingHost (0.9f);
    p->setStateInformation (state.getData(), (int) state.getSize());
    render (*p);
    EXPECT_NEAR (cutoff->getValue(), 0.37f, 1e-4f);
    EXPECT_NEAR (reso->getValue(), 0.61f, 1e-4f);
    p->releaseResources();
    p->setPlayHead (nullptr);
}

TEST (HostParameters, TheDefaultMappingMovesLfeMorphAndPitchBend)
{
    auto p = load_instance();
    ASSERT_NE (p, nullptr);
    StoppedPlayHead head;
    p->setPlayHead (&head);
    p->prepareToPlay (48000.0, 256);
    auto* morph = p->getParameters()[0];
    auto* bend = p->getParameters()[38];
    ASSERT_EQ (morph->getName (64), "Lfe Morph");
    ASSERT_EQ (bend->getName (64), "Pitch Bend");
    render (*p);

    // Changes the instrument makes while processing reach a JUCE host's view of its parameters
    // only through the edit controller's notifications on the message thread; a state restore
    // makes the instrument push every node's value to the host there. So each case plays its
    // event, lets the next block carry the parameter into its node, and restores the state.
    struct Case { juce::MidiMessage event; juce::AudioProcessorParameter* param; float value; };
    const Case cases[] = {
        { juce::MidiMessage::pitchWheel (1, 0x3000), bend, 0.75f },
        { juce::MidiMessage::pitchWheel (1, 0), bend, 0.0f },
        { juce::MidiMessage::channelPressureChange (1, 127), morph, 1.0f },
        { juce::MidiMessage::channelPressureChange (1, 0), morph, 0.0f },
        { juce::MidiMessage::channelPressureChange (1, 100), morph, 100.0f / 127.0f },
        { juce::MidiMessage::channelPressureChange (2, 127), morph, 100.0f / 127.0f }, // channel 2: not mapped
    };
    for (const auto& k : cases)
    {
        juce::MidiBuffer midi;
        midi.addEvent (k.event, 17);
        render (*p, midi);
        render (*p);
        juce::MemoryBlock state;
        p->getStateInformation (state);
        p->setStateInformation (state.getData(), (int) state.getSize());
        render (*p);
        EXPECT_NEAR (k.param->getValue(), k.value, 1e-4f) << k.event.getDescription();
    }
    p->releaseResources();
    p->setPlayHead (nullptr);
}

// What a VST3 host reads from the plug-in's edit controller: every choice parameter is a list
// (a host shows its texts as a menu and holds only a choice), named step by step; the continuous
// parameters and the host bypass are not. JUCE's hosting does not show the list flag, so the test
// asks a second controller of the plug-in's own factory, connected to the same component, as a
// host that makes its own controller does.
TEST (HostParameters, ChoicesAreListsOfTheirTexts)
{
    using namespace Steinberg;
    auto p = load_instance();
    ASSERT_NE (p, nullptr);
    struct Visitor : juce::ExtensionsVisitor
    {
        Vst::IComponent* component = nullptr;
        void visitVST3Client (const VST3Client& client) override
        {
            component = static_cast<Vst::IComponent*> (client.getIComponentPtr());
        }
    } visitor;
    p->getExtensions (visitor);
    ASSERT_NE (visitor.component, nullptr);
    TUID cid {};
    ASSERT_EQ (visitor.component->getControllerClassId (cid), kResultOk);

    void* module = dlopen (SORBEL_VST3_BINARY, RTLD_NOW);
    ASSERT_NE (module, nullptr);
    using GetFactory = IPluginFactory* (*)();
    auto* get_factory = reinterpret_cast<GetFactory> (dlsym (module, "GetPluginFactory"));
    ASSERT_NE (get_factory, nullptr);
    IPluginFactory* factory = get_factory();
    Vst::IEditController* controller = nullptr;
    ASSERT_EQ (factory->createInstance (cid, Vst::IEditController::iid, (void**) &controller), kResultOk);
    ASSERT_EQ (controller->initialize (nullptr), kResultOk);
    Vst::IConnectionPoint *controllerPoint = nullptr, *componentPoint = nullptr;
    ASSERT_EQ (controller->queryInterface (Vst::IConnectionPoint::iid, (void**) &controllerPoint), kResultOk);
    ASSERT_EQ (visitor.component->queryInterface (Vst::IConnectionPoint::iid, (void**) &componentPoint), kResultOk);
    ASSERT_EQ (controllerPoint->connect (componentPoint), kResultOk);

    const auto text = [] (const Vst::String128 s) {
        return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (s)));
    };
    const auto& params = p->getParameters();
    ASSERT_GE (controller->getParameterCount(), 141);
    int lists = 0;
    for (int32 i = 0; i <= 140; ++i)
    {
        Vst::ParameterInfo info {};
        ASSERT_EQ (controller->getParameterInfo (i, info), kResultOk);
        const bool list = (info.flags & Vst::ParameterInfo::kIsList) != 0;
        if (i == 140)
        {
            EXPECT_NE (info.flags & Vst::ParameterInfo::kIsBypass, 0) << text (info.title);
            EXPECT_FALSE (list);
            break;
        }
        EXPECT_EQ (text (info.title), kNames[i]);
        EXPECT_EQ (list, params[i]->isDiscrete()) << kNames[i];
        if (! list)
            continue;
        ++lists;
        ASSERT_GE (info.stepCount, 1) << kNames[i];
        EXPECT_EQ (info.stepCount + 1, params[i]->getNumSteps()) << kNames[i];
        juce::StringArray names;
        for (int32 k = 0; k <= info.stepCount; ++k)
        {
            Vst::String128 s {};
            const double v = (double) k / (double) info.stepCount;
            ASSERT_EQ (controller->getParamStringByValue (info.id, v, s), kResultOk);
            EXPECT_EQ (text (s), params[i]->getText ((float) v, 128)) << kNames[i] << " " << k;
            names.add (text (s));
        }
        EXPECT_EQ (names.size(), info.stepCount + 1);
    }
    EXPECT_GT (lists, 30);

    // "Osc Shape": 39 choices, each its own name.
    Vst::ParameterInfo shape {};
    ASSERT_EQ (controller->getParameterInfo (6, shape), kResultOk);
    EXPECT_EQ (shape.stepCount, 38);
    EXPECT_NE (shape.flags & Vst::ParameterInfo::kIsList, 0);

    controllerPoint->disconnect (componentPoint);
    componentPoint->release();
    controllerPoint->release();
    controller->terminate();
    controller->release();
    dlclose (module);
}
