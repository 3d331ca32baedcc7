// The shape editor's small rules as tables: the current shape, the engine's selection window, the
// layouts, the beat bands and grid lines, the shake, the wheel and the save names.
#include "gui/shapeeditor/LevelColours.h"
#include "gui/shapeeditor/ShapeEditorRules.h"
#include "gui/shapeeditor/ShapeFiles.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sorbel::shapeeditor;

// The position is scaled by the shape count minus one and rounded, then held to the valid indices.
// Results are zero-based, and no shapes at all still gives index 0 rather than -1.
TEST (ShapeEditorRules, CurrentShapeIsTheNearestToTheMorphPosition)
{
    struct Case
    {
        int n;
        float p;
        int expected;
    };
    // With 3 shapes the switch from 1 to 2 lies at 0.75: 0.74 * 2 = 1.48 rounds to 1, and 0.76 * 2
    // = 1.52 to 2. With 10 shapes, 0.05 * 9 = 0.45 stays on 0 while 0.06 * 9 = 0.54 reaches 1.
    // Positions outside 0..1 land on the end shapes, and NaN on the first.
    const Case cases[] = { { 3, 0.5f, 1 }, { 3, 0.74f, 1 }, { 3, 0.76f, 2 }, { 3, 1.0f, 2 }, { 3, 0.0f, 0 }, { 3, -0.3f, 0 },
                           { 3, 7.0f, 2 }, { 1, 0.9f, 0 },  { 0, 0.5f, 0 },  { 10, 0.05f, 0 }, { 10, 0.06f, 1 },
                           { 3, std::nanf (""), 0 } };
    for (const auto& c : cases)
        EXPECT_EQ (currentShapeIndex (c.n, c.p), c.expected) << c.n << " shapes at " << c.p;
}

TEST (ShapeEditorRules, SelectionWindowIsMovedInsideAndKeptAtLeastOneHundredthWide)
{
    struct Case
    {
        float s, t, start, end;
    };
    // A window hanging over an edge keeps its width and is moved: -0.2..0.3 becomes 0..0.5. An
    // empty one is opened to 0.01, downwards at 0.6 but upwards at 0.2, so callers can't assume
    // which end stays put. A window wider than the range, or one with NaN in it, becomes the whole
    // range.
    const Case cases[] = { { -0.2f, 0.3f, 0.0f, 0.5f },  { 0.6f, 0.6f, 0.59f, 0.6f }, { 0.2f, 0.2f, 0.2f, 0.21f },
                           { 0.8f, 1.3f, 0.5f, 1.0f },   { 0.25f, 0.5f, 0.25f, 0.5f }, { -0.5f, 1.5f, 0.0f, 1.0f },
                           { std::nanf (""), 0.5f, 0.0f, 1.0f } };
    for (const auto& c : cases)
    {
        const auto w = selectionWindow (c.s, c.t);
        EXPECT_NEAR (w.start, c.start, 1e-6f) << c.s << ".." << c.t;
        EXPECT_NEAR (w.end, c.end, 1e-6f) << c.s << ".." << c.t;
    }
    // The wheel's window near an edge is shifted, not narrowed.
    EXPECT_NEAR (wheelZoomWindow (0.02f).end, 0.1f, 1e-6f);
    // The wheel window is 0.1 wide and centred on the position: 0.99 would give 0.94..1.04, so it
    // is moved back to start at 0.9.
    EXPECT_NEAR (wheelZoomWindow (0.99f).start, 0.9f, 1e-6f);
    EXPECT_NEAR (wheelZoomWindow (0.5f).start, 0.45f, 1e-6f);
}

TEST (ShapeEditorRules, WindowAndSurfaceLayouts)
{
    // The tool panel starts 2 px right of the divider, at 752, and takes the remaining 248 px. It
    // stops at 576 of the 600 px height, while the left area runs the full height.
    const auto w = windowLayout (1000, 600, 0.75f);
    EXPECT_EQ (w.divider_x, 750);
    EXPECT_EQ (w.tool_panel, juce::Rectangle<int> (752, 0, 248, 576));
    EXPECT_EQ (w.left_area, juce::Rectangle<int> (0, 0, 750, 600));

    // Both plot sides lose the same 43.2 px: 800 - 43.2 = 756.8 and 400 - 43.2 = 356.8.
    const auto l = curveLayout (800.0f, 400.0f, true, 0.0f);
    EXPECT_NEAR (l.plot_w, 756.8f, 1e-3f);
    EXPECT_NEAR (l.plot_h, 356.8f, 1e-3f);
    EXPECT_NEAR (l.create.getWidth(), 15.832f, 1e-3f);
    EXPECT_NEAR (l.create.getHeight(), 15.832f, 1e-3f); // 0.0404 H exceeds 0.01979 W: square
    EXPECT_NEAR (l.zoom_button.getWidth(), 15.832f, 1e-3f);
    // Unlike the create button, this one isn't squared: its height stays at 0.0404 * 400 = 16.16,
    // above its width.
    EXPECT_NEAR (l.zoom_button.getHeight(), 16.16f, 1e-3f);
    EXPECT_NEAR (l.zoom_bar.getX(), 0.9781049f * 800.0f, 1e-3f);
    // Fully zoomed the bar reaches nearly across; without buttons they lie off the surface.
    EXPECT_NEAR (curveLayout (800.0f, 400.0f, true, 1.0f).zoom_bar.getX(), 0.0f, 1e-3f);
    EXPECT_LT (curveLayout (800.0f, 400.0f, false, 0.0f).create.getRight(), 0.0f);
}

TEST (ShapeEditorRules, BeatBandsAndGridLines)
{
    struct Case
    {
        float rate;
        BeatBands bands;
    };
    // The bands don't follow from one threshold: 0.09 lies between the rates for thirds and halves
    // and still gets none. Zero and negative rates fall back to quarters.
    const Case cases[] = { { 0.0f, BeatBands::quarters }, { -1.0f, BeatBands::quarters }, { 0.01f, BeatBands::quarters },
                           { 0.04f, BeatBands::thirds },  { 0.125f, BeatBands::halves },  { 0.09f, BeatBands::none },
                           { 0.5f, BeatBands::none },     { 1.0f, BeatBands::none } };
    for (const auto& c : cases)
        EXPECT_EQ (beatBands (c.rate), c.bands) << c.rate;

    for (int j = 0; j <= 16; ++j)
        EXPECT_FLOAT_EQ (gridLineFactor (j, 16), j == 4 || j == 8 || j == 12 ? 3.7f : 1.0f) << j;
    for (int j = 0; j <= 8; ++j)
        EXPECT_FLOAT_EQ (gridLineFactor (j, 8), 1.0f) << j;
    EXPECT_FLOAT_EQ (gridLineFactor (3, 12), 3.7f);
    EXPECT_FLOAT_EQ (gridLineFactor (5, 10), 1.0f);
}

TEST (ShapeEditorRules, AQuickShakeTogglesTheLockAndTheNextOnlyAfterTwoSeconds)
{
    ShakeDetector d;
    d.start (100.0f, 10000);
    // Right 60 px in 50 ms, then back: the leg ran 1.2 px/ms.
    EXPECT_FALSE (d.step (130.0f, 10025));
    EXPECT_FALSE (d.step (160.0f, 10050));
    EXPECT_TRUE (d.step (150.0f, 10060));
    // A second quick reversal within 2000 ms does nothing.
    EXPECT_FALSE (d.step (100.0f, 10100));
    EXPECT_FALSE (d.step (140.0f, 10140));
    // After 2000 ms a quick reversal toggles again (the reversal after a long leg does not).
    EXPECT_FALSE (d.step (130.0f, 12080));
    // The two seconds count from the last toggle, at 10060. This step comes only 1970 ms after the
    // refused reversal at 10140, so a refused one must not restart the wait.
    EXPECT_TRUE (d.step (190.0f, 12110));

    // Slow legs never toggle: too long (over 139 ms) or too slow (0.5 px/ms or less).
    ShakeDetector slow;
    slow.start (0.0f, 50000);
    slow.step (100.0f, 50150);
    EXPECT_FALSE (slow.step (90.0f, 50160));
    ShakeDetector lazy;
    lazy.start (0.0f, 60000);
    // 40 px in 100 ms is 0.4 px/ms: short enough in time, but too slow.
    lazy.step (40.0f, 60100);
    EXPECT_FALSE (lazy.step (30.0f, 60110));
}

TEST (ShapeEditorRules, WheelAccumulatorWrapsAndAsksForAToggle)
{
    // The accumulator is changed in place and carried from call to call, so the order matters.
    // Travel is scaled by 0.68 and subtracted: 0.024 - 0.034 falls below zero and wraps to about
    // 0.99, then -0.2 adds 0.136 and wraps past the top to about 0.126. NaN leaves the value
    // alone.
    float accu = 0.5f;
    EXPECT_EQ (accumulateWheel (accu, 0.7f), WheelTurn::none); // 0.5 - 0.476
    EXPECT_EQ (accumulateWheel (accu, 0.05f), WheelTurn::below);
    EXPECT_GT (accu, 0.9f);
    EXPECT_LE (accu, 1.0f);
    // The way back needs only the travel to leave the top.
    EXPECT_EQ (accumulateWheel (accu, -0.2f), WheelTurn::above);
    EXPECT_GE (accu, 0.0f);
    EXPECT_LT (accu, 0.2f);
    float still = 0.5f;
    EXPECT_EQ (accumulateWheel (still, std::nanf ("")), WheelTurn::none);
    EXPECT_FLOAT_EQ (still, 0.5f);
}

TEST (ShapeEditorRules, SaveNamesAreTheSecondAndACounterWhenTheStemIsTaken)
{
    // juce::Time counts months from 0, so 11 is December.
    const juce::Time when (2026, 11, 18, 14, 5, 9);
    const auto stem = saveStem (when);
    EXPECT_TRUE (stem.startsWith ("Curve 18 Dec 2026 "));
    EXPECT_TRUE (stem.endsWith ("2_05_09pm"));
    EXPECT_FALSE (stem.containsChar (':'));

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sorbel-save-stem");
    // The time is fixed, so files left by an earlier run would make the stem look taken.
    folder.deleteRecursively();
    folder.createDirectory();
    EXPECT_EQ (freeSaveStem (folder, when), stem);
    // A stem counts as taken once its "_0.xml" file exists; the counter then starts at 2.
    folder.getChildFile (stem + "_0.xml").create();
    EXPECT_EQ (freeSaveStem (folder, when), stem + " (2)");
    folder.getChildFile (stem + " (2)_0.xml").create();
    EXPECT_EQ (freeSaveStem (folder, when), stem + " (3)");
    folder.deleteRecursively();
}

TEST (ShapeEditorRules, LevelColoursArePaleThenDarkHuesAndGreyOutside)
{
    // Levels 0 to 9 and 10 to 19 are separate runs, so the checks sit on both ends of each.
    EXPECT_EQ (_get_Level_Color (0), 0xffa87373u);
    EXPECT_EQ (_get_Level_Color (9), 0xffa87393u);
    EXPECT_EQ (_get_Level_Color (10), 0xff823e3eu);
    EXPECT_EQ (_get_Level_Color (19), 0xff823e67u);
    for (int level : { -1, 20, 1000 })
        EXPECT_EQ (_get_Level_Color (level), 0xff8d8d8du) << level;
}

TEST (ShapeEditorRules, HoverHelpCaptionsAndTheirHeight)
{
    struct Case
    {
        int id, mode;
        bool shift, overRecall;
        int gridX;
        bool whole;
        const char* caption;
    };
    // Each id reads only some of the arguments: 11 and 14 look at the mode, each with its own step
    // mode (2 and 3), 19 and 35 at shift, 35 also at overRecall, 36 prints gridX as it is, even
    // negative, and 51 looks at whole. Ids without a caption give an empty string.
    const Case cases[] = {
        { 11, 2, false, false, 16, true, "STEP RANDOM KEEP" }, { 11, 0, false, false, 16, true, "RANDOM RE-ORDER" },
        { 14, 3, false, false, 16, true, "STEP RANDOM FULL" }, { 14, 5, false, false, 16, true, "RANDOMIZE" },
        { 19, 0, true, false, 16, true, "CHOP ON GRID" },      { 19, 0, false, false, 16, true, "SIMPLIFY" },
        { 22, 0, true, false, 16, true, "ROLL ON GRID RIGHT" }, { 28, 0, false, false, 16, true, "SAVE MORPH" },
        { 35, 0, true, true, 16, true, "RECALL ADD MOTIFLOOM" }, { 35, 0, false, true, 16, true, "RECALL NEW MOTIFLOOM" },
        { 35, 0, true, false, 16, true, "ADD MOTIFLOOM" },     { 35, 0, false, false, 16, true, "START NEW MOTIFLOOM" },
        { 36, 0, false, false, 24, true, "24" },               { 36, 0, false, false, -3, true, "-3" },
        { 51, 0, false, false, 16, true, "ZOOM - MOUSEWHEEL" }, { 51, 0, false, false, 16, false, "UNZOOM - MOUSEWHEEL" },
        { 29, 0, false, false, 16, true, "" },                 { -1, 0, false, false, 16, true, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (hoverHelpCaption (c.id, c.mode, c.shift, c.overRecall, c.gridX, c.whole), c.caption) << c.id;

    // A quarter-wide block makes the caption a quarter as high, except the pattern-grid one.
    EXPECT_FLOAT_EQ (hoverHelpHeight (1.0f, 19, 0.0f, 0.0f), 0.23f);
    // The factor is the block's width, 0.5 - 0.25 = 0.25. The check above has a block of zero
    // width, which leaves the height unscaled instead of collapsing it to nothing.
    EXPECT_FLOAT_EQ (hoverHelpHeight (1.0f, 19, 0.25f, 0.5f), 0.23f * 0.25f);
    EXPECT_FLOAT_EQ (hoverHelpHeight (1.0f, 35, 0.25f, 0.5f), 0.23f);
    EXPECT_FLOAT_EQ (hoverHelpHeight (0.0f, 51, 0.0f, 1.0f), 0.2f);

    EXPECT_EQ (rateCaption (2.0f), "RATE: x2.00");
    EXPECT_EQ (rateCaption (1.5f), "RATE: x1.50");
}
