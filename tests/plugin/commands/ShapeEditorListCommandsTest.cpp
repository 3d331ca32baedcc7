// Shape-list commands (1057 .. 1071): the shape editor's edits written back into the node, with
// the replies, the current shape and the shape snapshot.
#include "CommandTestSupport.h"

#include <limits>

using sorbel_test::CommandFixture;
using sorbel_test::line_shape;

namespace
{
using ShapeListCommands = CommandFixture;

float morph_input (const SG* n) { return n->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH]; }

// Pattern values mark a shape so that copies can be told from the original.
std::unique_ptr<NIRD_SHAPE_Store> marked (float y, int tag, int pattern)
{
    auto s = line_shape (y, y, tag);
    s->eS[5] = pattern;
    return s;
}

TEST_F (ShapeListCommands, TakeACurveKeepsPatternValuesAndRebuildsOnlyWhenAsked)
{
    give_shapes (node, 3);
    node->shapes[1]->eS[5] = 42;
    for (int f : { 0, 1 })
    {
        node->morph_dirty = false;
        const auto r = send (record (1057, node, 1, f, 0, marked (0.9f, 100 + f, 7).release()));
        EXPECT_EQ (node->shapes[1]->SMM, 100 + f);                 // header and curve taken
        EXPECT_FLOAT_EQ (node->shapes[1]->segments()[0].y1, 0.9f);
        EXPECT_EQ (node->shapes[1]->eS[5], 42);                    // own pattern values kept
        EXPECT_EQ (node->morph_dirty, f == 1);
        EXPECT_EQ (r.ids(), (std::vector<int> { 506, 556 }));
    }
    // Outside the list: nothing taken, nothing sent; the record frees the payload.
    EXPECT_TRUE (send (record (1057, node, 3, 1, 0, marked (0.1f, 200, 0).release())).ids().empty());
    EXPECT_EQ (tags (node), (std::vector<int> { 1, 101, 3 }));
}

TEST_F (ShapeListCommands, ReplaceAShapeByThePayloadOrAStraightLine)
{
    give_shapes (node, 2);
    auto r = send (record (1059, node, 1, 0, 0, marked (0.3f, 100, 7).release()));
    EXPECT_EQ (tags (node), (std::vector<int> { 1, 100 }));
    EXPECT_EQ (node->shapes[1]->eS[5], 7); // pattern values replaced too
    EXPECT_EQ (r.ids(), (std::vector<int> { 502, 551, 550, 579 }));
    EXPECT_EQ (r.find (502)->e, 1);
    EXPECT_EQ (r.find (579)->a, -1);

    // Re-chopped on f steps.
    send (record (1059, node, 0, 4, 0, line_shape (0.0f, 1.0f, 101).release()));
    EXPECT_EQ (node->shapes[0]->segment_count(), 4);

    // Straight lines: the two ends limited to 0 .. 1 (a value that is not a number gives 0).
    struct Row { float x, y, y1, y2; } cases[] = {
        { 0.25f, 0.75f, 0.25f, 0.75f }, { -3.0f, 4.0f, 0.0f, 1.0f },
        { std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.0f, 0.5f },
    };
    for (const auto& c : cases)
    {
        auto* line = record (1060, node, 1);
        line->x = c.x;
        line->y = c.y;
        EXPECT_EQ (send (line).ids(), (std::vector<int> { 502, 551, 550, 579 }));
        ASSERT_EQ (node->shapes[1]->segment_count(), 1);
        const auto& s = node->shapes[1]->segments()[0];
        EXPECT_EQ (s.x1, 0.0f);
        EXPECT_EQ (s.x2, 1.0f);
        EXPECT_EQ (s.y1, c.y1);
        EXPECT_EQ (s.y2, c.y2);
        EXPECT_EQ (node->shapes[1]->SMM, 0); // a new store's header
    }
    EXPECT_TRUE (send (record (1060, node, 2)).ids().empty());
    EXPECT_TRUE (send (record (1059, node, -1, 0, 0, line_shape (0, 1).release())).ids().empty());
}

TEST_F (ShapeListCommands, ReplaceAllKeepsTheOldShapesAsSnapshotThatRestoresOnce)
{
    give_shapes (node, 3);
    auto* source = new SG();
    source->init_SG();
    source->shapes.clear();
    source->shapes.push_back (line_shape (0.2f, 0.2f, 100));
    source->shapes.push_back (line_shape (0.4f, 0.4f, 101));
    const auto r = send (record (1063, node, 0, 0, 0, source));
    EXPECT_EQ (tags (node), (std::vector<int> { 100, 101 }));
    EXPECT_EQ (r.ids(), (std::vector<int> { 562, 551, 550, 579, 502, 502 }));
    EXPECT_EQ (r.records[5]->e, 1);

    node->rec->SG_SHAPE_MORPH_MODE = 2;
    const auto back = send (record (1069, node));
    EXPECT_EQ (tags (node), (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ (node->rec->SG_SHAPE_MORPH_MODE, 0);
    EXPECT_EQ (node->extra_shapes, nullptr);
    ASSERT_FALSE (back.ids().empty());
    EXPECT_EQ (back.ids()[0], 562);
    EXPECT_EQ (back.records[0]->e, 0);
    EXPECT_TRUE (send (record (1069, node)).ids().empty()); // no snapshot any more

    // 1070 drops a snapshot without touching the shapes.
    p.UNDO_STORE_ALL_SHAPE (node);
    send (record (1070, node));
    EXPECT_EQ (node->extra_shapes, nullptr);
    EXPECT_EQ (tags (node), (std::vector<int> { 1, 2, 3 }));
}

TEST_F (ShapeListCommands, InsertANewShapeAfterPositionE)
{
    struct Row
    {
        const char* what;
        int before, e;
        float x;
        std::vector<int> tags; // 0: the new shape when it is a flat line
        int current;
    } cases[] = {
        { "copy of shape e, placed after it", 3, 0, 0.3f, { 1, 1, 2, 3 }, 1 },
        { "after the last: stays last", 3, 2, 0.3f, { 1, 2, 3, 3 }, 3 },
        { "e = -1: a copy of the current shape at the front", 3, -1, 0.3f, { 1, 1, 2, 3 }, 0 },
        { "flat line", 3, 1, 1.5f, { 1, 2, 0, 3 }, 2 },
        { "the tenth", 9, 8, 1.0f, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 0 }, 9 },
        { "no eleventh", 10, 0, 1.0f, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }, 0 },
    };
    for (const auto& c : cases)
    {
        give_shapes (node, c.before);
        auto* r = record (1065, node, c.e);
        r->x = c.x;
        const auto replies = send (r);
        EXPECT_EQ (tags (node), c.tags) << c.what;
        EXPECT_EQ (NIRDAudioProcessor::COMMAND_current_shape_index (node), c.current) << c.what;
        if (c.before < 10)
        {
            ASSERT_NE (replies.find (502), nullptr) << c.what;
            EXPECT_EQ (replies.find (502)->e, c.e + 1) << c.what;
        }
    }
    // The flat line of x = 1.5 lies at 0.5.
    give_shapes (node, 1);
    auto* r = record (1065, node, 0);
    r->x = 1.5f;
    send (r);
    EXPECT_FLOAT_EQ (node->shapes[1]->segments()[0].y1, 0.5f);
    EXPECT_FLOAT_EQ (node->shapes[1]->segments()[0].y2, 0.5f);
}

TEST_F (ShapeListCommands, InsertThePayloadAtTheCurrentShapeAndAppendACopy)
{
    give_shapes (node, 3);
    give_room (node);
    node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = 0.5f; // shape 1 current
    auto* payload = line_shape (0.9f, 0.9f, 100).release();
    std::vector<COMMAND_POST*> inbox { record (1066, node, 1, 0, 0, payload) };
    p.COMMAND_Process_Messages_ENGINE_POST_To_ENGINE (inbox);
    EXPECT_EQ (inbox[0]->payload, nullptr); // the node keeps the store itself
    EXPECT_EQ (node->shapes[1].get(), payload);
    EXPECT_EQ (tags (node), (std::vector<int> { 1, 100, 2, 3 }));
    EXPECT_EQ (NIRDAudioProcessor::COMMAND_current_shape_index (node), 2);
    COMMAND_POST_delete (inbox[0]);

    // Append: a copy, made current; a full node takes nothing.
    give_shapes (node, 2);
    const auto r = send (record (1067, node, 0, 0, 0, line_shape (0.1f, 0.1f, 100).release()));
    EXPECT_EQ (tags (node), (std::vector<int> { 1, 2, 100 }));
    EXPECT_FLOAT_EQ (morph_input (node), 1.0f);
    ASSERT_NE (r.find (502), nullptr);
    EXPECT_EQ (r.find (502)->e, 2);
    give_shapes (node, 10);
    EXPECT_TRUE (send (record (1067, node, 0, 0, 0, line_shape (0.1f, 0.1f, 100).release())).ids().empty());
    EXPECT_EQ (node->shapes.size(), 10u);
}

TEST_F (ShapeListCommands, DeleteKeepsTheCurrentShapeWherePossible)
{
    struct Row { int count, current, e; std::vector<int> tags; int currentAfter; } cases[] = {
        { 4, 2, 0, { 2, 3, 4 }, 1 },   // an earlier shape goes: the current one moves up with its place
        { 4, 1, 3, { 1, 2, 3 }, 1 },   // a later one: the current index stays
        { 4, 3, 3, { 1, 2, 3 }, 2 },   // the current last one: the new last is current
        { 1, 0, 0, { 1 }, 0 },          // one shape stays
        { 3, 0, 3, { 1, 2, 3 }, 0 },    // outside the list
    };
    for (const auto& c : cases)
    {
        give_shapes (node, c.count);
        for (auto& s : node->shapes)
            s->eS[17] = s->eS[18] = 5;
        node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = c.count > 1 ? (float) c.current / (float) (c.count - 1) : 0.0f;
        send (record (1068, node, c.e, 0));
        EXPECT_EQ (tags (node), c.tags) << c.count << " " << c.e;
        EXPECT_EQ (NIRDAudioProcessor::COMMAND_current_shape_index (node), c.currentAfter) << c.count << " " << c.e;
        if (c.tags.size() < (size_t) c.count)
        {
            for (auto& s : node->shapes)
                EXPECT_EQ (s->eS[17], 0); // a pattern transition is cleared
        }
    }
    // f = 1 takes the snapshot first, even when nothing is deleted.
    give_shapes (node, 1);
    send (record (1068, node, 0, 1));
    ASSERT_NE (node->extra_shapes, nullptr);
    EXPECT_EQ (node->extra_shapes->size(), 1u);
}

TEST_F (ShapeListCommands, ReorderReadsOnlyAnOrderOfTheNodesLength)
{
    give_shapes (node, 3);
    auto* order = static_cast<int*> (std::malloc (3 * sizeof (int)));
    order[0] = 2; order[1] = 0; order[2] = 1;
    send (record (1071, node, 3, 0, 0, order));
    EXPECT_EQ (tags (node), (std::vector<int> { 3, 1, 2 }));
    EXPECT_FLOAT_EQ (morph_input (node), 0.5f); // shape 0 was current and sits at place 1 now

    auto* shortOrder = static_cast<int*> (std::malloc (2 * sizeof (int)));
    shortOrder[0] = 1; shortOrder[1] = 0;
    send (record (1071, node, 2, 0, 0, shortOrder));
    EXPECT_EQ (tags (node), (std::vector<int> { 3, 1, 2 }));
}
} // namespace
