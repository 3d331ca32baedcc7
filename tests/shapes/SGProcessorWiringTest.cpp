// Node processor wiring: shared sources, link rules, cycle breaking, substitutes with park and
// restore, the forced evaluation of transport operators, and the rate/seconds conversions.
#include "shapes/support/NodeChainHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

using namespace node_test;

TEST (SGProcessorWiring, TwoReadersShareOneSourceProcessorEvaluatedOncePerSubBlock)
{
    NodeChainHarness h;
    SG* lfo = h.add_node (1, 0, SG_KIND_LFO);
    lfo->rec->SG_SYNC = 0;
    set_role (lfo, SG_ROLE_RATE, 0.5f);
    SG* a = h.add_node (1, 1, SG_KIND_FLW);
    SG* b = h.add_node (1, 2, SG_KIND_FLW);
    NodeChainHarness::link (a, SG_ROLE_IN, lfo);
    NodeChainHarness::link (b, SG_ROLE_IN, lfo);
    SG_Processor* pa = h.root (a);
    SG_Processor* pb = h.root (b);
    h.wire();
    ASSERT_NE (pa->inputs[SG_ROLE_IN], nullptr);
    EXPECT_EQ (pa->inputs[SG_ROLE_IN], pb->inputs[SG_ROLE_IN]);
    EXPECT_EQ (pa->inputs[SG_ROLE_IN]->consumer, pb); // the last reader wired

    h.note_on();
    h.block (64);
    const double before = lfo->rec->sync_phase;
    h.block (64);
    // One evaluation per sub-block: the phase moved by 64 steps, not 128.
    const double moved = lfo->rec->sync_phase - before;
    EXPECT_NEAR (moved, 64.0 * lfo->rec->phase_step, 1.0e-9);
    // Both readers see the same stream.
    EXPECT_EQ (pa->current_in, pb->current_in);
}

TEST (SGProcessorWiring, LinkRules)
{
    NodeChainHarness h;
    SG* parent_wrong_fx = h.add_node (2, 5, SG_KIND_FLW);
    parent_wrong_fx->rec->ID_FX = 1;
    SG* parent = h.add_node (2, 5, SG_KIND_FLW);
    SG* source = h.add_node (1, 7, SG_KIND_FLW);

    SG* knob = h.add_param (0, 0);
    NodeChainHarness::link_parent (knob, parent);
    knob->rec->SGC_P[SG_ROLE_OTHER] = 7; // slot knobs take no role inputs

    SG* mod = h.add_node (1, 3, SG_KIND_FLW);
    NodeChainHarness::link (mod, SG_ROLE_MORPH, source);
    mod->rec->SGC_P[SG_ROLE_MIXER] = 99; // not in the list

    SG_Processor* pk = h.root (knob);
    SG_Processor* pm = h.root (mod);
    h.wire();

    ASSERT_NE (pk->parent_link, nullptr);
    EXPECT_EQ (pk->parent_link->node, parent); // effect 0 only, not the first in the list
    EXPECT_EQ (knob->rec->SG_COLOR_DEFAULT, h.level_colours[2]);
    for (int r = 0; r < SG_ROLE_COUNT; ++r)
    {
        EXPECT_EQ (pk->inputs[r], nullptr);
        EXPECT_EQ (pk->substitutes[r], nullptr);
        EXPECT_NE (pm->substitutes[r], nullptr);
    }
    ASSERT_NE (pm->inputs[SG_ROLE_MORPH], nullptr);
    EXPECT_EQ (pm->inputs[SG_ROLE_MORPH]->node, source);
    EXPECT_EQ (pm->inputs[SG_ROLE_MIXER], nullptr);
    EXPECT_EQ (pm->substitutes[SG_ROLE_RATE]->out[0], mod->rec->SGC_GUI_CURRENT_IN[SG_ROLE_RATE]);
}

TEST (SGProcessorWiring, LinkCyclesAreBrokenAndEveryWalkEnds)
{
    NodeChainHarness h;
    // a.In <- b, b.In <- c, c.Other <- a (a role cycle), and p <-> q (a parent cycle).
    SG* a = h.add_node (1, 0, SG_KIND_FLW);
    SG* b = h.add_node (1, 1, SG_KIND_LFO);
    SG* c = h.add_node (1, 2, SG_KIND_FLW);
    NodeChainHarness::link (a, SG_ROLE_IN, b);
    NodeChainHarness::link (b, SG_ROLE_IN, c);
    NodeChainHarness::link (c, SG_ROLE_OTHER, a);
    set_role (c, SG_ROLE_PROC, proc_value (SG_PROC_ADD));
    SG* self = h.add_node (1, 3, SG_KIND_FLW);
    NodeChainHarness::link (self, SG_ROLE_MIXER, self);
    SG* p = h.add_node (2, 0, SG_KIND_WAV);
    SG* q = h.add_node (3, 0, SG_KIND_WAV);
    NodeChainHarness::link_parent (p, q);
    NodeChainHarness::link_parent (q, p);
    SG* knob = h.add_param (0, 0);
    NodeChainHarness::link_parent (knob, p);

    SG_Processor* pa = h.root (a);
    SG_Processor* pself = h.root (self);
    SG_Processor* pk = h.root (knob);
    h.wire();

    SG_Processor* pb = pa->inputs[SG_ROLE_IN];
    ASSERT_NE (pb, nullptr);
    SG_Processor* pc = pb->inputs[SG_ROLE_IN];
    ASSERT_NE (pc, nullptr);
    EXPECT_EQ (pc->inputs[SG_ROLE_OTHER], nullptr); // the link that closed the cycle
    EXPECT_EQ (pself->inputs[SG_ROLE_MIXER], nullptr);
    ASSERT_NE (pk->parent_link, nullptr);
    ASSERT_NE (pk->parent_link->parent_link, nullptr);
    EXPECT_EQ (pk->parent_link->parent_link->parent_link, nullptr);

    h.note_on();
    h.blocks (4);
    pk->SG_Process_Store_Value_To_Fake (0, 2, 0);
    pk->SG_Process_Restore_Value_From_Fake (0, 2, 0);
    SUCCEED();
}

TEST (SGProcessorWiring, SharedSourcesAreWiredOnceSoDeepSharingStaysLinear)
{
    // 40 levels of two nodes each, both reading both nodes of the level below: following every
    // link again at every visit would take 2^40 steps.
    NodeChainHarness h;
    std::vector<SG*> prev;
    int index = 0;
    for (int level = 0; level < 40; ++level)
    {
        std::vector<SG*> here;
        for (int k = 0; k < 2; ++k)
        {
            SG* n = h.add_node (1, index++, SG_KIND_FLW);
            if (! prev.empty())
            {
                NodeChainHarness::link (n, SG_ROLE_IN, prev[0]);
                NodeChainHarness::link (n, SG_ROLE_MORPH, prev[1]);
            }
            here.push_back (n);
        }
        prev = here;
    }
    SG_Processor* top = h.root (prev[0]);
    h.wire();
    // Every node but the unread second one of the top level, each with its 18 substitutes.
    EXPECT_EQ (h.extra.size(), 79u * (1u + SG_ROLE_COUNT));
    h.block (64);
    EXPECT_EQ (h.run_list.size(), 79u);
    EXPECT_TRUE (top->evaluated());
    h.blocks (3);
    EXPECT_EQ (h.run_list.size(), 79u);
}

TEST (SGProcessorWiring, EditedNodeGetsItsSubstitutesAndParksAndRestoresRoleValues)
{
    NodeChainHarness h;
    SG* src = h.add_node (1, 1, SG_KIND_FLW);
    SG* n = h.add_node (1, 0, SG_KIND_FLW);
    NodeChainHarness::link (n, SG_ROLE_OTHER, src);
    set_role (n, SG_ROLE_MIXER, 0.25f);
    h.edit_rack = 0;
    h.edit_level = 1;
    h.edit_node = 0;
    SG_Processor* p = h.root (n);
    h.wire();

    for (int r = 0; r < SG_ROLE_COUNT; ++r)
        EXPECT_EQ (h.edit_substitutes[static_cast<size_t> (r)], p->substitutes[r]);
    EXPECT_FALSE (p->role_uses_substitute[SG_ROLE_OTHER]);
    EXPECT_TRUE (p->role_uses_substitute[SG_ROLE_MIXER]);

    n->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MIXER] = 0.4f;
    n->rec->SGC_GUI_CURRENT_OUT[SG_ROLE_MIXER] = 0.5f;
    n->rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_MIXER] = 0.6f;
    p->SG_Process_Store_Value_To_Fake (0, 1, 0);
    SG_Processor* sub = p->substitutes[SG_ROLE_MIXER];
    EXPECT_EQ (sub->current_in, 0.4f);
    EXPECT_EQ (sub->current_out, 0.5f);
    EXPECT_EQ (sub->follow_out, 0.6f);

    sub->current_in = sub->current_out = sub->follow_out = 0.9f;
    p->substitutes[SG_ROLE_OTHER]->follow_out = 0.1f;
    p->SG_Process_Restore_Value_From_Fake (0, 1, 0);
    EXPECT_EQ (n->rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_MIXER], 0.9f);
    EXPECT_EQ (n->rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_OTHER], 0.0f); // linked role: not restored

    // Another identity changes nothing.
    sub->follow_out = 0.2f;
    p->SG_Process_Restore_Value_From_Fake (0, 1, 5);
    EXPECT_EQ (n->rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_MIXER], 0.9f);
}

TEST (SGProcessorWiring, TransportOperatorsForceEvaluationOfAConstantNode)
{
    for (int op : { SG_PROC_ADD, SG_PROC_PLAYSTOP, SG_PROC_DELAY2S, SG_PROC_VELOCITY, SG_PROC_NOTE_NO })
    {
        NodeChainHarness h;
        SG* n = h.add_node (1, 0, SG_KIND_FLW);
        set_role (n, SG_ROLE_PROC, proc_value (op));
        SG_Processor* p = h.root (n);
        h.wire();
        h.blocks (3); // settles: the output no longer moves
        const bool forced = op != SG_PROC_ADD;
        EXPECT_EQ (p->needs_processing, forced) << op;
    }
}

TEST (SGProcessorWiring, EnvelopeNodesGetTheirEnvelopeWhenWired)
{
    NodeChainHarness h;
    SG* env = h.add_node (1, 0, SG_KIND_ENV);
    SG_Processor* p = h.root (env);
    EXPECT_EQ (p->adsr, nullptr);
    h.wire();
    EXPECT_NE (p->adsr, nullptr);
    EXPECT_FALSE (p->gate);
}

struct SyncCase
{
    int type;
    float x;
    double seconds;   // expected seconds, or < 0 to skip
    float back;       // expected value converted back
};

TEST (SGProcessorWiring, RateConversionsBetweenValuesAndSeconds)
{
    NodeChainHarness h;
    SG* n = h.add_node (1, 0, SG_KIND_LFO);
    n->rec->SG_SYNC_BAR_IN_SECOND = 2.0;
    SG_Processor p (n, &h.tables);
    const double note64 = 8.0 / (13.75 * std::pow (2.0, 55.0 / 12.0));
    const SyncCase cases[] = {
        { 2, 1.0f, 2.0 / 16.0, 1.0f },     // 1/16 bar
        { 2, 0.0f, 8.0, 0.0f },            // 4 bars
        { 2, 0.5f, 0.5, 0.5f },            // step 12: a quarter bar
        { 4, 0.5f, note64, 64.0f / 127.0f },
        { 4, 1.0f, 8.0 / (13.75 * std::pow (2.0, 118.0 / 12.0)), 1.0f },
        { 0, 0.5f, 0.0625 * 7.999 + 0.001, 0.5f },
        { 1, 1.0f, 8.0, 1.0f },
        { 7, 0.0f, 0.001, 0.0f },
        { 3, 1.0f, 1.0 / 1000.0, -1.0f },
    };
    for (const auto& c : cases)
    {
        const double s = p.SYNC_Translate_01_to_Real_Second (c.x, c.type);
        EXPECT_NEAR (s, c.seconds, 1.0e-9 + 1.0e-6 * c.seconds) << c.type << " " << c.x;
        if (c.back >= 0.0f)
        {
            EXPECT_NEAR (p.SYNC_Translate_Real_Second_to_01 (s, c.type), c.back, 1.0e-6f) << c.type << " " << c.x;
        }
    }
    // Seconds far outside the bar table fall back to its first entry.
    EXPECT_EQ (p.SYNC_Translate_Real_Second_to_01 (1.0e9, 2), 0.0f);
    EXPECT_EQ (p.SYNC_Translate_Real_Second_to_01 (-5.0, 0), 0.0f);
}

TEST (SGProcessorWiring, StepQuantisation)
{
    struct Q { float v; int steps; int k; };
    const Q cases[] = { { 1.0f, 9, 9 }, { -0.2f, 9, 0 }, { 0.5f, 9, 5 }, { 1.0f / 9.0f, 9, 1 },
                        { 0.5f, 24, 12 }, { 0.5f, 47, 24 }, { 23.0f / 47.0f, 47, 23 }, { 0.5f, 127, 64 }, { 0.999f, 47, 47 },
                        { std::nanf (""), 47, 0 } };
    for (const auto& q : cases)
        EXPECT_EQ (SG_quantise (q.v, q.steps), q.k) << q.v << " " << q.steps;
}

// The list of sources an evaluation walks is made from the wiring and, for an "Other" source, from
// whether the processor admits it (a proc index set, or a proc value past its first step). A
// restart or a pulse keeps the list where that stayed and makes it again where it moved; a plain
// pass keeps it whatever moved. Each step sets the state, runs one sub-block, and reads the list.
TEST (SGProcessorWiring, TheSourceListFollowsWhetherOtherIsAdmittedAtEachRestartOrPulse)
{
    struct Step
    {
        const char* what;
        bool restart, pulse;
        int proc_index;   // set before the pass (a pulse sets it to -1 as it begins)
        float proc_value; // the node's stored proc value
        bool other_listed;
    };
    const Step steps[] = {
        { "restart, nothing admits it", true, false, -1, 0.0f, false },
        { "restart, a proc index admits it", true, false, 0, 0.0f, true },
        { "restart, the same again: kept", true, false, 3, 0.0f, true },
        { "pulse, its reset index leaves it out", false, true, 0, 0.0f, false },
        { "pulse, a proc value admits it", false, true, 0, 0.5f, true },
        { "restart, still admitted by the value", true, false, -1, 0.5f, true },
        { "plain pass: the list waits for a restart", false, false, -1, 0.0f, true },
        { "restart, no longer admitted", true, false, -1, 0.0f, false },
        { "plain pass, admitted again: still waits", false, false, 2, 0.0f, false },
        { "pulse, a value just past the first step", false, true, -1, 0.75f / 47.0f, true },
    };

    NodeChainHarness h;
    SG* in = h.add_node (1, 1, SG_KIND_FLW);
    SG* other = h.add_node (1, 2, SG_KIND_LFO);
    SG* mixer = h.add_node (1, 3, SG_KIND_FLW);
    SG* n = h.add_node (1, 0, SG_KIND_FLW);
    NodeChainHarness::link (n, SG_ROLE_IN, in);
    NodeChainHarness::link (n, SG_ROLE_OTHER, other);
    NodeChainHarness::link (n, SG_ROLE_MIXER, mixer);
    SG_Processor* p = h.root (n);
    h.wire();
    ASSERT_TRUE (p->other_wired);
    for (const Step& s : steps)
    {
        SCOPED_TRACE (s.what);
        h.restart = s.restart;
        h.refresh_pulse = s.pulse;
        p->proc_index = s.proc_index;
        n->rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_PROC] = s.proc_value;
        h.block (64);
        std::vector<int> roles (p->active_roles, p->active_roles + p->active_count);
        const std::vector<int> expected = s.other_listed ? std::vector<int> { SG_ROLE_IN, SG_ROLE_OTHER, SG_ROLE_MIXER }
                                                         : std::vector<int> { SG_ROLE_IN, SG_ROLE_MIXER };
        EXPECT_EQ (roles, expected);
        ASSERT_EQ (p->active_inputs.size(), expected.size());
        for (size_t k = 0; k < expected.size(); ++k)
            EXPECT_EQ (p->active_inputs[k], p->inputs[expected[k]]);
    }

    // Wired again without "Other": the list follows the new wiring at the next pass, restart or not.
    n->rec->SGC_P[SG_ROLE_OTHER] = -1;
    h.wire();
    EXPECT_FALSE (p->other_wired);
    h.restart = false;
    p->proc_index = 1;
    h.block (64);
    EXPECT_EQ (std::vector<int> (p->active_roles, p->active_roles + p->active_count),
               (std::vector<int> { SG_ROLE_IN, SG_ROLE_MIXER }));
    EXPECT_TRUE (p->active_list_is_current());
}

// The walk that asks ahead for what every processor's evaluation reads visits what the set-up
// walk visits, in the same order with the same positions, whatever the list's length against its
// look-ahead and wherever its empty places fall (the first, the last, runs of them).
TEST (SGProcessorWiring, EvaluationWalkVisitsWhatTheSetUpWalkVisits)
{
    NodeChainHarness h;
    std::vector<SG*> nodes;
    for (int k = 0; k < 24; ++k)
        nodes.push_back (h.add_node (1, k, k % 3 == 0 ? SG_KIND_LFO : SG_KIND_FLW));
    for (int k = 1; k < 24; k += 2)
        NodeChainHarness::link_parent (nodes[(size_t) k], nodes[(size_t) k - 1]); // parents to ask for
    std::vector<SG_Processor*> made;
    for (SG* n : nodes)
        made.push_back (h.root (n));
    h.wire();
    using Visits = std::vector<std::pair<SG_Processor*, size_t>>;
    // Empty places: none, every third, the first and last, a run in the middle.
    const auto hole = [] (int pattern, size_t i, size_t length)
    {
        switch (pattern)
        {
            case 1: return i % 3 == 1;
            case 2: return i == 0 || i + 1 == length;
            case 3: return i >= 3 && i < 12;
            default: return false;
        }
    };
    for (size_t length = 0; length <= made.size(); ++length)
        for (int pattern = 0; pattern < 4; ++pattern)
        {
            std::vector<SG_Processor*> list;
            for (size_t i = 0; i < length; ++i)
                list.push_back (hole (pattern, i, length) ? nullptr : made[i]);
            Visits set_up, evaluation;
            SG_for_each_prefetched (list, [&] (SG_Processor* p, size_t i) { set_up.emplace_back (p, i); });
            SG_for_each_prefetched_for_evaluation (list, [&] (SG_Processor* p, size_t i) { evaluation.emplace_back (p, i); });
            EXPECT_EQ (evaluation, set_up) << "length " << length << ", pattern " << pattern;
            size_t filled = 0;
            for (const SG_Processor* p : list)
                filled += p != nullptr ? 1 : 0;
            EXPECT_EQ (evaluation.size(), filled) << "length " << length << ", pattern " << pattern;
        }
}
