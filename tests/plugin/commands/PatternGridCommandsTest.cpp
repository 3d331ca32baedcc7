// Pattern-grid commands (1061 .. 1092): what the composer screen's choices write into the node's
// grid-made shape, the curve requests they make and the announcements that follow.
#include "CommandTestSupport.h"

using sorbel_test::CommandFixture;

namespace
{
class PatternGridCommands : public CommandFixture
{
protected:
    // `count` shapes, shape `current` current and grid-made at `level` with numbers n0, n1, n2.
    NIRD_SHAPE_Store& grid_shape (int count, int current, int level, int n0, int n1, int n2)
    {
        give_shapes (node, count);
        node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = count > 1 ? (float) current / (float) (count - 1) : 0.0f;
        auto& s = *node->shapes[(size_t) current];
        s.eS[20] = 1;
        s.eS[21] = level;
        s.eS[0] = n0;
        s.eS[1] = n1;
        s.eS[2] = n2;
        p.zeph_request = {};
        return s;
    }

    COMMAND_POST* grid (int id, int e = 0, int f = 0, int g = 0, int h = 0)
    {
        auto* r = record (id, node, e, f, g);
        r->h = h;
        return r;
    }
};
}

TEST_F (PatternGridCommands, GoingDeeperRaisesTheLevelAndKeepsTheResultAsANewShape)
{
    auto& s = grid_shape (3, 2, 2, 1075 * 5 + 3, 17, 0);
    s.eS[16] = 9;
    const auto r = send (grid (1084, 0, 1075 * 2 + 40));
    // Level 2 -> 3 with code 4; the number at level 2 is the cell chosen.
    const auto& t = *node->shapes[2];
    EXPECT_EQ (t.eS[21], 3);
    EXPECT_EQ (t.eS[17], 4);
    EXPECT_EQ (t.eS[18], 40);
    EXPECT_EQ (t.eS[2], 1075 * 2 + 40);
    EXPECT_EQ (t.eS[16], 0);
    EXPECT_TRUE (p.zeph_request.pending);
    EXPECT_TRUE (p.zeph_request.announce);
    EXPECT_EQ (p.zeph_request.grid_level, 3);
    EXPECT_EQ (p.zeph_request.numbers[2], 1075 * 2 + 40);
    // e = 0: a copy becomes the fourth shape, made current; its announcement waits for 1075 and
    // names the new shape's own index.
    ASSERT_EQ (node->shapes.size(), 4u);
    EXPECT_EQ (node->shapes[3]->eS[21], 3);
    EXPECT_EQ (NIRDAudioProcessor::COMMAND_current_shape_index (node), 3);
    EXPECT_EQ (p.grid_announce_index, 3);
    EXPECT_NE (r.find (552), nullptr);

    auto* announce = record (1075, nullptr);
    const auto a = send (announce);
    ASSERT_EQ (a.ids(), (std::vector<int> { 502 }));
    EXPECT_EQ (a.records[0]->e, 3);
    EXPECT_EQ (a.records[0]->f, 1);
    EXPECT_EQ (a.records[0]->a, 0);
    EXPECT_EQ (p.grid_announce_index, -1);
    EXPECT_TRUE (send (record (1075, nullptr)).ids().empty());
}

TEST_F (PatternGridCommands, GoingDeeperFromEveryLevel)
{
    struct Case { int level, stored, cell, levelAfter, code; } cases[] = {
        { 0, 0, 5, 1, 2 }, { 1, 0, 5, 2, 3 }, { 3, 7, 5, 3, 0 },
        { 3, 5, 5, 2, 7 },  // the same cell again at level 3 goes back one level
        { 5, 0, 5, 5, 0 }, { -2, 0, 5, -1, 0 },
    };
    for (const auto& c : cases)
    {
        auto& s = grid_shape (2, 0, c.level, 0, 0, c.stored);
        send (grid (1084, 1, c.cell));
        EXPECT_EQ (s.eS[21], c.levelAfter) << c.level;
        EXPECT_EQ (s.eS[17], c.code) << c.level;
        EXPECT_EQ (node->shapes.size(), 2u); // e != 0 keeps no copy
    }
}

TEST_F (PatternGridCommands, HiveStepsWrapAndPreviewPicksTheCell)
{
    auto& s = grid_shape (1, 0, 1, 0, 1075 * 10 + 4, 0);
    struct Case { int position, step, number, code; } cases[] = {
        { 0, -1, 1997658 * 1075, 9 }, // hive 0 down: the last hive
        { 1, 1, 11 * 1075, 8 },
        { 1, 0, 10 * 1075, 0 },
        { 1, 1997659, 10 * 1075, 8 },
    };
    for (const auto& c : cases)
    {
        s.eS[1] = 1075 * 10 + 4;
        s.eS[0] = 0;
        send (grid (1090, c.position, c.step));
        EXPECT_EQ (s.eS[1], c.number) << c.position << " " << c.step; // level 1 takes the result
        EXPECT_EQ (s.eS[17], c.code);
    }
    const int before = s.eS[1];
    send (grid (1090, 3, 1)); // no such position
    EXPECT_EQ (s.eS[1], before);

    // Preview: a cell number that is a multiple of 1075 shows the stored cell of that level.
    s.eS[1] = 1075 * 3 + 9;
    send (grid (1088, 1, 1075 * 4, 0));
    EXPECT_EQ (s.eS[16], 9);
    EXPECT_FALSE (p.zeph_request.announce);
    EXPECT_EQ (p.zeph_request.numbers[1], 1075 * 3 + 9);
    send (grid (1088, 1, 1075 * 4 + 2, 0));
    EXPECT_EQ (s.eS[16], 2);
    EXPECT_EQ (p.zeph_request.numbers[1], 1075 * 4 + 2);
    EXPECT_EQ (p.zeph_request.numbers[2], 0);
    send (grid (1088, 0, 1075 * 4, 1)); // g = 1: the cell itself, 0
    EXPECT_EQ (s.eS[16], 0);
}

TEST_F (PatternGridCommands, RateMultiplierCyclesOnAnUnsyncedNode)
{
    auto& s = grid_shape (1, 0, 0, 0, 0, 0);
    node->rec->SG_SYNC = 0;
    for (int expected : { 1, 2, 0, 1 })
    {
        const auto r = send (grid (1085));
        EXPECT_EQ (s.eS[4], expected);
        ASSERT_EQ (r.ids(), (std::vector<int> { 567 }));
        EXPECT_EQ (r.records[0]->e, expected);
    }
    EXPECT_TRUE (send (grid (1085, 1)).ids().empty()); // e must be 0
    s.eS[20] = 0;
    EXPECT_TRUE (send (grid (1085)).ids().empty()); // not grid-made
}

TEST_F (PatternGridCommands, SettingNumbersNormalisesThemAndAnnouncesOnRequest)
{
    auto& s = grid_shape (2, 1, 0, 0, 0, 0);
    const auto r = send (grid (1091, -5, 2147483424, -2147483647 - 1, 1));
    EXPECT_EQ (s.eS[0], 5);
    EXPECT_EQ (s.eS[1], 2147483424);
    EXPECT_EQ (s.eS[2], 2147483648LL % 2147483425LL);
    EXPECT_EQ (s.eS[21], 3);
    ASSERT_NE (r.find (502), nullptr);
    EXPECT_EQ (r.find (502)->e, 1);
    // The same numbers at the same level again: nothing.
    p.zeph_request = {};
    EXPECT_TRUE (send (grid (1091, 5, 2147483424, -2147483647 - 1, 1)).ids().empty());
    EXPECT_FALSE (p.zeph_request.pending);

    send (grid (1092, 1, 2, 3, 1));
    EXPECT_EQ (s.eS[21], 1);
    EXPECT_EQ (s.eS[2], 3);
    EXPECT_FALSE (p.zeph_request.announce);
}

TEST_F (PatternGridCommands, KeepingAtTheShapeLimitLeavesGridModeAndEndsThePass)
{
    grid_shape (10, 9, 1, 0, 0, 0);
    auto* keep = grid (1087, 1, 77);
    auto* after = record (1094, node, 3);
    std::vector<COMMAND_POST*> inbox { keep, after };
    p.COMMAND_Process_Messages_ENGINE_POST_To_ENGINE (inbox);
    EXPECT_EQ (node->shapes[9]->eS[20], 0); // grid mode left on the last shape
    EXPECT_TRUE (keep->valid);
    EXPECT_TRUE (after->valid); // not executed in this pass
    EXPECT_NE (node->rec->SG_PENCIL_MODE, 3);
    for (auto*& r : inbox)
        COMMAND_POST_delete (r);

    // Below the limit: the last shape takes the number at level e, and a copy follows it.
    grid_shape (3, 2, 0, 0, 0, 0);
    send (grid (1087, 1, 77));
    ASSERT_EQ (node->shapes.size(), 4u);
    EXPECT_EQ (node->shapes[2]->eS[21], 1);
    EXPECT_EQ (node->shapes[2]->eS[1], 77);
    EXPECT_EQ (node->shapes[3]->eS[1], 77);
    EXPECT_EQ (p.grid_announce_index, 3);

    // Shapes kept aside by the composer lower the limit.
    grid_shape (8, 7, 0, 0, 0, 0);
    p.zeph_keeping_aside = true;
    p.zeph_kept_aside = 2;
    send (grid (1087, 0, 5));
    EXPECT_EQ (node->shapes.size(), 8u);
    p.zeph_keeping_aside = false;
}

TEST_F (PatternGridCommands, SelectingAShapeAsksForItsCurveAgainAndBackLevelCodes)
{
    auto& s = grid_shape (3, 0, 2, 1, 2, 3);
    s.eS[17] = 4;
    node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = 1.0f;
    const auto r = send (grid (1072, 0));
    EXPECT_EQ (NIRDAudioProcessor::COMMAND_current_shape_index (node), 0);
    EXPECT_EQ (s.eS[17], 0);
    EXPECT_TRUE (p.zeph_request.pending);
    EXPECT_FALSE (p.zeph_request.announce);
    EXPECT_EQ (p.zeph_request.shape, 0);
    EXPECT_NE (r.find (552), nullptr);
    p.zeph_request = {};
    send (grid (1072, 3));
    EXPECT_FALSE (p.zeph_request.pending);

    // Back one level: from 2 to 1, code 6, the cell of the number at level 1.
    s.eS[1] = 1075 + 8;
    send (grid (1089));
    EXPECT_EQ (s.eS[21], 1);
    EXPECT_EQ (s.eS[17], 6);
    EXPECT_EQ (s.eS[18], 8);
    EXPECT_TRUE (p.zeph_request.announce);
    s.eS[21] = 0;
    p.zeph_request = {};
    send (grid (1089));
    EXPECT_EQ (s.eS[21], 0); // level 0 has nowhere to go back to
    EXPECT_FALSE (p.zeph_request.pending);
}

TEST_F (PatternGridCommands, RecallSwitchesTheFirstShapeToItsNumbers)
{
    give_shapes (node, 2);
    auto* r = grid (1086, 10, 20, 30, 2);
    r->x = 1.0f;
    send (r);
    const auto& s = *node->shapes[0];
    EXPECT_EQ (s.eS[20], 1);
    EXPECT_EQ (s.eS[0], 10);
    EXPECT_EQ (s.eS[1], 20);
    EXPECT_EQ (s.eS[2], 30);
    EXPECT_EQ (s.eS[21], 2);
    EXPECT_TRUE (p.zeph_request.announce);
    EXPECT_EQ (p.zeph_request.shape, 0);
}
