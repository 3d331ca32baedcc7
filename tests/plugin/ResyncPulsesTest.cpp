// The re-sync pulses a values pass asks for (the host values after a load, plain random values)
// set up only the knobs whose set-up a pulse changes: those reading a bar-synced node, a record
// without its re-sync mark or a Proc index the pulse takes again, and the knobs of resting slots
// that follow a node. The sound and every node record stay those of the pulses that set up and
// evaluate every processor, to the bit, played from one instance both ways in two processes.
#include "support/EngineCommands.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/chain/KnobConsumers.h"
#include "engine/slot/Engine_FX.h"
#include "platform/EngineClock.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace resync_pulses_test
{
constexpr int kBlock = 64;
constexpr double kRate = 48000.0;
constexpr int kWarmUp = 750; // 1 s: past the first set-up passes, the start's pulses and the attack

// A host that plays at 123 BPM, its position running a little ahead of its tempo (as a host's
// rounding or a tempo ramp leaves it): a bar-synced node's phase drifts from the host's between
// re-syncs.
struct DriftingHead final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (123.0);
        info.setTimeInSamples (sample);
        info.setTimeInSeconds ((double) sample / kRate);
        info.setPpqPosition ((double) sample / kRate * 123.0 / 60.0 * 1.003);
        return info;
    }
    int64_t sample = 0;
};

// A chord held from the first block on, offline or in real time (the slots' clear and the map's
// reset then on the job worker, each block waiting for it), with a clock the test moves, and
// with or without a playing host.
struct Host
{
    sorbel::ManualClock clock;
    DriftingHead head;
    NIRDAudioProcessor p;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi, next;
    int block = 0;
    bool realtime = false;

    explicit Host (bool realtime = false, bool playing = false) : realtime (realtime)
    {
        p.setClock (clock);
        if (playing)
            p.setPlayHead (&head);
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
        head.sample += kBlock;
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
    for (size_t i = 0; i < bytes; ++i)
        h = (h ^ b[i]) * 0x100000001b3ull;
    return h;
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

struct Played
{
    std::vector<float> out;
    std::vector<uint64_t> records; // blocks x record count
    uint64_t visits = 0, reached_pulses = 0;
};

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
        for (int ch = 0; ch < 2; ++ch)
            run.out.insert (run.out.end(), h.buffer.getReadPointer (ch), h.buffer.getReadPointer (ch) + kBlock);
        for (const SG_RECORD* r : h.records())
            run.records.push_back (digest (r, sizeof (SG_RECORD)));
    }
    run.visits = h.p.chain->setUpVisits() - visits;
    run.reached_pulses = h.p.chain->reachedPulses() - pulses;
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

// The script played in a child forked from the warmed-up instance (the same random phases), on
// the road `road` sets up there; `like` gives the sizes.
Played in_child (Host& h, const std::function<void()>& road, const Played& like,
                 const std::vector<Step>& steps = script(), int blocks = kScriptBlocks)
{
    Played r;
    int fds[2];
    if (pipe (fds) != 0)
    {
        ADD_FAILURE() << "no pipe";
        return r;
    }
    const pid_t child = fork();
    if (child == 0)
    {
        alarm (300);
        close (fds[0]);
        road();
        const Played run = play_script (h, steps, blocks);
        const uint64_t counts[2] = { run.visits, run.reached_pulses };
        const bool ok = write_all (fds[1], counts, sizeof (counts)) && write_all (fds[1], run.out.data(), run.out.size() * sizeof (float))
                        && write_all (fds[1], run.records.data(), run.records.size() * sizeof (uint64_t));
        _exit (ok ? 0 : 2);
    }
    close (fds[1]);
    r.out.resize (like.out.size());
    r.records.resize (like.records.size());
    uint64_t counts[2] = {};
    const bool ok = read_all (fds[0], counts, sizeof (counts)) && read_all (fds[0], r.out.data(), r.out.size() * sizeof (float))
                    && read_all (fds[0], r.records.data(), r.records.size() * sizeof (uint64_t));
    EXPECT_TRUE (ok) << "the child's run did not arrive whole";
    r.visits = counts[0];
    r.reached_pulses = counts[1];
    close (fds[0]);
    int status = 0;
    waitpid (child, &status, 0);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "child status " << status;
    return r;
}

void expect_same (const Played& a, const Played& b, const Host& h)
{
    ASSERT_EQ (a.out.size(), b.out.size());
    size_t first = 0;
    while (first < a.out.size() && std::memcmp (&a.out[first], &b.out[first], sizeof (float)) == 0)
        ++first;
    EXPECT_EQ (first, a.out.size()) << "first differing sample " << first << " (block " << first / (2 * kBlock) << ")";
    ASSERT_EQ (a.records.size(), b.records.size());
    const size_t count = h.records().size();
    for (size_t i = 0; i < a.records.size(); ++i)
        if (a.records[i] != b.records[i])
        {
            const SG_RECORD& r = *h.records()[i % count];
            ADD_FAILURE() << "record of node " << r.ID_RK << "/" << r.ID_LV << "/" << r.ID_FX << "/" << r.ID_SG << " ("
                          << r.SG_NAME << ") differs first after block " << i / count;
            break;
        }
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
        Host h (patch.realtime, patch.playing);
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
        const Played every_knob = in_child (h, [] { KnobConsumers::set_pulses_reached (false); }, every_knob_like);
        const Played restarted = in_child (h, [] {
            KnobConsumers::set_pulses_reached (false);
            KnobConsumers::set_values_pass_reached (false);
        }, every_knob_like);
        const Played reached = play_script (h);
        {
            SCOPED_TRACE ("against the pulses of every knob");
            expect_same (reached, every_knob, h);
        }
        {
            SCOPED_TRACE ("against the restart and the pulses of every knob");
            expect_same (reached, restarted, h);
        }
        // The narrower pulses were made (not all: a note or a knob set in a pulse's sub-block,
        // or a values pass in the middle, has the whole pass), with fewer processors set up.
        EXPECT_GT (reached.reached_pulses, 4u);
        EXPECT_EQ (every_knob.reached_pulses, 0u);
        EXPECT_EQ (restarted.reached_pulses, 0u);
        EXPECT_LT (reached.visits, every_knob.visits);
    }
}
}

