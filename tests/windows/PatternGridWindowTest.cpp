// The pattern-grid screen in a real window, entered as a user enters it: the curve surface's create
// button asks the engine for pattern-grid mode (1083), the engine answers with the node copy (552)
// and the screen covers the curve area, plays its intro, and takes a click into level 1. Its picture
// is probed at computed cell points: the hover hexagon in the level's colour, the darkening of a
// locked choice and the DONE control's colours.
#include "gui/shapeeditor/NIRD_SG_EDITOR_COMMON.h"
#include "gui/shapeeditor/PatternGridLattice.h"
#include "messages/CommandIds.h"
#include "shapes/SG.h"
#include "windows/ShapeEditorWindowFixture.h"

#include <gtest/gtest.h>

using namespace sorbel_window;
using sorbel_test::RecordLog;
namespace cmd = sorbel::cmd;
namespace pg = sorbel::patterngrid;

namespace
{
// The hover hexagon's colour away from the icon on its centre: black, then the level's colour at 0.777.
juce::Colour hoverColour (int level)
{
    return juce::Colours::black.overlaidWith (pg::levelColour (level, 0.777f));
}

juce::Point<int> below (juce::Point<float> p, float by) { return { juce::roundToInt (p.x), juce::roundToInt (p.y + by) }; }

// The screen draws over the window's black ground: pictures are of the window, read at screen points.
struct Picture
{
    juce::Image image;
    juce::Point<int> origin;
    juce::Colour at (juce::Point<int> p) const { return image.getPixelAt (origin.x + p.x, origin.y + p.y); }
};

Picture picture (NIRD_SG_EDITOR_COMMON& window, const juce::String& name)
{
    return { snapshot (window, name), window.screen.getPosition() };
}
}

class PatternGridWindow : public OpenShapeEditor
{
protected:
    // The screen after the create button, its intro played out.
    NIRD_SG_EDITOR_MOTIFLOOM_SCREEN& enter()
    {
        // On a loaded machine the window can come up before the screen reports its size, at the
        // framework's smallest; the pictures below need the editor's usual size.
        if (s.main().getWidth() < 600)
        {
            s.editor().setSize (1408, 900);
            pump (100);
        }
        auto& c = window->curve;
        const auto since = s.log.sent.size();
        click (c, c.Create_Rect.getCentre().toInt());
        const auto* mode = s.await (false, RecordLog::id (cmd::pattern_grid_mode), 400, since);
        EXPECT_NE (mode, nullptr);
        if (mode != nullptr)
        {
            EXPECT_EQ (std::make_tuple (mode->e, mode->f), std::make_tuple (1, 1));
        }
        EXPECT_NE (s.await (true, RecordLog::id (cmd::pattern_grid_node), 400, since), nullptr);
        pump (100);
        return window->screen;
    }
};

TEST_F (PatternGridWindow, TheCreateButtonOpensTheScreenWhoseClicksAndPixelsFollowTheLevel)
{
    auto& screen = enter();
    ASSERT_TRUE (screen.isVisible());
    EXPECT_FALSE (window->curve.Active);
    const auto v0 = screen.view();
    ASSERT_TRUE (v0.grid);
    EXPECT_EQ (v0.level, 0);
    EXPECT_GT (screen.intro, 0.0f);
    pump (1800);
    EXPECT_EQ (screen.intro, 0.0f);
    EXPECT_GT (screen.anchors[1], 0.0f); // the link lines end at the side panel's rows

    // Level 0: the hovered style's region stays lit while the other styles darken by half; the
    // help banner bobs over the grid (looked at, not probed).
    {
        screen.stopTimer();
        screen.hover_cell = 600; // style 4, by the right edge: its link lines stay short
        screen.hover_fade = 1.0f;
        screen.banner_angle = NIRD_SG_EDITOR_MOTIFLOOM_SCREEN::kBannerStart + 0.6f;
        snapshot (*window, "pattern_grid_banner");
        screen.help_on = false;
        const float R0 = 5.0f * screen.grid_transform.mat00;
        const auto image = picture (*window, "pattern_grid_level0");
        const auto inside = image.at (below (screen.cell_point (521), 0.97f * R0));
        const auto outside = image.at (below (screen.cell_point (100), 0.97f * R0));
        EXPECT_GT (inside.getRed(), 80) << "the hovered style's outline";
        EXPECT_NEAR (outside.getRed(), inside.getRed() * 0.5f, 6) << "another style, darkened";
        screen.help_on = true;
        screen.hover_fade = 0.0f;
        screen.startTimer (5);
    }

    // A click on cell 600 chooses its style: 1084 with the hive base + 600, and the engine answers
    // with level 1 and a zoom transition.
    const int cell = 600;
    auto since = s.log.sent.size();
    click (screen, screen.cell_point (cell).toInt());
    const auto* chosen = s.await (false, RecordLog::id (cmd::pattern_level_deeper), 200, since);
    ASSERT_NE (chosen, nullptr);
    EXPECT_EQ (chosen->e, 0);
    EXPECT_EQ (chosen->f, pg::hiveBase (v0.patterns[0]) + cell);
    EXPECT_NE (s.await (false, RecordLog::id (cmd::pattern_preview_cell), 200, since), nullptr) << "the hover's preview";
    pump (200);
    EXPECT_EQ (screen.view().level, 1);
    pump (600);
    EXPECT_EQ (screen.transition_kind, 0);

    // Still frames from here: the pictures are of these values, not of the next tick's.
    screen.stopTimer();
    screen.hover_cell = cell;
    screen.add_modifier_fade = 0.0f;
    screen.help_hover_fade = screen.done_hover_fade = 0.0f;
    screen.help_on = false;
    const float R = 5.0f * screen.grid_transform.mat00;
    const auto centre = screen.cell_point (cell);
    auto image = picture (*window, "pattern_grid_level1");
    expectNear (image.at (below (centre, 0.6f * R)), hoverColour (1), 6, "hover hexagon, level 1");

    // Where hexagons meet the outline shows in the level's colour (amber at level 1); a locked
    // choice (level 3, row 2's green) darkens the same point by 52 %.
    const auto far = screen.cell_point (100);
    const auto edge = below (far, 0.97f * R);
    const auto amber = image.at (edge);
    EXPECT_GT (amber.getRed(), amber.getBlue() + 40) << "outline in the level's amber";

    auto& shape = *window->edited_node()->shapes[(size_t) screen.view().index];
    shape.eS[21] = 2;
    shape.eS[2] = pg::hiveBase (shape.eS[2]) + 900;
    screen.hover_cell = 700;
    image = picture (*window, "pattern_grid_level2");
    const auto lit = image.at (edge);
    EXPECT_GT (lit.getGreen(), lit.getRed() + 15) << "outline in the level's green";
    shape.eS[21] = 3;
    image = picture (*window, "pattern_grid_locked");
    const auto dark = image.at (edge);
    for (auto [now, before] : { std::pair { dark.getRed(), lit.getRed() }, { dark.getGreen(), lit.getGreen() } })
        EXPECT_NEAR (now, before * 0.48f, 5) << "locked: darkened 52 %";
    const auto lockCell = screen.cell_point (900);
    EXPECT_GT (image.at (lockCell.toInt()).getBrightness(), 0.9f) << "P2's disc";

    // DONE: orange, light green while hovered; its cross is probed where its two strokes meet.
    shape.eS[21] = 1;
    const auto& d = screen.done_area;
    const float e = 0.37f * d.getHeight();
    const juce::Point<int> cross (juce::roundToInt (d.getRight() - 0.2f * e), juce::roundToInt (d.getY()));
    image = picture (*window, "pattern_grid_done");
    expectNear (image.at (cross), juce::Colour (0xffffa500), 40, "DONE orange");
    screen.done_hover_fade = 1.0f;
    image = picture (*window, "pattern_grid_done_hovered");
    // The veil of a hovered control lies over the grid but the DONE control is drawn above it.
    expectNear (image.at (cross), juce::Colour (0xff90ee90), 40, "DONE light green");
    screen.done_hover_fade = 0.0f;

    // Trace marks: a cell seen long carries a violet disc, one seen briefly a grey hexagon.
    screen.trace_fade = 1.0f;
    for (int i = 1; i < pg::kCells; i += 7)
        screen.seen[1][i] = i % 2 == 0 ? 1.147f : 0.2f;
    image = picture (*window, "pattern_grid_trace");
    const auto violet = image.at (screen.cell_point (8).toInt());
    EXPECT_GT (violet.getRed(), violet.getGreen() + 80) << "a long-seen cell's violet disc";
    const auto grey = image.at (screen.cell_point (15).toInt());
    expectNear (grey, juce::Colour (0xff808080), 6, "a briefly seen cell's grey mark");
    screen.trace_fade = 0.0f;

    // Frames looked at, not probed beyond the unit tests: the help overlay, a zoom into the next
    // level, a hive slide, the intro and the slots-full flash.
    screen.help_hover_fade = 1.0f;
    snapshot (*window, "pattern_grid_help_overlay");
    screen.help_hover_fade = 0.0f;
    for (auto [kind, name] : { std::pair { 3, "pattern_grid_zoom" }, { 8, "pattern_grid_slide" } })
    {
        shape.eS[17] = kind;
        shape.eS[18] = cell;
        screen.ZEPH_Refresh_from_SG_Current();
        screen.transition_progress = 0.3f;
        snapshot (*window, name);
    }
    shape.eS[17] = 0;
    screen.transition_kind = 0;
    screen.intro = 1.3f;
    snapshot (*window, "pattern_grid_intro");
    screen.intro = 0.0f;
    screen.slots_full_fade = 1.0f;
    snapshot (*window, "pattern_grid_slots_full");
    screen.slots_full_fade = 0.0f;
    screen.startTimer (5);
}
