// The shape-editor window inside the main component, without a screen: the engine's records that
// open and feed it, point editing driven through the surface's handlers, the records the window
// sends (the oracle), undo and redo, the clipboard file, saves and the marker files.
#include "ShapeEditorFixture.h"
#include "gui/shapeeditor/LevelColours.h"
#include "gui/shapeeditor/NIRD_SG_EDITOR_COMMON.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "gui/topbar/NIRD_GUI_PRESET.h"
#include "gui/topbar/NIRD_HELP.h"
#include "messages/CommandExchange.h"
#include "messages/CommandIds.h"
#include "messages/CommandRecordSupport.h"
#include "platform/UserFolders.h"
#include "shapes/SG.h"
#include "shapes/ShapeTestSupport.h"
#include "support/ManualUiClock.h"
#include "support/ScriptedPrompts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

TEST (ShapeEditorWindow, FiveFiftyBuildsTheWindowOnceAndRebindsIt)
{
    Editor ed;
    auto* first = ed.main.shape_editor();
    ASSERT_NE (first, nullptr);
    EXPECT_TRUE (first->isVisible());
    EXPECT_FALSE (ed.main.surface()->isVisible());
    EXPECT_FALSE (ed.main.top_bar()->isVisible());
    EXPECT_FLOAT_EQ (first->Screen_Div, 0.75f);
    EXPECT_EQ (first->curve.getBounds(), juce::Rectangle<int> (0, 0, 750, first->getHeight()));
    EXPECT_EQ (first->tools.getBounds(), juce::Rectangle<int> (752, 0, 248, juce::roundToInt (0.96f * first->getHeight())));
    EXPECT_EQ (first->curve.Edit_Shape->segments.size(), 2u);
    EXPECT_EQ (first->curve.Surface_Colour_Fill, 0xff2e8b57u);

    // A node of kind 0 takes the second split; 583 hides the window and brings the surface back.
    auto* flw = nodeCopy (1, SG_KIND_FLW);
    auto* r = record (cmd::shape_editor_node, 0, 0.75f, flw);
    r->y = 0.6f;
    ed.run ({ r });
    EXPECT_EQ (ed.main.shape_editor(), first);
    EXPECT_FLOAT_EQ (first->Screen_Div, 0.6f);
    EXPECT_EQ (first->edited_node(), flw);
    EXPECT_EQ (r->payload, nullptr);
    ed.run ({ record (cmd::shape_editor_closed) });
    EXPECT_FALSE (first->isVisible());
    EXPECT_TRUE (ed.main.surface()->isVisible());

    // 553 shows it again with the new copy; colours come from the record when shown-as is 5.
    auto* coloured = nodeCopy (2);
    coloured->rec->SG_GUI_SHOWS_AS = 5;
    coloured->rec->SG_COLOR[3] = 0xff112233;
    ed.run ({ record (cmd::shape_editor_node_refresh, 0, 0.0f, coloured) });
    EXPECT_TRUE (first->isVisible());
    EXPECT_FALSE (ed.main.surface()->isVisible());
    EXPECT_EQ (first->curve.Surface_Colour_Fill, 0xff112233u);
    EXPECT_EQ (first->curve.Surface_Colour_Grid, _get_Level_Color (0));
    EXPECT_EQ (first->curve.Surface_Colour_Accent, 0xff008000u);
    EXPECT_EQ (first->curve.Surface_Colour_Shade, 0x80555555u);
}

TEST (ShapeEditorWindow, ANewIdentityResetsTheZoomAndAPatternGridShapeShrinksTheSurface)
{
    Editor ed;
    auto& c = ed.curve();
    ed.run ({ [] { auto* r = record (cmd::selection_range, 0, -0.2f); r->y = 0.3f; r->z = 1.0f; return r; }() });
    EXPECT_TRUE (c.Zoomed);
    EXPECT_FLOAT_EQ (c.Zoom_Target_Start, 0.0f);
    EXPECT_FLOAT_EQ (c.Zoom_Target_End, 0.5f);
    EXPECT_TRUE (c.Opened_Zoomed);
    ed.run ({ record (cmd::shape_editor_node, 0, 0.75f, nodeCopy (3)) }); // same identity
    EXPECT_TRUE (c.Zoomed);
    auto* other = nodeCopy (3);
    other->rec->ID_SG = 9;
    ed.run ({ record (cmd::shape_editor_node, 0, 0.75f, other) });
    EXPECT_FALSE (c.Zoomed);
    EXPECT_FLOAT_EQ (c.Wheel_Accu, 0.5f);

    // The current shape made by the pattern grid puts the screen on the left.
    auto* grid = nodeCopy (3, SG_KIND_LFO, 1.0f);
    grid->shapes[2]->eS[20] = 1;
    ed.run ({ record (cmd::shape_editor_node, 0, 0.75f, grid) });
    auto& w = ed.window();
    EXPECT_FALSE (w.go_full);
    EXPECT_TRUE (w.screen.isVisible());
    EXPECT_FALSE (c.Active);
    EXPECT_LT (c.getWidth(), 300);
    EXPECT_EQ (c.getX(), w.tools.getX());
    // 560 moves the morph away: full mode again.
    ed.run ({ record (cmd::morph_position, 0, 0.0f) });
    EXPECT_TRUE (w.go_full);
    EXPECT_TRUE (c.Active);
    EXPECT_FALSE (w.screen.isVisible());
}

TEST (ShapeEditorWindow, ShapeRowsWithIndicesOutOfRangeChangeNothing)
{
    Editor ed;
    auto& node = ed.node();
    const float before = node.shapes[0]->SP;
    auto speed = [] (int e, float x) { return record (cmd::shape_speed, e, x); };
    ed.run ({ speed (-1, 3.0f), speed (3, 3.0f), speed (0, std::nanf ("")) });
    EXPECT_FLOAT_EQ (node.shapes[0]->SP, before);
    ed.run ({ speed (0, 2.0f) });
    EXPECT_FLOAT_EQ (node.shapes[0]->SP, 2.0f);
    EXPECT_FLOAT_EQ (ed.curve().Edit_Shape->SP, 2.0f);

    auto* replacement = new NIRD_SHAPE_Store();
    replacement->push_segment (NIRD_SHAPE_SEGMENT_Store { 0.0f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f });
    ed.run ({ record (cmd::shape_replace, 7, 0.0f, new NIRD_SHAPE_Store (replacement)),
              record (cmd::shape_editor_shape, -2, 0.0f, new NIRD_SHAPE_Store (replacement)) });
    for (auto& s : node.shapes)
        EXPECT_EQ (s->segments().size(), 2u);
    ed.run ({ record (cmd::shape_replace, 0, 0.0f, replacement) });
    EXPECT_EQ (node.shapes[0]->segments().size(), 1u);
    EXPECT_EQ (ed.curve().Edit_Shape->segments.size(), 1u);

    // 558 shows a preview in the second shape; 557 ends it.
    auto* preview = new NIRD_SHAPE_Store();
    preview->push_segment (NIRD_SHAPE_SEGMENT_Store { 0.0f, 0.5f, 0.5f, 0.5f, 1.0f, 0.5f });
    ed.run ({ record (cmd::morph_preview_shape, 0, 0.5f, preview) });
    EXPECT_EQ (ed.curve().Shown_Shape, 1);
    EXPECT_FLOAT_EQ (ed.curve().Alt_Shape->segments[0].y1, 0.5f);
    EXPECT_EQ (ed.curve().Edit_Shape->segments.size(), 1u);
    ed.run ({ record (cmd::preview_end) });
    EXPECT_EQ (ed.curve().Shown_Shape, 0);

    // 577 sets the math pair of a shape in the copy and, for the current one, in the editing form.
    ed.run ({ [] { auto* r = record (cmd::shape_header, 5); r->f = 7; return r; }(),
              [] { auto* r = record (cmd::shape_header, 0); r->f = 12; r->g = 64; return r; }() });
    EXPECT_EQ (node.shapes[0]->SMM, 12);
    EXPECT_EQ (ed.curve().Edit_Shape->SMP, 64);
    // The current shape's tile shows the pair as its badge when the node shows math transforms.
    std::snprintf (node.rec->SG_FINAL_LABEL, sizeof (node.rec->SG_FINAL_LABEL), "%s", kMathNodeTag);
    ed.run ({ [] { auto* r = record (cmd::shape_header, 0); r->f = 33; r->g = 512; return r; }() });
    EXPECT_EQ (ed.window().tools.Tiles[0]->Math_Id, 33);
    EXPECT_EQ (ed.window().tools.Tiles[0]->Math_Param, 512);

    // The pattern-grid buttons are on the surface for an LFO node only.
    EXPECT_GT (ed.curve().Create_Rect.getX(), 0.0f);
    ed.run ({ record (cmd::shape_editor_node, 0, 0.75f, nodeCopy (2, SG_KIND_SEQ)) });
    EXPECT_LT (ed.curve().Create_Rect.getRight(), 0.0f);

    // A 550 copy without a shape keeps the editing form.
    ed.curve().init_curve (0.0f, 1.0f);
    ed.run ({ record (cmd::shape_editor_node, 0, 0.75f, nodeCopy (0)) });
    EXPECT_EQ (ed.curve().Edit_Shape->segments.size(), 1u);
}

TEST (ShapeEditorWindow, DraggingAPointSendsOneSnapshotAStreamOfShapesAndOneMorphRebuild)
{
    sorbel_test::ManualUiClock clock (100000);
    Editor ed;
    ed.sent();
    auto& c = ed.curve();
    const auto p = ed.plot (0.5f, 0.8f);
    c.GL_mouseDown (p.x, p.y);
    EXPECT_EQ (c.Drag_Point, 1);
    EXPECT_EQ (c.Drag_Snap, 3);
    // Within the lock's 8 px nothing moves sideways; past it, the point follows.
    for (float dx : { 5.0f, 20.0f, 40.0f })
    {
        c.Dragged = true;
        c.GL_mouseDrag (false, p.x + dx, p.y + 30.0f, dx, 30.0f, c.Press_X, c.Press_Y);
        c.notify (5003);
        if (dx == 5.0f)
        {
            EXPECT_FLOAT_EQ (c.Edit_Shape->segments[1].x1, 0.5f);
        }
    }
    c.notify (5004);
    auto sent = ed.sent();
    ASSERT_EQ (sent.size(), 5u);
    EXPECT_EQ (sent[0].id, cmd::clear_shape_snapshot);
    EXPECT_EQ (sent[0].e, 1);
    for (size_t i = 1; i < 5; ++i)
    {
        EXPECT_EQ (sent[i].id, cmd::take_shape_curve);
        EXPECT_EQ (sent[i].a, kIdent[0]);
        EXPECT_EQ (sent[i].e, 0);
        ASSERT_NE (sent[i].shape, nullptr);
    }
    const auto& moved = sent[4].shape->segments()[1];
    EXPECT_NEAR (moved.x1, 0.5f + 40.0f / c.Plot_W, 0.002f);
    EXPECT_NEAR (moved.y1, 0.8f - 30.0f / c.Plot_H, 0.002f);
    // Every shape is a fresh copy.
    EXPECT_NE (sent[1].shape.get(), sent[2].shape.get());

    // The 300 ms timer sends one 1058 for all of them.
    ed.window().timerCallback();
    ed.window().timerCallback();
    const auto later = ed.sent();
    ASSERT_EQ (later.size(), 1u);
    EXPECT_EQ (later[0].id, cmd::refresh_shape_tile);
    EXPECT_EQ (later[0].e, 1);

    // A right click toggles point and block mode through the tool panel.
    c.Dragged = false;
    ed.window().handleCommandMessage (5001);
    pump();
    EXPECT_EQ (c.Mode, 5);
    ed.window().handleCommandMessage (5001);
    pump();
    EXPECT_EQ (c.Mode, 0);
    EXPECT_FALSE (c.Block_Mode);

    // Modes are refused while dragging.
    c.Dragged = true;
    ed.window().handleCommandMessage (5010);
    EXPECT_EQ (c.Mode, 0);
    c.Dragged = false;
    ed.window().handleCommandMessage (5011);
    EXPECT_EQ (c.Mode, 5);
    EXPECT_TRUE (c.Block_Mode);
    EXPECT_FLOAT_EQ (c.Block_End, 1.0f);
}

TEST (ShapeEditorWindow, UndoRedoAndTheGlobalUndoQuestion)
{
    sorbel_test::ScriptedPrompts prompts;
    Editor ed;
    auto& c = ed.curve();
    auto& w = ed.window();
    c.init_curve (0.0f, 1.0f);
    EXPECT_EQ (c.Edit_Shape->segments.size(), 1u);
    ed.sent();
    w.handleCommandMessage (5044);
    EXPECT_EQ (c.Edit_Shape->segments.size(), 2u);
    auto sent = ed.sent();
    ASSERT_EQ (sent.size(), 1u); // the restored shape goes out
    EXPECT_EQ (sent[0].id, cmd::take_shape_curve);
    EXPECT_EQ (sent[0].shape->segments().size(), 2u);
    w.handleCommandMessage (5050);
    EXPECT_EQ (c.Edit_Shape->segments.size(), 1u);
    ed.sent();

    // Nothing to undo: a flash, nothing sent.
    w.handleCommandMessage (5044);
    w.handleCommandMessage (5044);
    EXPECT_FLOAT_EQ (c.Recall_Flash, 1.0f);
    ed.sent();
    w.handleCommandMessage (5044);
    EXPECT_TRUE (ed.sent().empty());

    // After 562 the user is asked: Cancel sends nothing, OK sends 1069.
    ed.run ({ record (cmd::multi_shape_undo, 1) });
    prompts.ok_answers = { 0, 1 };
    w.handleCommandMessage (5044);
    EXPECT_TRUE (ed.sent().empty());
    w.handleCommandMessage (5044);
    sent = ed.sent();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].id, cmd::restore_shape_snapshot);
    EXPECT_EQ (sent[0].e, 1);
    ASSERT_EQ (prompts.asked.size(), 2u);
    EXPECT_EQ (prompts.asked[0].title, "Undo Last Action on Multiple Shapes?");

    // The answer that arrives after the window was bound to another node sends nothing.
    prompts.ok_answers = { 1 };
    w.handleCommandMessage (5044);
    auto* other = nodeCopy (3);
    other->rec->ID_SG = 5;
    ed.run ({ record (cmd::shape_editor_node, 0, 0.75f, other) });
    EXPECT_TRUE (ed.sent().empty());

    // A snapshot clears the question; the history keeps at most 169 steps.
    w.handleCommandMessage (5045);
    EXPECT_FALSE (w.Last_Action_Global);
    for (int i = 0; i < 172; ++i)
        c.init_curve (0.0f, (float) (i % 2));
    EXPECT_EQ (c.History.undo.size(), 169u);
    for (int i = 0; i < 172; ++i)
        w.handleCommandMessage (5044);
    EXPECT_EQ (c.History.redo.size(), 169u);
}

TEST (ShapeEditorWindow, EngineRequestsAndPatternGridMode)
{
    Editor ed;
    auto& w = ed.window();
    ed.sent();
    w.shift_override = false;
    for (int id : { 5060, 5061, 5046, 5047 })
        w.handleCommandMessage (id);
    auto sent = ed.sent();
    ASSERT_EQ (sent.size(), 4u);
    EXPECT_EQ (sent[0].id, cmd::pattern_optimize_a);
    EXPECT_EQ (sent[1].id, cmd::pattern_optimize_b);
    EXPECT_EQ (sent[2].id, cmd::pattern_grid_mode);
    EXPECT_EQ (sent[2].e, 1);
    EXPECT_EQ (sent[2].g, 0);
    EXPECT_EQ (sent[3].e, 0);

    // Shift: every shape through the clipboard file.
    w.shift_override = true;
    w.handleCommandMessage (5060);
    sent = ed.sent();
    ASSERT_EQ (sent.size(), 3u);
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ (sent[(size_t) k].id, cmd::replace_shape);
        EXPECT_EQ (sent[(size_t) k].e, k);
        EXPECT_EQ (sent[(size_t) k].f, 16);
        EXPECT_NEAR (sent[(size_t) k].shape->segments()[0].y1, 0.1f * (float) k, 1e-4f);
    }
    // The surface's recall goes through the pattern-grid screen: the current shape's choices.
    w.handleCommandMessage (5048);
    EXPECT_TRUE (ed.sent().empty());
    std::vector<COMMAND_POST*> recall;
    w.screen.fill_all_posts (&recall);
    ASSERT_EQ (recall.size(), 1u);
    EXPECT_EQ (recall[0]->id, cmd::pattern_recall);
    EXPECT_EQ (recall[0]->a, kIdent[0]);
    sorbel::CommandExchange::deleteAll (recall);

    // The browser: opening asks for a fresh copy (1006) and covers the window; closing from inside
    // asks for the whole editor again (1004, no node named).
    w.handleCommandMessage (5042);
    EXPECT_TRUE (w.is_showing_load);
    EXPECT_TRUE (w.browser.isVisible());
    EXPECT_FALSE (w.curve.isVisible());
    EXPECT_FALSE (w.tools.isVisible());
    w.handleCommandMessage (5042); // already open: nothing
    w.handleCommandMessage (5306);
    EXPECT_FALSE (w.is_showing_load);
    EXPECT_TRUE (w.curve.isVisible());
    sent = ed.sent();
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (sent[0].id, cmd::send_node_copy);
    EXPECT_EQ (sent[0].a, kIdent[0]);
    EXPECT_EQ (sent[1].id, cmd::reopen_shape_editor);
    EXPECT_EQ (sent[1].a, -1);

    // Hover help: two lines per hint; a hint without a second line, and one out of range.
    w.curve.Hint_Id = 9;
    w.handleCommandMessage (5112);
    EXPECT_EQ (w.tools.Help->current_text, "Drag to select MODE\n");
    w.curve.Hint_Id = 2;
    w.handleCommandMessage (5112);
    EXPECT_EQ (w.tools.Help->current_text, "SHIFT for GRID SNAP\n(Shake to un-SNAP)");
    w.curve.Hint_Id = 24;
    w.handleCommandMessage (5112);
    EXPECT_EQ (w.tools.Help->current_help_id, 2);

    // With ten shapes the shifted request is refused by the engine's flash.
    ed.run ({ record (cmd::shape_editor_node, 0, 0.75f, nodeCopy (10)) });
    ed.sent();
    for (int id : { 5046, 5048 })
    {
        w.handleCommandMessage (id);
        sent = ed.sent();
        ASSERT_EQ (sent.size(), 1u) << id;
        EXPECT_EQ (sent[0].id, cmd::ask_curve_flash_notify) << id;
        EXPECT_EQ (sent[0].a, -1) << id;
    }
    std::vector<COMMAND_POST*> none;
    w.screen.fill_all_posts (&none);
    EXPECT_TRUE (none.empty()) << "a refused recall asks the screen for nothing";
}

TEST (ShapeEditorWindow, ClipboardRoundTripAndBadClipboardFiles)
{
    Editor ed;
    auto& w = ed.window();
    auto& c = ed.curve();
    w.handleCommandMessage (5038);
    const auto clip = shapesFile ("Clipboard.xml");
    ASSERT_TRUE (clip.existsAsFile());
    c.init_curve (0.3f, 0.3f);
    ed.sent();
    w.handleCommandMessage (5039);
    ASSERT_EQ (c.Edit_Shape->segments.size(), 2u);
    EXPECT_NEAR (c.Edit_Shape->segments[0].y2, 0.8f, 1e-4f);
    const auto ids = ed.sent_ids();
    EXPECT_EQ (ids, (std::vector<int> { cmd::clear_shape_snapshot, cmd::take_shape_curve }));

    // In block mode copy takes the block, rescaled; paste replaces the block.
    c.Block_Mode = true;
    c.Block_Start = 0.0f;
    c.Block_End = 0.5f;
    w.handleCommandMessage (5038);
    std::unique_ptr<NIRD_SHAPE_Store> block (SG::Load_Current_Shape_from_Clipboard());
    ASSERT_NE (block, nullptr);
    ASSERT_EQ (block->segments().size(), 1u);
    EXPECT_NEAR (block->segments()[0].x2, 1.0f, 1e-4f);
    EXPECT_NEAR (block->segments()[0].y2, 0.8f, 1e-4f);
    c.Block_Start = 0.5f;
    c.Block_End = 1.0f;
    w.handleCommandMessage (5039);
    EXPECT_NEAR (c.Edit_Shape->get_value_at_X_Position (1.0f, c.Bezier), 0.8f, 1e-3f);
    c.Block_Mode = false;

    // Files other programs may leave: nothing changes, nothing is sent, nothing crashes.
    const auto before = c.Edit_Shape->segments.size();
    const auto tryPaste = [&] (const char* what)
    {
        ed.sent();
        w.handleCommandMessage (5039);
        EXPECT_EQ (c.Edit_Shape->segments.size(), before) << what;
        EXPECT_TRUE (ed.sent().empty()) << what;
    };
    clip.deleteFile();
    tryPaste ("missing");
    clip.createDirectory();
    tryPaste ("a folder");
    clip.deleteRecursively();
    clip.replaceWithText ("<OneShape><Shape/></OneShape>");
    tryPaste ("text XML");
    const auto writeBinary = [&clip] (const juce::XmlElement& root)
    {
        juce::MemoryBlock data;
        juce::AudioProcessor::copyXmlToBinary (root, data);
        clip.replaceWithData (data.getData(), data.getSize());
    };
    writeBinary (juce::XmlElement ("OtherRoot"));
    tryPaste ("another root");
    {
        juce::XmlElement root ("OneShape");
        root.createNewChildElement ("Shape");
        writeBinary (root);
        tryPaste ("no segment");
    }

    // Values out of range or not numbers are clamped; thousands of segments are taken whole.
    {
        SG big;
        big.shapes.clear();
        auto s = std::make_unique<NIRD_SHAPE_Store>();
        for (int i = 0; i < 4000; ++i)
            s->push_segment (NIRD_SHAPE_SEGMENT_Store { (float) i / 4000.0f, i % 2 == 0 ? 7.0f : std::nanf (""), 0.5f, 0.5f,
                                                        (float) (i + 1) / 4000.0f, -3.0f });
        big.shapes.push_back (std::move (s));
        auto path = clip.getFullPathName();
        big.Save_Shape_to_Path (path, 0);
    }
    ed.sent();
    w.handleCommandMessage (5039);
    for (const auto& seg : c.Edit_Shape->segments)
    {
        EXPECT_TRUE (seg.y1 >= 0.0f && seg.y1 <= 1.0f);
        EXPECT_TRUE (seg.y2 >= 0.0f && seg.y2 <= 1.0f);
    }
    EXPECT_GT (c.Edit_Shape->segments.size(), 2u);
    clip.deleteFile();
}

TEST (ShapeEditorWindow, SavesGoToTheKindsFolderUnderOneStem)
{
    Editor ed;
    auto& w = ed.window();
    juce::String lfo, seq;
    _get_path_TOVEK_SHAPES_LFO (lfo);
    _get_path_TOVEK_SHAPES_SEQ (seq);
    for (auto* folder : { &lfo, &seq })
        for (auto& f : juce::File (*folder).findChildFiles (juce::File::findFiles, false, "Curve *"))
            f.deleteFile();

    w.handleCommandMessage (5043);
    w.handleCommandMessage (5059);
    auto files = juce::File (lfo).findChildFiles (juce::File::findFiles, false, "Curve *.xml");
    ASSERT_EQ (files.size(), 4) << "one shape and a set of three, none overwritten";
    juce::StringArray names;
    for (auto& f : files)
        names.add (f.getFileName());
    names.sort (false);
    int zeros = 0;
    for (auto& n : names)
        zeros += n.endsWith ("_0.xml") ? 1 : 0;
    EXPECT_EQ (zeros, 2);
    // The set's three files share a stem; shape 2 reads back as it was.
    juce::String setStem;
    for (auto& n : names)
        if (n.endsWith ("_2.xml"))
            setStem = n.dropLastCharacters (6);
    ASSERT_TRUE (setStem.isNotEmpty());
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE (names.contains (setStem + "_" + juce::String (k) + ".xml")) << k;
    auto path = juce::File (lfo).getChildFile (setStem + "_2.xml").getFullPathName();
    std::unique_ptr<NIRD_SHAPE_Store> back (SG::Load_Current_Shape_from_Path (path));
    ASSERT_NE (back, nullptr);
    EXPECT_NEAR (back->segments()[0].y1, 0.2f, 1e-4f);
    EXPECT_TRUE (w.Reload_Shapes_On_Show);

    // A SEQ node saves into SEQ.
    ed.run ({ record (cmd::shape_editor_node, 0, 0.75f, nodeCopy (1, SG_KIND_SEQ)) });
    w.handleCommandMessage (5043);
    EXPECT_EQ (juce::File (seq).findChildFiles (juce::File::findFiles, false, "Curve *_0.xml").size(), 1);
}

TEST (ShapeEditorWindow, ZoomAndFadesMoveByTheClockAndAHiddenWindowSpendsNothing)
{
    sorbel_test::ManualUiClock clock (200000);
    Editor ed;
    auto& c = ed.curve();
    c.Last_Tick_Ms = sorbel_test::ManualUiClock::now;

    // In: 1/7.3 s along the square root of the progress.
    c.zoom_on ({ 0.4f, 0.6f });
    tickFor (c, 130);
    EXPECT_LT (c.Zoom_Progress, 1.0f);
    EXPECT_GT (c.View_Start, 0.38f);
    tickFor (c, 10);
    EXPECT_FLOAT_EQ (c.Zoom_Progress, 1.0f);
    EXPECT_FLOAT_EQ (c.View_Start, 0.4f);
    EXPECT_FLOAT_EQ (c.View_End, 0.6f);
    // Out: 1/3.7 s.
    c.zoom_off();
    tickFor (c, 265);
    EXPECT_GT (c.Zoom_Progress, 0.0f);
    tickFor (c, 10);
    EXPECT_FLOAT_EQ (c.Zoom_Progress, 0.0f);
    EXPECT_FLOAT_EQ (c.View_Start, 0.0f);
    EXPECT_FLOAT_EQ (c.View_End, 1.0f);
    // A target narrower than 0.01 at the end is widened away from the nearer edge.
    c.Zoomed = true;
    c.Zoom_Target_Start = 0.998f;
    c.Zoom_Target_End = 1.0f;
    tickFor (c, 200);
    EXPECT_NEAR (c.View_Start, 0.99f, 1e-5f);
    EXPECT_FLOAT_EQ (c.View_End, 1.0f);

    // Hidden, nothing moves; the first tick after the pause ends every fade.
    c.Green_Flash = 1.0f;
    ed.window().setVisible (false);
    tickFor (c, 1000);
    EXPECT_FLOAT_EQ (c.Green_Flash, 1.0f);
    ed.window().setVisible (true);
    tickFor (c, 5);
    EXPECT_FLOAT_EQ (c.Green_Flash, 0.0f);

    // A grid change shows the new count as help, which fades in about a third of a second.
    ed.node().rec->SG_GRID_X = 24;
    c.Block_Grid.clear();
    tickFor (c, 5);
    EXPECT_EQ (c.Grid_X, 24);
    EXPECT_EQ (c.Painted_Button, 36);
    // Both snap lists are rebuilt on the new grid.
    const auto holds = [] (const std::vector<float>& list, float v)
    { return std::any_of (list.begin(), list.end(), [v] (float e) { return std::abs (e - v) < 1e-5f; }); };
    EXPECT_TRUE (holds (c.Select_Grid, 1.0f / 24.0f));
    EXPECT_TRUE (holds (c.Block_Grid, 1.0f / 24.0f));
    tickFor (c, 320);
    EXPECT_GT (c.Help_Alpha, 0.0f);
    tickFor (c, 30);
    EXPECT_FLOAT_EQ (c.Help_Alpha, 0.0f);
}

TEST (ShapeEditorWindow, LayersAreRedrawnOnlyWhenDirtyAndKindsAboveThreeDrawNoCurve)
{
    Editor ed;
    auto& c = ed.curve();
    c.setSize (800, 400);
    paintOf (c);
    const auto first = c.Layer_Draws;
    for (int i = 0; i < NIRD_SG_EDITOR_CURVE_GL::kLayers; ++i)
        EXPECT_GE (first[(size_t) i], 1) << i;
    paintOf (c);
    EXPECT_EQ (c.Layer_Draws, first) << "idle paint redraws nothing";
    c.mark_view_dirty();
    paintOf (c);
    for (int i = 0; i < NIRD_SG_EDITOR_CURVE_GL::kLayers; ++i)
        EXPECT_EQ (c.Layer_Draws[(size_t) i], first[(size_t) i] + (i >= 4 ? 1 : 0)) << i;
    c.setSize (801, 400);
    const auto before = c.Layer_Draws;
    paintOf (c);
    for (int i = 0; i < NIRD_SG_EDITOR_CURVE_GL::kLayers; ++i)
        EXPECT_EQ (c.Layer_Draws[(size_t) i], before[(size_t) i] + 1) << i;

    // Quarter bands at rate 0: the first quarter is lighter than the second, above the curve.
    c.setSize (800, 400);
    ed.node().rec->SGC_GUI_CURRENT_IN[5] = 0.0f;
    c.mark_all_layers_dirty();
    auto image = paintOf (c);
    const float PW = c.Zoom_X * 800.0f, x0 = 400.0f - PW / 2.0f;
    const float y = 200.0f - c.Zoom_Y * 200.0f + c.Zoom_Y * 400.0f * 0.03f; // value 0.97
    const auto banded = image.getPixelAt ((int) (x0 + PW * 0.09f), (int) y);
    const auto plain = image.getPixelAt ((int) (x0 + PW * 0.34f), (int) y);
    EXPECT_GT (banded.getBrightness(), plain.getBrightness() + 0.02f);

    // The composite's colours: just above the plot's bottom, between grid lines and off the bands,
    // the fill colour at its bottom alpha (0.37) over the ground; a point's centre is light.
    const float PH = c.Zoom_Y * 400.0f, yB = 200.0f + PH / 2.0f;
    const auto fill = juce::Colour (c.Surface_Colour_Fill);
    const auto low = image.getPixelAt ((int) (x0 + PW * (0.25f + 1.0f / 32.0f)), (int) (yB - 2.0f));
    const auto over = [] (int channel) { return 9.0f + ((float) channel - 9.0f) * 0.372f; };
    EXPECT_NEAR (low.getRed(), over (fill.getRed()), 3.0f);
    EXPECT_NEAR (low.getGreen(), over (fill.getGreen()), 3.0f);
    EXPECT_NEAR (low.getBlue(), over (fill.getBlue()), 3.0f);
    const auto& peak = c.Edit_Shape->segments[1];
    const float C0 = std::ceil (x0), N = std::floor (x0 + PW) - C0;
    const auto dot = image.getPixelAt (juce::roundToInt (C0 + peak.x1 * (N + 1.0f)), juce::roundToInt ((1.0f - peak.y1) * PH + (200.0f - PH / 2.0f)));
    EXPECT_GT (dot.getBrightness(), 0.85f) << "white, under the faint handle cage that ends there";

    // A node of kind 4 to 6 draws no curve: only the ground.
    ed.node().rec->SG_MODE = SG_KIND_WAV;
    c.Node_Kind = SG_KIND_WAV;
    const auto drawn = c.Layer_Draws;
    c.mark_all_layers_dirty();
    image = paintOf (c);
    EXPECT_EQ (c.Layer_Draws, drawn);
    EXPECT_EQ (image.getPixelAt ((int) (x0 + PW * 0.25f), 390).getARGB(), 0xff090909u);
}

TEST (ShapeEditorWindow, SmoothGrowsStrongerWhilePressedWithinItsFlashAndStartsOverAfterIt)
{
    sorbel_test::ManualUiClock clock (300000);
    Editor ed;
    auto& c = ed.curve();
    fast_Bezier tables (shape_test::tables());
    c.Bezier = &tables; // the fixture's main component has no curve tables
    c.Last_Tick_Ms = sorbel_test::ManualUiClock::now;
    const auto geometry = [] (const NIRD_SHAPE& s) { return std::make_pair (s.get_points_vector(), s.get_points_vector_XYC()); };
    // The shape SMOOTH makes of `from` at strength `level` (0 = 256 steps, 1 = 224, 2 = 192 ...).
    const auto smoothed = [&] (const NIRD_SHAPE& from, int level)
    {
        NIRD_SHAPE copy (&from);
        const int kept = c.Function_Level;
        c.Function_Level = level;
        c.Global_Functions (&copy, 1);
        c.Function_Level = kept;
        return geometry (copy);
    };
    // One press of SMOOTH; checks the strength it used against the expected level.
    const auto press = [&] (int level)
    {
        const NIRD_SHAPE before (c.Edit_Shape.get());
        const auto expected = smoothed (before, level);
        ASSERT_NE (expected, smoothed (before, level + 1)) << "neighbouring strengths must differ on this shape";
        ed.window().handleCommandMessage (5031);
        EXPECT_EQ (c.Function_Level, level);
        EXPECT_FLOAT_EQ (c.Function_Flash, 1.0f);
        EXPECT_EQ (geometry (*c.Edit_Shape), expected) << "level " << level;
    };

    // Each press within the flash (1/0.76 s, about 1.316 s) is one step stronger.
    press (0);
    tickFor (c, 1300);
    EXPECT_GT (c.Function_Flash, 0.0f);
    press (1);
    tickFor (c, 1300);
    press (2);
    // When the flash has run out the strength starts over at 256.
    tickFor (c, 1300);
    EXPECT_EQ (c.Function_Level, 2);
    tickFor (c, 20);
    EXPECT_FLOAT_EQ (c.Function_Flash, 0.0f);
    EXPECT_EQ (c.Function_Level, -1);
    press (0);
    // Another function in between also starts it over.
    ed.window().handleCommandMessage (5037); // flip vertically
    EXPECT_EQ (c.Function_Level, -1);
    press (0);
}

TEST (ShapeEditorWindow, BlockGlowsFadeTowardTheHoveredZoneOnTheClock)
{
    sorbel_test::ManualUiClock clock (400000);
    Editor ed;
    auto& c = ed.curve();
    c.Last_Tick_Ms = sorbel_test::ManualUiClock::now;
    c.Block_Mode = true;
    c.Mode = 5;
    c.Block_Start = 0.2f;
    c.Block_End = 0.5f;
    const auto glows = [&c]
    {
        return std::array<float, 8> { c.Left_Edge_Glow, c.Right_Edge_Glow, c.Move_Glow, c.Copy_Glow,
                                      c.Repeat_Left_Glow, c.Expand_Left_Glow, c.Repeat_Right_Glow, c.Expand_Right_Glow };
    };

    // Which glows each zone lights once they have settled.
    struct Case
    {
        int zone;
        std::array<float, 8> lit; // left edge, right edge, move, copy, repeat L, expand L, repeat R, expand R
    };
    const Case cases[] = { { 0, { 0, 0, 0, 0, 0, 0, 0, 0 } }, { 2, { 0, 0, 1, 0, 0, 0, 0, 0 } }, { 3, { 0, 0, 0, 1, 0, 0, 0, 0 } },
                           { 4, { 0, 0, 0, 0, 0, 0, 0, 0 } }, { 5, { 1, 0, 0, 0, 0, 0, 0, 0 } }, { 6, { 1, 0, 0, 0, 1, 0, 0, 0 } },
                           { 7, { 1, 0, 0, 0, 0, 1, 0, 0 } }, { 8, { 0, 1, 0, 0, 0, 0, 0, 0 } }, { 9, { 0, 1, 0, 0, 0, 0, 1, 0 } },
                           { 10, { 0, 1, 0, 0, 0, 0, 0, 1 } }, { 11, { 0, 0, 0, 0, 0, 0, 0, 0 } } };
    for (const auto& k : cases)
    {
        c.Block_Zone = k.zone;
        tickFor (c, 300);
        EXPECT_EQ (glows(), k.lit) << "zone " << k.zone;
    }

    // Rates: the edges rise at 8.9 per second, the icons and glyphs at 6.3, everything falls at 4.9.
    c.Block_Zone = 6;
    c.Layer_Dirty[2] = false;
    tickFor (c, 50);
    EXPECT_NEAR (c.Left_Edge_Glow, 0.445f, 1e-3f);
    EXPECT_NEAR (c.Repeat_Left_Glow, 0.315f, 1e-3f);
    EXPECT_TRUE (c.Layer_Dirty[2]);
    tickFor (c, 65);
    EXPECT_FLOAT_EQ (c.Left_Edge_Glow, 1.0f);
    EXPECT_LT (c.Repeat_Left_Glow, 1.0f);
    tickFor (c, 50);
    EXPECT_FLOAT_EQ (c.Repeat_Left_Glow, 1.0f);
    c.Block_Zone = 2;
    tickFor (c, 100);
    EXPECT_NEAR (c.Left_Edge_Glow, 0.51f, 1e-3f);
    EXPECT_NEAR (c.Repeat_Left_Glow, 0.51f, 1e-3f);
    EXPECT_NEAR (c.Move_Glow, 0.63f, 1e-3f);

    // Repeat ghosts fade at 2.9 per second; outside block mode neither they nor the glows move.
    c.Repeat_Ghosts[3] = { 0.1f, 0.2f, 1.0f };
    tickFor (c, 100);
    EXPECT_NEAR (c.Repeat_Ghosts[3].alpha, 0.71f, 1e-3f);
    c.Block_Mode = false;
    const auto held = glows();
    tickFor (c, 500);
    EXPECT_EQ (glows(), held);
    EXPECT_NEAR (c.Repeat_Ghosts[3].alpha, 0.71f, 1e-3f);
}
