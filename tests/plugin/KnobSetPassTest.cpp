// After a knob set (host automation, the interface, an import, a randomize, a load) the node
// processors are set up again for what the new values reach instead of being set up and evaluated
// all: the sound stays the one the whole pass gives, to the bit, with less work.
#include "support/EngineCommands.h"
#include "support/GrooveFile.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "platform/EngineClock.h"
#include "platform/UserFolders.h"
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

namespace knob_set_pass_test
{
constexpr int kBlock = 64;
constexpr double kRate = 48000.0;
constexpr int kWarmUp = 750; // 1 s: past the chain's first set-up passes and the note's attack
constexpr int kAfter = 750;  // 1 s: past two reads of the active slots (every 370 ms)

using Pass = Engine_FX_Chain::KnobSetPass;
using Act = std::function<void (NIRDAudioProcessor&)>;

// A chord held from the first block on, offline (a worker's result goes in at the same block every
// time) and with a clock the test moves.
struct Host
{
    sorbel::ManualClock clock;
    NIRDAudioProcessor p;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;
    int block = 0;

    explicit Host (Pass pass)
    {
        p.setClock (clock);
        p.setNonRealtime (true);
        p.prepareToPlay (kRate, kBlock);
        p.chain->knob_set_pass = pass;
        midi.ensureSize (1024);
    }

    void play (std::vector<float>& out)
    {
        midi.clear();
        if (block++ == 0)
            for (int n : { 48, 55, 60 })
                midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 3);
        buffer.clear();
        clock.advance (block % 3 == 0 ? 2 : 1); // 4 ms every 3 blocks of 1.33 ms
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + kBlock);
        COMMAND_POST* r = nullptr;
        while (p.rings.toInterface.pop (r))
            COMMAND_POST_delete (r);
    }

    // Output and node evaluations of `blocks` blocks.
    uint64_t play (int blocks, std::vector<float>& out)
    {
        const uint64_t before = SG_Processor::evaluations();
        for (int k = 0; k < blocks; ++k)
            play (out);
        return SG_Processor::evaluations() - before;
    }
};

Act command (int id, int e, juce::String text = {})
{
    return [=] (NIRDAudioProcessor& p) { sorbel_test::post_command (p, id, e, text); };
}

// The whole-pass render and the targeted one of the same episode; the counts are the node
// evaluations after the act.
struct Both
{
    std::vector<float> restart, targeted;
    uint64_t restart_evaluations = 0, targeted_evaluations = 0;
};

void expect_same_bits (const Both& b)
{
    ASSERT_EQ (b.restart.size(), b.targeted.size());
    size_t first = 0;
    while (first < b.restart.size() && std::memcmp (&b.restart[first], &b.targeted[first], sizeof (float)) == 0)
        ++first;
    EXPECT_EQ (first, b.restart.size()) << "first differing sample " << first << " (block " << first / (2 * kBlock) << ")";
}

// Two fresh instances, one per pass: for acts whose patch does not depend on what an instance
// draws at random on its own.
Both two_instances (const Act& act)
{
    Both b;
    Host r (Pass::restart), t (Pass::targeted);
    std::vector<float> warm_r, warm_t;
    r.play (kWarmUp, warm_r);
    t.play (kWarmUp, warm_t);
    EXPECT_EQ (warm_r, warm_t);
    act (r.p);
    act (t.p);
    b.restart_evaluations = r.play (kAfter, b.restart);
    b.targeted_evaluations = t.play (kAfter, b.targeted);
    return b;
}

// One instance, forked after its warm-up, the child rendering the targeted pass: the voices'
// random phases and the seed voice's generator are the same on both sides. Only for acts the
// audio thread carries out alone (the child has no job worker).
Both forked (const Act& act)
{
    Both b;
    Host h (Pass::restart);
    std::vector<float> warm;
    h.play (kWarmUp, warm);
    int fds[2];
    if (pipe (fds) != 0)
        return b;
    const pid_t child = fork();
    if (child == 0)
    {
        alarm (120);
        close (fds[0]);
        h.p.chain->knob_set_pass = getenv ("KSP_CHILD_RESTART") ? Pass::restart : Pass::targeted;
        act (h.p);
        std::vector<float> out;
        uint64_t counts[1] = { h.play (kAfter, out) };
        const bool ok = write (fds[1], counts, sizeof (counts)) == (ssize_t) sizeof (counts);
        const char* data = reinterpret_cast<const char*> (out.data());
        size_t left = out.size() * sizeof (float);
        while (ok && left > 0)
        {
            const ssize_t w = write (fds[1], data, left);
            if (w <= 0)
                _exit (2);
            data += w;
            left -= (size_t) w;
        }
        _exit (ok ? 0 : 2);
    }
    close (fds[1]);
    act (h.p);
    b.restart_evaluations = h.play (kAfter, b.restart);
    b.targeted.resize (b.restart.size());
    uint64_t counts[1] = {};
    if (read (fds[0], counts, sizeof (counts)) == (ssize_t) sizeof (counts))
    {
        char* data = reinterpret_cast<char*> (b.targeted.data());
        size_t left = b.targeted.size() * sizeof (float);
        while (left > 0)
        {
            const ssize_t r = read (fds[0], data, left);
            if (r <= 0)
                break;
            data += r;
            left -= (size_t) r;
        }
        if (left > 0)
            b.targeted.clear();
    }
    b.targeted_evaluations = counts[0];
    close (fds[0]);
    int status = 0;
    waitpid (child, &status, 0);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "child status " << status;
    return b;
}

struct Case
{
    const char* name;
    bool fork;      // the patch depends on the instance's own random draws
    bool less_work; // false: the command asks for the whole pass itself
    Act act;
};

Act random_values (int seed, bool report_to_host)
{
    return [=] (NIRDAudioProcessor& p)
    {
        juce::Random random (seed);
        p.chain->set_PRESET_direct_parameter_random (random);
        if (report_to_host) // what "random parameters applied" adds, less the slots' clearing (a job)
            p.chain->HOST_PARAM_update_all_values_after_preset_Load (false, true);
    };
}

// A seeded randomize of a category (what a new seed's randomize does once the seed is drawn).
Act seeded_randomize (int category, uint64_t seed)
{
    return [=] (NIRDAudioProcessor& p)
    {
        p.chain->random_sequence.seeds.fill (seed);
        command (sorbel::cmd::random_category, category) (p);
    };
}

// The first slot knob linked to its parent node that also meets `also`, or null.
template <typename Also>
SG_Processor* linked_slot_knob (Host& h, Also also)
{
    for (SG_Processor* x : *h.p.chain->nodeProcessors())
        if (x != nullptr && x->node != nullptr && x->parent_link != nullptr && x->node->rec->ID_LV < 0 && also (*x->node->rec))
            return x;
    return nullptr;
}

// A host moving every third parameter (the block road hands the values to the knobs).
void host_automation (NIRDAudioProcessor& p)
{
    int i = 0;
    for (auto* param : p.getParameters())
        if (i++ % 3 == 0)
            param->setValue (std::fmod (param->getValue() + 0.37f, 1.0f));
}

TEST (KnobSetPass, CommandsThatSetKnobsSoundAsAfterTheWholePassToTheBitWithLessWork)
{
    juce::String presets, unused;
    _get_path_TOVEK_CURRENT_PLUGIN_Presets (presets, unused);
    // The host values after a load (a randomize's, a load's, random values applied) put every
    // modulation processor's values back from its node: those keep the whole pass.
    const Case cases[] = {
        { "groove import", false, true, command (sorbel::cmd::import_groove, 4, sorbel_test::groove_file ("knob-set-pass-groove.mid", 31, 240.0, 40.0, 960).getFullPathName()) },
        { "random values, seed 1", true, true, random_values (1, false) },
        { "random values, seed 2", true, true, random_values (2, false) },
        { "random values, seed 3", true, true, random_values (3, false) },
        { "random values applied", true, false, random_values (4, true) },
        { "host automation", true, true, host_automation },
        { "randomize, category 3", false, false, seeded_randomize (3, 0x89abcde) },
        { "load at once", false, false, command (sorbel::cmd::load_preset_lock_0, 0, presets + "INIT.txt") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const Both b = c.fork ? forked (c.act) : two_instances (c.act);
        expect_same_bits (b);
        if (c.less_work)
            EXPECT_LT (b.targeted_evaluations, b.restart_evaluations * 3 / 4);
        else
            EXPECT_EQ (b.targeted_evaluations, b.restart_evaluations);
    }
}

// A knob set reaches the knobs of a resting slot that follow a node (the slot may be one the new
// values switch on, read as active only at the next read of the active slots): they are evaluated
// from the next sub-block on, as the whole pass evaluates them, and hold what it gives them.
TEST (KnobSetPass, AKnobSetReachesTheKnobsOfARestingSlot)
{
    Host whole (Pass::restart), targeted (Pass::targeted);
    std::vector<float> out;
    whole.play (kWarmUp, out);
    targeted.play (kWarmUp, out);

    const auto resting_knob = [] (Host& h) -> const SG_Processor*
    { return linked_slot_knob (h, [] (const auto& r) { return ! r.effect_active && r.SG_GUI_SHOWS_AS == 0; }); };
    const SG_Processor* knob = resting_knob (targeted);
    const SG_Processor* same_knob = resting_knob (whole);
    ASSERT_NE (knob, nullptr);
    ASSERT_NE (same_knob, nullptr);
    ASSERT_FALSE (knob->needs_processing);
    for (Host* h : { &whole, &targeted })
    {
        const auto& r = *resting_knob (*h)->node->rec;
        h->p.chain->FX_SG_KNOB_SetValue (r.ID_RK, r.CONNECTED_TO_PARENT_LV, 0, r.CONNECTED_TO_PARENT_SG, 0.9f, 0, false);
    }

    for (int k = 0; k < 3; ++k)
    {
        whole.play (out);
        const uint64_t e0 = SG_Processor::evaluations();
        targeted.play (out);
        EXPECT_TRUE (knob->evaluated()) << "block " << k;
        EXPECT_TRUE (knob->needs_processing);
        EXPECT_GT (SG_Processor::evaluations(), e0);
        EXPECT_FALSE (knob->node->rec->effect_active);
        EXPECT_EQ (std::memcmp (knob->out, same_knob->out, sizeof (knob->out)), 0);
        EXPECT_EQ (knob->current_in, same_knob->current_in);
        EXPECT_EQ (knob->follow_out, same_knob->follow_out);
    }
}

// A slot knob that names a parent it could not be linked to (here a missing one; a link that
// would close a cycle is left empty the same way) has no source: after a knob set it follows its
// own new position, in the targeted pass as in the whole one, to the bit.
TEST (KnobSetPass, ASlotKnobWithoutItsParentFollowsItsPosition)
{
    Host whole (Pass::restart), targeted (Pass::targeted);
    std::vector<float> out;
    whole.play (kWarmUp, out);
    targeted.play (kWarmUp, out);

    const auto unlink_knob = [] (Host& h) -> SG_Processor*
    {
        auto& chain = *h.p.chain;
        if (SG_Processor* x = linked_slot_knob (h, [] (const auto& r) { return r.SG_MODE == SG_KIND_FLW && r.effect_active; }))
        {
            auto& r = *x->node->rec;
            const int parent_level = r.CONNECTED_TO_PARENT_LV, parent = r.CONNECTED_TO_PARENT_SG;
            r.CONNECTED_TO_PARENT_SG = 100000; // no such node
            std::vector<SG*> nodes = chain.modulationChain();
            std::vector<SG_Processor*> substitutes, extra;
            x->SG_Process_node_construct (nodes, -1, -1, -1, substitutes, extra, nullptr);
            EXPECT_EQ (x->parent_link, nullptr);
            EXPECT_TRUE (extra.empty());
            // Its own position moves, and the node it followed is set: the set-up pass a knob
            // set asks for.
            r.SG_GUI_POS_CURRENT_IN = 0.875f;
            r.values_changed = true;
            chain.FX_SG_KNOB_SetValue (r.ID_RK, parent_level, 0, parent, 0.9f, 0, false);
            return x;
        }
        return nullptr;
    };
    const SG_Processor* same_knob = unlink_knob (whole);
    const SG_Processor* knob = unlink_knob (targeted);
    ASSERT_NE (knob, nullptr);
    ASSERT_NE (same_knob, nullptr);

    std::vector<float> out_whole, out_targeted;
    for (int k = 0; k < 4; ++k)
    {
        whole.play (out_whole);
        targeted.play (out_targeted);
        EXPECT_EQ (knob->current_in, 0.875f) << "block " << k;
        EXPECT_EQ (same_knob->current_in, 0.875f);
        EXPECT_EQ (std::memcmp (knob->out, same_knob->out, sizeof (knob->out)), 0);
        EXPECT_EQ (knob->follow_out, same_knob->follow_out);
    }
    EXPECT_EQ (out_whole, out_targeted);
}
}
