// The host values after a load and plain random values hand every node processor its node's values
// again. The set-up pass after them reaches only the knobs whose sources hold a value that moved,
// set up as a restart sets them up, the rest keeping what their last set-up decided: the sound and
// every node record stay those of the restart of every processor, to the bit, with less work.
#include "support/EngineCommands.h"
#include "support/ForkedChordRun.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/chain/KnobConsumers.h"
#include "engine/slot/Engine_FX.h"
#include "platform/EngineClock.h"
#include "platform/UserFolders.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace host_values_pass_test
{
constexpr int kBlock = sorbel_test::ChordHost::kBlock;
constexpr int kWarmUp = 750; // 1 s: past the first set-up passes, the load's pulses and the attack

// The chord host, offline unless asked (the clear and the map's reset then in place).
using Host = sorbel_test::ChordHost;

using Act = std::function<void (Host&)>;

// The host values after a load, as the interface asks for them. Offline the slots are cleared in
// place, which quiets the oscillator: the active slots change, and the pass is a restart.
void host_values (Host& h) { sorbel_test::post_command (h.p, sorbel::cmd::host_values_after_load, 0); }

// The same values pass as a real-time block makes it (its slots' clear left to the worker, which
// touches no node), between two blocks.
void host_values_clear_elsewhere (Host& h) { h.p.chain->HOST_PARAM_update_all_values_after_preset_Load (false, true); }

// Plain random values applied (what that command does, drawn from a seed so both ways draw alike),
// the slots' clear left out as above unless `clear`.
Act random_values_applied (int seed, bool clear = false)
{
    return [seed, clear] (Host& h)
    {
        juce::Random random (seed);
        h.p.chain->set_PRESET_direct_parameter_random (random);
        h.p.chain->HOST_PARAM_update_all_values_after_preset_Load (false, ! clear);
    };
}

// A host moving every fifth parameter.
void host_automation (Host& h)
{
    int i = 0;
    for (auto* param : h.p.getParameters())
        if (i++ % 5 == 0)
            param->setValue (std::fmod (param->getValue() + 0.29f, 1.0f));
}

void note_in_next_block (Host& h) { h.next.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 90), 0); }

// What the script does and when (blocks after the warm-up): a values pass alone, with host
// automation and with plain random values, each in a quiet spell (past the chain's periodic set-up
// pass after the last one's re-sync pulses), and the passes that restart every processor: soon
// after another (while its pulses' evaluations run), with a note in its sub-block, and offline
// commands whose in-place clear quiets the oscillator.
struct Step
{
    int block;
    Act act;
    bool narrow; // the narrower pass follows it (else the restart)
};
constexpr int kQuiet = 560; // blocks: a values pass's four pulses (68 ms), then a periodic set-up pass

std::vector<Step> script()
{
    return {
        { 2, host_values_clear_elsewhere, true },
        { 40, random_values_applied (11), false },
        { kQuiet, random_values_applied (12), true },
        { kQuiet + 40, host_values, false },
        { 2 * kQuiet, [] (Host& h) { host_automation (h); host_values_clear_elsewhere (h); }, true },
        { 3 * kQuiet, [] (Host& h) { note_in_next_block (h); host_values_clear_elsewhere (h); }, false },
        { 4 * kQuiet, [] (Host& h) { host_automation (h); random_values_applied (13) (h); }, true },
        { 4 * kQuiet + 30, random_values_applied (14, true), false },
    };
}
constexpr int kScriptBlocks = 4 * kQuiet + 300;

// Per block: the output's samples and a digest of each node record at the block's end; the counts
// are the restarts, the processors set up and those evaluated over the script.
struct Run
{
    sorbel_test::BlockTrace trace;
    int narrow_steps = 0; // the steps whose block made the narrower pass (no restart, some set-up)
    int restarted_steps = 0;
    uint64_t restarts() const { return trace.counts[0]; }
    uint64_t visits() const { return trace.counts[1]; }
    uint64_t evaluations() const { return trace.counts[2]; }
};

Run play_script (Host& h)
{
    Run run;
    const auto steps = script();
    const size_t records = h.records().size();
    run.trace.records.reserve (records * kScriptBlocks);
    const uint64_t restarts = h.p.chain->restartPasses(), visits = h.p.chain->setUpVisits();
    const uint64_t evaluations = SG_Processor::evaluations();
    size_t next = 0;
    for (int k = 0; k < kScriptBlocks; ++k)
    {
        const Step* step = nullptr;
        if (next < steps.size() && steps[next].block == k)
        {
            step = &steps[next++];
            step->act (h);
        }
        const uint64_t restarts_before = h.p.chain->restartPasses(), visits_before = h.p.chain->setUpVisits();
        h.play();
        if (step != nullptr)
        {
            const bool restarted = h.p.chain->restartPasses() != restarts_before;
            const uint64_t set_up = h.p.chain->setUpVisits() - visits_before;
            if (restarted)
                ++run.restarted_steps;
            else if (step->narrow && set_up > 0 && set_up < h.p.chain->nodeProcessors()->size())
                ++run.narrow_steps;
        }
        run.trace.add_block (h);
    }
    run.trace.counts = { h.p.chain->restartPasses() - restarts, h.p.chain->setUpVisits() - visits,
                         SG_Processor::evaluations() - evaluations };
    return run;
}

// The script played twice from one warmed-up instance: in a child forked from it with every values
// pass followed by the restart of every processor, then here with the narrower pass.
struct Both
{
    Run reached;
    Run restarted; // its trace alone
};

Both both_ways (Host& h)
{
    Both b;
    sorbel_test::BlockTrace like;
    like.out.resize ((size_t) kScriptBlocks * 2 * kBlock);
    like.records.resize (h.records().size() * kScriptBlocks);
    like.counts.resize (3);
    b.restarted.trace = sorbel_test::in_forked_child ([&h]
    {
        KnobConsumers::set_values_pass_reached (false);
        return play_script (h).trace;
    }, like);
    b.reached = play_script (h);
    return b;
}

// A seeded randomize of a category, played until its sequence is over.
void randomized_patch (Host& h, int category, uint64_t seed)
{
    h.p.chain->random_sequence.seeds.fill (seed);
    sorbel_test::post_command (h.p, sorbel::cmd::random_category, category);
    h.play (kWarmUp);
}

TEST (HostValuesPass, TheKnobsTheMovedValuesReachSoundAsTheRestartOfEveryProcessorToTheBit)
{
    struct Patch
    {
        const char* name;
        int category; // -1: the built-in patch
        uint64_t seed;
    };
    const Patch patches[] = {
        { "the built-in patch", -1, 0 },
        { "a randomized patch, category 3", 3, 0x5a17e },
        { "a randomized patch, category 6", 6, 0x3c0ffee },
    };
    for (const Patch& patch : patches)
    {
        SCOPED_TRACE (patch.name);
        Host h;
        h.play (kWarmUp);
        if (patch.category >= 0)
            randomized_patch (h, patch.category, patch.seed);
        const Both b = both_ways (h);
        sorbel_test::expect_same (b.reached.trace, b.restarted.trace, h);
        // The narrower pass was made where the script expects it, and the restart elsewhere: fewer
        // restarts, fewer processors set up and evaluated.
        int narrow = 0;
        for (const Step& step : script())
            narrow += step.narrow ? 1 : 0;
        EXPECT_EQ (b.reached.narrow_steps, narrow);
        EXPECT_EQ (b.reached.restarted_steps, (int) script().size() - narrow);
        EXPECT_EQ (b.restarted.restarts(), b.reached.restarts() + (uint64_t) narrow);
        EXPECT_LT (b.reached.visits(), b.restarted.visits());
        EXPECT_LT (b.reached.evaluations(), b.restarted.evaluations());
    }
}

// Where the narrower pass cannot stand in for the restart, a values pass still has every processor
// set up and evaluated again in the next sub-block: a state restore, a load, a randomize (which may
// bring shapes or records no value shows), a note in the same sub-block, a pass right after a
// restart (its processors all evaluated), and the other ways of following a knob set.
TEST (HostValuesPass, TheCasesThatStillRestartEveryProcessor)
{
    juce::String presets, unused;
    _get_path_TOVEK_CURRENT_PLUGIN_Presets (presets, unused);
    using Pass = Engine_FX_Chain::KnobSetPass;
    struct Row
    {
        const char* name;
        Act act;
        bool restarts; // false: the narrower pass, in the next block
        int within;    // the restart comes within this many blocks (after a fade or a sequence)
        bool realtime = false;
    };
    const auto random_parameters = [] (Host& h) { sorbel_test::post_command (h.p, sorbel::cmd::random_parameters_applied, 0); };
    const Row rows[] = {
        { "host values after a load, in real time", host_values, false, 1, true },
        { "plain random values applied, in real time", random_parameters, false, 1, true },
        { "host values after a load with host automation, in real time",
          [] (Host& h) { host_automation (h); host_values (h); }, false, 1, true },
        { "host values after a load, its slots cleared elsewhere", host_values_clear_elsewhere, false, 1 },
        { "plain random values, the slots cleared elsewhere", random_values_applied (21), false, 1 },
        { "host values after a load offline (its clear quiets the oscillator)", host_values, true, 1 },
        { "plain random values applied offline", random_parameters, true, 1 },
        { "host values after a load with a note", [] (Host& h) { note_in_next_block (h); host_values_clear_elsewhere (h); }, true, 1 },
        { "host values after a load right after a restart",
          [] (Host& h) { h.p.chain->request_node_refresh(); h.play(); host_values (h); }, true, 1, true },
        { "plain random values right after a restart",
          [] (Host& h) { h.p.chain->request_node_refresh(); h.play(); random_values_applied (22) (h); }, true, 1 },
        { "host values after a load, knob sets followed by a restart",
          [] (Host& h) { h.p.chain->knob_set_pass = Pass::restart; host_values (h); }, true, 1, true },
        { "host values after a load, knob sets followed by every knob",
          [] (Host& h) { h.p.chain->knob_set_pass = Pass::targeted; host_values (h); }, true, 1, true },
        // A load's and a randomize's own values pass (they keep the map as it is, or as they set it).
        { "the values pass of a load or a randomize",
          [] (Host& h) { h.p.chain->HOST_PARAM_update_all_values_after_preset_Load (false, true, true, true); }, true, 1 },
        { "a state restore",
          [] (Host& h) {
              juce::MemoryBlock state;
              h.p.getStateInformation (state);
              h.p.setStateInformation (state.getData(), (int) state.getSize());
          }, true, 1 },
        { "a load at once", [&] (Host& h) { sorbel_test::post_command (h.p, sorbel::cmd::load_preset_lock_0, 0, presets + "INIT.txt"); }, true, 50 },
        { "a randomize", [] (Host& h) { h.p.chain->random_sequence.seeds.fill (77); sorbel_test::post_command (h.p, sorbel::cmd::random_category, 3); }, true, 1500 },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE (row.name);
        Host h (row.realtime);
        h.play (kWarmUp);
        row.act (h);
        const uint64_t restarts = h.p.chain->restartPasses(), visits = h.p.chain->setUpVisits();
        for (int k = 0; k < row.within && h.p.chain->restartPasses() == restarts; ++k)
            h.play();
        EXPECT_EQ (h.p.chain->restartPasses() > restarts, row.restarts);
        // The narrower pass was made, over part of the processors (a restart sets up every one).
        if (! row.restarts)
        {
            EXPECT_GT (h.p.chain->setUpVisits(), visits);
            EXPECT_LT (h.p.chain->setUpVisits() - visits, h.p.chain->nodeProcessors()->size());
        }
    }
}
}
