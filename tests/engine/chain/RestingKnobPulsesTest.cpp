// The re-sync pulses after a values pass leave out a resting slot's knob that follows a node where
// the pulse's set-up and evaluation of it, and of its parents, would change nothing (no other knob
// reaches those parents, and each rests as the pulse would leave it). Played against a twin that
// sets up every such knob, as the pulses did before: the audio, every processor's fields and every
// node record stay equal to the bit, block by block, with the records' refresh flags cleared after
// each block as the interface clears them (a parent called once more republishes, and raises its
// flag). A write into a left-out knob's parent or the knob itself that makes the pulse change it
// has the knob set up again.
#include "support/OfflineChordHost.h"
#include "support/ProcessorDifference.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/chain/KnobConsumers.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace resting_knob_pulses_test
{
// `leaves`: the pulses leave such knobs out; otherwise they set up every resting knob that follows
// a node (the same narrow pulses in both, the same run list roads).
struct Host : sorbel_test::OfflineChordHost
{
    bool leaves;
    std::vector<std::pair<juce::MidiMessage, int>> next;

    explicit Host (bool leaving) : leaves (leaving) {}

    void play_one()
    {
        OfflineChordHost::play_one ([this] (juce::MidiBuffer& midi) {
            for (const auto& [message, offset] : next)
                midi.addEvent (message, offset);
            next.clear();
            KnobConsumers::set_resting_left (leaves);
            p.processBlock (buffer, midi);
            KnobConsumers::set_resting_left (true);
        });
        COMMAND_POST* r = nullptr;
        while (p.rings.toInterface.pop (r))
            COMMAND_POST_delete (r);
    }

    // The interface reads and lowers every record's refresh flags between blocks.
    void clear_refresh_flags()
    {
        for (SG_Processor* q : processors())
            if (q != nullptr && q->node != nullptr)
                q->node->rec->values_changed = q->node->rec->morph_changed = false;
    }

    // Whether the next block (one sub-block) sends a re-sync pulse.
    bool pulse_next() const
    {
        const auto& s = p.chain->block_state;
        return s.resync_pulses >= 0 && s.resync_seconds >= 0.0 && s.resync_seconds - kBlock / 48000.0 < 0.0;
    }

    void values_pass() { p.chain->HOST_PARAM_update_all_values_after_preset_Load (false, true); }
};

// A resting slot's knob that follows a node: the kind the pulses may leave out.
bool resting_follower (const SG_Processor& q)
{
    return q.node != nullptr && q.node->rec->ID_LV < 0 && ! q.node->rec->effect_active && q.parent_link != nullptr;
}

// The first part in which two processors differ. A knob's need flag is left out: one the pulse
// does not set up keeps what its last set-up decided (a resting knob not set for processing is not
// called), where the pulse would set it; every parent's is asked, and so is whether its evaluations
// are watched for rest (which decides whether they stop settled or write their values again).
const char* difference (const SG_Processor& a, const SG_Processor& b)
{
    const bool knob = a.node != nullptr && a.node->rec->ID_LV < 0;
    const char* d = sorbel_test::first_processor_difference (a, b);
    if (d == nullptr)
        return ! knob && a.rest_watch != b.rest_watch ? "rest watch" : nullptr;
    if (std::string (d) != "flags and indexes")
        return d;
    if (! knob || a.needs_processing == b.needs_processing)
        return "flags and indexes";
    auto& twin = const_cast<SG_Processor&> (b);
    twin.needs_processing = a.needs_processing;
    d = sorbel_test::first_processor_difference (a, b);
    twin.needs_processing = ! a.needs_processing;
    return d;
}

// A write between blocks into the resting knob at the same place in each instance.
using Write = std::function<void (SG_Processor& knob)>;

struct Pair
{
    Host leaving { true }, visiting { false };

    template <typename Act>
    void both (Act act)
    {
        act (leaving);
        act (visiting);
    }

    // Plays `blocks` blocks in both, asking after each for the same audio, processors and records.
    // Before each block that sends a pulse, `before_pulse` (where given) writes into the resting
    // knobs that follow a node (each of them: which ones the pulse would leave out is its own
    // question); the pulses it came before go to `written`.
    void play (int blocks, const std::string& what, const Write& before_pulse = {}, int* written = nullptr)
    {
        for (int k = 0; k < blocks; ++k)
        {
            if (before_pulse && leaving.pulse_next())
            {
                const auto a = leaving.processors(), b = visiting.processors();
                ASSERT_EQ (a.size(), b.size());
                for (size_t i = 0; i < a.size(); ++i)
                    if (a[i] != nullptr && resting_follower (*a[i]))
                    {
                        before_pulse (*a[i]);
                        before_pulse (*b[i]);
                    }
                if (written != nullptr)
                    ++*written;
            }
            leaving.play_one();
            visiting.play_one();
            ASSERT_EQ (sorbel_test::first_differing_channel (leaving, visiting), -1) << what << ", block " << k;
            const std::string diff = sorbel_test::first_list_difference (leaving.processors(), visiting.processors(), difference);
            ASSERT_EQ (diff, "") << what << ", block " << k;
            leaving.clear_refresh_flags();
            visiting.clear_refresh_flags();
        }
    }
};

constexpr int kWarmUp = 700;         // past the start's pulses and the first periodic set-up pass
constexpr int kPulses = 4 * 13 + 40; // a values pass's four pulses, 17 ms apart, and the quiet after

// The host moving every seventh parameter (from the `first`), then the values pass of a load.
void moved_values (Host& h, int first, float by)
{
    const auto& parameters = h.p.getParameters();
    for (int i = first; i < parameters.size(); i += 7)
        parameters[i]->setValue (std::fmod (parameters[i]->getValue() + by, 1.0f));
    h.values_pass();
}

TEST (RestingKnobPulses, LeavingOutTheKnobsThePulseWouldNotChangeChangesNoBit)
{
    Pair pair;
    pair.play (kWarmUp, "warm-up");
    if (HasFatalFailure())
        return;
    const uint64_t left = KnobConsumers::resting_knobs_left();
    const uint64_t visits_leaving = pair.leaving.p.chain->setUpVisits(), visits_visiting = pair.visiting.p.chain->setUpVisits();
    const struct
    {
        const char* what;
        std::function<void (Host&)> act;
        std::function<void (Host&)> between; // played between the second and third pulse
    } cases[] = {
        { "the host values again", [] (Host& h) { h.values_pass(); }, {} },
        { "values moved", [] (Host& h) { moved_values (h, 0, 0.37f); }, {} },
        { "values moved, a note struck between the pulses", [] (Host& h) { moved_values (h, 2, 0.21f); },
          [] (Host& h) { h.next.push_back ({ juce::MidiMessage::noteOn (1, 64, (juce::uint8) 70), 21 }); } },
        { "values moved, the note released between the pulses", [] (Host& h) { moved_values (h, 5, 0.55f); },
          [] (Host& h) { h.next.push_back ({ juce::MidiMessage::noteOff (1, 64), 5 }); } },
        { "the host values again, a parameter moved between the pulses", [] (Host& h) { h.values_pass(); },
          [] (Host& h) { h.p.getParameters()[3]->setValue (0.61f); } },
        { "values moved, the pitch bent between the pulses", [] (Host& h) { moved_values (h, 1, 0.13f); },
          [] (Host& h) { h.next.push_back ({ juce::MidiMessage::pitchWheel (1, 12000), 9 }); } },
    };
    for (const auto& c : cases)
    {
        pair.both (c.act);
        pair.play (2 * 13 + 6, c.what);
        if (c.between)
            pair.both (c.between);
        pair.play (kPulses - (2 * 13 + 6), c.what);
        pair.play (300, std::string (c.what) + ", the quiet after");
        if (HasFatalFailure())
            return;
    }
    EXPECT_GT (pair.leaving.p.chain->reachedPulses(), 12u) << "the pulses were narrow";
    EXPECT_EQ (pair.visiting.p.chain->reachedPulses(), pair.leaving.p.chain->reachedPulses());
    EXPECT_GT (KnobConsumers::resting_knobs_left() - left, 100u) << "resting knobs were left out";
    EXPECT_LT (pair.leaving.p.chain->setUpVisits() - visits_leaving, pair.visiting.p.chain->setUpVisits() - visits_visiting);
}

// Writes just before a narrow pulse into every resting knob that follows a node, or its parent,
// each a value the pulse's set-up or evaluation takes again: the knobs they reach are set up as
// the twin sets them up, and the two stay equal to the bit.
TEST (RestingKnobPulses, WritesThePulseWouldTakeAgainHaveTheKnobSetUp)
{
    const struct
    {
        const char* what;
        Write write;
    } cases[] = {
        { "the parent's stored position moved (its set-up shows it)",
          [] (SG_Processor& q) {
              auto& r = *q.parent_link->node->rec;
              if (q.parent_link->parent_link == nullptr)
                  r.SG_GUI_POS_CURRENT_IN = std::fmod (r.SG_GUI_POS_CURRENT_IN + 0.231f, 1.0f);
          } },
        { "the parent's re-sync mark lowered (the set-up raises it)",
          [] (SG_Processor& q) { q.parent_link->node->rec->sync_dirty = false; } },
        { "the knob's rate moved (its evaluation stores it)",
          [] (SG_Processor& q) {
              auto& r = *q.node->rec;
              r.SGC_GUI_CURRENT_IN[SG_ROLE_RATE] = std::fmod (r.SGC_GUI_CURRENT_IN[SG_ROLE_RATE] + 0.173f, 1.0f);
          } },
        { "the knob's Proc index lost (its evaluation takes it again)", [] (SG_Processor& q) { q.proc_index = -1; } },
        { "the parent's need flag lowered (the set-up raises it)", [] (SG_Processor& q) { q.parent_link->needs_processing = false; } },
        { "the parent no longer watched for rest (the set-up watches it)", [] (SG_Processor& q) { q.parent_link->rest_watch = false; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Pair pair;
        pair.play (kWarmUp, "warm-up");
        int written = 0;
        for (int pass = 0; pass < 2 && ! HasFatalFailure(); ++pass)
        {
            pair.both ([pass] (Host& h) {
                if (pass == 1)
                    moved_values (h, 3, 0.29f);
                else
                    h.values_pass();
            });
            pair.play (kPulses, c.what, c.write, &written);
        }
        if (HasFatalFailure())
            return;
        EXPECT_GE (written, 8) << "writes landed before the pulses";
    }
}

// Knobs that share a parent, the first of them resting as the pulse would leave it and a later one
// moved just before each pulse: whatever is known of the parent, the later one is set up as the
// twin sets it up (its own value is what the pulse takes again), and the knobs that share nothing
// are still left out.
TEST (RestingKnobPulses, AKnobSharingAPassingParentIsAskedItself)
{
    const struct
    {
        const char* what;
        std::function<void (SG_Processor&)> move;
    } cases[] = {
        { "the later knob's rate moved",
          [] (SG_Processor& q) {
              auto& r = *q.node->rec;
              r.SGC_GUI_CURRENT_IN[SG_ROLE_RATE] = std::fmod (r.SGC_GUI_CURRENT_IN[SG_ROLE_RATE] + 0.173f, 1.0f);
          } },
        { "the later knob's Proc index lost", [] (SG_Processor& q) { q.proc_index = -1; } },
        { "the later knob no longer watched for rest", [] (SG_Processor& q) { q.rest_watch = false; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Pair pair;
        pair.play (kWarmUp, "warm-up");
        // Each parent's first resting reader, in either instance (the same one before every pulse).
        std::map<const SG_Processor*, const SG_Processor*> first_reader;
        int later = 0;
        const Write write = [&] (SG_Processor& q) {
            const auto [it, first] = first_reader.emplace (q.parent_link, &q);
            if (! first && it->second != &q)
            {
                c.move (q);
                ++later;
            }
        };
        const uint64_t left = KnobConsumers::resting_knobs_left();
        for (int pass = 0; pass < 2 && ! HasFatalFailure(); ++pass)
        {
            pair.both ([pass] (Host& h) {
                if (pass == 1)
                    moved_values (h, 4, 0.31f);
                else
                    h.values_pass();
            });
            pair.play (kPulses, c.what, write);
        }
        if (HasFatalFailure())
            return;
        EXPECT_GE (later, 8) << "knobs sharing a parent with an earlier one were moved";
        EXPECT_GT (KnobConsumers::resting_knobs_left(), left) << "resting knobs were still left out";
    }
}
}
