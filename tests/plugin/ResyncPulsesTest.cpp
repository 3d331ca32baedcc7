// The re-sync pulses a values pass asks for (the host values after a load, plain random values)
// set up only the knobs whose set-up a pulse changes: those reading a bar-synced node, a record
// without its re-sync mark or a Proc index the pulse takes again, and the knobs of resting slots
// that follow a node. The sound and every node record stay those of the pulses that set up and
// evaluate every processor, to the bit, played from one instance both ways in two processes.
#include "support/EngineCommands.h"
#include "support/ForkedChordRun.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/chain/KnobConsumers.h"
#include "engine/slot/Engine_FX.h"
#include "platform/EngineClock.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace resync_pulses_test
{
constexpr int kBlock = sorbel_test::ChordHost::kBlock;
constexpr int kWarmUp = 750; // 1 s: past the first set-up passes, the start's pulses and the attack

// The chord host, offline or in real time, with or without a playing host.
using Host = sorbel_test::ChordHost;

// A host that plays at 123 BPM, its position running a little ahead of its tempo: a bar-synced
// node's phase drifts from the host's between re-syncs.
sorbel_test::PlayingHead drifting_head()
{
    sorbel_test::PlayingHead head;
    head.bpm = 123.0;
    head.drift = 1.003;
    return head;
}

using Act = std::function<void (Host&)>;

// The values pass of the host values after a load, its slots' clear left to the worker (which
// touches no node), between two blocks.
void values_pass (Host& h) { h.p.chain->HOST_PARAM_update_all_values_after_preset_Load (false, true); }

Act random_values (int seed)
{
    return [seed] (Host& h)
    {
        juce::Random random (seed);
        h.p.chain->set_PRESET_direct_parameter_random (random);
        values_pass (h);
    };
}

// A host moving every seventh parameter.
void automation (Host& h)
{
    int i = 0;
    for (auto* param : h.p.getParameters())
        if (i++ % 7 == 0)
            param->setValue (std::fmod (param->getValue() + 0.37f, 1.0f));
}

void note (Host& h) { h.next.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 90), 0); }
void note_off (Host& h) { h.next.addEvent (juce::MidiMessage::noteOff (1, 67), 0); }

// Blocks after the warm-up. A values pass's four pulses come 17 ms apart (13 blocks); the quiet
// spells let the chain's periodic set-up pass come between the episodes. Host automation and
// notes fall between the pulses and on them (a note's sub-block, a knob set's, is a full pass
// either way), and a values pass comes while the last one's pulses are still due.
struct Step
{
    int block;
    Act act;
};
constexpr int kQuiet = 560;

std::vector<Step> script()
{
    return {
        { 2, values_pass },
        { 2 * 13 + 3, automation },
        { kQuiet, random_values (31) },
        { kQuiet + 7, note },
        { kQuiet + 13, automation },
        { kQuiet + 40, note_off },
        { 2 * kQuiet, [] (Host& h) { automation (h); values_pass (h); } },
        { 2 * kQuiet + 20, random_values (32) },
        { 3 * kQuiet, random_values (33) },
        { 3 * kQuiet + 12, note },
        { 3 * kQuiet + 26, automation },
    };
}
constexpr int kScriptBlocks = 3 * kQuiet + 200;

// The counts: the processors set up, and the narrower pulses made, over the script.
using Played = sorbel_test::BlockTrace;
uint64_t visits (const Played& p) { return p.counts[0]; }
uint64_t reached_pulses (const Played& p) { return p.counts[1]; }

Played play_script (Host& h, const std::vector<Step>& steps = script(), int blocks = kScriptBlocks)
{
    Played run;
    run.records.reserve (h.records().size() * (size_t) blocks);
    const uint64_t visits = h.p.chain->setUpVisits(), pulses = h.p.chain->reachedPulses();
    size_t next = 0;
    for (int k = 0; k < blocks; ++k)
    {
        while (next < steps.size() && steps[next].block == k)
            steps[next++].act (h);
        h.play();
        run.add_block (h);
    }
    run.counts = { h.p.chain->setUpVisits() - visits, h.p.chain->reachedPulses() - pulses };
    return run;
}

// The script played in a child forked from the warmed-up instance (the same random phases), on
// the road `road` sets up there; `like` gives the sizes.
Played in_child (Host& h, const std::function<void()>& road, const Played& like)
{
    return sorbel_test::in_forked_child ([&]
    {
        road();
        return play_script (h);
    }, like);
}

// Against the pulses that set up every knob (the values passes as narrow), and against the road
// before either was narrowed: every values pass a restart, every pulse a whole pass.
TEST (ResyncPulses, ThePulsesAfterValuesSoundAsThePulsesOfEveryProcessorToTheBit)
{
    struct Patch
    {
        const char* name;
        int category; // -1: the built-in patch
        uint64_t seed;
        bool realtime;
        bool playing = false;
    };
    const Patch patches[] = {
        { "the built-in patch, offline", -1, 0, false },
        { "the built-in patch, in real time", -1, 0, true },
        { "the built-in patch, a host playing", -1, 0, false, true },
        { "a randomized patch, category 3", 3, 0x5a17e, false },
        { "a randomized patch, category 6", 6, 0x3c0ffee, false },
        { "a randomized patch, category 6, a host playing", 6, 0x3c0ffee, false, true },
        { "a randomized patch, category 1", 1, 0xbead, false },
    };
    for (const Patch& patch : patches)
    {
        SCOPED_TRACE (patch.name);
        sorbel_test::PlayingHead head = drifting_head();
        Host h (patch.realtime, patch.playing ? &head : nullptr);
        h.play (kWarmUp);
        if (patch.category >= 0)
        {
            h.p.chain->random_sequence.seeds.fill (patch.seed);
            sorbel_test::post_command (h.p, sorbel::cmd::random_category, patch.category);
            h.play (kWarmUp);
        }
        Played every_knob_like;
        every_knob_like.out.resize ((size_t) kScriptBlocks * 2 * kBlock);
        every_knob_like.records.resize (h.records().size() * kScriptBlocks);
        every_knob_like.counts.resize (2);
        const Played every_knob = in_child (h, [] { KnobConsumers::set_pulses_reached (false); }, every_knob_like);
        const Played restarted = in_child (h, [] {
            KnobConsumers::set_pulses_reached (false);
            KnobConsumers::set_values_pass_reached (false);
        }, every_knob_like);
        const Played reached = play_script (h);
        {
            SCOPED_TRACE ("against the pulses of every knob");
            sorbel_test::expect_same (reached, every_knob, h);
        }
        {
            SCOPED_TRACE ("against the restart and the pulses of every knob");
            sorbel_test::expect_same (reached, restarted, h);
        }
        // The narrower pulses were made (not all: a note or a knob set in a pulse's sub-block,
        // or a values pass in the middle, has the whole pass), with fewer processors set up.
        EXPECT_GT (reached_pulses (reached), 4u);
        EXPECT_EQ (reached_pulses (every_knob), 0u);
        EXPECT_EQ (reached_pulses (restarted), 0u);
        EXPECT_LT (visits (reached), visits (every_knob));
    }
}

// After a restart of every processor, whatever asked for it, each of the pulses sets up every
// knob: a narrow pulse saves its own block's set-up, but the blocks after it, running the list it
// left, evaluate more than after a whole pulse, so after a restart (all four pulses narrow) the
// node evaluations would pass those of the restart road. Only the pulses of a values pass that
// made its narrower pass are narrow.
TEST (ResyncPulses, AfterARestartEveryPulseSetsUpEveryKnob)
{
    const struct
    {
        const char* what;
        std::function<void (Host&, sorbel_test::PlayingHead&)> act;
        bool narrow;
    } cases[] = {
        { "values alone", [] (Host& h, sorbel_test::PlayingHead&) { values_pass (h); }, true },
        { "values alone, the tempo moved in their block (the narrower pass falls back to the restart)",
          [] (Host& h, sorbel_test::PlayingHead& head) { head.bpm += 2.0; values_pass (h); }, false },
        { "shapes or records replaced",
          [] (Host& h, sorbel_test::PlayingHead&) { h.p.chain->HOST_PARAM_update_all_values_after_preset_Load (false, true, true, true); },
          false },
        { "a state restore",
          [] (Host& h, sorbel_test::PlayingHead&) { h.p.chain->HOST_PARAM_update_all_values_after_preset_Load (true, true, true, false); },
          false },
        { "values alone, then a refresh asked for",
          [] (Host& h, sorbel_test::PlayingHead&) { values_pass (h); h.p.chain->request_node_refresh(); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        sorbel_test::PlayingHead head = drifting_head();
        Host h (false, &head);
        h.play (kWarmUp);
        const uint64_t restarts = h.p.chain->restartPasses(), pulses = h.p.chain->reachedPulses();
        c.act (h, head);
        h.play (6 * 13); // the four pulses, 17 ms apart
        if (c.narrow)
        {
            EXPECT_EQ (h.p.chain->restartPasses(), restarts) << "no restart";
            EXPECT_GE (h.p.chain->reachedPulses() - pulses, 3u);
        }
        else
        {
            EXPECT_GE (h.p.chain->restartPasses() - restarts, 1u) << "a restart";
            EXPECT_EQ (h.p.chain->reachedPulses(), pulses) << "every pulse sets up every knob";
        }
    }
}
}

