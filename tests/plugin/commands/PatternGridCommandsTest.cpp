// Pattern-grid commands through the exchange the editor drives while the host is stopped: entering
// and leaving the mode with the shapes aside, the levels, hive steps, the announcements, the rate
// link, the tidy-up of the shapes, and a requested curve arriving in the node.
#include "CommandTestSupport.h"

#include "engine/chain/RandomizeJob.h"
#include "plugin/patterngrid/MOTIFLOOM_Shape_Create_Thread.h"
#include "shapes/ShapeTestSupport.h"
#include "wrappers/support/AllocationCounter.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

using sorbel_test::CommandFixture;
using sorbel_test::line_shape;
using shape_test::same_segments;

namespace
{
constexpr int H = 1075;

class PatternGridCommands : public CommandFixture
{
protected:
    void TearDown() override { juce::ModifierKeys::currentModifiers = juce::ModifierKeys(); }

    // `count` shapes, shape `current` current and a grid shape at `level` with numbers n0, n1, n2.
    NIRD_SHAPE_Store& grid_shape (int count, int current, int level, int n0, int n1, int n2)
    {
        give_shapes (node, count);
        select (current);
        auto& s = *node->shapes[(size_t) current];
        s.eS[20] = 1;
        s.eS[21] = level;
        s.eS[0] = n0;
        s.eS[1] = n1;
        s.eS[2] = n2;
        p.chain->editor_link.pattern_grid_active = true;
        return s;
    }

    void select (int current)
    {
        const int n = (int) node->shapes.size();
        node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = n > 1 ? (float) current / (float) (n - 1) : 0.0f;
    }

    COMMAND_POST* grid (int id, int e = 0, int f = 0, int g = 0, int h = 0)
    {
        auto* r = record (id, node, e, f, g);
        r->h = h;
        return r;
    }

    const ZEPH_CurveRequest& request() const { return p.zeph_thread->last_request(); }

    // Waits (without a time limit worth meeting: a minute) until the curve thread has finished
    // `passes` passes and is idle.
    bool wait_for_passes (uint64_t passes)
    {
        for (int i = 0; i < 60000; ++i)
        {
            if (p.zeph_thread->passes() >= passes && ! p.zeph_thread->building())
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return false;
    }

    // The curve the builders make for a request, on a builder of the test's own.
    std::unique_ptr<NIRD_SHAPE_Store> expected_curve (const ZEPH_CurveRequest& q)
    {
        MOTIFLOOM_Shape_Create_Thread builder (*p.bezier);
        return std::unique_ptr<NIRD_SHAPE_Store> (builder.build (q));
    }

    // Enters the mode with save and keep on `count` tagged shapes, shape `current` current.
    sorbel_test::Replies enter_saving (int count, int current, bool keep = true)
    {
        give_shapes (node, count);
        select (current);
        return send (grid (1083, 1, 1, keep ? 1 : 0));
    }
};

TEST_F (PatternGridCommands, EnteringWithSavePutsTheShapesAsideAndLeavesOneFlatWorkShape)
{
    give_shapes (node, 3);
    auto& aside = *node->shapes[1];
    aside.eS[0] = 10;
    aside.eS[1] = 20;
    aside.eS[2] = 30;
    aside.eS[21] = 2;
    select (1);
    const auto r = send (grid (1083, 1, 1, 1));

    ASSERT_EQ (node->shapes.size(), 1u);
    const auto& work = *node->shapes[0];
    ASSERT_EQ (work.segment_count(), 1);
    EXPECT_EQ (work.segments()[0].y1, 0.0f);
    EXPECT_EQ (work.segments()[0].y2, 0.0f);
    EXPECT_EQ (work.eS[20], 1);
    EXPECT_EQ (work.eS[21], 0);
    EXPECT_EQ (work.eS[17], 1);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (work.eS[i] % H, 0) << i; // a hive at cell 0
        EXPECT_TRUE (work.eS[i] >= 0 && work.eS[i] / H <= 1997658) << i;
    }
    EXPECT_EQ (p.zeph_saved_count, 3);
    EXPECT_TRUE (p.zeph_keep);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ (p.zeph_saved[k]->SMM, k + 1);
    EXPECT_TRUE (p.chain->editor_link.pattern_grid_active);

    // The recall report names the choices of the shape put aside at the row.
    const auto* recall = r.find (563);
    ASSERT_NE (recall, nullptr);
    EXPECT_EQ ((std::vector<int> { recall->e, recall->f, recall->g, recall->h }), (std::vector<int> { 10, 20, 30, 2 }));
    EXPECT_EQ (recall->d, node->rec->ID_SG);
    EXPECT_NE (r.find (552), nullptr);
    EXPECT_EQ (request(), (ZEPH_CurveRequest { work.eS[0], work.eS[1], work.eS[2], 0, work.eS[4] }));
}

TEST_F (PatternGridCommands, EnteringWithSaveOnMoreShapesThanTheTenPlacesChangesNothing)
{
    give_shapes (node, 11);
    p.chain->editor_link.pattern_grid_active = false;
    EXPECT_FALSE (p.ZEPH_Activate (node, 0, true, true, true, true, true));
    EXPECT_EQ (tags (node), (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }));
    EXPECT_EQ (node->shapes[0]->eS[20], 0);
    EXPECT_EQ (p.zeph_saved[0], nullptr);
    EXPECT_FALSE (p.chain->editor_link.pattern_grid_active);
    EXPECT_EQ (node->shapes.size(), 11u);
}

TEST_F (PatternGridCommands, LeavingThroughTheKeepFlagAppendsTheGridShapesToTheSavedOnes)
{
    enter_saving (2, 0);
    // Two more grid shapes: the node holds three, the last one the work shape.
    send (grid (1084, 0, 5 * H + 7));
    send (grid (1084, 0, 6 * H + 8));
    ASSERT_EQ (node->shapes.size(), 3u);

    const auto r = send (grid (1083, 0, 0, 0));
    EXPECT_EQ (tags (node), (std::vector<int> { 1, 2, 0, 0 })); // the saved pair, then two grid shapes
    for (const auto& s : node->shapes)
        EXPECT_EQ (s->eS[20], 0);
    EXPECT_NE (r.find (521), nullptr);
    int left = 0;
    for (auto* rec : r.records)
        left += rec->id == 503 ? 1 : 0;
    EXPECT_EQ (left, 2);
    EXPECT_FALSE (p.chain->editor_link.pattern_grid_active);
    EXPECT_EQ (p.zeph_saved[0], nullptr);

    // The method's own answer: false after a leave through the keep flag.
    enter_saving (2, 0);
    send (grid (1084, 0, 5 * H + 7));
    send (grid (1084, 0, 6 * H + 8));
    select (2);
    EXPECT_FALSE (p.ZEPH_Activate (node, 2, false, false, true, true, false));
    EXPECT_EQ (node->shapes.size(), 4u);
}

TEST_F (PatternGridCommands, AKeepLeaveThatWouldOverrunTheTenPlacesChangesNothing)
{
    enter_saving (8, 0);
    for (int i = 0; i < 3; ++i)
        send (grid (1084, 0, (7 + i) * H));
    ASSERT_EQ (node->shapes.size(), 4u); // 8 aside + 3 grid shapes kept would make 11
    const auto before = node->shapes[3]->eS[0];

    const auto r = send (grid (1083, 0, 0, 0));
    EXPECT_EQ (node->shapes.size(), 4u);
    EXPECT_EQ (node->shapes[3]->eS[20], 1);
    EXPECT_EQ (node->shapes[3]->eS[0], before);
    EXPECT_EQ (p.zeph_saved_count, 8);
    EXPECT_NE (p.zeph_saved[7], nullptr);
    EXPECT_TRUE (p.chain->editor_link.pattern_grid_active);
    EXPECT_EQ (r.find (521), nullptr);
}

TEST_F (PatternGridCommands, LeavingWithSaveBringsTheShapesBack)
{
    enter_saving (3, 2, false);
    node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = 0.0f;
    send (grid (1083, 0, 1, 0));
    EXPECT_EQ (tags (node), (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ (node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH], 1.0f); // the position they had
    EXPECT_FALSE (p.chain->editor_link.pattern_grid_active);
}

TEST_F (PatternGridCommands, LeavingKeepsOnlyTheChoicesOfTheLevelsReached)
{
    struct Case { int level, p1, p2; } cases[] = {
        { 0, 4 * H, 5 * H }, { 1, 4 * H + 9, 5 * H }, { 2, 4 * H + 9, 5 * H + 10 }, { 3, 4 * H + 9, 5 * H + 10 },
        { -6, 4 * H, 5 * H }, { 40, 4 * H + 9, 5 * H + 10 },
    };
    p.optimizeOnGridExit = false;
    for (const auto& c : cases)
    {
        grid_shape (2, 1, c.level, 3 * H + 8, 4 * H + 9, 5 * H + 10);
        node->rec->SG_PENCIL_MODE = 2;
        p.ZEPH_Activate (node, 1, false, false, true, true, false);
        const auto& s = *node->shapes[1];
        EXPECT_EQ (s.eS[20], 0) << c.level;
        EXPECT_EQ (s.eS[0], 3 * H + 8) << c.level;
        EXPECT_EQ (s.eS[1], c.p1) << c.level;
        EXPECT_EQ (s.eS[2], c.p2) << c.level;
        EXPECT_EQ (node->rec->SG_PENCIL_MODE, 0);
        EXPECT_EQ (NIRDAudioProcessor::COMMAND_current_shape_index (node), 1); // the last shape
    }
}

TEST_F (PatternGridCommands, BackOneLevel)
{
    struct Case { int level, levelAfter, kind, p1, p2, remembered, cell; } cases[] = {
        { 3, 2, 5, 4 * H + 9, 5 * H + 10, 0, 10 },     // only the level goes down
        { 7, 2, 5, 4 * H + 9, 5 * H + 10, 0, 10 },     // past the top counts as the top
        { 2, 1, 6, 4 * H + 9, 5 * H, 9, 9 },          // P2 keeps its hive; the cell of P1 is shown
        { 1, 0, 7, 4 * H, 5 * H + 10, 8, 8 },         // P1 keeps its hive; the cell of P0 is shown
    };
    for (const auto& c : cases)
    {
        auto& s = grid_shape (1, 0, c.level, 3 * H + 8, 4 * H + 9, 5 * H + 10);
        s.eS[16] = 0;
        send (grid (1089, 1));
        EXPECT_EQ (s.eS[21], c.levelAfter) << c.level;
        EXPECT_EQ (s.eS[17], c.kind) << c.level;
        EXPECT_EQ (s.eS[1], c.p1) << c.level;
        EXPECT_EQ (s.eS[2], c.p2) << c.level;
        EXPECT_EQ (s.eS[16], c.remembered) << c.level;
        EXPECT_EQ (s.eS[18], c.cell) << c.level;
        EXPECT_EQ (request().D, c.levelAfter) << c.level;
    }
    for (int level : { 0, -3 })
    {
        auto& s = grid_shape (1, 0, level, 1, 2, 3);
        send (grid (1089, 1));
        EXPECT_EQ (s.eS[21], level); // nowhere to go back to
    }
}

TEST_F (PatternGridCommands, GoingDeeper)
{
    struct Case { int level, f, levelAfter, kind, at; } cases[] = {
        { 0, 6 * H + 5, 1, 2, 0 }, { 1, 6 * H + 5, 2, 3, 1 }, { 2, 6 * H + 5, 3, 4, 2 },
        { 3, 6 * H + 5, 3, 0, 2 },  // a new third number at the top
        { 3, 5 * H + 10, 2, 5, -1 }, // the third number again: one level back
        { 9, 6 * H + 5, 3, 0, 2 }, { -4, 6 * H + 5, 1, 2, 0 },
    };
    for (const auto& c : cases)
    {
        auto& s = grid_shape (2, 0, c.level, 3 * H + 8, 4 * H + 9, 5 * H + 10);
        s.eS[16] = 4;
        send (grid (1084, 1, c.f));
        EXPECT_EQ (s.eS[21], c.levelAfter) << c.level;
        EXPECT_EQ (s.eS[17], c.kind) << c.level;
        EXPECT_EQ (s.eS[16], 0) << c.level;
        if (c.at >= 0)
        {
            EXPECT_EQ (s.eS[c.at], c.f) << c.level;
            EXPECT_EQ (s.eS[18], 5) << c.level;
        }
        EXPECT_EQ (node->shapes.size(), 2u); // e != 0 keeps no copy
    }

    // e = 0: a copy becomes the new last shape, made current, announced by its own index.
    grid_shape (3, 2, 0, 3 * H, 0, 0);
    const auto r = send (grid (1084, 0, 8 * H + 2));
    ASSERT_EQ (node->shapes.size(), 4u);
    EXPECT_EQ (node->shapes[3]->eS[0], 8 * H + 2);
    EXPECT_EQ (NIRDAudioProcessor::COMMAND_current_shape_index (node), 3);
    EXPECT_EQ (p.grid_announce_index, 3);
    EXPECT_NE (r.find (552), nullptr);
    const auto a = send (record (1075, nullptr));
    ASSERT_EQ (a.ids(), (std::vector<int> { 502 }));
    EXPECT_EQ ((std::vector<int> { a.records[0]->a, a.records[0]->e, a.records[0]->f }), (std::vector<int> { 0, 3, 1 }));

    // Ten shapes: no more copies.
    grid_shape (10, 9, 0, 3 * H, 0, 0);
    send (grid (1084, 0, 8 * H + 2));
    EXPECT_EQ (node->shapes.size(), 10u);
}

TEST_F (PatternGridCommands, AnnouncingAPendingRowOutsideTheShapesPostsNothing)
{
    for (int row : { 10, -1, 57 })
    {
        p.grid_announce_index = row;
        EXPECT_TRUE (send (record (1075, nullptr)).ids().empty()) << row;
    }
    p.grid_announce_index = 9;
    EXPECT_EQ (send (record (1075, nullptr)).ids(), (std::vector<int> { 502 }));
    EXPECT_EQ (p.grid_announce_index, -1);
}

TEST_F (PatternGridCommands, HiveStepsWrap)
{
    struct Case { int row, level, from, step, to, kind; } cases[] = {
        { 0, 0, 1997658, 1, 0, 8 },
        { 0, 0, 0, -1, 1997658, 9 },
        { 1, 1, 1997000, 1413, 754, 8 },
        { 1, 2, 10, 0, 10, 0 },
        { 2, 3, 5, -1997659, 5, 9 },     // a whole turn; level 3 stores at row 2
        { 0, 1, 3, 2147483647, (int) ((3 + 2147483647LL) % 1997659), 8 },
    };
    for (const auto& c : cases)
    {
        auto& s = grid_shape (1, 0, c.level, 0, 0, 0);
        s.eS[c.row] = c.from * H + 77;
        send (grid (1090, c.row, c.step));
        EXPECT_EQ (s.eS[std::clamp (c.level, 0, 2)], c.to * H) << c.from << " " << c.step;
        EXPECT_EQ (s.eS[17], c.kind);
        EXPECT_EQ (s.eS[18], 0);
    }
    auto& s = grid_shape (1, 0, 0, 9, 9, 9);
    send (grid (1090, 3, 1)); // no such row
    EXPECT_EQ (s.eS[0], 9);
}

TEST_F (PatternGridCommands, PreviewAsksForACurveWithoutChangingTheShape)
{
    auto& s = grid_shape (1, 0, 2, 3 * H + 8, 4 * H + 9, 5 * H + 10);
    struct Case { int level, q, preview, remembered; ZEPH_CurveRequest want; } cases[] = {
        { 0, 7 * H + 3, 0, 3, { 7 * H + 3, 0, 0, 0, 0 } },
        { 1, 7 * H, 0, 9, { 3 * H + 8, 4 * H + 9, 0, 1, 0 } },        // cell 0: the stored cell is shown
        { 1, 7 * H, 1, 0, { 3 * H + 8, 4 * H + 9, 0, 1, 0 } },        // ... unless previewing
        { 2, 7 * H + 1, 0, 1, { 3 * H + 8, 4 * H + 9, 7 * H + 1, 2, 0 } },
        { 6, 7 * H + 1, 0, 1, { 3 * H + 8, 4 * H + 9, 7 * H + 1, 2, 0 } }, // a level past 2 is 2
    };
    for (const auto& c : cases)
    {
        send (grid (1088, c.level, c.q, c.preview));
        EXPECT_EQ (s.eS[16], c.remembered) << c.level << " " << c.q;
        EXPECT_EQ (request(), c.want) << c.level << " " << c.q;
        EXPECT_EQ (s.eS[21], 2);
        EXPECT_EQ (s.eS[0], 3 * H + 8);
    }
}

TEST_F (PatternGridCommands, SettingAllThreeNumbers)
{
    auto& s = grid_shape (2, 1, 0, 0, 0, 0);
    const auto r = send (grid (1091, -5, 2147483424, -2147483647 - 1, 1));
    EXPECT_EQ ((std::vector<int> { s.eS[0], s.eS[1], s.eS[2], s.eS[21] }),
               (std::vector<int> { 5, 2147483424, (int) (2147483648LL % 2147483425LL), 3 }));
    ASSERT_NE (r.find (502), nullptr);
    EXPECT_EQ (r.find (502)->e, 1);
    // The same numbers again: no new request, but the announcement all the same.
    const auto again = send (grid (1091, 5, 2147483424, -2147483647 - 1, 1));
    EXPECT_EQ (again.ids(), (std::vector<int> { 502 }));

    send (grid (1092, 1, 2, 3, -7));
    EXPECT_EQ (s.eS[21], 0);
    EXPECT_EQ (request(), (ZEPH_CurveRequest { 1, 2, 3, 0, 0 }));
}

TEST_F (PatternGridCommands, RecallEntersTheModeAndSetsTheFirstShape)
{
    give_shapes (node, 2);
    auto* r = grid (1086, 10, -20, 30, 8);
    r->x = 1.0f;
    send (r);
    ASSERT_EQ (node->shapes.size(), 1u); // entered with save
    const auto& s = *node->shapes[0];
    EXPECT_EQ ((std::vector<int> { s.eS[20], s.eS[0], s.eS[1], s.eS[2], s.eS[21] }), (std::vector<int> { 1, 10, -20, 30, 3 }));
    EXPECT_TRUE (p.zeph_keep);
    EXPECT_EQ (request(), (ZEPH_CurveRequest { 10, -20, 30, 3, s.eS[4] }));
}

TEST_F (PatternGridCommands, KeepingAtTheShapeLimitLeavesTheModeAndEndsThePass)
{
    grid_shape (10, 9, 1, 0, 0, 0);
    auto* keep = grid (1087, 1, 77);
    auto* after = record (1094, node, 3);
    std::vector<COMMAND_POST*> inbox { keep, after };
    p.COMMAND_Process_Messages_ENGINE_POST_To_ENGINE (inbox);
    EXPECT_EQ (node->shapes[9]->eS[20], 0);
    EXPECT_TRUE (keep->valid);
    EXPECT_TRUE (after->valid); // not executed in this pass
    for (auto*& r : inbox)
        COMMAND_POST_delete (r);
    // The leave's tidy is prepared on the worker: it lands before the next case gives the node
    // shapes of its own, whenever the worker gets to it.
    for (int i = 0; i < 60000 && p.jobs->busy (sorbel::job::pattern_tidy); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    p.apply_finished_jobs();
    EXPECT_FALSE (p.jobs_hold_chain());

    // Below the limit: the last shape takes the number at level e, and a copy follows it.
    grid_shape (3, 2, 0, 0, 0, 0);
    send (grid (1087, 1, 77));
    ASSERT_EQ (node->shapes.size(), 4u);
    EXPECT_EQ (node->shapes[2]->eS[21], 1);
    EXPECT_EQ (node->shapes[3]->eS[1], 77);
    EXPECT_EQ (p.grid_announce_index, 3);

    // Shapes aside with the keep flag lower the limit.
    enter_saving (7, 0);
    send (grid (1087, 0, 5));
    send (grid (1087, 0, 6));
    EXPECT_EQ (node->shapes.size(), 3u);
    send (grid (1087, 0, 7)); // 7 aside + 3: no room, the mode is left through the keep flag
    EXPECT_EQ (node->shapes.size(), 10u);
    EXPECT_FALSE (p.chain->editor_link.pattern_grid_active);
}

TEST_F (PatternGridCommands, TheRateLinkOfASyncedNode)
{
    // The chain's LFE node is synced, has a rate input and names the "LFORATE1" node's master.
    SG* lfe = p.COMMAND_find_node (0, 0, 0, 0);
    ASSERT_NE (lfe, nullptr);
    auto* rate = p.ZEPH_rate_link (lfe);
    ASSERT_NE (rate, nullptr);
    node = lfe;

    // Entering: choices 10 and 12 set the halvings.
    struct Enter { int choice, report, halvings; } enters[] = { { 10, 1, 1 }, { 12, 2, 2 }, { 7, -1, 0 } };
    for (const auto& c : enters)
    {
        rate->choice_param->setValueNotifyingHost ((float) c.choice / 24.0f);
        const auto r = enter_saving (2, 0);
        const auto* report = r.find (567);
        if (c.report < 0)
            EXPECT_EQ (report, nullptr);
        else
            ASSERT_TRUE (report != nullptr && report->e == c.report) << c.choice;
        EXPECT_EQ (node->shapes[0]->eS[4], c.halvings) << c.choice;
        EXPECT_EQ (request().E, c.halvings) << c.choice;
        send (grid (1083, 0, 1, 0));
    }

    // The cycle: 7 -> 10 -> 12 -> 7, any other choice -> 7 with the halvings unchanged.
    struct Step { int from, to, report, halvings; } steps[] = { { 7, 10, 1, 1 }, { 10, 12, 2, 2 }, { 12, 7, 16, 0 }, { 3, 7, 16, 2 } };
    for (const auto& c : steps)
    {
        auto& s = grid_shape (1, 0, 0, 0, 0, 0);
        s.eS[4] = 2;
        rate->choice_param->setValueNotifyingHost ((float) c.from / 24.0f);
        const auto r = send (grid (1085));
        EXPECT_EQ (rate->choice_param->getIndex(), c.to);
        ASSERT_NE (r.find (567), nullptr);
        EXPECT_EQ (r.find (567)->e, c.report);
        EXPECT_EQ (s.eS[4], c.halvings) << c.from;
    }
}

TEST_F (PatternGridCommands, TheRateLinkIsReadFromTheNodesLabel)
{
    // The number after ":MORPHMENUDST" is read as the label's text would read as a whole number
    // (blanks before it, a sign, the digits up to the next other character) and names the node
    // whose label holds "LFORATE<n>": the chain has an "LFORATE1" and no "LFORATE9".
    SG* lfe = p.COMMAND_find_node (0, 0, 0, 0);
    ASSERT_NE (lfe, nullptr);
    auto& label = lfe->rec->SG_FINAL_LABEL;
    const std::string original (label);
    ASSERT_NE (original.find (":MORPHMENUDST1"), std::string::npos) << original;
    const auto* linked = p.ZEPH_rate_link (lfe);
    ASSERT_NE (linked, nullptr);
    struct Case { const char* tail; bool found; } cases[] = {
        { ":MORPHMENUDST1", true },   { ":MORPHMENUDST 1", true },  { ":MORPHMENUDST\t01;x", true },
        { "x:MORPHMENUDST1:", true }, { ":MORPHMENUDST0", false },  { ":MORPHMENUDST-1", false },
        { ":MORPHMENUDST9", false },  { ":MORPHMENUDST", false },   { "MORPHMENUDST1", false },
        { ":MORPHMENUDST+1", false }, { ":MORPHMENU DST1", false },
    };
    for (const auto& c : cases)
    {
        std::fill (std::begin (label), std::end (label), '\0');
        const std::string text = "LFE" + std::string (c.tail);
        std::copy (text.begin(), text.end(), label);
        EXPECT_EQ (p.ZEPH_rate_link (lfe), c.found ? linked : nullptr) << c.tail;
    }
    // A label that fills the record to its last byte, with no end mark: read no further.
    std::fill (std::begin (label), std::end (label), 'x');
    const std::string tag = ":MORPHMENUDST";
    std::copy (tag.begin(), tag.end(), std::end (label) - (std::ptrdiff_t) tag.size());
    EXPECT_EQ (p.ZEPH_rate_link (lfe), nullptr);
    std::fill (std::begin (label), std::end (label), '\0');
    std::copy (original.begin(), original.end(), label);
}

TEST_F (PatternGridCommands, TheHalvingsCycleOnANodeWithoutARateLink)
{
    auto& s = grid_shape (1, 0, 0, 0, 0, 0);
    node->rec->SG_SYNC = 0;
    for (int start : { 0, 1, 2, 57, -4 })
    {
        s.eS[4] = start;
        const auto r = send (grid (1085));
        const int want = (std::clamp (start, 0, 2) + 1) % 3;
        EXPECT_EQ (s.eS[4], want) << start;
        ASSERT_EQ (r.ids(), (std::vector<int> { 567 }));
        EXPECT_EQ (r.records[0]->e, want);
    }
    EXPECT_TRUE (send (grid (1085, 1)).ids().empty()); // e must be 0
    s.eS[20] = 0;
    EXPECT_TRUE (send (grid (1085)).ids().empty()); // not a grid shape
}

TEST_F (PatternGridCommands, StepShapesAreRebuiltOnOneGrid)
{
    give_shapes (node, 2);
    const auto steps = [] (float width) {
        auto s = std::make_unique<NIRD_SHAPE_Store>();
        const int n = (int) std::lround (1.0f / width);
        for (int i = 0; i < n; ++i)
        {
            const float v = (float) ((i * 7) % 5) / 4.0f;
            s->push_segment ({ (float) i * width, v, 0.5f, 0.5f, (float) (i + 1) * width, v });
            if (i + 1 < n)
                s->push_segment ({ (float) (i + 1) * width, v, 0.5f, 0.5f, (float) (i + 1) * width, (float) (((i + 1) * 7) % 5) / 4.0f });
        }
        s->eS[5] = 33;
        return s;
    };
    node->shapes[0] = steps (0.25f);
    node->shapes[1] = steps (0.125f);
    p.ZEPH_CHOP_OPTIMIZE (node, true, false, false);
    for (int k = 0; k < 2; ++k)
    {
        const auto& g = node->shapes[(size_t) k]->segments();
        ASSERT_EQ (g.size(), 15u) << k;
        for (size_t i = 0; i < g.size(); ++i)
        {
            if (i % 2 == 0)
            {
                EXPECT_EQ (g[i].y1, g[i].y2); // 8 flats of width 1/8
                EXPECT_NEAR (g[i].x2 - g[i].x1, 0.125f, 1e-6);
            }
            else
            {
                EXPECT_EQ (g[i].x1, g[i].x2); // 7 jumps
            }
        }
        EXPECT_EQ (node->shapes[(size_t) k]->eS[5], 33);
    }
    EXPECT_EQ (node->shapes[0]->segments()[2].y1, 0.0f);  // the wide shape's step 0 spans cells 0, 1
    EXPECT_EQ (node->shapes[0]->segments()[4].y1, 0.5f);  // its step 1 (value 7 mod 5 = 2 -> 0.5)
}

TEST_F (PatternGridCommands, CurvedShapesAreCutOnTheirNeighboursPositions)
{
    const auto peak = [] (float x) {
        auto s = std::make_unique<NIRD_SHAPE_Store>();
        s->push_segment ({ 0.0f, 0.0f, 0.5f, 0.5f, x, 1.0f });
        s->push_segment ({ x, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f });
        return s;
    };
    const auto starts = [this] (int k) {
        std::vector<float> out;
        for (const auto& g : node->shapes[(size_t) k]->segments())
            out.push_back (g.x1);
        return out;
    };
    for (bool together : { false, true })
    {
        node->shapes.clear();
        for (float x : { 0.3f, 0.5f, 0.7f, 0.9f })
            node->shapes.push_back (peak (x));
        p.ZEPH_CHOP_OPTIMIZE (node, true, together, false);
        if (together)
        {
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ (starts (k), (std::vector<float> { 0.0f, 0.3f, 0.5f, 0.7f, 0.9f })) << k;
        }
        else
        {
            EXPECT_EQ (starts (0), (std::vector<float> { 0.0f, 0.3f, 0.5f }));
            EXPECT_EQ (starts (1), (std::vector<float> { 0.0f, 0.3f, 0.5f, 0.7f }));
            EXPECT_EQ (starts (3), (std::vector<float> { 0.0f, 0.7f, 0.9f }));
        }
    }
    // With only one shape nothing happens.
    node->shapes.resize (1);
    p.ZEPH_CHOP_OPTIMIZE (node, true, false, false);
    EXPECT_EQ (node->shapes[0]->segment_count(), 5);
}

TEST_F (PatternGridCommands, LeavingOptimisesWhenThePreferenceSaysSoUnlessShiftIsHeld)
{
    for (bool shift : { false, true })
    {
        p.optimizeOnGridExit = true;
        juce::ModifierKeys::currentModifiers = shift ? juce::ModifierKeys (juce::ModifierKeys::shiftModifier) : juce::ModifierKeys();
        grid_shape (2, 1, 0, 0, 0, 0);
        node->shapes[0] = line_shape (0.0f, 1.0f);
        node->shapes[1]->clear_segments();
        node->shapes[1]->push_segment ({ 0.0f, 0.0f, 0.5f, 0.5f, 0.4f, 1.0f });
        node->shapes[1]->push_segment ({ 0.4f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f });
        node->shapes[1]->eS[20] = 1;
        p.ZEPH_Activate (node, 1, false, false, true, false, false);
        // Optimising cuts the ramp at the peak's position.
        EXPECT_EQ (node->shapes[0]->segment_count(), shift ? 1 : 2) << shift;
    }
}

TEST_F (PatternGridCommands, ARequestedCurveReachesTheWorkShape)
{
    const uint64_t before = p.zeph_thread->passes();
    const auto entered = enter_saving (3, 0);
    const auto q = request();
    ASSERT_TRUE (wait_for_passes (before + 1));

    // The audio thread's part of the take (placing it, then swapping the prepared shapes in and
    // posting the copies) allocates nothing.
    const juce::uint32 t0 = 5000;
    p.chain->publish_morph_readings(); // as the block that places the take does before it
    const auto stamp_before = node->morphed_stamp;
    long allocations = -1;
    {
        sorbel_test::AllocationCounter counter;
        p.ZEPH_take_curve_result (t0);
        EXPECT_TRUE (p.jobs_hold_chain()); // the command pass waits for the take
        for (int i = 0; i < 60000 && p.jobs->busy (sorbel::job::composer_take); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        p.COMMAND_RING_Main_POST_Routine_ENGINE (false);
        allocations = counter.count();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_FALSE (p.jobs_hold_chain());
    // The node's new morph result came with the shapes: none is left to build on the audio thread.
    EXPECT_NE (node->morphed_stamp, stamp_before);
    EXPECT_FALSE (node->morph_dirty);
    EXPECT_EQ (node->morphed_count, (int) node->shapes.size());
    const auto r = exchange ({});
    const auto& work = *node->shapes.back();
    EXPECT_TRUE (same_segments (work, *expected_curve (q)));
    EXPECT_EQ (work.eS[20], 1); // the pattern ints stay
    EXPECT_EQ (work.eS[0], q.A);
    EXPECT_EQ (work.eS[17], 0); // the transition has been shown
    ASSERT_NE (r.find (502), nullptr);
    EXPECT_EQ (r.find (502)->e, 0);
    const auto* shown = r.find (578);
    ASSERT_NE (shown, nullptr);
    EXPECT_TRUE (same_segments (*static_cast<const NIRD_SHAPE_Store*> (shown->payload), work));
    EXPECT_NE (r.find (552), nullptr);
    EXPECT_EQ (p.zeph_last_take_shapes, 1);

    // Three curves waiting: only the newest lands, and only once the 100 ms have passed.
    for (int k = 1; k <= 3; ++k)
    {
        send (grid (1090, 0, k));
        ASSERT_TRUE (wait_for_passes (before + 1 + (uint64_t) k));
    }
    const auto newest = request();
    p.ZEPH_take_curve_result (t0 + 60);
    EXPECT_EQ (p.zeph_thread->results().unread(), 3u);
    p.ZEPH_take_curve_result (t0 + 100);
    exchange ({});
    EXPECT_EQ (p.zeph_thread->results().unread(), 0u);
    EXPECT_TRUE (same_segments (*node->shapes.back(), *expected_curve (newest)));

    // Out of the mode nothing is taken.
    send (grid (1090, 0, 4));
    ASSERT_TRUE (wait_for_passes (before + 5));
    p.chain->editor_link.pattern_grid_active = false;
    p.ZEPH_take_curve_result (t0 + 1000);
    EXPECT_EQ (p.zeph_thread->results().unread(), 1u);
}

TEST (PatternGridShutdown, TheProcessorWaitsForARunningPass)
{
    auto p = std::make_unique<NIRDAudioProcessor>();
    SG* node = p->COMMAND_find_node (0, 0, 0, 0);
    ASSERT_NE (node, nullptr);
    // A style-3 curve with halvings: long enough for the destructor to meet the pass.
    p->ZEPH_Create_and_send_curve (node, 0, true, nullptr, 42 * H + 400, 43 * H + 390, 0, 1, 2, false);
    for (int i = 0; i < 2000 && ! p->zeph_thread->building() && p->zeph_thread->passes() == 0; ++i)
        std::this_thread::sleep_for (std::chrono::microseconds (100));
    p.reset(); // returns only once the pass has ended; the result goes with the ring
    SUCCEED();
}

TEST_F (PatternGridCommands, SelectingAShapeAsksForItsCurveAndTheTidyCommandsKeepAnUndoStep)
{
    auto& s = grid_shape (3, 0, 2, 3 * H + 1, 4 * H + 2, 5 * H + 3);
    s.eS[17] = 4;
    const auto r = send (grid (1072, 0));
    EXPECT_EQ (NIRDAudioProcessor::COMMAND_current_shape_index (node), 0);
    EXPECT_EQ (s.eS[17], 0);
    EXPECT_EQ (request(), (ZEPH_CurveRequest { 3 * H + 1, 4 * H + 2, 5 * H + 3, 2, s.eS[4] }));
    EXPECT_NE (r.find (552), nullptr);
    EXPECT_EQ (send (grid (1072, 1)).find (552), nullptr); // not a grid shape: no request
    EXPECT_TRUE (send (grid (1072, 3)).ids().empty());     // no such shape

    for (int id : { 1061, 1062 })
    {
        const auto t = send (grid (id));
        ASSERT_NE (t.find (562), nullptr) << id; // the snapshot taken first
        EXPECT_NE (node->extra_shapes, nullptr);
    }
}

TEST_F (PatternGridCommands, ClosingTheEditorAfterAKeepLeaveDropsNoKeptShape)
{
    enter_saving (2, 0);
    send (grid (1084, 0, 5 * H + 7));
    send (grid (1084, 0, 6 * H + 8));
    ASSERT_EQ (node->shapes.size(), 3u);
    const auto close_editor = [this] {
        p.shape_editor_open = true;
        p.shape_editor_rack = node->rec->ID_RK;
        p.shape_editor_level = node->rec->ID_LV;
        p.shape_editor_node = node->rec->ID_SG;
        send (grid (1007));
    };
    close_editor();
    EXPECT_EQ (tags (node), (std::vector<int> { 1, 2, 0, 0 }));
    EXPECT_FALSE (p.chain->editor_link.pattern_grid_active);

    // Without shapes aside, the work shape the grid was building goes with the editor.
    grid_shape (3, 2, 0, 0, 0, 0);
    close_editor();
    EXPECT_EQ (tags (node), (std::vector<int> { 1, 2 }));
}
}
