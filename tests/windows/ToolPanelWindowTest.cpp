// The tool panel and the live markers in a real window: button faces normal and pressed, lit dice,
// a unison cross, the start marker and a block edge probed at computed pixels, and a real right
// click on a tile that opens the tile menu, and a click on the add button.
#include "gui/kit/NIRD_FX_LOAD.h"
#include "gui/shapeeditor/NIRD_SG_EDITOR_COMMON.h"
#include "gui/topbar/NIRD_HELP.h"
#include "windows/ShapeEditorWindowFixture.h"

using namespace sorbel_window;

namespace
{
// The reddest pixel within one pixel of (x, y) along the axis across a thin line.
juce::Colour reddestNear (const juce::Image& image, int x, int y, bool alongX)
{
    juce::Colour best = image.getPixelAt (x, y);
    for (int d : { -1, 1 })
    {
        const auto c = image.getPixelAt (alongX ? x + d : x, alongX ? y : y + d);
        if (c.getRed() - c.getBlue() > best.getRed() - best.getBlue())
            best = c;
    }
    return best;
}

// Alpha a of `over` laid on `under`.
juce::Colour blend (juce::Colour under, juce::Colour over, float a) { return under.interpolatedWith (over, a); }

}

class ToolPanelWindow : public OpenShapeEditor
{
};

TEST_F (ToolPanelWindow, ButtonFacesAndLitDiceShowTheirColours)
{
    auto& tools = window->tools;
    ASSERT_TRUE (tools.button (15).isVisible());
    tools.button (12).Stamp_Lit = true;
    tools.button (26).Hover = true;
    const auto image = snapshot (tools, "tool_panel");
    const auto at = [&] (int kind, float fx, float fy)
    {
        const auto b = tools.button (kind).getBounds().toFloat();
        return image.getPixelAt (juce::roundToInt (b.getX() + fx * b.getWidth()), juce::roundToInt (b.getY() + fy * b.getHeight()));
    };
    // The point editor is the selected mode: its whole face is the pressed colour; the line pencil's is the normal one.
    expectNear (at (0, 0.15f, 0.15f), juce::Colour (NIRD_SG_EDITOR_BUTTON::kPressed), 3, "pressed face");
    expectNear (at (1, 0.9f, 0.15f), juce::Colour (NIRD_SG_EDITOR_BUTTON::kFace), 3, "normal face");
    // A die's square between its pips: white at 0xe0, or orange-yellow while the stamp is lit.
    const auto face = juce::Colour (NIRD_SG_EDITOR_BUTTON::kFace);
    expectNear (at (11, 0.5f, 0.38f), blend (face, juce::Colours::white, 224.0f / 255.0f), 4, "die");
    expectNear (at (12, 0.5f, 0.5f), blend (face, juce::Colour (0xffffd200), 224.0f / 255.0f), 4, "lit die");
    // The help line and the tiles are there; the title is the node's name in capitals.
    EXPECT_TRUE (tools.Help->isVisible());
    EXPECT_EQ (tools.Array->Items.size(), node->shapes.size());
    EXPECT_EQ (tools.title_text(), tools.title_text().toUpperCase());
}

TEST_F (ToolPanelWindow, StartMarkerBlockEdgeAndAUnisonCrossAreDrawnWhereComputed)
{
    auto& c = window->curve;
    c.stopTimer(); // the picture below is of these values, not of the next tick's
    c.Block_Mode = true;
    c.Mode = 5;
    c.Block_Start = 0.6f;
    c.Block_End = 0.8f;
    c.Block_Zone = 5; // the left edge is hovered
    c.Left_Edge_Glow = 1.0f; // and its glow is fully up
    c.Edit_Shape->ST = 0.25f;
    const float W = (float) c.getWidth(), H = (float) c.getHeight();
    const float PW = c.Zoom_X * W, PH = c.Zoom_Y * H, x0 = W / 2 - PW / 2, y0 = H / 2 - PH / 2;
    auto image = snapshot (c, "live_markers_block");
    // The start marker at x 0.25, high above the curve, orange at 0.61.
    const int mx = juce::roundToInt (x0 + 0.25f * PW), my = juce::roundToInt (y0 + 0.05f * PH);
    const auto marker = reddestNear (image, mx, my, true);
    EXPECT_GT (marker.getRed(), 140) << "start marker";
    EXPECT_GT (marker.getRed() - marker.getBlue(), 60) << "start marker";
    // The hovered left edge of the block: a white line.
    const int ex = juce::roundToInt (x0 + 0.6f * PW);
    EXPECT_GT (image.getPixelAt (ex, juce::roundToInt (y0 + 0.5f * PH)).getBrightness(), 0.8f) << "block edge";

    // Two unison voices on a follower node: orange crosses at their positions.
    c.Block_Mode = false;
    c.Mode = 0;
    c.Edit_Shape->ST = 0.0f;
    c.Node_Kind = 0;
    c.Is_Unison = true;
    c.Unison_Voices = { { 0.3f, 0.2f, 0.0, 440.0f }, { 0.7f, 0.5f, 0.0, 261.63f } };
    image = snapshot (c, "live_markers_unison");
    const float d = 0.037f * PH;
    const int vx = juce::roundToInt (x0 + 0.3f * PW), vy = juce::roundToInt (y0 + 0.2f * PH);
    const auto arm = reddestNear (image, vx - juce::roundToInt (0.6f * d), vy, false);
    EXPECT_GT (arm.getRed(), 160) << "unison cross";
    EXPECT_GT (arm.getGreen(), 90) << "unison cross";
    EXPECT_LT (arm.getBlue(), 80) << "unison cross";
    c.startTimer (5);
}

TEST_F (ToolPanelWindow, ARightClickOnATileSelectsItAndOpensTheTileMenu)
{
    auto& tools = window->tools;
    ASSERT_FALSE (tools.Array->Items.empty());
    auto& tile = *tools.Array->Items[0]->Comp;
    const auto since = s.log.sent.size();
    click (tile, tile.getLocalBounds().getCentre(), 3);
    pump (270);
    captureScreen ("tool_panel_tile_menu");
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "the tile menu was open";
    pump (100);
    bool selected = false;
    for (size_t i = since; i < s.log.sent.size(); ++i)
        selected = selected || (s.log.sent[i].id == sorbel::cmd::pattern_select_shape && s.log.sent[i].e == 0);
    EXPECT_TRUE (selected);
}

TEST_F (ToolPanelWindow, AClickOnThePlusDuplicatesTheCurrentShape)
{
    // The toolkit usually takes the press and its release from the display in one go, before the
    // panel handles the message the press posted: the press's buttons decide, not the live ones.
    auto& add = *window->tools.Add_Button;
    const auto since = s.log.sent.size();
    const auto before = node->shapes.size();
    click (add, { juce::roundToInt (0.73f * (float) add.getWidth()), add.getHeight() / 2 });
    const auto* added = s.await (false, sorbel_test::RecordLog::id (sorbel::cmd::insert_new_shape), 500, since);
    ASSERT_NE (added, nullptr);
    EXPECT_FLOAT_EQ (added->x, 0.0f) << "a duplicate";
    for (int step = 0; step < 2000 && node->shapes.size() != before + 1; ++step)
        pump (1);
    EXPECT_EQ (node->shapes.size(), before + 1) << "the engine added the shape";
}
