// The pattern-grid side panel in a real window: the curve surface's create button opens the
// pattern grid (the engine answers with a node copy), the tool panel shows the side panel with its
// first row in the level colour; a real click on that row's hexagon accepts the pattern, and after
// the engine's copy the first row shows as chosen and the second opens in its own colour; with
// Shift the second row's hive strip opens the real text box, whose typed answer steps the hive.
// The pictures are probed at points computed from the panel's rows.
#include "gui/shapeeditor/NIRD_SG_EDITOR_COMMON.h"
#include "gui/kit/Modifiers.h"
#include "gui/shapeeditor/PatternGridRules.h"
#include "windows/ShapeEditorWindowFixture.h"

#include <optional>

using namespace sorbel_window;
using sorbel_test::RecordLog;
namespace cmd = sorbel::cmd;
namespace grid = sorbel::patterngrid;

namespace
{
juce::Colour sidePanelDim (int row)
{
    const auto c = grid::levelColour (row, 1.0f);
    return juce::Colour ((juce::uint8) (c.getRed() / 6), (juce::uint8) (c.getGreen() / 6), (juce::uint8) (c.getBlue() / 6));
}

// The first record sent to the engine after the count `since` with the id.
std::optional<sorbel_test::RecordCopy> sentToEngineSince (const WindowSession& s, size_t since, int id)
{
    for (size_t i = since; i < s.log.sent.size(); ++i)
        if (s.log.sent[i].id == id)
            return s.log.sent[i];
    return std::nullopt;
}

// Points of row i in the tool panel's picture: the row's dim body between its hexagon and its
// buttons, a point inside its hexagon above the cell number, and one just inside the row's left
// edge (left of its outline, and of the hint a row not yet shown leaves room for).
struct SidePanelRowPoints
{
    juce::Point<int> body, hexagon, edge;
};

SidePanelRowPoints sidePanelPoints (const NIRD_SG_EDITOR_MOTIFLOOM& p, int i)
{
    const auto R = p.row_area[(size_t) i];
    const float a = 0.5f * R.getHeight(); // the hexagon square's side
    const auto c = p.row_centre (i);
    const float gapLeft = c.x + 0.6f * a, gapRight = R.getRight() - R.getHeight() / 2.0f;
    EXPECT_LT (gapLeft + 6.0f, gapRight) << "room between the hexagon and the buttons";
    EXPECT_LT ((float) ((int) (0.037f * R.getHeight()) + 2), 0.0595f * R.getHeight()) << "a pixel column left of the outline";
    const auto origin = p.getPosition();
    return { origin + juce::Point<int> ((int) (0.5f * (gapLeft + gapRight)), (int) (R.getY() + 0.3f * R.getHeight())),
             origin + juce::Point<int> ((int) c.x, (int) (c.y - 0.3f * a)),
             origin + juce::Point<int> ((int) (0.037f * R.getHeight()) + 1, (int) c.y) };
}
}

class PatternGridPanelWindow : public OpenShapeEditor
{
};

TEST_F (PatternGridPanelWindow, CreateOpensThePanelAndAcceptingARowOpensTheNext)
{
    // The editor may come up smaller (the framework's smallest size on a loaded machine, or a height
    // an earlier test stored); the probes below need rows of the usual size.
    s.editor().setSize (1408, 900);
    pump (100);
    auto& side = window->tools.pattern_grid;
    EXPECT_FALSE (side.isVisible());

    // The create button of the curve surface: 5046 -> 1083 -> the engine's node copy.
    auto since = s.log.taken.size();
    const auto sentBefore = s.log.sent.size();
    click (window->curve, window->curve.Create_Rect.getCentre().roundToInt());
    ASSERT_NE (s.await (true, RecordLog::id (cmd::pattern_grid_node), 600, since), nullptr);
    pump (300);
    const auto entered = sentToEngineSince (s, sentBefore, cmd::pattern_grid_mode);
    ASSERT_TRUE (entered.has_value());
    EXPECT_EQ (entered->e, 1);

    ASSERT_TRUE (side.isVisible());
    ASSERT_GT (side.getHeight(), 60);
    const auto* shape = grid::currentShape (side.node);
    ASSERT_NE (shape, nullptr);
    auto state = grid::readState (*shape);
    ASSERT_TRUE (state.grid);
    EXPECT_EQ (state.level, 0);
    // The screen's link lines end at the centres of the panel's rows.
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ (window->screen.anchors[i + 1],
                         (float) (window->tools.getY() + side.getY()) + (float) side.getHeight() * (float) (2 * i + 1) / 6.0f);

    auto image = snapshot (window->tools, "pattern_grid_panel_level0");
    auto row0 = sidePanelPoints (side, 0), row1 = sidePanelPoints (side, 1);
    expectNear (image.getPixelAt (row0.body.x, row0.body.y), sidePanelDim (0), 2, "row 0 body");
    expectNear (image.getPixelAt (row0.hexagon.x, row0.hexagon.y), sidePanelDim (0), 2, "row 0 hexagon still open");
    expectNear (image.getPixelAt (row1.edge.x, row1.edge.y), juce::Colours::black, 2, "row 1 not shown yet");
    expectNear (image.getPixelAt (row0.edge.x, row0.edge.y), sidePanelDim (0), 2, "row 0 edge");

    // A real click on row 0's hexagon accepts the shown style's pattern.
    const int p0 = state.patterns[0];
    since = s.log.taken.size();
    const auto sentBeforeAccept = s.log.sent.size();
    click (side, side.row_centre (0).roundToInt());
    ASSERT_NE (s.await (true, RecordLog::id (cmd::pattern_grid_node), 600, since), nullptr);
    const auto accepted = sentToEngineSince (s, sentBeforeAccept, cmd::pattern_level_deeper);
    ASSERT_TRUE (accepted.has_value());
    EXPECT_EQ (accepted->e, 0);
    EXPECT_EQ (accepted->f, p0);
    pump (500); // the opening of row 1 runs its quarter second

    shape = grid::currentShape (side.node);
    ASSERT_NE (shape, nullptr);
    state = grid::readState (*shape);
    EXPECT_EQ (state.level, 1);
    image = snapshot (window->tools, "pattern_grid_panel_level1");
    row0 = sidePanelPoints (side, 0);
    row1 = sidePanelPoints (side, 1);
    const auto row2 = sidePanelPoints (side, 2);
    expectNear (image.getPixelAt (row0.body.x, row0.body.y), sidePanelDim (0), 2, "row 0 body");
    expectNear (image.getPixelAt (row0.hexagon.x, row0.hexagon.y), sidePanelDim (0).interpolatedWith (grid::levelColour (0, 1.0f), 0.25f), 3,
                "row 0 chosen: a quarter of its colour");
    expectNear (image.getPixelAt (row1.body.x, row1.body.y), sidePanelDim (1), 2, "row 1 body in the pattern colour");
    expectNear (image.getPixelAt (row1.hexagon.x, row1.hexagon.y), sidePanelDim (1), 2, "row 1 open");
    expectNear (image.getPixelAt (row1.edge.x, row1.edge.y), sidePanelDim (1), 2, "row 1 edge");
    expectNear (image.getPixelAt (row2.edge.x, row2.edge.y), juce::Colours::black, 2, "row 2 not shown yet");

    // With Shift held each row shows its hive; the strip of the row being chosen opens the real
    // text box, and its answer steps that row's hive by the difference.
    sorbel::gui::setModifierSource ([] { return juce::ModifierKeys (juce::ModifierKeys::shiftModifier); });
    pump (400);
    EXPECT_EQ (side.shift_fade, 1.0f);
    snapshot (window->tools, "pattern_grid_panel_shift");
    const int hive1 = grid::hiveOf (state.patterns[1]);
    const auto strip = side.hive_strip (1);
    click (side, juce::Point<float> (strip.getX() + 0.25f * strip.getWidth(), strip.getCentreY()).roundToInt());
    sorbel::gui::setModifierSource (nullptr);
    auto* box = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Set Hive Number");
    auto* field = box->getTextEditor ("HIVE");
    ASSERT_NE (field, nullptr);
    EXPECT_EQ (field->getText(), juce::String (hive1));
    captureScreen ("pattern_grid_hive_dialog");
    click (*field, field->getLocalBounds().getCentre());
    keys (*field, { "ctrl+a", "minus", "5" });
    EXPECT_EQ (field->getText(), "-5");
    juce::Button* ok = nullptr;
    for (auto* child : box->getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == "ok")
            ok = b;
    ASSERT_NE (ok, nullptr);
    const auto sentBeforeHive = s.log.sent.size();
    since = s.log.taken.size();
    click (*ok, ok->getLocalBounds().getCentre());
    ASSERT_NE (s.await (true, RecordLog::id (cmd::pattern_grid_node), 600, since), nullptr);
    const auto stepped = sentToEngineSince (s, sentBeforeHive, cmd::pattern_hive_step);
    ASSERT_TRUE (stepped.has_value());
    EXPECT_EQ (stepped->e, 1);
    EXPECT_EQ (stepped->f, 5 - hive1);
    // A copy sent before the step may arrive first: wait for the one that holds it.
    const auto rowOneHive = [&side]
    {
        const auto* current = grid::currentShape (side.node);
        return current != nullptr ? grid::hiveOf (grid::readState (*current).patterns[1]) : -1;
    };
    for (int waited = 0; waited < 1500 && rowOneHive() != 5; waited += 50)
        pump (50);
    EXPECT_EQ (rowOneHive(), 5);
    EXPECT_EQ (side.hive_text (1), "HIVE #5");
}
