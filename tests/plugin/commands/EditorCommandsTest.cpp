// The shape-editor window's commands (1002 .. 1007) and the engine's editor updates: current shape
// by number, reordering, shape copies and the one-level shape snapshot.
#include "CommandTestSupport.h"
#include "randomizer/ShapeSets.h"

#include <cstring>

using sorbel_test::CommandFixture;
using sorbel_test::Replies;

namespace
{
using ShapeEditorCommands = CommandFixture;
using EditorUpdates = CommandFixture;

// Makes 1003 when `block` is set and 1002 otherwise. The x and y set here are the pair the engine
// is expected to echo in its 571 reply.
COMMAND_POST* open_record (const SG* n, bool block, float x, float y)
{
    auto* r = CommandFixture::record (block ? 1003 : 1002, n);
    r->x = x;
    r->y = y;
    return r;
}

// The buffer is zeroed first and the copy stops one byte short of its size, so a text that is too
// long is cut and the label still ends in a zero.
void set_label (SG* n, const char* text)
{
    std::memset (n->rec->SG_FINAL_LABEL, 0, sizeof (n->rec->SG_FINAL_LABEL));
    std::strncpy (n->rec->SG_FINAL_LABEL, text, sizeof (n->rec->SG_FINAL_LABEL) - 1);
}

TEST_F (ShapeEditorCommands, OpenSetsTheTargetAndSendsTheNode)
{
    // The replies are followed by the chain's shape-editor state (580; with 561 and 558 first
    // when the editor's morph position moved).
    struct Case { bool block; float x, y; std::vector<int> replies; int pencil; } cases[] = {
        { false, 0.0f, 1.0f, { 550, 561, 580, 561, 558, 580 }, 0 },
        { false, 0.0f, 0.99f, { 550, 561, 571, 580, 580 }, 0 },
        { false, 0.25f, 1.0f, { 550, 561, 571, 580, 580 }, 0 },
        { true, 0.0f, 1.0f, { 550, 561, 570, 580, 580 }, 5 },
    };
    // All four cases run on one engine and nothing closes the editor between them, so each case
    // after the first opens over an editor that is already open. The plain open posts 571 only
    // when x..y is narrower than 0..1, and an end of 0.99 is enough for that. The block form posts
    // 570 instead and puts the node in pencil mode 5.
    for (const auto& c : cases)
    {
        give_shapes (node, 3);
        const Replies out = send (open_record (node, c.block, c.x, c.y));
        EXPECT_EQ (out.ids(), c.replies);
        EXPECT_TRUE (p.shape_editor_open);
        EXPECT_EQ (p.shape_editor_level, node->rec->ID_LV);
        EXPECT_EQ (p.shape_editor_node, node->rec->ID_SG);
        EXPECT_EQ (node->rec->SG_PENCIL_MODE, c.pencil);
        EXPECT_TRUE (p.chain->editor_link.edit_active);

        // The node copy is the interface's: its own object with the node's shapes.
        const auto* copy = static_cast<const SG*> (out.find (550)->payload);
        ASSERT_NE (copy, nullptr);
        EXPECT_NE (copy, node);
        EXPECT_EQ (tags (copy), tags (node));
        // Only the cases with 0.99 and 0.25 expect a 571; the id lists above already fail if one
        // is missing or extra.
        if (const auto* range = out.find (571))
        {
            EXPECT_EQ (range->x, c.x);
            EXPECT_EQ (range->y, c.y);
        }
    }
}

TEST_F (ShapeEditorCommands, OpenOnAMissingNodeKeepsTheOldTargetAndPostsNothing)
{
    send (open_record (node, false, 0.0f, 1.0f));
    // The missing node comes with a different x and y, and the editor must stay on the node opened
    // before.
    const Replies out = send (open_record (nullptr, false, 0.5f, 0.5f));
    EXPECT_TRUE (out.records.empty());
    EXPECT_TRUE (p.shape_editor_open);
    EXPECT_EQ (p.shape_editor_node, node->rec->ID_SG);
}

TEST_F (ShapeEditorCommands, ReopenAndCopyWorkOnTheNode)
{
    give_shapes (node, 2);
    send (open_record (node, true, 0.0f, 1.0f));
    EXPECT_EQ (node->rec->SG_PENCIL_MODE, 5);
    // 1004 names no node, so the engine has to work from the target it kept. The pencil mode going
    // from 5 back to 0 shows that it acted on that node.
    Replies out = send (CommandFixture::record (1004, nullptr));
    EXPECT_EQ (out.ids(), (std::vector<int> { 550, 580 }));
    EXPECT_EQ (node->rec->SG_PENCIL_MODE, 0);

    // 1006 copies the node named in the record, here `other`, although the editor is open on
    // `node`; the reply carries that node's ID_SG in d.
    out = send (record (1006, other));
    ASSERT_EQ (out.ids(), (std::vector<int> { 553 }));
    const auto* copy = static_cast<const SG*> (out.records[0]->payload);
    EXPECT_EQ (out.records[0]->d, other->rec->ID_SG);
    EXPECT_EQ (copy->rec->ID_LV, other->rec->ID_LV);
}

TEST_F (ShapeEditorCommands, CloseRestoresTheNodeAndReportsOnce)
{
    give_shapes (node, 2);
    set_label (node, "plain"); // no morph-menu tag
    send (open_record (node, false, 0.0f, 1.0f));
    // Each role gets its own value (role 3 gets 0.03), so a close that mixed up two roles or
    // skipped one would show in the loop below.
    for (int r = 0; r < SG_ROLE_COUNT; ++r)
        p.chain->editor_link.editor_update.role_values[r] = 0.01f * (float) r;

    Replies out = send (CommandFixture::record (1007, nullptr));
    EXPECT_EQ (out.ids(), (std::vector<int> { 583, 562 }));
    EXPECT_EQ (out.find (562)->e, 0);
    EXPECT_FALSE (p.shape_editor_open);
    EXPECT_EQ (p.shape_editor_node, -1);
    EXPECT_FALSE (p.chain->editor_link.edit_active);
    for (int r = 0; r < SG_ROLE_COUNT; ++r)
    {
        EXPECT_EQ (node->rec->SGC_GUI_CURRENT_IN[r], 0.01f * (float) r);
        EXPECT_EQ (node->rec->SGC_GUI_FOLLOW_OUT[r], 0.01f * (float) r);
    }

    // The first close reset the target to -1, so a second one has nothing to close and must stay
    // silent.
    out = send (CommandFixture::record (1007, nullptr));
    EXPECT_TRUE (out.records.empty());
}

TEST_F (ShapeEditorCommands, CloseWhileTheGridIsActiveDropsTheGridShapeUnlessItIsTheFirst)
{
    // With three shapes, morph 0 stands on the first, which is kept, and morph 1 on the third,
    // which is erased to leave 1 and 2.
    struct Case { float morph; std::vector<int> after; } cases[] = { { 0.0f, { 1, 2, 3 } }, { 1.0f, { 1, 2 } } };
    for (const auto& c : cases)
    {
        give_shapes (node, 3);
        node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = c.morph;
        send (open_record (node, false, 0.0f, 1.0f));
        // The flag is set by hand instead of sending the grid command, so the list still holds
        // just the three given shapes when the close looks at it.
        p.chain->editor_link.pattern_grid_active = true;
        send (CommandFixture::record (1007, nullptr));
        EXPECT_EQ (tags (node), c.after);
        EXPECT_FALSE (p.chain->editor_link.pattern_grid_active);
    }
}

TEST_F (ShapeEditorCommands, CloseGivesAMorphMenuDestinationItsSourcesMorph)
{
    // The first host parameter with a float value whose master can carry the source tag.
    NIRD_HOST_PARAM* param = nullptr;
    for (auto* h : *p.chain->host_param_list())
        if (h != nullptr && h->float_param != nullptr && h->master_index >= 0)
        {
            param = h;
            break;
        }
    ASSERT_NE (param, nullptr);
    // Source tags left on other masters are cleared first, so that the one set below is the only
    // one a destination can match.
    for (SG* m : p.chain->masterList())
        if (juce::String (m->rec->SG_FINAL_LABEL).containsIgnoreCase ("MORPHMENUSRC"))
            set_label (m, "plain");
    set_label (p.chain->masterList()[(size_t) param->master_index], ":MORPHMENUSRC2:");
    param->float_param->setValueNotifyingHost (0.3f);
    // The expected value is read back from the parameter and normalised, not taken as 0.3, because
    // a range with steps may have snapped it.
    const float expected = param->float_param->getNormalisableRange().convertTo0to1 (param->float_param->get());

    // The tag matches in either letter case, but its number must agree: source 2 feeds DST2, while
    // DST3 finds no source and keeps the editor's own 0.9.
    struct Case { const char* label; bool fromSource; } cases[] = {
        { "x:MORPHMENUDST2:", true }, { "x:morphmenudst2:", true }, { "x:MORPHMENUDST3:", false },
    };
    for (const auto& c : cases)
    {
        set_label (node, c.label);
        node->rec->SG_MODE = SG_KIND_LFO;
        send (open_record (node, false, 0.0f, 1.0f));
        p.chain->editor_link.editor_update.role_values[SG_ROLE_MORPH] = 0.9f;
        send (CommandFixture::record (1007, nullptr));
        EXPECT_FLOAT_EQ (node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH], c.fromSource ? expected : 0.9f) << c.label;
    }
}

TEST_F (EditorUpdates, ShapeByNumberSetsItsMorphPosition)
{
    // The position is n / (count - 1), with n limited to the last shape: 9 of 4 shapes becomes 3
    // and gives 1. A single shape has no such division and gets 1 for whichever number is asked.
    // The thirds are written as a product because the comparison below is exact.
    struct Case { int count, n; float position; } cases[] = {
        { 4, 2, 2.0f * (1.0f / 3.0f) }, { 4, 3, 1.0f }, { 4, 9, 1.0f }, { 4, 0, 0.0f },
        { 1, 0, 1.0f }, { 1, 5, 1.0f },
    };
    for (const auto& c : cases)
    {
        give_shapes (node, c.count);
        p.GUI_Update_editor_set_shape_from_int (node, c.n);
        EXPECT_EQ (node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH], c.position) << c.count << " " << c.n;
        const Replies out = exchange ({});
        ASSERT_EQ (out.ids(), (std::vector<int> { 561 }));
        EXPECT_EQ (out.records[0]->x, c.position);
    }
}

TEST_F (EditorUpdates, ReorderCarriesTheCurrentShapeAndMarksTheList)
{
    give_shapes (node, 3);
    p.shapes_edited = false;
    // Each entry is the old index of the shape that goes there, so tags 1, 2, 3 become 3, 1, 2.
    // Shape 1 ends at index 1 of 3, which is morph position 1 / 2 = 0.5.
    const int order[] = { 2, 0, 1 };
    p.GUI_Update_reorder_shapes (node, order, 3);
    EXPECT_EQ (tags (node), (std::vector<int> { 3, 1, 2 }));
    EXPECT_FLOAT_EQ (node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH], 0.5f);
    EXPECT_TRUE (p.shapes_edited);
    EXPECT_TRUE (exchange ({}).records.empty()); // the editor is closed

    // A request that is not a permutation of the shapes loses none of them.
    const int broken[] = { 0, 0, 1 };
    // Index 0 comes twice and 2 is absent; the list must stay in the order the first call left.
    p.GUI_Update_reorder_shapes (node, broken, 3);
    EXPECT_EQ (tags (node), (std::vector<int> { 3, 1, 2 }));

    // The full update posts even with the editor closed, and it clears the edited mark the reorder
    // had set.
    p.GUI_Update_ALL_Editor (node);
    EXPECT_EQ (exchange ({}).ids(), (std::vector<int> { 551, 550 }));
    EXPECT_FALSE (p.shapes_edited);
}

TEST_F (EditorUpdates, ReorderWithTheEditorOpenSendsEveryShape)
{
    give_shapes (node, 2);
    send (open_record (node, false, 0.0f, 1.0f));
    const int order[] = { 1, 0 };
    p.GUI_Update_reorder_shapes (node, order, 2);
    const Replies out = exchange ({});
    // After 505, each shape sends a 506 and 556 pair in the new order. Record 1 is therefore the
    // first shape's 506, now holding the old second shape, and record 3 is the second's, with its
    // index 1 in e.
    EXPECT_EQ (out.ids(), (std::vector<int> { 505, 506, 556, 506, 556, 561, 561, 558, 580 }));
    EXPECT_EQ (static_cast<const NIRD_SHAPE_Store*> (out.records[1]->payload)->SMM, 2);
    EXPECT_EQ (out.records[3]->e, 1);

    p.GUI_Update_LFO_SHAPE (node, 2); // past the last shape
    EXPECT_TRUE (exchange ({}).records.empty());
}

TEST_F (EditorUpdates, SnapshotKeepsTheLastCopyOfEveryShape)
{
    give_shapes (node, 2);
    p.UNDO_STORE_ALL_SHAPE (node);
    // The second snapshot replaces the first, so three copies are expected and not five.
    give_shapes (node, 3);
    p.UNDO_STORE_ALL_SHAPE (node);
    ASSERT_NE (node->extra_shapes, nullptr);
    EXPECT_EQ (node->extra_shapes->size(), 3u);
    EXPECT_NE ((*node->extra_shapes)[0].get(), node->shapes[0].get()); // copies, not the shapes

    p.UNDO_STORE_ALL_SHAPE (nullptr);
    const Replies out = exchange ({});
    // Three store calls give three 562 replies, the call with a null node among them.
    EXPECT_EQ (out.ids(), (std::vector<int> { 562, 562, 562 }));
    for (auto* r : out.records)
        EXPECT_EQ (r->e, 1);

    p.UNDO_CLEAR (node, false);
    EXPECT_EQ (node->extra_shapes, nullptr);
}

// The centre is limited to 0..1 and the amplitude to the distance from the centre to the nearer
// edge. Amplitude 0.8 at 0.3 shrinks to 0.3 and spans 0 to 0.6; centre 2 becomes 1, which leaves
// no room, so the curve is flat at 1.
TEST (ReferenceSine, FillsWithinItsRangeAndLimitsTheAmplitude)
{
    struct Case { float amplitude, centre, lo, hi; } cases[] = {
        { 0.5f, 0.5f, 0.0f, 1.0f }, { 0.0f, 0.0f, 0.0f, 0.0f }, { 0.0f, 0.5f, 0.5f, 0.5f },
        { 0.8f, 0.3f, 0.0f, 0.6f }, { 0.2f, 2.0f, 1.0f, 1.0f },
    };
    fast_Bezier tables;
    for (const auto& c : cases)
    {
        NIRD_SHAPE_Store store;
        _fill_shape_with_RSG_sine (&store, 0, c.amplitude, c.centre, 0.0f);
        ASSERT_EQ (store.segment_count(), 64);
        // The bounds start at the opposite ends of the 0..1 range, so the first points pull both
        // into place.
        float lo = 1.0f, hi = 0.0f;
        for (const auto& s : store.segments())
        {
            lo = std::min ({ lo, s.y1, s.y2 });
            hi = std::max ({ hi, s.y1, s.y2 });
        }
        EXPECT_NEAR (lo, c.lo, 1e-6f) << c.amplitude << " " << c.centre;
        EXPECT_NEAR (hi, c.hi, 1e-6f);
        // A sine: the top at a quarter, the bottom at three quarters, the centre at the ends.
        EXPECT_NEAR (store.get_value_at_X_Position (0.25f, &tables), c.hi, 2e-3f);
        // Values read through the curve tables get a wider tolerance than the segment ends
        // compared directly.
        EXPECT_NEAR (store.get_value_at_X_Position (0.75f, &tables), c.lo, 2e-3f);
        EXPECT_NEAR (store.segments().front().y1, 0.5f * (c.lo + c.hi), 1e-6f);
    }
}
} // namespace
