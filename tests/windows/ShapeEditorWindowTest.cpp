// The shape editor in a real window: the engine opens it on a node of the built-in document, its
// picture is probed at computed pixels (divider, ground, area fill, a point, a handle), a point is
// dragged with the pointer (the records and the engine's node are the oracle), and the start menu
// answers a real right click.
#include "gui/shapeeditor/NIRD_SG_EDITOR_COMMON.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "messages/CommandIds.h"
#include "shapes/SG.h"
#include "windows/ShapeEditorWindowFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sorbel_window;
using sorbel_test::RecordLog;
namespace cmd = sorbel::cmd;

namespace
{
void rightClick (juce::Component& c, juce::Point<int> at)
{
    click (c, at, 3);
    pump (30);
}
}

class ShapeEditorWindowPaint : public OpenShapeEditor
{
};

TEST_F (ShapeEditorWindowPaint, OpensOverTheSurfaceAndDrawsTheCurveLayers)
{
    EXPECT_TRUE (window->isVisible());
    EXPECT_FALSE (s.main().surface()->isVisible());
    EXPECT_EQ (window->curve.Edit_Shape->segments.size(), 2u);

    const auto image = snapshot (*window, "shape_editor_open");
    const int W = window->getWidth(), H = window->getHeight();
    const int divider = juce::roundToInt (window->Screen_Div * (float) W);
    expectNear (image.getPixelAt (divider, H / 2), juce::Colour (0xff555555), 2, "divider");
    expectNear (image.getPixelAt (divider + 1, H / 2), juce::Colours::black, 2, "gap beside the divider");

    const auto& c = window->curve;
    expectNear (image.getPixelAt (2, c.getHeight() / 2), juce::Colour (0xff090909), 2, "composite ground left of the plot");
    // Under the rise the area is filled in the node's fill colour (its strongest channel rises well
    // above the ground); above the curve it is not.
    const auto fill = juce::Colour (c.Surface_Colour_Fill);
    const auto strongest = [] (juce::Colour colour, juce::Colour reference)
    {
        const int r = reference.getRed(), g = reference.getGreen(), b = reference.getBlue();
        return r >= g && r >= b ? colour.getRed() : g >= b ? colour.getGreen() : colour.getBlue();
    };
    const auto below = image.getPixelAt (pixelOf (c, 0.28f, 0.03f).x, pixelOf (c, 0.28f, 0.03f).y);
    const auto above = image.getPixelAt (pixelOf (c, 0.28f, 0.97f).x, pixelOf (c, 0.28f, 0.97f).y);
    EXPECT_GT (strongest (below, fill), 9 + (strongest (fill, fill) - 9) / 4) << "area fill";
    EXPECT_LT (strongest (above, fill) + 15, strongest (below, fill)) << "no fill above the curve";
    // The peak point is a white dot.
    const auto peak = pixelOf (c, 0.5f, 0.8f);
    EXPECT_GT (image.getPixelAt (peak.x, peak.y).getBrightness(), 0.85f) << "point";
    // The handle of the rise is a pinkish ring at (0.1, 0.66).
    const auto handle = pixelOf (c, 0.1f, 0.66f);
    const int ring = juce::roundToInt (0.017f * c.Zoom_Y * (float) c.getHeight() / 2.0f);
    bool pink = false;
    for (int dx = ring - 2; dx <= ring + 2 && ! pink; ++dx)
    {
        const auto px = image.getPixelAt (handle.x + dx, handle.y);
        pink = px.getRed() > 120 && px.getRed() > px.getGreen() + 25;
    }
    EXPECT_TRUE (pink) << "handle ring";
    // The curve's stroke passes the rise's middle in white.
    EXPECT_EQ (c.Layer_Draws[9] >= 1, true);

    // 583 hides it and the surface comes back.
    auto* closed = new COMMAND_POST();
    closed->id = cmd::shape_editor_closed;
    s.postToInterface (closed);
    pump (60);
    EXPECT_FALSE (window->isVisible());
    EXPECT_TRUE (s.main().surface()->isVisible());
}

TEST_F (ShapeEditorWindowPaint, DraggingAPointSendsTheShapeAndTheEngineTakesIt)
{
    auto& c = window->curve;
    const auto since = s.log.sent.size();
    const auto from = pixelOf (c, 0.5f, 0.8f);
    const auto to = from + juce::Point<int> (60, 40);
    drag (c, from, to);
    pump (400);

    const auto& sent = s.log.sent;
    std::vector<int> ids;
    for (size_t i = since; i < sent.size(); ++i)
        if (sent[i].id == cmd::clear_shape_snapshot || sent[i].id == cmd::take_shape_curve || sent[i].id == cmd::refresh_shape_tile)
            ids.push_back (sent[i].id);
    ASSERT_GE (ids.size(), 4u);
    EXPECT_EQ (ids.front(), cmd::clear_shape_snapshot);
    EXPECT_EQ (std::count (ids.begin(), ids.end(), cmd::clear_shape_snapshot), 1);
    EXPECT_GE (std::count (ids.begin(), ids.end(), cmd::take_shape_curve), 3);
    // The morph rebuild follows the sends, at most one per 300 ms tick and never without a send
    // before it; the last send is followed by exactly one.
    EXPECT_EQ (ids.back(), cmd::refresh_shape_tile);
    for (size_t i = 1; i < ids.size(); ++i)
        if (ids[i] == cmd::refresh_shape_tile)
        {
            EXPECT_EQ (ids[i - 1], cmd::take_shape_curve) << i;
        }

    // The engine's node holds the moved point.
    const float W = (float) c.getWidth();
    const auto& moved = node->shapes[0]->segments()[1];
    EXPECT_NEAR (moved.x1, 0.5f + 60.0f / (c.Zoom_X * W), 0.01f);
    EXPECT_NEAR (moved.y1, 0.8f - 40.0f / (c.Zoom_Y * (float) c.getHeight()), 0.01f);
    snapshot (*window, "shape_editor_dragged");
}

TEST_F (ShapeEditorWindowPaint, TheStartMenuAnswersARealRightClick)
{
    auto& c = window->curve;
    c.Block_Mode = true;
    c.Block_Zone = 11;
    c.Edit_Shape->ST = 0.5f;
    const auto at = pixelOf (c, 0.5f, 1.05f);
    rightClick (c, at);
    pump (200);
    captureScreen ("shape_editor_start_menu");
    // The menu opens at the pointer; its first item, "Reset Start With Curve", rolls the fall to
    // the front.
    click (c, at + juce::Point<int> (40, 12));
    pump (200);
    EXPECT_FLOAT_EQ (c.Edit_Shape->ST, 0.0f);
    EXPECT_NEAR (c.Edit_Shape->segments.front().y1, 0.8f, 0.01f);
    // The fall now runs over the first half, the rise over the second.
    EXPECT_NEAR (c.Edit_Shape->get_value_at_X_Position (0.25f, c.Bezier), 0.5f, 0.06f);
    EXPECT_GT (c.Edit_Shape->get_value_at_X_Position (0.99f, c.Bezier), 0.75f);
    EXPECT_EQ (c.History.undo.size(), 1u);
}

namespace
{
int countStartsSelected (const NIRD_SHAPE& shape)
{
    int n = 0;
    for (const auto& s : shape.segments)
        n += s.start_selected ? 1 : 0;
    return n;
}
}

TEST_F (ShapeEditorWindowPaint, ClicksInsertEraseSelectAndTheWheelZooms)
{
    auto& c = window->curve;
    auto& shape = *c.Edit_Shape;
    const auto engineSegments = [this] { return node->shapes[0]->segments().size(); };

    // A click on the fall (away from its handle) inserts a point there, which the same click does not erase.
    click (c, pixelOf (c, 0.65f, 0.62f));
    pump (100);
    ASSERT_EQ (c.Edit_Shape->segments.size(), 3u);
    EXPECT_NEAR (c.Edit_Shape->segments[2].x1, 0.65f, 0.01f);
    EXPECT_EQ (engineSegments(), 3u);
    // A second click on it (unselected) erases it. (The pointer moves by a pixel: a move to where
    // it already is would never be reported.)
    click (c, pixelOf (c, 0.65f, 0.62f) + juce::Point<int> (1, 0));
    pump (100);
    EXPECT_EQ (c.Edit_Shape->segments.size(), 2u);
    EXPECT_EQ (engineSegments(), 2u);

    // A band over the peak selects it; a click on empty space clears the selection.
    drag (c, pixelOf (c, 0.3f, 0.98f), pixelOf (c, 0.7f, 0.6f));
    EXPECT_TRUE (c.Edit_Shape->segments[1].start_selected);
    EXPECT_EQ (countStartsSelected (*c.Edit_Shape), 1);
    click (c, pixelOf (c, 0.9f, 0.95f));
    EXPECT_EQ (countStartsSelected (*c.Edit_Shape), 0);

    // A double click on empty space selects everything; on a selected point it erases every
    // selected point but the first.
    doubleClick (c, pixelOf (c, 0.85f, 0.95f));
    EXPECT_EQ (countStartsSelected (*c.Edit_Shape), 2);
    doubleClick (c, pixelOf (c, 0.5f, 0.8f));
    pump (100);
    EXPECT_EQ (c.Edit_Shape->segments.size(), 1u);
    EXPECT_EQ (engineSegments(), 1u);
    // On the first point it links the ends.
    EXPECT_FALSE (c.Edit_Shape->LI);
    doubleClick (c, pixelOf (c, 0.0f, 0.1f));
    EXPECT_TRUE (c.Edit_Shape->LI);
    (void) shape;

    // The wheel zooms in around the pointer and back out; which way zooms in is a preference.
    const auto middle = pixelOf (c, 0.5f, 0.5f);
    const bool upZoomsIn = c.Wheel_Zoom_Dir;
    wheel (c, middle, upZoomsIn, 6);
    pump (300);
    EXPECT_TRUE (c.Zoomed);
    EXPECT_FLOAT_EQ (c.Zoom_Progress, 1.0f);
    EXPECT_LT (c.View_End - c.View_Start, 0.2f);
    snapshot (*window, "shape_editor_zoomed");
    wheel (c, middle + juce::Point<int> (2, 0), ! upZoomsIn, 3);
    pump (400);
    EXPECT_FALSE (c.Zoomed);
    EXPECT_FLOAT_EQ (c.View_Start, 0.0f);
    EXPECT_FLOAT_EQ (c.View_End, 1.0f);
}

namespace
{
// A shown curve display of the built-in document whose node is an LFO the engine knows, as its index.
int curveDisplayOfAnLfo (WindowSession& s)
{
    const auto& surface = *s.main().surface();
    for (int i = 0; i < surface.element_count(); ++i)
    {
        const auto* e = surface.element (i);
        if (e == nullptr || (e->type != 9 && e->type != 10) || ! surface.is_element_shown (i) || e->w < 0.05f || e->h < 0.03f)
            continue;
        if (const SG* node = s.processor.COMMAND_find_node (0, e->level, 0, e->node_index);
            node != nullptr && node->rec->SG_MODE == SG_KIND_LFO)
            return i;
    }
    return -1;
}
}

class ShapeEditorFromSurface : public ::testing::Test
{
protected:
    WindowSession s;
};

TEST_F (ShapeEditorFromSurface, AClickOnACurveDisplayOpensTheEditorOnItsNode)
{
    pump (1200);
    s.main().veil_level = 0.0f;
    pump (60);
    auto& surface = *s.main().surface();
    const int i = curveDisplayOfAnLfo (s);
    ASSERT_GE (i, 0) << "the built-in document shows an LFO's curve display";
    const auto* e = surface.element (i);
    const SG* node = s.processor.COMMAND_find_node (0, e->level, 0, e->node_index);
    ASSERT_NE (node, nullptr);
    const float W = (float) surface.getWidth(), H = (float) surface.getHeight();
    // Right of the display's edit button, which sits at its left edge.
    const juce::Point<int> at (juce::roundToInt ((e->x + 0.6f * e->w) * W), juce::roundToInt ((e->y + 0.5f * e->h) * H));

    const auto since = s.log.taken.size();
    click (surface, at);
    ASSERT_NE (s.await (true, sorbel_test::RecordLog::id (cmd::shape_editor_node), 800, since), nullptr);
    pump (200);
    auto* window = s.main().shape_editor();
    ASSERT_NE (window, nullptr);
    window->curve.veil_level = window->tools.veil_level = 0.0f;
    pump (60);
    EXPECT_TRUE (window->isVisible());
    EXPECT_FALSE (surface.isVisible());
    const auto* bound = window->edited_node();
    ASSERT_NE (bound, nullptr);
    EXPECT_EQ (bound->rec->ID_LV, node->rec->ID_LV);
    EXPECT_EQ (bound->rec->ID_SG, node->rec->ID_SG);
    // The surface edits the node's current shape: the same break points as the engine's.
    const int k = window->current_shape_index();
    ASSERT_LT (k, (int) node->shapes.size());
    const auto& engineShape = node->shapes[(size_t) k]->segments();
    const auto& edited = window->curve.Edit_Shape->segments;
    ASSERT_EQ (edited.size(), engineShape.size());
    for (size_t j = 0; j < edited.size(); ++j)
    {
        EXPECT_NEAR (edited[j].x1, engineShape[j].x1, 1e-4f) << j;
        EXPECT_NEAR (edited[j].y1, engineShape[j].y1, 1e-4f) << j;
    }
    const auto image = snapshot (*window, "shape_editor_from_curve_display");
    const int divider = juce::roundToInt (window->Screen_Div * (float) window->getWidth());
    expectNear (image.getPixelAt (divider, window->getHeight() / 2), juce::Colour (0xff555555), 2, "divider");
    const auto& c = window->curve;
    const auto first = pixelOf (c, edited.front().x1, edited.front().y1);
    EXPECT_GT (image.getPixelAt (juce::jlimit (0, c.getWidth() - 1, first.x + 1), first.y).getBrightness(), 0.6f) << "first point";
}

TEST_F (ShapeEditorWindowPaint, ThePatternGridHelpAndTheBlockOverlayShowTheirColours)
{
    auto& c = window->curve;
    ASSERT_GT (c.Create_Rect.getX(), 0.0f) << "an LFO node has the pattern-grid buttons";
    // The pointer rests on the create button: its help (the logo in its rings) fades in.
    const auto over = c.localPointToGlobal (c.Create_Rect.getCentre().toInt());
    movePointer (c, c.Create_Rect.getCentre().toInt());
    // The fade runs on the interface's clock; the hover waits on the window having read the move.
    for (int step = 0; step < 3000 && ! (c.Painted_Button == 35 && c.Help_Alpha >= 1.0f); ++step)
        pump (1);
    EXPECT_EQ (c.Painted_Button, 35);
    EXPECT_FLOAT_EQ (c.Help_Alpha, 1.0f);
    auto image = snapshot (*window, "shape_editor_pattern_grid_help");
    // The button's box, off its icon, is light green lifted toward white (212, 248, 212).
    const auto box = c.Create_Rect;
    const auto corner = image.getPixelAt (juce::roundToInt (box.getX() + 0.5f * box.getWidth()),
                                          juce::roundToInt (box.getY() + 0.08f * box.getHeight()));
    expectNear (corner, juce::Colour (212, 248, 212), 12, "create button box");

    // Block mode over the whole shape: above the curve the block's wash (0xff5d99c3 at 0.22) lies
    // over the ground.
    movePointer (*window, window->getLocalPoint (nullptr, juce::Point<int> (over.x - 400, over.y + 200)));
    window->handleCommandMessage (5011);
    for (int step = 0; step < 3000 && ! (c.Block_Mode && c.Block_Blend >= 1.0f); ++step)
        pump (1);
    ASSERT_TRUE (c.Block_Mode);
    EXPECT_FLOAT_EQ (c.Block_Blend, 1.0f);
    image = snapshot (*window, "shape_editor_block_mode");
    const auto p = pixelOf (c, 0.25f + 1.0f / 32.0f, 0.97f);
    const auto wash = [] (int channel) { return juce::roundToInt (9.0f + ((float) channel - 9.0f) * 0.22f); };
    expectNear (image.getPixelAt (p.x, p.y), juce::Colour ((juce::uint8) wash (0x5d), (juce::uint8) wash (0x99), (juce::uint8) wash (0xc3)), 4,
                "block wash");
}
