// Node evaluation per sub-block: retrigger, rate conversion between sync types, the parent-copy
// kind, the skipping of the "Other" input and the hold of the values an evaluation opens with.
#include "shapes/support/NodeChainHarness.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <utility>

using namespace node_test;

TEST (SGProcessorEval, RetriggerFiresOnARiseDisarmsBelowAThousandth)
{
    NodeChainHarness h;
    SG* lfo = h.add_node (1, 0, SG_KIND_LFO);
    SG* trig = add_constant (h, 1, 1, 0.0f);
    NodeChainHarness::link (lfo, SG_ROLE_RETRIG, trig);
    SG_Processor* p = h.root (lfo);
    h.wire();
    h.note_on();
    h.blocks (2);

    auto& r = *lfo->rec;
    // A fire sets the phase from the host phase, quantised to the rate's grid steps: with the
    // host phase at 0.3 and the stored rate (step 19, 1/11 bar: g = 16/11) that is
    // 0.3 - 2/g + 1 = 0.925.
    const auto run_with = [&] (float level)
    {
        SG_set_position (*trig->rec, level);
        r.sync_phase = 0.123;
        r.host_phase = 0.3;
        h.block (64);
        const double advance = 64.0 * r.phase_step;
        if (std::abs (r.sync_phase - (0.925 + advance)) < 1.0e-9)
            return 1;
        if (std::abs (r.sync_phase - (0.123 + advance)) < 1.0e-9)
            return 0;
        return -1;
    };
    EXPECT_EQ (run_with (0.97f), 1);   // crossing 0.5 above 0.95
    EXPECT_TRUE (r.retrig_armed);
    EXPECT_EQ (run_with (0.97f), 0);   // held: no new fire
    EXPECT_EQ (run_with (1.0f), 1);    // armed and higher than before
    EXPECT_EQ (run_with (1.0f), 0);
    EXPECT_EQ (run_with (0.0f), 0);    // falls, through the source's one-block continuity ramp
    EXPECT_TRUE (r.retrig_armed);
    EXPECT_EQ (run_with (0.0f), 0);    // below 0.001: disarmed
    EXPECT_FALSE (r.retrig_armed);
    EXPECT_EQ (run_with (0.6f), 0);    // crosses 0.5, but not above 0.95
    EXPECT_EQ (p->last_retrig_level, 0.6f);
}

TEST (SGProcessorEval, RateFromABarSyncedSourceIsConvertedToANote)
{
    NodeChainHarness h;
    SG* src = add_constant (h, 1, 1, 0.5f);
    set_role (src, SG_ROLE_SYNC, 2.0f / 9.0f);
    SG* lfo = h.add_node (1, 0, SG_KIND_LFO);
    set_role (lfo, SG_ROLE_SYNC, 4.0f / 9.0f);
    NodeChainHarness::link (lfo, SG_ROLE_RATE, src);
    SG_Processor* p = h.root (lfo);
    h.wire();
    h.blocks (2);
    // 0.5 is a quarter bar, 0.5 s at 120 BPM in 4/4; the note whose eight periods last nearest
    // to that is MIDI note 12.
    EXPECT_EQ (lfo->rec->SG_SYNC, 4);
    EXPECT_EQ (lfo->rec->SG_SYNC_PARENT, 2);
    EXPECT_FLOAT_EQ (p->prev_role_value[SG_ROLE_RATE], 12.0f / 127.0f);
    EXPECT_EQ (lfo->rec->SG_UNIT, 3);
}

TEST (SGProcessorEval, ParentCopyKind)
{
    NodeChainHarness h;
    SG* lonely = h.add_node (1, 0, SG_KIND_WAV);
    SG_set_position (*lonely->rec, 0.3f);
    lonely->rec->SG_GUI_POS_CURRENT_OUT = 0.3f;
    lonely->rec->SG_GUI_POS_FOLLOW_OUT = 0.3f;
    SG* lfo = h.add_node (2, 0, SG_KIND_LFO);
    lfo->rec->SG_SYNC = 0;
    SG* copy = h.add_node (1, 1, SG_KIND_WAV);
    NodeChainHarness::link_parent (copy, lfo);
    SG_Processor* pl = h.root (lonely);
    SG_Processor* pc = h.root (copy);
    h.wire();
    h.note_on();
    h.blocks (3);
    EXPECT_EQ (pl->follow_out, 0.3f);
    EXPECT_EQ (pl->current_in, 0.3f);
    SG_Processor* src = pc->parent_link;
    ASSERT_NE (src, nullptr);
    EXPECT_EQ (pc->stride, 1);
    for (int i = 0; i <= 64; ++i)
        EXPECT_EQ (pc->out[i], src->out[i]);
    EXPECT_EQ (pc->follow_out, src->follow_out);
}

TEST (SGProcessorEval, ProcThruWithAMixerSkipsOtherButCopiesItsStoredValues)
{
    NodeChainHarness h;
    SG* other = h.add_node (1, 1, SG_KIND_LFO);
    SG* mixer = add_constant (h, 1, 2, 0.25f);
    SG* n = h.add_node (1, 0, SG_KIND_FLW);
    NodeChainHarness::link (n, SG_ROLE_OTHER, other);
    NodeChainHarness::link (n, SG_ROLE_MIXER, mixer);
    SG_Processor* p = h.root (n);
    h.wire();
    h.block (64);
    EXPECT_EQ (p->proc_index, 0);
    h.restart = true; // rebuilds the input list, now with "Other"
    h.block (64);
    ASSERT_EQ (p->active_count, 2);
    SG_Processor* po = p->inputs[SG_ROLE_OTHER];
    EXPECT_FALSE (po->evaluated());
    po->current_in = 0.11f;
    po->current_out = 0.22f;
    po->follow_out = 0.33f;
    h.block (64);
    EXPECT_FALSE (po->evaluated());
    EXPECT_EQ (n->rec->SGC_GUI_CURRENT_IN[SG_ROLE_OTHER], 0.11f);
    EXPECT_EQ (n->rec->SGC_GUI_CURRENT_OUT[SG_ROLE_OTHER], 0.22f);
    EXPECT_EQ (n->rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_OTHER], 0.33f);
    EXPECT_EQ (n->rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_MIXER], 0.25f);
}

TEST (SGProcessorEval, AProcSourceThatMovesChoosesTheOperatorOfTheNextSubBlocks)
{
    // The operator is cached at the first evaluation; one a linked source chooses is followed as
    // the source moves, in the sub-blocks of a set-up pass and in those between.
    NodeChainHarness h;
    SG* chooser = add_constant (h, 1, 1, proc_value (SG_PROC_THRU));
    SG* n = h.add_node (1, 0, SG_KIND_FLW);
    NodeChainHarness::link (n, SG_ROLE_PROC, chooser);
    SG_Processor* p = h.root (n);
    h.wire();
    h.blocks (2);
    ASSERT_EQ (p->proc_index, SG_PROC_THRU);
    for (const int op : { SG_PROC_INVERT, SG_PROC_MULT, SG_PROC_MAX, SG_PROC_THRU, SG_PROC_DIV16 })
    {
        SCOPED_TRACE (op);
        SG_set_position (*chooser->rec, proc_value (op));
        h.blocks (2);
        EXPECT_EQ (p->proc_index, op);
        h.restart = true;
        h.blocks (1);
        EXPECT_EQ (p->proc_index, op);
    }
}

namespace
{
// A slot knob without a parent at `position`, wired and played two blocks.
SG_Processor* played_knob (NodeChainHarness& h, SG*& knob, float position)
{
    knob = h.add_param (0, 0);
    SG_set_position (*knob->rec, position);
    SG_Processor* p = h.root (knob);
    h.wire();
    h.blocks (2);
    return p;
}
}

TEST (SGProcessorEval, SlotKnobWithoutParentHandsOnItsPosition)
{
    NodeChainHarness h;
    SG* knob = nullptr;
    SG_Processor* p = played_knob (h, knob, 0.42f);
    EXPECT_EQ (p->stride, 0);
    EXPECT_EQ (p->out[0], 0.42f);
    SG_set_position (*knob->rec, 0.7f);
    h.block (64);
    EXPECT_EQ (p->out[0], 0.7f);
}

TEST (SGProcessorEval, LiveEditPublishesRoleValuesToTheEditor)
{
    NodeChainHarness h;
    SG* mixer = add_constant (h, 1, 2, 0.6f);
    SG* n = h.add_node (1, 0, SG_KIND_FLW);
    NodeChainHarness::link (n, SG_ROLE_MIXER, mixer);
    h.edit_rack = 0;
    h.edit_level = 1;
    h.edit_node = 0;
    h.root (n);
    h.wire();
    h.gui.live_edit = true;
    h.blocks (2);
    EXPECT_TRUE (h.gui.role_updated[SG_ROLE_MIXER]);
    EXPECT_EQ (h.gui.role_values[SG_ROLE_MIXER], 0.6f);
    EXPECT_EQ (n->rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_MIXER], 0.6f);
}

// The processor keeps its node's record address; a node given a new record (init_SG frees the old
// one) is read through the new one from the next call on.
TEST (SGProcessorEval, ANewRecordOfTheNodeIsReadFromTheNextCall)
{
    NodeChainHarness h;
    SG* knob = nullptr;
    SG_Processor* p = played_knob (h, knob, 0.42f);
    ASSERT_EQ (p->out[0], 0.42f);

    const SG_RECORD kept = *knob->rec;
    knob->init_SG();
    *knob->rec = kept;
    SG_set_position (*knob->rec, 0.7f);
    h.block (64);
    EXPECT_EQ (p->record(), knob->rec.get());
    EXPECT_EQ (p->out[0], 0.7f);
}

TEST (SGProcessorEval, AnEvaluationHoldsEachValueTheLastOneLeftToTheUnitRange)
{
    // An "OUT" node changes none of its six values itself: what the evaluation leaves is its
    // opening clamp. Each value in turn is planted out of range or at an edge of it.
    NodeChainHarness h;
    SG* n = h.add_node (1, 0, SG_KIND_OUT);
    SG_Processor* p = h.root (n);
    h.wire();
    h.blocks (2);
    float* const fields[] = { &p->current_in, &p->current_out, &p->follow_out,
                              &p->last_current_in, &p->last_current_out, &p->last_follow_out };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float tiny = std::numeric_limits<float>::denorm_min();
    const std::pair<float, float> cases[] = { { nan, 0.0f }, { -nan, 0.0f }, { -0.0f, 0.0f }, { -tiny, 0.0f },
                                              { -0.5f, 0.0f }, { 1.5f, 1.0f }, { std::nextafter (1.0f, 2.0f), 1.0f },
                                              { std::numeric_limits<float>::infinity(), 1.0f },
                                              { -std::numeric_limits<float>::infinity(), 0.0f },
                                              { 0.0f, 0.0f }, { tiny, tiny }, { 0.25f, 0.25f }, { 1.0f, 1.0f } };
    for (size_t planted = 0; planted < std::size (fields); ++planted)
        for (const auto& [value, held] : cases)
        {
            for (float* f : fields)
                *f = 0.5f;
            *fields[planted] = value;
            h.block (64);
            for (size_t k = 0; k < std::size (fields); ++k)
                EXPECT_EQ (std::bit_cast<uint32_t> (*fields[k]), std::bit_cast<uint32_t> (k == planted ? held : 0.5f))
                    << "value " << value << " planted in field " << planted << ", field " << k;
        }
}
