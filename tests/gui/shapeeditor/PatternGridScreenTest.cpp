// The pattern-grid screen: the honeycomb's tables and paths, the records its hover, clicks, wheel
// and buttons send (by level, button and modifier), the refresh from node copies (including copies
// with out-of-range pattern ints), recall, and its marker files in the temporary HOME.
#include "gui/shapeeditor/PatternGridFixture.h"

#include "gui/kit/SystemActions.h"
#include "messages/CommandIds.h"
#include "platform/UserFolders.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sorbel_test;
namespace cmd = sorbel::cmd;
namespace pg = sorbel::patterngrid;

namespace
{
constexpr int kLeft = juce::ModifierKeys::leftButtonModifier;
constexpr int kRight = juce::ModifierKeys::rightButtonModifier;
constexpr int kShift = juce::ModifierKeys::shiftModifier;
constexpr int kAlt = juce::ModifierKeys::altModifier;

struct PathCount
{
    int subPaths = 0, straight = 0, curved = 0; // sub-paths made only of lines, and with curves
};

PathCount countSubPaths (const juce::Path& p)
{
    PathCount n;
    juce::Path::Iterator it (p);
    bool curved = false, open = false;
    auto close = [&] {
        if (open)
            (curved ? n.curved : n.straight)++;
        open = curved = false;
    };
    while (it.next())
    {
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
        {
            close();
            open = true;
            ++n.subPaths;
        }
        else if (it.elementType == juce::Path::Iterator::quadraticTo || it.elementType == juce::Path::Iterator::cubicTo)
        {
            curved = true;
        }
    }
    close();
    return n;
}

std::vector<int> ids (const std::vector<GridRecord>& list)
{
    std::vector<int> v;
    for (const auto& r : list)
        v.push_back (r.id);
    return v;
}

juce::File marker (const char* name)
{
    juce::String folder;
    _get_path_TOVEK_SHAPES_MOTIFLOOM (folder);
    return juce::File (folder).getChildFile (name);
}
}

TEST (PatternGridLattice, NearestCellAtCentresAndEdges)
{
    // Centres of the corners and of a cell in an odd row.
    for (int c : { 0, 1, 42, 43, 44, 85, 537, 1032, 1074 })
    {
        const auto p = pg::cellCentre (c);
        EXPECT_EQ (pg::cellAt (p.x, p.y), c) << c;
    }
    EXPECT_NEAR (pg::cellCentre (43).x, 9.1798687f, 1e-5f);
    EXPECT_NEAR (pg::cellCentre (1074).y, 7.5f * 24.0f + 5.0f, 1e-5f);
    // Cell 0's centre is (4.85, 5): just inside a cell radius above it still counts, just past it not.
    EXPECT_EQ (pg::cellAt (4.8497419f, 0.05f), 0);
    EXPECT_EQ (pg::cellAt (4.8497419f, -0.05f), -1);
    EXPECT_EQ (pg::cellAt (-100.0f, 50.0f), -1);
    EXPECT_EQ (pg::cellAt (std::nanf (""), 5.0f), -1);
    // Half-way between cells 0 and 1 both are equally near: the first wins.
    const auto mid = (pg::cellCentre (0) + pg::cellCentre (1)) / 2.0f;
    EXPECT_EQ (pg::nearestCell (mid.x, mid.y).cell, 0);
    // Styles are three rows each; the last band takes rows 21 .. 24.
    for (auto [cell, style] : { std::pair { 0, 0 }, { 128, 0 }, { 129, 1 }, { 902, 6 }, { 903, 7 }, { 1074, 7 }, { 5000, 7 }, { -3, 0 } })
        EXPECT_EQ (pg::styleOf (cell), style) << cell;
    for (auto [p, base, cell] : { std::tuple { 0, 0, 0 }, { 1074, 0, 1074 }, { 1075, 1075, 0 }, { 2 * 1075 + 41, 2150, 41 }, { -5, 0, 0 } })
    {
        EXPECT_EQ (pg::hiveBase (p), base) << p;
        EXPECT_EQ (pg::cellOf (p), cell) << p;
    }
}

TEST (PatternGridLattice, RateCaptionsAndTitles)
{
    EXPECT_STREQ (pg::rateCaption (0), "RATE ONE BAR");
    EXPECT_STREQ (pg::rateCaption (1), "RATE 1/2 BAR");
    EXPECT_STREQ (pg::rateCaption (2), "RATE 4TH");
    EXPECT_STREQ (pg::rateCaption (16), "RATE BAR");
    for (int i : { -1, 3, 15, 17 })
        EXPECT_STREQ (pg::rateCaption (i), "") << i;
    EXPECT_STREQ (pg::levelTitle (3), "CORE LOCKED");
    EXPECT_STREQ (pg::levelTitle (4), "");
    EXPECT_STREQ (pg::styleName (7), "CLASSIC GATED");
}

TEST (PatternGridPaths, HoneycombLayersRegionsAndMarkAreBuiltOnce)
{
    GridScreen t;
    auto& s = *t.screen;
    const auto outline = countSubPaths (s.honeycomb_outline);
    EXPECT_EQ (outline.subPaths, 1075);
    EXPECT_EQ (outline.straight, 1074); // the hexagons
    EXPECT_EQ (outline.curved, 1);      // cell 0's circle
    EXPECT_EQ (countSubPaths (s.honeycomb_fill).straight, 1074);
    EXPECT_EQ (countSubPaths (s.level0_accent).subPaths, 559);

    // Region 0 leaves the top rows uncovered, region 7 the bottom ones.
    EXPECT_GT (s.style_regions[0].getBounds().getY(), pg::cellCentre (2 * 43).y);
    EXPECT_LT (s.style_regions[7].getBounds().getBottom(), pg::cellCentre (21 * 43).y);
    for (int k = 0; k < 8; ++k)
    {
        // A region covers no cell of its own band and every cell of the others.
        for (int cell : { 3 * 43 * k + 5, 3 * 43 * k + 2 * 43 + 30 })
        {
            const auto p = pg::cellCentre (cell);
            EXPECT_FALSE (s.style_regions[(size_t) k].contains (p)) << k << " " << cell;
        }
        const auto other = pg::cellCentre (k == 0 ? 4 * 43 + 7 : 7);
        EXPECT_TRUE (s.style_regions[(size_t) k].contains (other)) << k;
    }

    const auto mark = _GET_PATH_LOGO_MOTIFLOOM (false).getBounds();
    EXPECT_GE (mark.getX(), 543.0f);
    EXPECT_LE (mark.getRight(), 624.0f);
    EXPECT_GE (mark.getY(), 435.0f);
    EXPECT_LE (mark.getBottom(), 522.0f);
    EXPECT_NEAR (_GET_PATH_LOGO_MOTIFLOOM (true).getBounds().getX(), 447.08f, 1e-3f);

    // Another layout adds nothing; another width releases the layers and drawing renders them again.
    s.setBounds (0, 0, 751, 600);
    EXPECT_EQ (countSubPaths (s.honeycomb_outline).subPaths, 1075);
    EXPECT_FALSE (s.grid_mask.isValid());
    juce::Image frame (juce::Image::ARGB, 751, 600, true);
    juce::Graphics g (frame);
    const int before = s.layer_renders;
    s.paint (g);
    s.paint (g);
    EXPECT_EQ (s.layer_renders, before + 1);
    s.stopTimer();
}

TEST (PatternGridScreen, HoversSendTheFirstPreviewAtOnceAndThenOnlyTheLatest)
{
    GridScreen t (1);
    const int base = 5 * 1075;
    // Ten cells within 90 ms: one preview at the first tick, then one for the last cell.
    for (int i = 0; i < 10; ++i)
    {
        t.hover (100 + i);
        t.tick (9);
    }
    t.tick (100);
    const auto sent = t.records();
    ASSERT_EQ (sent.size(), 2u);
    for (const auto& r : sent)
    {
        EXPECT_EQ (r.id, cmd::pattern_preview_cell);
        EXPECT_EQ (r.a, GridScreen::kIdent[0]);
        EXPECT_EQ (r.e, 1);
        EXPECT_EQ (r.g, 1);
    }
    EXPECT_EQ (sent[0].f, base + 100);
    EXPECT_EQ (sent[1].f, base + 109);

    // Off the cells the row's own cell comes back, previewed by its hive base with flag 0.
    t.moveTo ({ 740.0f, 598.0f });
    t.tick (200);
    auto off = t.records();
    ASSERT_EQ (off.size(), 1u);
    EXPECT_EQ (off[0].f, base);
    EXPECT_EQ (off[0].g, 0);
    EXPECT_EQ (t.screen->hover_cell, 20);

    // Cell 0 previews the hive base itself; the same cell again sends nothing.
    t.hover (0);
    t.tick (200);
    t.hover (0);
    t.tick (200);
    off = t.records();
    ASSERT_EQ (off.size(), 1u);
    EXPECT_EQ (off[0].f, base);
    EXPECT_EQ (off[0].g, 1);
    EXPECT_EQ (t.screen->hover_cell, 0);
}

TEST (PatternGridScreen, AtALockedChoiceHoverMovesOnlyTheHighlight)
{
    GridScreen t (3);
    auto& s = *t.screen;
    t.hover (300);
    EXPECT_EQ (s.hover_cell, 300);
    t.hover (0); // the lattice corner keeps the highlight where it was
    EXPECT_EQ (s.hover_cell, 300);
    // Off the cells the highlight holds row 2's whole number, which drawing takes as cell 0.
    t.moveTo ({ 740.0f, 598.0f });
    EXPECT_EQ (s.hover_cell, 9 * 1075);
    t.tick (300);
    EXPECT_TRUE (t.records().empty()) << "no previews at level 3";
    juce::Image frame (juce::Image::ARGB, 750, 600, true);
    juce::Graphics g (frame);
    s.paint (g);
    s.stopTimer();
    EXPECT_EQ (s.seen[2][0], 0.0f);
}

TEST (PatternGridScreen, ClicksByLevelButtonAndModifier)
{
    struct Case
    {
        int level, shapes, mods;
        std::vector<int> ids;
        int e; // e of the first record
    };
    const int kDeeper = cmd::pattern_level_deeper, kKeep = cmd::pattern_keep, kBack = cmd::pattern_back_level,
              kMode = cmd::pattern_grid_mode;
    const Case cases[] = {
        { 0, 1, kLeft, { kDeeper }, 0 },
        { 0, 1, kLeft | kAlt, { kDeeper }, 0 },
        { 1, 3, kLeft, { kKeep }, 1 },
        { 1, 10, kLeft, { kKeep }, 1 },
        { 1, 11, kLeft, {}, 0 },
        { 1, 3, kRight, { kDeeper }, 1 },
        { 1, 3, kLeft | kShift, { kDeeper }, 1 },
        { 2, 3, kLeft, { kKeep }, 2 },
        { 2, 3, kRight, { kBack }, 2 },
        { 2, 3, kLeft | kShift, { kDeeper, kMode }, 2 },
        { 3, 3, kLeft, { kDeeper, kMode }, 2 },
        { 3, 3, kRight | kAlt, { kDeeper, kMode }, 2 },
    };
    for (const auto& c : cases)
    {
        GridScreen t (c.level, c.shapes);
        t.click (300, c.mods);
        const auto sent = t.records();
        SCOPED_TRACE (testing::Message() << "level " << c.level << " shapes " << c.shapes << " mods " << c.mods);
        EXPECT_EQ (ids (sent), c.ids);
        if (sent.empty())
        {
            EXPECT_EQ (t.messages(), std::vector<int> { 5049 });
            EXPECT_FLOAT_EQ (t.screen->slots_full_fade, 1.0f);
            continue;
        }
        const int k = juce::jmin (c.level, 2);
        const int base = pg::hiveBase (t.shape().eS[k]);
        EXPECT_EQ (sent[0].e, c.e);
        if (sent[0].id != kBack)
        {
            EXPECT_EQ (sent[0].f, base + 300);
        }
        if (sent[0].id == kKeep)
        {
            EXPECT_EQ (sent[0].g, c.shapes - 1);
        }
        if (sent.size() > 1)
        {
            EXPECT_EQ (std::make_tuple (sent[1].e, sent[1].f, sent[1].g), std::make_tuple (0, 0, 0));
        }
        EXPECT_TRUE (t.messages().empty());
    }
}

TEST (PatternGridScreen, AnAddFliesAndIsAnnouncedAndTheRateClickPreviews)
{
    GridScreen t (1, 3);
    t.click (300);
    ASSERT_EQ (ids (t.records()), std::vector<int> { cmd::pattern_keep });
    EXPECT_FLOAT_EQ (t.screen->add_flight, 1.0f);
    EXPECT_FALSE (t.screen->last_learning_record.isEmpty());
    t.tick (550);
    EXPECT_TRUE (t.records().empty());
    t.tick (50);
    const auto announced = t.records();
    ASSERT_EQ (ids (announced), std::vector<int> { cmd::pattern_announce });
    EXPECT_EQ (announced[0].a, -1);
    EXPECT_GT (t.screen->done_pulse, 0.9f);

    // A right click at level 0 cycles the rate and previews the hovered cell of the chosen hive.
    GridScreen r (0);
    r.click (77, kRight);
    r.tick (5);
    const auto sent = r.records();
    ASSERT_EQ (ids (sent), (std::vector<int> { cmd::pattern_rate_cycle, cmd::pattern_preview_cell }));
    EXPECT_EQ (sent[1].e, 0);
    EXPECT_EQ (sent[1].f, 2 * 1075 + 77);
    EXPECT_EQ (sent[1].g, 1);
}

TEST (PatternGridScreen, WheelStepsTheHiveExceptDuringATransitionOrALockedChoice)
{
    GridScreen t (1);
    t.wheel (0.6f);             // accumulator 1.1: a turn up
    t.wheel (-0.6f);            // below 0: a turn down
    t.wheel (0.3f);             // 0.8: nothing yet
    t.wheel (-0.9f, kShift);    // -0.1 with Shift
    auto sent = t.records();
    ASSERT_EQ (sent.size(), 3u);
    EXPECT_EQ (std::make_pair (sent[0].e, sent[0].f), std::make_pair (1, -1413));
    EXPECT_EQ (sent[1].f, 1413);
    EXPECT_EQ (sent[2].f, 1);
    for (const auto& r : sent)
        EXPECT_EQ (r.id, cmd::pattern_hive_step);

    t.shape().eS[17] = 2; // a transition starts
    t.screen->ZEPH_Refresh_from_SG_Current();
    t.wheel (5.0f);
    EXPECT_TRUE (t.records().empty());
    GridScreen locked (3);
    locked.wheel (5.0f);
    EXPECT_TRUE (locked.records().empty());
}

TEST (PatternGridScreen, ButtonsUpDoneRandomizeAndRecall)
{
    for (auto [level, e] : { std::pair { 0, -1 }, { 1, 1 }, { 2, 2 }, { 3, 2 } })
    {
        GridScreen t (level);
        t.press (t.screen->up_area.getCentre());
        const auto sent = t.records();
        if (e < 0)
        {
            EXPECT_TRUE (sent.empty());
            continue;
        }
        ASSERT_EQ (sent.size(), 1u) << level;
        EXPECT_EQ (sent[0].id, cmd::pattern_back_level);
        EXPECT_EQ (sent[0].e, e) << level;
    }

    // DONE: a left click stays (no 5000 while the stay flag is clear), a right click leaves; at
    // level 0 or with a modifier held it cancels (f = 1).
    GridScreen t (1);
    const auto done = t.screen->done_area.getCentre() - juce::Point<float> (0.0f, 0.79f * t.screen->done_area.getHeight());
    struct DoneCase
    {
        int mods;
        bool held, stay;
        int f;
        std::vector<int> messages;
    };
    for (const auto& c : { DoneCase { kLeft, false, false, 0, {} }, DoneCase { kRight, false, false, 0, { 5000 } },
                           DoneCase { kLeft, true, false, 1, {} }, DoneCase { kLeft, false, true, 0, { 5000 } } })
    {
        t.screen->modifierKeysChanged (juce::ModifierKeys (c.held ? kShift : 0));
        t.screen->set_stay_in_editor (c.stay);
        t.press (done, c.mods);
        const auto sent = t.records();
        ASSERT_EQ (sent.size(), 1u);
        EXPECT_EQ (sent[0].id, cmd::pattern_grid_mode);
        EXPECT_EQ (std::make_tuple (sent[0].e, sent[0].f), std::make_tuple (0, c.f));
        EXPECT_EQ (t.messages(), c.messages);
    }
    t.screen->modifierKeysChanged ({});
    GridScreen top (0);
    top.press (done, kLeft);
    ASSERT_EQ (top.records().size(), 1u);

    // Randomize: +1 with the left button, -1 with the right; the seen marks of the row and below go.
    t.screen->randomize_enabled = true;
    t.screen->seen[0][5] = t.screen->seen[1][5] = t.screen->seen[2][5] = 1.0f;
    t.press (t.screen->randomize_area.getCentre(), kLeft);
    t.press (t.screen->randomize_area.getCentre(), kRight);
    auto sent = t.records();
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (std::make_tuple (sent[0].id, sent[0].e, sent[0].f), std::make_tuple ((int) cmd::pattern_hive_step, 1, 1));
    EXPECT_EQ (sent[1].f, -1);
    EXPECT_EQ (t.screen->seen[0][5], 1.0f);
    EXPECT_EQ (t.screen->seen[1][5], 0.0f);

    // Recall: the engine's record arms it; the button sends the remembered choice and clears it.
    t.screen->take_recall_record (1075, 2150, 0, 1);
    EXPECT_TRUE (t.screen->recall_enabled);
    t.press (t.screen->recall_area.getCentre());
    sent = t.records();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].id, cmd::pattern_recall);
    EXPECT_EQ (std::make_tuple (sent[0].e, sent[0].f, sent[0].g, sent[0].h), std::make_tuple (1075, 2150, 0, 1));
    EXPECT_EQ (sent[0].x, 0.0f);
    EXPECT_FALSE (t.screen->recall_enabled);
    t.screen->take_recall_record (-1075, 1075, 0, 0); // sums to zero: not armed
    EXPECT_FALSE (t.screen->recall_enabled);
}

TEST (PatternGridScreen, RecallFromTheShapeAndItsShiftRule)
{
    {
        // Without the memory: the current shape's numbers; level 0 on a hive base sends h = -1.
        GridScreen t (0, 1, 3 * 1075, 0, 0);
        t.screen->ZEPH_Recall (false);
        const auto sent = t.records();
        ASSERT_EQ (sent.size(), 1u);
        EXPECT_EQ (std::make_tuple (sent[0].e, sent[0].h), std::make_tuple (3 * 1075, -1));
    }
    {
        GridKeys shift (kShift);
        GridScreen nine (2, 9);
        nine.screen->ZEPH_Recall (false);
        const auto sent = nine.records();
        ASSERT_EQ (sent.size(), 1u);
        EXPECT_EQ (sent[0].x, 1.0f);
        EXPECT_EQ (sent[0].h, 2);
        GridScreen ten (2, 10);
        ten.screen->ZEPH_Recall (true);
        EXPECT_TRUE (ten.records().empty());
        EXPECT_EQ (ten.messages(), std::vector<int> { 5049 });
    }
}

TEST (PatternGridScreen, RefreshStartsTransitionsTheIntroAndClearsSeenMarks)
{
    GridScreen t (1);
    auto& s = *t.screen;
    s.seen[1][9] = 0.5f;
    t.shape().eS[17] = 1; // the grid opened
    s.ZEPH_Refresh_from_SG_Current();
    EXPECT_FLOAT_EQ (s.intro, 2.0f);
    EXPECT_EQ (s.transition_kind, 0);
    EXPECT_EQ (s.seen[1][9], 0.0f);
    t.tick (1000);
    EXPECT_NEAR (s.intro, 2.0f - 1.27f, 1e-3f);

    // An advance zooms about the transition cell and runs about 0.46 s.
    s.seen[1][9] = s.seen[2][9] = 0.5f;
    t.shape().eS[17] = 3;
    t.shape().eS[18] = 500;
    s.ZEPH_Refresh_from_SG_Current();
    EXPECT_EQ (s.transition_kind, 3);
    EXPECT_EQ (s.seen[1][9], 0.5f); // kinds other than 1, 8, 9 keep them
    const auto centre = s.cell_point (500);
    EXPECT_NEAR (s.transition_centre[0], centre.x, 1e-3f);
    EXPECT_NEAR (s.transition_centre[2], 5.0f * s.grid_transform.mat00, 1e-4f);
    // The same kind again changes nothing.
    t.tick (200);
    const float progress = s.transition_progress;
    s.ZEPH_Refresh_from_SG_Current();
    EXPECT_EQ (s.transition_progress, progress);
    t.tick (250);
    EXPECT_EQ (s.transition_kind, 3);
    t.tick (20);
    EXPECT_EQ (s.transition_kind, 0);

    // A hive step clears the marks; a back step leaves the back marker when it ends.
    t.shape().eS[17] = 8;
    s.ZEPH_Refresh_from_SG_Current();
    EXPECT_EQ (s.seen[2][9], 0.0f);
    t.tick (500);
    t.shape().eS[17] = 6;
    s.ZEPH_Refresh_from_SG_Current();
    t.tick (500);
    EXPECT_TRUE (s.back_marker);
    EXPECT_TRUE (s.up_enabled);
    EXPECT_TRUE (s.randomize_enabled);
}

TEST (PatternGridScreen, OutOfRangePatternIntsAreClampedEverywhere)
{
    GridScreen t (1);
    auto& e = t.shape().eS;
    e[21] = 9;      // level
    e[16] = 4000;   // remembered cell
    e[17] = 44;     // transition kind
    e[18] = -70;    // transition cell
    e[0] = -1;
    e[2] = -2147483647;
    auto& s = *t.screen;
    s.ZEPH_Refresh_from_SG_Current();
    const auto v = s.view();
    EXPECT_EQ (v.level, 3);
    EXPECT_EQ (v.row, 2);
    EXPECT_EQ (v.remembered, 1074);
    EXPECT_EQ (v.transition, 0);
    EXPECT_EQ (v.patterns[0], 0);
    EXPECT_EQ (v.patterns[2], 0);
    // Hovering, clicking, ticking and painting stay within the tables.
    t.moveTo ({ 740.0f, 598.0f });
    t.hover (1074);
    t.click (1074);
    t.tick (100);
    e[21] = -4;
    s.ZEPH_Refresh_from_SG_Current();
    t.hover (1073);
    t.click (1073, kRight);
    s.hover_cell = 99999;
    s.last_hover_cell = -8;
    s.trace_fade = 1.0f;
    juce::Image frame (juce::Image::ARGB, 750, 600, true);
    juce::Graphics g (frame);
    s.paint (g);
    s.stopTimer();
    EXPECT_TRUE (s.ZEPH_Add_DEEP_LEARN (&t.shape(), 5, 120.0f, 7).isEmpty());
}

TEST (PatternGridScreen, LearningRecordOfAChoice)
{
    GridScreen t (1, 1, 2 * 1075 + 10, 5 * 1075 + 20, 9 * 1075 + 3);
    // Tempo 120 (bucket 19, "t"), rate step 7 ("h"); row 1 takes Q, row 2 keeps its hive base.
    const auto record = t.screen->ZEPH_Add_DEEP_LEARN (&t.shape(), 62, 120.0f, 7);
    EXPECT_EQ (record, "0th0" + NIRD_SHAPE_Store::ZEPH_hexafull_to_string (2 * 1075 + 10) + "_ba_"
                          + NIRD_SHAPE_Store::ZEPH_hexafull_to_string (9 * 1075));
    t.shape().eS[21] = 4;
    EXPECT_TRUE (t.screen->ZEPH_Add_DEEP_LEARN (&t.shape(), 62, 120.0f, 7).isEmpty());
}

TEST (PatternGridScreen, HelpAndTraceKeepTheirMarkerFiles)
{
    for (const char* name : { "HELP.txt", "TRACE.txt", "DEEPLEARN.txt" })
        marker (name).deleteRecursively();
    {
        GridScreen t (1);
        auto& s = *t.screen;
        EXPECT_TRUE (s.help_on);
        EXPECT_FALSE (s.trace_on);
        EXPECT_TRUE (s.learning_enabled);
        const auto help = s.help_area.getCentre(), trace = s.trace_area.getCentre();
        t.press (help);
        EXPECT_FALSE (s.help_on);
        EXPECT_EQ (marker ("HELP.txt").loadFileAsString(), "help off");
        t.press (help);
        EXPECT_TRUE (s.help_on);
        EXPECT_FALSE (marker ("HELP.txt").exists());
        t.press (trace);
        EXPECT_TRUE (s.trace_on);
        EXPECT_EQ (marker ("TRACE.txt").loadFileAsString(), "trace on");
        t.press (trace);
        EXPECT_FALSE (marker ("TRACE.txt").exists());

        // A folder in the marker's place: the switch flips, the folder stays.
        marker ("HELP.txt").createDirectory();
        t.press (help);
        EXPECT_FALSE (s.help_on);
        EXPECT_TRUE (marker ("HELP.txt").isDirectory());
        t.press (help);
        EXPECT_TRUE (s.help_on);
        EXPECT_TRUE (marker ("HELP.txt").isDirectory());
        EXPECT_TRUE (t.records().empty());
        marker ("HELP.txt").deleteRecursively();

        // A pattern-grid folder that cannot hold files (a file stands in its place): both
        // switches flip all the same and nothing is written.
        const auto folder = marker ("HELP.txt").getParentDirectory();
        ASSERT_TRUE (folder.deleteRecursively());
        ASSERT_TRUE (folder.replaceWithText ("not a folder"));
        t.press (help);
        t.press (trace);
        EXPECT_FALSE (s.help_on);
        EXPECT_TRUE (s.trace_on);
        t.press (help);
        t.press (trace);
        EXPECT_TRUE (s.help_on);
        EXPECT_FALSE (s.trace_on);
        EXPECT_TRUE (folder.existsAsFile());
        EXPECT_EQ (folder.loadFileAsString(), "not a folder");
        ASSERT_TRUE (folder.deleteFile());
        ASSERT_TRUE (folder.createDirectory());
    }
    // Construction reads the files; a folder is no marker.
    marker ("TRACE.txt").replaceWithText ("trace on");
    marker ("DEEPLEARN.txt").create();
    {
        GridScreen t (1);
        EXPECT_TRUE (t.screen->help_on);
        EXPECT_TRUE (t.screen->trace_on);
        EXPECT_FALSE (t.screen->learning_enabled);
        t.click (300);
        EXPECT_TRUE (t.screen->last_learning_record.isEmpty());
    }
    for (const char* name : { "HELP.txt", "TRACE.txt", "DEEPLEARN.txt" })
        marker (name).deleteRecursively();
}

TEST (PatternGridScreen, TutorialOpensTheFixedAddressThroughTheLauncher)
{
    GridScreen t (1);
    juce::StringArray opened;
    const auto saved = sorbel::gui::system_actions::open_url;
    sorbel::gui::system_actions::open_url = [&] (const juce::String& url) { opened.add (url); };
    t.press (t.screen->tutorial_area.getCentre());
    sorbel::gui::system_actions::open_url = saved;
    EXPECT_EQ (opened, juce::StringArray (NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::kTutorialAddress));
    EXPECT_STREQ (NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::kTutorialCaption, "Watch the pattern-grid tutorial");
}
