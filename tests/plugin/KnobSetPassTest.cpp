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

#include <algorithm>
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

struct Work
{
    uint64_t evaluations = 0, visits = 0;
    uint64_t first_visits = 0; // in the first blocks after the act, where the knob set is followed
    uint64_t knob_passes = 0;  // set-up passes that followed a knob set alone
};
constexpr int kFirstBlocks = 8;

// Whether the hosts' node passes stop at settled processors and drop them from the run list (as
// the plug-in does). The work comparisons of the passes after a knob set keep it off: they weigh
// what each set-up pass decides to evaluate, which the dropping would hide behind the blocks
// after a restart (tested on its own in SettledNode).
bool settled_stop = true;
struct SettledStopOff
{
    SettledStopOff() { settled_stop = false; }
    ~SettledStopOff() { settled_stop = true; }
};

// A chord held from the first block on, offline (a worker's result goes in at the same block every
// time) and with a clock the test moves.
struct Host
{
    sorbel::ManualClock clock;
    NIRDAudioProcessor p;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;
    juce::MidiBuffer next; // events for the next block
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
        midi.addEvents (next, 0, -1, 0);
        next.clear();
        if (block++ == 0)
            for (int n : { 48, 55, 60 })
                midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 3);
        buffer.clear();
        clock.advance (block % 3 == 0 ? 2 : 1); // 4 ms every 3 blocks of 1.33 ms
        SG_Processor::set_settled_skip (settled_stop);
        p.processBlock (buffer, midi);
        SG_Processor::set_settled_skip (true);
        for (int ch = 0; ch < 2; ++ch)
            out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + kBlock);
        COMMAND_POST* r = nullptr;
        while (p.rings.toInterface.pop (r))
            COMMAND_POST_delete (r);
    }

    // Output, node evaluations and processors set up of `blocks` blocks.
    Work play (int blocks, std::vector<float>& out)
    {
        const uint64_t evaluations = SG_Processor::evaluations(), visits = p.chain->setUpVisits();
        const uint64_t knob_passes = p.chain->knobSetPasses();
        uint64_t first = 0;
        for (int k = 0; k < blocks; ++k)
        {
            play (out);
            if (k + 1 == kFirstBlocks)
                first = p.chain->setUpVisits() - visits;
        }
        return { SG_Processor::evaluations() - evaluations, p.chain->setUpVisits() - visits, first,
                 p.chain->knobSetPasses() - knob_passes };
    }
};

Act command (int id, int e, juce::String text = {})
{
    return [=] (NIRDAudioProcessor& p) { sorbel_test::post_command (p, id, e, text); };
}

// The whole-pass render and one of the lighter passes of the same episode; the counts are the work
// after the act.
struct Both
{
    std::vector<float> whole, light;
    Work whole_work, light_work;
};

void expect_same_bits (const Both& b)
{
    ASSERT_EQ (b.whole.size(), b.light.size());
    size_t first = 0;
    while (first < b.whole.size() && std::memcmp (&b.whole[first], &b.light[first], sizeof (float)) == 0)
        ++first;
    EXPECT_EQ (first, b.whole.size()) << "first differing sample " << first << " (block " << first / (2 * kBlock) << ")";
}

// Two fresh instances, one per pass: for acts whose patch does not depend on what an instance
// draws at random on its own. The lighter pass's worker may start each result `late_us` late.
Both two_instances (const Act& act, Pass pass, uint32_t late_us = 0)
{
    Both b;
    Host r (Pass::restart), t (pass);
    t.p.command_job_delay_us = late_us;
    std::vector<float> warm_r, warm_t;
    r.play (kWarmUp, warm_r);
    t.play (kWarmUp, warm_t);
    EXPECT_EQ (warm_r, warm_t);
    act (r.p);
    act (t.p);
    b.whole_work = r.play (kAfter, b.whole);
    b.light_work = t.play (kAfter, b.light);
    return b;
}

// One instance, forked after its warm-up, the child rendering the targeted pass: the voices'
// random phases and the seed voice's generator are the same on both sides. Only for acts the
// audio thread carries out alone (the child has no job worker).
Both forked (const Act& act, Pass pass)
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
        h.p.chain->knob_set_pass = getenv ("KSP_CHILD_RESTART") ? Pass::restart : pass;
        act (h.p);
        std::vector<float> out;
        const Work work = h.play (kAfter, out);
        uint64_t counts[4] = { work.evaluations, work.visits, work.first_visits, work.knob_passes };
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
    b.whole_work = h.play (kAfter, b.whole);
    b.light.resize (b.whole.size());
    uint64_t counts[4] = {};
    if (read (fds[0], counts, sizeof (counts)) == (ssize_t) sizeof (counts))
    {
        char* data = reinterpret_cast<char*> (b.light.data());
        size_t left = b.light.size() * sizeof (float);
        while (left > 0)
        {
            const ssize_t r = read (fds[0], data, left);
            if (r <= 0)
                break;
            data += r;
            left -= (size_t) r;
        }
        if (left > 0)
            b.light.clear();
    }
    b.light_work = { counts[0], counts[1], counts[2], counts[3] };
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
    bool few_knobs; // the values reach few of the knobs
    Act act;
    uint32_t late_us = 0; // the lighter pass's worker starts each result this late
    // With less_work false: the pass over the knobs the values reach does less work all the same
    // (a values pass that moved values alone).
    bool reached_less = false;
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

// A knob of a sounding slot that follows a transfer node: the unrelated knob the resting-slot
// cases keep setting.
SG_Processor* active_knob (Host& h)
{
    return linked_slot_knob (h, [] (const auto& r) { return r.effect_active && r.SG_MODE == SG_KIND_FLW; });
}

// Sets the parent node of that knob, as a host's or interface's knob set does.
void set_active_knob (Host& h, float value)
{
    const auto& r = *active_knob (h)->node->rec;
    h.p.chain->FX_SG_KNOB_SetValue (r.ID_RK, r.CONNECTED_TO_PARENT_LV, 0, r.CONNECTED_TO_PARENT_SG, value, 0, false);
}

// A host moving every third parameter (the block road hands the values to the knobs).
void host_automation (NIRDAudioProcessor& p)
{
    int i = 0;
    for (auto* param : p.getParameters())
        if (i++ % 3 == 0)
            param->setValue (std::fmod (param->getValue() + 0.37f, 1.0f));
}

// A host switching a resting slot on: its other knobs were last set up while it rested.
Act switch_on (const char* slot)
{
    return [=] (NIRDAudioProcessor& p)
    {
        int found = 0;
        for (auto* param : p.getParameters())
            if (param->getName (128) == slot)
            {
                param->setValue (1.0f);
                ++found;
            }
        EXPECT_EQ (found, 1) << slot;
    };
}

// A resting slot switched on in both instances (by default the delay), and a second of both to
// the bit: the woken slot hears what the whole pass left it.
void expect_woken_alike (Host& whole, Host& light, const Act& wake = switch_on ("Delay"))
{
    Both b;
    for (Host* h : { &whole, &light })
        wake (h->p);
    whole.play (kAfter, b.whole);
    light.play (kAfter, b.light);
    expect_same_bits (b);
}

// Plays both instances up to and with the next sub-block with a set-up pass (without a knob set
// that is the periodic one, every 500 sub-blocks): what follows has until the one after.
void play_through_a_set_up_pass (Host& whole, Host& light, Both& b)
{
    const uint64_t visits = light.p.chain->setUpVisits();
    for (int k = 0; k < 600 && light.p.chain->setUpVisits() == visits; ++k)
    {
        whole.play (b.whole);
        light.play (b.light);
    }
    EXPECT_NE (light.p.chain->setUpVisits(), visits);
}

// A host switching on the resting slot `effect` through the node its on switch follows.
Act switch_on_slot (int effect)
{
    return [=] (NIRDAudioProcessor& p)
    {
        int found = 0;
        for (const SG_Processor* x : *p.chain->nodeProcessors())
            if (x != nullptr && x->node != nullptr && x->parent_link != nullptr && x->node->rec->is_on_switch
                && x->node->rec->ID_FX == effect)
            {
                const auto& r = *x->node->rec;
                p.chain->FX_SG_KNOB_SetValue (r.ID_RK, r.CONNECTED_TO_PARENT_LV, 0, r.CONNECTED_TO_PARENT_SG, 1.0f, 0, false);
                ++found;
            }
        EXPECT_EQ (found, 1) << "slot " << effect;
    };
}

// The processor of `node` among the chain's knob processors (a rebuild makes them anew), or null.
SG_Processor* knob_processor (Host& h, const SG* node)
{
    for (SG_Processor* x : *h.p.chain->nodeProcessors())
        if (x != nullptr && x->node == node)
            return x;
    return nullptr;
}

const char* pass_name (Pass pass)
{
    return pass == Pass::targeted ? "every knob set up" : pass == Pass::consumers ? "the knobs the values reach set up" : "whole";
}

// Runs `check (whole, light)` for each lighter pass, on two instances warmed up alike.
template <typename Check>
void with_each_light_pass (Check check)
{
    for (Pass pass : { Pass::targeted, Pass::consumers })
    {
        SCOPED_TRACE (pass_name (pass));
        Host whole (Pass::restart), light (pass);
        std::vector<float> out;
        whole.play (kWarmUp, out);
        light.play (kWarmUp, out);
        check (whole, light);
    }
}

TEST (KnobSetPass, CommandsThatSetKnobsSoundAsAfterTheWholePassToTheBitWithLessWork)
{
    const SettledStopOff evaluated_as_set;
    juce::String presets, unused;
    _get_path_TOVEK_CURRENT_PLUGIN_Presets (presets, unused);
    // The host values after a load (a randomize's, a load's, random values applied) put every
    // modulation processor's values back from its node: a randomize's and a load's keep the whole
    // pass, and so do random values applied where every knob is set up after a knob set; where only
    // the knobs the values reach are, those are set up as the whole pass sets them up.
    const Case cases[] = {
        { "groove import", false, true, true, command (sorbel::cmd::import_groove, 4, sorbel_test::groove_file ("knob-set-pass-groove.mid", 31, 240.0, 40.0, 960).getFullPathName()) },
        { "random values, seed 1", true, true, false, random_values (1, false) },
        { "random values, seed 2", true, true, false, random_values (2, false) },
        { "random values, seed 3", true, true, false, random_values (3, false) },
        { "random values applied", true, false, false, random_values (4, true), 0, true },
        { "host automation", true, true, true, host_automation },
        { "a slot switched on", true, true, true, switch_on ("Delay") },
        { "another slot switched on", true, true, true, switch_on ("Riroriroz On") },
        { "randomize, category 3", false, false, false, seeded_randomize (3, 0x89abcde) },
        // Offline a silence lasts as long however slow the worker: the same work.
        { "randomize, category 3, the worker late", false, false, false, seeded_randomize (3, 0x89abcde), 300000 },
        { "load at once", false, false, false, command (sorbel::cmd::load_preset_lock_0, 0, presets + "INIT.txt") },
        { "load through the fade, the worker late", false, false, false, command (sorbel::cmd::load_preset, 0, presets + "INIT.txt"), 300000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const Both t = c.fork ? forked (c.act, Pass::targeted) : two_instances (c.act, Pass::targeted, c.late_us);
        const Both k = c.fork ? forked (c.act, Pass::consumers) : two_instances (c.act, Pass::consumers, c.late_us);
        for (const Both* b : { &t, &k })
        {
            SCOPED_TRACE (pass_name (b == &t ? Pass::targeted : Pass::consumers));
            expect_same_bits (*b);
        }
        if (c.less_work)
        {
            EXPECT_LT (t.light_work.evaluations, t.whole_work.evaluations * 3 / 4);
            // Setting up only the knobs that read a set node visits fewer processors than the pass
            // over every knob (a fraction of them where the values reach few knobs), and
            // evaluates no more.
            EXPECT_LT (k.light_work.first_visits, t.light_work.first_visits / (c.few_knobs ? 4 : 1));
            EXPECT_LT (k.light_work.visits, t.light_work.visits);
            EXPECT_LE (k.light_work.evaluations, t.light_work.evaluations);
        }
        else
        {
            EXPECT_EQ (t.light_work.evaluations, t.whole_work.evaluations);
            if (c.reached_less)
            {
                EXPECT_LT (k.light_work.evaluations, k.whole_work.evaluations);
                EXPECT_LT (k.light_work.visits, k.whole_work.visits);
            }
            else
                EXPECT_EQ (k.light_work.evaluations, k.whole_work.evaluations);
        }
    }
}

// A knob set reaches the knobs of a resting slot that follow a node (the slot may be one the new
// values switch on, read as active only at the next read of the active slots): they are evaluated
// from the next sub-block on, as the whole pass evaluates them, and hold what it gives them.
TEST (KnobSetPass, AKnobSetReachesTheKnobsOfARestingSlot)
{
    with_each_light_pass ([] (Host& whole, Host& targeted) {
        std::vector<float> out;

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
    });
}

// A slot knob that names a parent it could not be linked to (here a missing one; a link that
// would close a cycle is left empty the same way) has no source: after a knob set it follows its
// own new position, in the lighter passes as in the whole one, to the bit.
TEST (KnobSetPass, ASlotKnobWithoutItsParentFollowsItsPosition)
{
    with_each_light_pass ([] (Host& whole, Host& targeted) {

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
                SG_set_position (r, 0.875f);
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
    });
}

// A slot knob whose parent the wiring cannot link, in a chain built so: the node it names is filed
// under another effect (a damaged structure document can hold one), and the chain's rebuild keeps
// the link, which names a level and a node it holds, while the wiring looks the node up with its
// effect. The knob follows its own position, which no node's value reveals. The host moves it while
// it rests, then a knob set elsewhere asks for a set-up pass: every pass sets the knob up, and the
// sound stays the whole pass's, to the bit.
TEST (KnobSetPass, AKnobWhoseParentCouldNotBeWiredFollowsItsPositionAtAKnobSetElsewhere)
{
    with_each_light_pass ([] (Host& whole, Host& light) {
        SG_Processor* knob[2] = {};
        int i = 0;
        for (Host* h : { &whole, &light })
        {
            SG_Processor* linked = linked_slot_knob (*h, [] (const auto& r) { return std::strcmp (r.SG_NAME, "Level:Volume") == 0; });
            ASSERT_NE (linked, nullptr);
            const SG* node = linked->node;
            linked->parent_link->node->rec->ID_FX = 1;
            h->p.chain->Rebuild_FX_and_send_to_GUI (false, false);
            SG_Processor* k = knob[i++] = knob_processor (*h, node);
            ASSERT_NE (k, nullptr);
            ASSERT_EQ (k->parent_link, nullptr);
            ASSERT_NE (k->node->rec->CONNECTED_TO_PARENT_SG, -1);
            ASSERT_TRUE (k->node->rec->effect_active);
            ASSERT_NE (active_knob (*h), nullptr); // the knob the sets go to: another one
        }

        // Past the rebuild's restart and a periodic set-up pass: a knob set is then followed by the
        // lighter pass. The knob is moved just after a periodic pass, so that nothing but the knob
        // set sets it up for the next 500 sub-blocks.
        Both b;
        whole.play (700, b.whole);
        light.play (700, b.light);
        play_through_a_set_up_pass (whole, light, b);
        const float from = knob[0]->current_in, to = from < 0.5f ? 0.875f : 0.125f;
        for (Host* h : { &whole, &light })
        {
            const auto& r = *(h == &whole ? knob[0] : knob[1])->node->rec;
            h->p.chain->FX_SG_KNOB_SetValue (r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG, to, 0, false);
        }
        for (int k = 0; k < 4; ++k)
        {
            whole.play (b.whole);
            light.play (b.light);
        }
        // Its position waits for a set-up pass, in every pass alike.
        EXPECT_EQ (knob[0]->current_in, from);
        EXPECT_EQ (knob[1]->current_in, from);

        for (Host* h : { &whole, &light })
            set_active_knob (*h, 0.3f);
        const uint64_t visits = light.p.chain->setUpVisits();
        whole.play (b.whole);
        light.play (b.light);
        EXPECT_EQ (knob[0]->current_in, to);
        EXPECT_EQ (knob[1]->current_in, to); // set up by the lighter pass
        if (light.p.chain->knob_set_pass == Pass::consumers)
        {
            EXPECT_LT (light.p.chain->setUpVisits() - visits, light.p.chain->nodeProcessors()->size() / 4);
        }
        whole.play (kAfter, b.whole);
        light.play (kAfter, b.light);
        expect_same_bits (b);
    });
}

// A knob set soon after a load: the load's whole pass and its re-sync pulses had every processor
// evaluated, so the knob set sets up every knob again, as the pass over every knob does, and the
// processors with nothing to do leave the run list (they would otherwise be evaluated in every
// sub-block until the next full pass).
TEST (KnobSetPass, AKnobSetSoonAfterALoadLetsTheRunListShrinkAsThePassOverEveryKnobDoes)
{
    juce::String presets, unused;
    _get_path_TOVEK_CURRENT_PLUGIN_Presets (presets, unused);
    const juce::File groove = sorbel_test::groove_file ("knob-set-pass-groove.mid", 31, 240.0, 40.0, 960);
    const Act act = [&] (NIRDAudioProcessor& p)
    {
        command (sorbel::cmd::load_preset_lock_0, 0, presets + "INIT.txt") (p);
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer none;
        for (int k = 0; k < 40; ++k) // 53 ms: the load's pulses, every 17 ms
        {
            buffer.clear();
            p.processBlock (buffer, none);
            COMMAND_POST* r = nullptr;
            while (p.rings.toInterface.pop (r))
                COMMAND_POST_delete (r);
        }
        command (sorbel::cmd::import_groove, 4, groove.getFullPathName()) (p);
    };
    const Both every = two_instances (act, Pass::targeted), reached = two_instances (act, Pass::consumers);
    for (const Both* b : { &every, &reached })
    {
        SCOPED_TRACE (pass_name (b == &every ? Pass::targeted : Pass::consumers));
        expect_same_bits (*b);
        EXPECT_GE (b->light_work.knob_passes, 1u);
    }
    EXPECT_EQ (reached.light_work.evaluations, every.light_work.evaluations);
}
// A free-running "LFO" read only by a knob of a resting slot (the load's re-sync pulses left its
// need flag set, and no active knob sets it up again), knob sets on an unrelated node every few
// sub-blocks, then the slot switched on. After each knob set the whole pass evaluates the resting
// knob, and through it the LFO, until the next set-up pass: the lighter passes let it run as far,
// in the sub-block of the knob set as in the others, so the woken slot hears the same phase, to
// the bit. The LFO is the parent of a delay knob, or a role input of a knob's parent (a settled
// follower, whose evaluation evaluates its inputs).
TEST (KnobSetPass, ANodeReadOnlyByARestingSlotRunsAsInTheWholePass)
{
    enum class Lfo { parent, parents_input };
    for (const Lfo reads : { Lfo::parent, Lfo::parents_input })
    {
        SCOPED_TRACE (reads == Lfo::parent ? "the knob's parent" : "a role input of the knob's parent");
        with_each_light_pass ([reads] (Host& whole, Host& light) {
            const auto marked_input = [] (const SG_Processor& node) -> SG_Processor*
            {
                for (SG_Processor* input : node.active_inputs)
                    if (input != nullptr && input->node != nullptr && input->needs_processing)
                        return input;
                return nullptr;
            };
            const auto resting_knob = [&] (Host& h) -> const SG_Processor*
            {
                for (const SG_Processor* x : *h.p.chain->nodeProcessors())
                    if (x != nullptr && x->node != nullptr && x->parent_link != nullptr && ! x->node->rec->effect_active
                        && x->node->rec->ID_LV < 0
                        && (reads == Lfo::parent ? x->node->rec->ID_FX == 5
                                                 : x->parent_link->node->rec->SG_MODE == SG_KIND_FLW && x->parent_link->stride == 0
                                                       && marked_input (*x->parent_link) != nullptr))
                        return x;
                return nullptr;
            };
            const SG_Processor* lfo[2] = {};
            int effect = -1, i = 0;
            for (Host* h : { &whole, &light })
            {
                const SG_Processor* knob = resting_knob (*h);
                ASSERT_NE (knob, nullptr);
                ASSERT_TRUE (knob->parent_link->needs_processing);
                effect = knob->node->rec->ID_FX;
                SG_Processor* l = reads == Lfo::parent ? knob->parent_link : marked_input (*knob->parent_link);
                lfo[i++] = l;
                ASSERT_TRUE (l->needs_processing);
                l->node->rec->SG_MODE = SG_KIND_LFO; // the shape editor's kind switch
                ASSERT_NE (active_knob (*h), nullptr);
                ASSERT_NE (active_knob (*h)->parent_link, l);
            }

            std::vector<float> out_whole, out_light;
            for (int k = 0; k < 60; ++k)
            {
                if (k % 6 == 0)
                    for (Host* h : { &whole, &light })
                        set_active_knob (*h, k % 12 == 0 ? 0.3f : 0.7f);
                whole.play (out_whole);
                light.play (out_light);
                ASSERT_EQ (lfo[0]->node->rec->sync_phase, lfo[1]->node->rec->sync_phase) << "block " << k;
            }
            EXPECT_GT (lfo[0]->node->rec->sync_phase, 0.0); // it ran
            EXPECT_EQ (out_whole, out_light);

            expect_woken_alike (whole, light, switch_on_slot (effect));
            EXPECT_EQ (lfo[0]->node->rec->sync_phase, lfo[1]->node->rec->sync_phase);
        });
    }
}

// A glide read only by the resting delay slot: the knob follows its parent follower node with slow
// rise and fall times, the parent is moved to a new value, and one of the two glides (the
// parent's own, or the knob's toward it) takes seconds. Knob sets on an unrelated node every few
// sub-blocks, past the chain's periodic set-up pass (which takes the resting knob off the run
// list), then the slot switched on. Each knob set has the whole pass evaluate the resting knob,
// and the glide moves on: the lighter passes let it move as far, to the bit.
TEST (KnobSetPass, AGlideReadOnlyByARestingSlotMovesAsInTheWholePass)
{
    enum class Glides { parent, knob };
    for (const Glides glides : { Glides::parent, Glides::knob })
    {
        SCOPED_TRACE (glides == Glides::parent ? "the parent glides" : "the knob glides");
        with_each_light_pass ([glides] (Host& whole, Host& light) {
            const auto resting_knob = [] (Host& h)
            { return linked_slot_knob (h, [] (const auto& r) { return ! r.effect_active && r.ID_FX == 5 && r.SG_MODE == SG_KIND_FLW; }); };
            SG_Processor* knob[2] = {};
            int i = 0;
            for (Host* h : { &whole, &light })
            {
                SG_Processor* k = knob[i++] = resting_knob (*h);
                ASSERT_NE (k, nullptr);
                ASSERT_NE (k->parent_link, nullptr);
                ASSERT_EQ (k->parent_link->node->rec->SG_MODE, SG_KIND_FLW);
                ASSERT_TRUE (k->parent_link->needs_processing);
                ASSERT_NE (active_knob (*h), nullptr);
                ASSERT_NE (active_knob (*h)->parent_link, k->parent_link);
                // Rise and fall over about 3 s (8 v^4 seconds).
                SG_Processor* glider = glides == Glides::parent ? k->parent_link : k;
                ASSERT_EQ (glider->inputs[SG_ROLE_UP], nullptr);
                ASSERT_EQ (glider->inputs[SG_ROLE_DOWN], nullptr);
                glider->node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_UP] = 0.8f;
                glider->node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_DOWN] = 0.8f;
                const auto& r = *k->node->rec;
                const float to = k->parent_link->node->rec->SG_GUI_POS_CURRENT_IN < 0.5f ? 0.95f : 0.05f;
                h->p.chain->FX_SG_KNOB_SetValue (r.ID_RK, r.CONNECTED_TO_PARENT_LV, 0, r.CONNECTED_TO_PARENT_SG, to, 0, false);
            }

            std::vector<float> out_whole, out_light;
            const float start = knob[0]->follow_out;
            for (int k = 0; k < 700; ++k) // past a periodic set-up pass (every 500 sub-blocks)
            {
                if (k % 6 == 3)
                    for (Host* h : { &whole, &light })
                        set_active_knob (*h, k % 12 == 3 ? 0.3f : 0.7f);
                whole.play (out_whole);
                light.play (out_light);
                ASSERT_EQ (knob[0]->follow_out, knob[1]->follow_out) << "block " << k;
                ASSERT_EQ (knob[0]->parent_link->follow_out, knob[1]->parent_link->follow_out) << "block " << k;
            }
            // Still on its way: the glide was in the middle when the knob sets came.
            EXPECT_NE (knob[0]->follow_out, start);
            EXPECT_EQ (knob[0]->stride, 1);
            EXPECT_EQ (out_whole, out_light);

            expect_woken_alike (whole, light);
        });
    }
}

// A resting slot's knob whose running parents are all settled followers, or that has no running
// parent: the knob set's pass leaves it out, as its evaluation in the whole pass changes nothing.
// That holds only while the knob holds what its parent holds; a knob that stopped while its parent
// moved on stopped in the middle of its stream and is visited for that. Rows:
// - a knob whose parent no sounding knob follows: the load's re-sync pulses left the parent
//   marked for evaluation, and both settled long ago;
// - a knob whose parent a sounding slot's knob follows too, at rest once its reader settled;
// - that parent sent gliding to a new value, led by the sounding knob, past a periodic set-up pass
//   (which takes the resting knob off the run list) until it settles there: the knob set comes
//   while the parent is still marked, or after the next periodic pass, when it rests.
// Knob sets elsewhere every few sub-blocks, then the slot switched on: to the bit.
TEST (KnobSetPass, ARestingKnobWhoseParentsSettledSoundsAsInTheWholePass)
{
    struct Row
    {
        const char* name;
        bool shared;        // the parent has a sounding reader (else it has none)
        bool glide;         // the parent glides while the knob rests, and settles
        bool parent_marked; // the parent is marked for evaluation at the knob sets
    };
    const Row rows[] = {
        { "both settled, the parent marked", false, false, true },
        { "both settled, the parent at rest", true, false, false },
        { "the knob stopped as its parent glided on, the parent marked", true, true, true },
        { "the knob stopped as its parent glided on, the parent at rest", true, true, false },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE (row.name);
        with_each_light_pass ([&row] (Host& whole, Host& light) {
            // The first resting knob that follows a transfer node with a sounding reader, or with
            // none (and then one marked for evaluation).
            const auto resting_knob = [&row] (Host& h) -> SG_Processor*
            {
                const auto& knobs = *h.p.chain->nodeProcessors();
                const auto sounding_reader = [&knobs] (const SG_Processor* node)
                {
                    return std::any_of (knobs.begin(), knobs.end(), [node] (const SG_Processor* a)
                                        { return a != nullptr && a->parent_link == node && a->node->rec->effect_active; });
                };
                for (SG_Processor* x : knobs)
                    if (x != nullptr && x->node != nullptr && x->parent_link != nullptr && x->node->rec->ID_LV < 0
                        && ! x->node->rec->effect_active && x->node->rec->SG_MODE == SG_KIND_FLW
                        && x->parent_link->node->rec->SG_MODE == SG_KIND_FLW && sounding_reader (x->parent_link) == row.shared
                        && (row.shared || x->parent_link->needs_processing))
                        return x;
                return nullptr;
            };
            SG_Processor* knob[2] = {};
            SG_Processor* node[2] = {};
            for (int i = 0; i < 2; ++i)
            {
                Host& h = i == 0 ? whole : light;
                knob[i] = resting_knob (h);
                ASSERT_NE (knob[i], nullptr);
                node[i] = knob[i]->parent_link;
                ASSERT_NE (active_knob (h)->parent_link, node[i]);
                ASSERT_EQ (node[i]->inputs[SG_ROLE_UP], nullptr);
                ASSERT_EQ (node[i]->inputs[SG_ROLE_DOWN], nullptr);
                if (! row.glide)
                    continue;
                // Rise and fall over about 2.5 s (8 v^4 seconds): the glide outlasts a periodic pass.
                auto& r = *node[i]->node->rec;
                r.SGC_GUI_CURRENT_IN[SG_ROLE_UP] = r.SGC_GUI_CURRENT_IN[SG_ROLE_DOWN] = 0.75f;
                h.p.chain->FX_SG_KNOB_SetValue (r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG, r.SG_GUI_POS_CURRENT_IN < 0.5f ? 0.95f : 0.05f, 0, false);
            }

            Both b;
            if (row.glide)
            {
                int k = 0;
                for (; k < 3000 && (k < 600 || node[0]->stride != 0); ++k)
                {
                    whole.play (b.whole);
                    light.play (b.light);
                    ASSERT_EQ (node[0]->follow_out, node[1]->follow_out) << "block " << k;
                }
                ASSERT_EQ (node[0]->stride, 0) << "still gliding after " << k << " blocks";
                if (! row.parent_marked)
                    play_through_a_set_up_pass (whole, light, b);
            }
            else
                play_through_a_set_up_pass (whole, light, b);
            for (int i = 0; i < 2; ++i)
            {
                EXPECT_EQ (node[i]->needs_processing, row.parent_marked);
                EXPECT_EQ (node[i]->stride, 0);
                EXPECT_FALSE (knob[i]->needs_processing);
                // Holding what its parent holds, or stopped in the middle of its stream.
                EXPECT_EQ (knob[i]->current_in == node[i]->out[0], ! row.glide);
                EXPECT_EQ (knob[i]->stride, row.glide ? 1 : 0);
            }

            for (int k = 0; k < 60; ++k)
            {
                if (k % 6 == 0)
                    for (Host* h : { &whole, &light })
                        set_active_knob (*h, k % 12 == 0 ? 0.3f : 0.7f);
                whole.play (b.whole);
                light.play (b.light);
                ASSERT_EQ (knob[0]->follow_out, knob[1]->follow_out) << "block " << k;
                ASSERT_EQ (knob[0]->current_in, knob[1]->current_in) << "block " << k;
                if (k == 0 && light.p.chain->knob_set_pass == Pass::consumers)
                {
                    EXPECT_EQ (knob[1]->evaluated(), row.glide); // left out unless its stream stopped
                }
            }
            expect_same_bits (b);

            expect_woken_alike (whole, light, switch_on_slot (knob[0]->node->rec->ID_FX));
            EXPECT_TRUE (knob[0]->node->rec->effect_active);
            EXPECT_TRUE (knob[1]->node->rec->effect_active);
        });
    }
}
}

namespace knob_set_pass_test
{
// The list of processors with work is made during the set-up pass's own walk, and the processors
// with nothing to do are not called: after every sub-block of a random script of knob sets, host
// automation, slots switched on and off, loads and random values, under each kind of pass after a
// knob set, the list is the one a walk over every processor after the pass makes.
TEST (KnobSetPass, TheRunListMadeDuringThePassIsTheOneMadeAfterIt)
{
    juce::String presets, unused;
    _get_path_TOVEK_CURRENT_PLUGIN_Presets (presets, unused);
    const auto set_slot = [] (NIRDAudioProcessor& p, const char* slot, float value)
    {
        for (auto* param : p.getParameters())
            if (param->getName (128) == slot)
                param->setValue (value);
    };
    for (Pass pass : { Pass::restart, Pass::targeted, Pass::consumers })
    {
        SCOPED_TRACE (pass_name (pass));
        Host h (pass);
        juce::Random script (0x5eed + (int) pass);
        std::vector<float> out;
        const uint64_t visits = h.p.chain->setUpVisits();
        int acts = 0;
        for (int k = 0; k < 1600; ++k)
        {
            if (k > 20 && script.nextInt (12) == 0)
            {
                ++acts;
                switch (script.nextInt (6))
                {
                    case 0: set_active_knob (h, script.nextFloat()); break;
                    case 1: host_automation (h.p); break;
                    case 2: set_slot (h.p, "Delay", script.nextBool() ? 1.0f : 0.0f); break;
                    case 3: set_slot (h.p, "Riroriroz On", script.nextBool() ? 1.0f : 0.0f); break;
                    case 4: random_values (script.nextInt (1000), false) (h.p); break;
                    default:
                        if (script.nextInt (4) == 0)
                            command (sorbel::cmd::load_preset_lock_0, 0, presets + "INIT.txt") (h.p);
                        else
                            h.next.addEvent (juce::MidiMessage::controllerEvent (1, 3, k & 127), 5);
                        break;
                }
            }
            out.clear();
            h.play (out);
            ASSERT_TRUE (h.p.chain->runList().built()) << "block " << k;
            ASSERT_TRUE (h.p.chain->runList().matches_rebuilt (*h.p.chain->nodeProcessors())) << "block " << k;
        }
        EXPECT_GT (acts, 80);
        EXPECT_GT (h.p.chain->setUpVisits() - visits, 20000u); // dozens of passes over every processor made it
    }
}
}
