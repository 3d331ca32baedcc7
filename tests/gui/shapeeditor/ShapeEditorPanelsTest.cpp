// The shape-editor window and the panels around the curve surface: the engine's flashes reaching
// the tool panel's tiles, the tool buttons and tile rate labels following the edit mode, the MORPH
// knob over a pattern-grid shape, the start menu answered after a rebinding, the close request and
// the pencil cursor.
#include "ShapeEditorFixture.h"
#include "gui/shapeeditor/PencilCursor.h"
#include "gui/shapeeditor/TileRateLabel.h"
#include "support/ScriptedPrompts.h"

#include <gtest/gtest.h>

namespace
{
// The tool panel's tiles of the window's node, their rate-label switches and violet flashes.
std::vector<bool> tileViews (NIRD_SG_EDITOR_COMMON& w)
{
    std::vector<bool> v;
    for (int k = 0; k < (int) w.edited_node()->shapes.size(); ++k)
        v.push_back (w.tools.Tiles[(size_t) k]->Tile_View);
    return v;
}

juce::MouseEvent rightRelease (juce::Component& c)
{
    const juce::Point<float> at (10.0f, 10.0f);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                             juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false);
}
}

TEST (ShapeEditorWindow, EngineFlashesAndTheModeReachTheToolPanel)
{
    sorbel_test::ManualUiClock clock (500000);
    Editor ed;
    auto& w = ed.window();
    auto& c = ed.curve();
    ASSERT_EQ (ed.node().shapes.size(), 3u);
    for (int k = 0; k < 3; ++k)
        ASSERT_NE (w.tools.Tiles[(size_t) k], nullptr) << k;

    // 523: the surface flashes violet and so do the tool panel's tiles; 521 washes it green and
    // puts the tool panel back on the point tool.
    ed.run ({ record (cmd::curve_flash_notify) });
    pump();
    EXPECT_FLOAT_EQ (c.Recall_Flash, 1.0f);
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_FLOAT_EQ (w.tools.Tiles[(size_t) k]->Flash_Violet, 1.0f) << k;
        EXPECT_EQ (w.tools.Tiles[(size_t) k]->Last_Tick, sorbel_test::ManualUiClock::now) << k;
    }
    w.tools.Current_Tool = 3;
    ed.run ({ record (cmd::pattern_grid_flash) });
    pump();
    EXPECT_FLOAT_EQ (c.Green_Flash, 1.0f);
    EXPECT_EQ (w.tools.Current_Tool, 0);
    EXPECT_EQ (c.Mode, 0);

    // The tiles show their rate labels outside block mode only; a rate being typed keeps its label.
    w.handleCommandMessage (5005);
    EXPECT_TRUE (w.tools.Tile_View);
    EXPECT_EQ (tileViews (w), (std::vector<bool> { true, true, true }));
    auto& typing = *w.tools.Tiles[1]->Rate_Label->Speed_Label;
    w.tools.Tiles[1]->setVisible (true);
    typing.showEditor();
    ASSERT_TRUE (w.tools.Tiles[1]->rate_being_edited());
    w.handleCommandMessage (5011);
    EXPECT_EQ (c.Mode, 5);
    EXPECT_FALSE (w.tools.Tile_View);
    EXPECT_EQ (tileViews (w), (std::vector<bool> { false, true, false }));
    typing.hideEditor (true);

    // Undo in block mode relights the block tool, whatever the buttons showed.
    c.init_curve (0.0f, 1.0f);
    for (int kind = 0; kind <= 5; ++kind)
        w.tools.button (kind).State = kind == 0 ? 1 : 0;
    w.tools.Tile_View = true;
    w.handleCommandMessage (5044);
    pump();
    for (int kind = 0; kind <= 5; ++kind)
        EXPECT_EQ (w.tools.button (kind).State, kind == 5 ? 1 : 0) << kind;
    EXPECT_FALSE (w.tools.Tile_View);
    // The right-click toggle reads the point tool's button: not lit, so back to points.
    w.handleCommandMessage (5001);
    pump();
    EXPECT_EQ (c.Mode, 0);
    EXPECT_TRUE (w.tools.Tile_View);

    // Leaving block mode from the tool panel's side: the block tool gives way to the point tool.
    w.handleCommandMessage (5011);
    pump();
    w.tools.Current_Tool = 5;
    w.tools.Tile_View = false;
    w.handleCommandMessage (5107);
    pump();
    EXPECT_EQ (w.tools.Current_Tool, 0);
    EXPECT_EQ (c.Mode, 0);
    EXPECT_TRUE (w.tools.Tile_View);
    EXPECT_EQ (tileViews (w), (std::vector<bool> { true, true, true }));

    // Under the pattern-grid screen the mode stays, yet the tiles still follow it.
    auto* grid = nodeCopy (3, SG_KIND_LFO, 1.0f);
    grid->shapes[2]->eS[20] = 1;
    ed.run ({ record (cmd::shape_editor_node, 0, 0.75f, grid) });
    ASSERT_FALSE (c.Active);
    c.Mode = 5;
    w.tools.Tile_View = true;
    w.handleCommandMessage (5005);
    EXPECT_EQ (c.Mode, 5);
    EXPECT_FALSE (w.tools.Tile_View);

    // 5020 and 5021 step the grid divisions through the tool panel.
    ed.run ({ record (cmd::shape_editor_node, 0, 0.75f, nodeCopy (3)) });
    const int before = ed.node().rec->SG_GRID_X;
    w.handleCommandMessage (5020);
    pump();
    EXPECT_GT (ed.node().rec->SG_GRID_X, before);
    w.handleCommandMessage (5021);
    pump();
    EXPECT_EQ (ed.node().rec->SG_GRID_X, before);
}

TEST (ShapeEditorWindow, TurningTheMorphKnobShowsTheSurfaceOverAPatternGridShape)
{
    Editor ed;
    auto& w = ed.window();
    auto* grid = nodeCopy (3, SG_KIND_LFO, 1.0f);
    grid->shapes[2]->eS[20] = 1;
    ed.run ({ record (cmd::shape_editor_node, 0, 0.75f, grid) });
    ASSERT_FALSE (w.go_full);

    auto& knob = w.tools.morph_badge().Badge_Knob;
    struct Case
    {
        bool dragging;
        float wheel;
        bool full;
    };
    for (const auto& k : { Case { true, 0.0f, true }, Case { false, 0.3f, true }, Case { false, 0.0f, false } })
    {
        knob.Is_Dragging = k.dragging;
        knob.Wheel_Activity = k.wheel;
        w.resized();
        EXPECT_EQ (w.go_full, k.full) << k.dragging << " " << k.wheel;
        EXPECT_EQ (ed.curve().Active, k.full);
        EXPECT_EQ (w.screen.isVisible(), ! k.full);
        if (k.full)
        {
            EXPECT_EQ (ed.curve().getBounds(), juce::Rectangle<int> (0, 0, 750, w.getHeight()));
        }
    }
}

TEST (ShapeEditorWindow, TheStartMenuActsOnlyOnTheShapeItWasOpenedFor)
{
    sorbel_test::ScriptedPrompts prompts;
    Editor ed;
    auto& c = ed.curve();
    const auto openMenu = [&]
    {
        c.Block_Mode = true;
        c.Mode = 5;
        c.Block_Zone = 11;
        c.mouseUp (rightRelease (c));
    };

    // Without a start offset both items are there but disabled.
    c.Edit_Shape->ST = 0.0f;
    prompts.menu_answers = { 0 };
    openMenu();
    pump();
    ASSERT_EQ (prompts.menu_trees.size(), 1u);
    const auto& items = prompts.menu_trees[0];
    ASSERT_EQ (items.size(), 3u);
    EXPECT_EQ (items[0].text, "Reset Start With Curve");
    EXPECT_EQ (items[0].id, 2);
    EXPECT_TRUE (items[1].separator);
    EXPECT_EQ (items[2].text, "Reset Start (Without Curve Shifting)");
    EXPECT_FALSE (items[0].enabled || items[2].enabled);

    // The engine rebinds the window to another node while the menu is open: its answer is dropped.
    ed.sent();
    c.Edit_Shape->ST = 0.25f;
    auto* other = nodeCopy (3);
    other->rec->ID_SG = 7;
    other->shapes[0]->ST = 0.5f;
    prompts.menu_answers = { 1 };
    prompts.during_menu = [&] { ed.run ({ record (cmd::shape_editor_node, 0, 0.75f, other) }); };
    openMenu();
    pump();
    prompts.during_menu = nullptr;
    EXPECT_FLOAT_EQ (c.Edit_Shape->ST, 0.5f);
    EXPECT_TRUE (c.History.undo.empty());
    for (const auto& s : ed.sent())
        EXPECT_NE (s.id, cmd::take_shape_curve);

    // Answered on the same shape: one undo step and the shape sent without its offset.
    prompts.menu_answers = { 1 };
    openMenu();
    pump();
    EXPECT_FLOAT_EQ (c.Edit_Shape->ST, 0.0f);
    EXPECT_EQ (c.History.undo.size(), 1u);
    const auto sent = ed.sent();
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (sent[0].id, cmd::clear_shape_snapshot);
    EXPECT_EQ (sent[1].id, cmd::take_shape_curve);
    EXPECT_EQ (sent[1].a, kIdent[0]);
    EXPECT_FLOAT_EQ (sent[1].shape->ST, 0.0f);
}

TEST (ShapeEditorWindow, CloseAsksTheMainComponentUnlessTheBrowserIsOpen)
{
    Editor ed;
    auto& w = ed.window();
    ed.main_posts();

    // With the browser open, close only leaves the browser and forgets the surface's history.
    ed.curve().init_curve (0.0f, 1.0f);
    w.handleCommandMessage (5042);
    ASSERT_TRUE (w.is_showing_load);
    w.handleCommandMessage (5000);
    pump();
    EXPECT_FALSE (w.is_showing_load);
    EXPECT_TRUE (w.tools.isVisible());
    EXPECT_TRUE (ed.curve().History.undo.empty());
    EXPECT_TRUE (ed.main_posts().empty());

    // Otherwise the main component asks the engine to close the editor; the history is kept for
    // the shape it belongs to.
    ed.run ({ record (cmd::morph_position, 0, 0.5f) });
    w.handleCommandMessage (5000);
    pump();
    EXPECT_EQ (ed.curve().History_Shape_Index, 1);
    EXPECT_EQ (ed.main_posts(), (std::vector<int> { cmd::close_shape_editor }));
}

TEST (ShapeEditorWindow, ThePencilsShowTheDrawnCursorWithItsTipAtTheHotSpot)
{
    Editor ed;
    auto& w = ed.window();
    w.handleCommandMessage (5006);
    EXPECT_TRUE (ed.curve().Pencil_Armed);
    const auto& image = sorbel::shapeeditor::pencilCursorImage();
    ASSERT_EQ (image.getWidth(), 20);
    ASSERT_EQ (image.getHeight(), 20);
    // The tip at the bottom left (hot spot 0, 19) is drawn; the other corners are empty.
    int tip = 0;
    for (int x = 0; x <= 2; ++x)
        for (int y = 17; y <= 19; ++y)
            tip = juce::jmax (tip, (int) image.getPixelAt (x, y).getAlpha());
    EXPECT_GT (tip, 128);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (19, 19).getAlpha(), 0);
    w.handleCommandMessage (5005);
    EXPECT_FALSE (ed.curve().Pencil_Armed);
}

TEST (ShapeEditorWindow, TheUndoHistoryStaysWithItsNodeAndShape)
{
    Editor ed;
    auto& w = ed.window();
    auto& c = ed.curve();
    c.init_curve (0.0f, 1.0f);
    ASSERT_EQ (c.History.undo.size(), 1u);

    // Closed and opened again on the same shape of the same node: the history is kept.
    w.handleCommandMessage (5000);
    ed.run ({ record (cmd::shape_editor_node, 0, 0.75f, nodeCopy (3)) });
    EXPECT_EQ (c.History.undo.size(), 1u);
    // On another shape of it, or on the same shape index of another node, it is gone.
    w.handleCommandMessage (5000);
    ed.run ({ record (cmd::shape_editor_node, 0, 0.75f, nodeCopy (3, SG_KIND_LFO, 1.0f)) });
    EXPECT_TRUE (c.History.undo.empty());
    c.init_curve (0.0f, 1.0f);
    w.handleCommandMessage (5000);
    auto* other = nodeCopy (3, SG_KIND_LFO, 1.0f);
    other->rec->ID_SG = 8;
    ed.run ({ record (cmd::shape_editor_node, 0, 0.75f, other) });
    EXPECT_TRUE (c.History.undo.empty());
    ed.sent();
    w.handleCommandMessage (5044);
    EXPECT_FLOAT_EQ (c.Recall_Flash, 1.0f);
    EXPECT_TRUE (ed.sent().empty()) << "no other node's shape is sent";
}

TEST (ShapeEditorWindow, AClickBelowTheToolPanelRaisesAPatternGridShapesLevelToTwo)
{
    Editor ed;
    auto& w = ed.window();
    auto* grid = nodeCopy (3, SG_KIND_LFO, 1.0f);
    grid->shapes[2]->eS[20] = 1;
    ed.run ({ record (cmd::shape_editor_node, 0, 0.75f, grid) });
    auto& level = ed.node().shapes[2]->eS[21];
    const auto clickWindow = [&w]
    {
        const juce::Point<float> at (900.0f, 610.0f);
        w.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                                       juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &w, &w,
                                       juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false));
    };
    struct Case
    {
        int before, after;
    };
    for (const auto& k : { Case { 0, 1 }, Case { 1, 2 }, Case { 2, 2 }, Case { 3, 2 }, Case { -5, 1 } })
    {
        level = k.before;
        clickWindow();
        EXPECT_EQ (level, k.after) << k.before;
    }
    // A shape the pattern grid did not make keeps its level; nothing is sent either way.
    ed.sent();
    ed.node().shapes[2]->eS[20] = 0;
    level = 0;
    clickWindow();
    EXPECT_EQ (level, 0);
    EXPECT_TRUE (ed.sent().empty());
}
