// The host values after a load and plain random values hand every node processor its node's values
// again. The set-up pass after them reaches only the knobs whose sources hold a value that moved,
// set up as a restart sets them up, the rest keeping what their last set-up decided: the sound and
// every node record stay those of the restart of every processor, to the bit, with less work.
#include "support/EngineCommands.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/chain/KnobConsumers.h"
#include "engine/slot/Engine_FX.h"
#include "platform/EngineClock.h"
#include "platform/UserFolders.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <vector>

namespace host_values_pass_test
{
constexpr int kBlock = 64;
constexpr double kRate = 48000.0;
constexpr int kWarmUp = 750; // 1 s: past the first set-up passes, the load's pulses and the attack

// A chord held from the first block on, offline (the clear and the map's reset in place) and with
// a clock the test moves; events can be placed in the next block.
struct Host
{
    sorbel::ManualClock clock;
    NIRDAudioProcessor p;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi, next;
    int block = 0;
    bool realtime = false;

    // realtime: the slots' clear and the map's reset go to the job worker, and each block waits
    // for it after it returns (so the blocks that rest meanwhile are the same every time).
    explicit Host (bool realtime = false) : realtime (realtime)
    {
        p.setClock (clock);
        p.setNonRealtime (! realtime);
        p.prepareToPlay (kRate, kBlock);
        midi.ensureSize (1024);
    }

    void play()
    {
        midi.clear();
        midi.addEvents (next, 0, -1, 0);
        next.clear();
        if (block++ == 0)
            for (int n : { 48, 55, 60 })
                midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 3);
        buffer.clear();
        clock.advance (block % 3 == 0 ? 2 : 1);
        p.processBlock (buffer, midi);
        if (realtime)
            p.wait_for_load_work();
        COMMAND_POST* r = nullptr;
        while (p.rings.toInterface.pop (r))
            COMMAND_POST_delete (r);
    }

    void play (int blocks)
    {
        for (int k = 0; k < blocks; ++k)
            play();
    }

    // Every node record the engine keeps: the modulation chain's, the masters' and each slot's.
    std::vector<const SG_RECORD*> records() const
    {
        std::vector<const SG_RECORD*> all;
        const auto add = [&all] (const std::vector<SG*>& nodes)
        {
            for (const SG* n : nodes)
                if (n != nullptr && n->rec != nullptr)
                    all.push_back (n->rec.get());
        };
        add (p.chain->modulationChain());
        add (p.chain->masterList());
        for (const auto* c : p.chain->slotChains())
            if (c != nullptr && c->ownSlot() != nullptr)
                add (c->ownSlot()->sg_list);
        return all;
    }
};

uint64_t digest (const void* data, size_t bytes) noexcept
{
    uint64_t h = 0xcbf29ce484222325ull;
    const auto* b = static_cast<const unsigned char*> (data);
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8)
    {
        uint64_t w;
        std::memcpy (&w, b + i, 8);
        h = (h ^ w) * 0x100000001b3ull;
        h ^= h >> 29;
    }
    for (; i < bytes; ++i)
        h = (h ^ b[i]) * 0x100000001b3ull;
    return h;
}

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

// Per block: the output's samples, and a digest of each node record at the block's end.
struct Run
{
    std::vector<float> out;
    std::vector<uint64_t> records; // blocks x record count
    uint64_t restarts = 0, visits = 0, evaluations = 0;
    int narrow_steps = 0; // the steps whose block made the narrower pass (no restart, some set-up)
    int restarted_steps = 0;
};

Run play_script (Host& h)
{
    Run run;
    const auto steps = script();
    const size_t records = h.records().size();
    run.records.reserve (records * kScriptBlocks);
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
        for (int ch = 0; ch < 2; ++ch)
            run.out.insert (run.out.end(), h.buffer.getReadPointer (ch), h.buffer.getReadPointer (ch) + kBlock);
        for (const SG_RECORD* r : h.records())
            run.records.push_back (digest (r, sizeof (SG_RECORD)));
    }
    run.restarts = h.p.chain->restartPasses() - restarts;
    run.visits = h.p.chain->setUpVisits() - visits;
    run.evaluations = SG_Processor::evaluations() - evaluations;
    return run;
}

bool write_all (int fd, const void* data, size_t bytes)
{
    const auto* b = static_cast<const char*> (data);
    while (bytes > 0)
    {
        const ssize_t w = write (fd, b, bytes);
        if (w <= 0)
            return false;
        b += w;
        bytes -= (size_t) w;
    }
    return true;
}

bool read_all (int fd, void* data, size_t bytes)
{
    auto* b = static_cast<char*> (data);
    while (bytes > 0)
    {
        const ssize_t r = read (fd, b, bytes);
        if (r <= 0)
            return false;
        b += r;
        bytes -= (size_t) r;
    }
    return true;
}

// The script played twice from one warmed-up instance, forked (the voices' random phases and the
// seed voice's generator are the same on both sides): here with the narrower pass, in the child
// with every values pass followed by the restart of every processor.
struct Both
{
    Run reached, restarted;
    size_t record_count = 0;
};

Both both_ways (Host& h)
{
    Both b;
    b.record_count = h.records().size();
    int fds[2];
    if (pipe (fds) != 0)
        return b;
    const pid_t child = fork();
    if (child == 0)
    {
        alarm (300);
        close (fds[0]);
        KnobConsumers::set_values_pass_reached (false);
        const Run run = play_script (h);
        const uint64_t counts[3] = { run.restarts, run.visits, run.evaluations };
        const bool ok = write_all (fds[1], counts, sizeof (counts)) && write_all (fds[1], run.out.data(), run.out.size() * sizeof (float))
                        && write_all (fds[1], run.records.data(), run.records.size() * sizeof (uint64_t));
        _exit (ok ? 0 : 2);
    }
    close (fds[1]);
    b.reached = play_script (h);
    uint64_t counts[3] = {};
    Run& r = b.restarted;
    r.out.resize (b.reached.out.size());
    r.records.resize (b.reached.records.size());
    const bool ok = read_all (fds[0], counts, sizeof (counts)) && read_all (fds[0], r.out.data(), r.out.size() * sizeof (float))
                    && read_all (fds[0], r.records.data(), r.records.size() * sizeof (uint64_t));
    EXPECT_TRUE (ok) << "the child's run did not arrive whole";
    r.restarts = counts[0];
    r.visits = counts[1];
    r.evaluations = counts[2];
    close (fds[0]);
    int status = 0;
    waitpid (child, &status, 0);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "child status " << status;
    return b;
}

void expect_same (const Both& b, const Host& h)
{
    ASSERT_EQ (b.reached.out.size(), b.restarted.out.size());
    size_t first = 0;
    while (first < b.reached.out.size() && std::memcmp (&b.reached.out[first], &b.restarted.out[first], sizeof (float)) == 0)
        ++first;
    EXPECT_EQ (first, b.reached.out.size()) << "first differing sample " << first << " (block " << first / (2 * kBlock) << ")";

    ASSERT_EQ (b.reached.records.size(), b.restarted.records.size());
    for (size_t i = 0; i < b.reached.records.size(); ++i)
        if (b.reached.records[i] != b.restarted.records[i])
        {
            const SG_RECORD& r = *h.records()[i % b.record_count];
            ADD_FAILURE() << "record of node " << r.ID_RK << "/" << r.ID_LV << "/" << r.ID_FX << "/" << r.ID_SG << " ("
                          << r.SG_NAME << ") differs first after block " << i / b.record_count;
            break;
        }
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
        expect_same (b, h);
        // The narrower pass was made where the script expects it, and the restart elsewhere: fewer
        // restarts, fewer processors set up and evaluated.
        int narrow = 0;
        for (const Step& step : script())
            narrow += step.narrow ? 1 : 0;
        EXPECT_EQ (b.reached.narrow_steps, narrow);
        EXPECT_EQ (b.reached.restarted_steps, (int) script().size() - narrow);
        EXPECT_EQ (b.restarted.restarts, b.reached.restarts + (uint64_t) narrow);
        EXPECT_LT (b.reached.visits, b.restarted.visits);
        EXPECT_LT (b.reached.evaluations, b.restarted.evaluations);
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
