// The shape-editor window's hub of component messages: edit modes, sending the edited shape,
// undo and redo, the clipboard file, saves, the browser, pattern-grid mode and the help texts.
#include "gui/shapeeditor/NIRD_SG_EDITOR_COMMON.h"
#include "gui/shapeeditor/PencilCursor.h"
#include "gui/shapeeditor/ShapeFiles.h"
#include "gui/kit/Prompts.h"
#include "gui/kit/UiClock.h"
#include "messages/CommandIds.h"
#include "platform/UserFolders.h"
#include "shapes/SG.h"

namespace
{
// Both strings are keys for juce::translate. The help panel gets the two translations joined by a
// line break, so either may be looked up on its own.
struct HintText
{
    const char* title;
    const char* hint;
};

// The position in this table is the curve's Hint_Id: 0 is "DRAG Point(s)", 4 is "ADD Point", 23
// the mouse wheel. Inserting or moving an entry shifts the text of every later id, so new hints
// belong at the end unless the ids move too.
constexpr HintText kHints[] = {
    { "DRAG Point(s)", "(click to erase)" },
    { "DRAG Selection", "(dbl.click to erase)" },
    { "SHIFT for GRID SNAP", "(Shake to un-SNAP)" },
    { "DRAG to DRAW", "(click and drag)" },
    { "ADD Point", "(click to add point)" },
    { "SELECT Points", "(click and drag)" },
    { "DRAG Cage Point", "(dbl.click to reset)" },
    { "SELECT Block", "(dbl.click to Select all)" },
    { "GLOBAL MOVE", "(click and drag)" },
    { "Drag to select MODE", "" },
    { "VERTICAL MODE", "(Left/Right for ANGLE)" },
    { "HORIZONTAL MOVE", "(click and drag)" },
    { "MOVE block", "(SHIFT=UNSNAP)" },
    { "COPY block", "(SHIFT=UNSNAP)" },
    { "RESELECT Left", "(SHIFT=UNSNAP)" },
    { "REPEAT Left", "(SHIFT=UNSNAP)" },
    { "EXPAND Left", "(SHIFT=UNSNAP)" },
    { "RESELECT Right", "(SHIFT=UNSNAP)" },
    { "REPEAT Right", "(SHIFT=UNSNAP)" },
    { "EXPAND Right", "(SHIFT=UNSNAP)" },
    { "Set START", "SHIFT/dbl.click Menu" },
    { "CREATE MOTIFLOOM", "Start new MOTIFLOOM shape" },
    { "RECALL MOTIFLOOM", "Recall last MOTIFLOOM" },
    { "MOUSEWHEEL ZOOM", "Mousewheel to Zoom" },
};

// Copying and the shift variant of engine_request both write this file. The name is appended
// without a separator, so the folder string has to end in one.
juce::String clipboardPath()
{
    juce::String path;
    _get_path_TOVEK_SHAPES (path);
    return path + "Clipboard.xml";
}
}

// A set override wins over the keyboard, in both directions. Otherwise the key is read at this
// moment rather than from the last mouse or key event, because commands arrive through the message
// queue after the click that caused them.
bool NIRD_SG_EDITOR_COMMON::shift_held() const
{
    return shift_override.has_value() ? *shift_override : juce::ModifierKeys::getCurrentModifiersRealtime().isShiftDown();
}

// Posts one engine command with the node's four identity numbers. Two commands concern no
// particular node and carry -1 four times instead. The meaning of h, i and j depends on the
// command. The payload is a raw pointer that is not freed here, so callers pass an object they no
// longer own.
void NIRD_SG_EDITOR_COMMON::post_node (int id, int h, int i, int j, void* payload)
{
    const bool anonymous = id == sorbel::cmd::reopen_shape_editor || id == sorbel::cmd::ask_curve_flash_notify;
    if (anonymous)
        ___POST (true, id, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, h, i, j, payload, nullptr);
    else
        ___POST (true, id, false, SG_Ident[0], SG_Ident[1], SG_Ident[2], SG_Ident[3], 0.0f, 0.0f, 0.0f, h, i, j, payload, nullptr);
}

// Messages posted from inside a handler run after it has returned, so a handler finishes its own
// changes before, for example, 5004 sends the shape. Ids without a case are ignored.
void NIRD_SG_EDITOR_COMMON::handleCommandMessage (int id)
{
    switch (id)
    {
        case 5000:
            // The same message has two meanings: with the browser open it returns to the editor,
            // otherwise it is passed to the parent. Returning also drops the undo history, so
            // earlier steps can't be applied to whatever shape is edited next.
            if (is_showing_load)
            {
                tools.update_visible_elements();
                tools.resized();
                is_showing_load = false;
                resized();
                repaint();
                curve.History.Clear();
            }
            else
            {
                if (auto* parent = getParentComponent())
                    parent->postCommandMessage (5000);
                curve.History_Shape_Index = current_shape_index();
            }
            return;
        // Also leaves the browser, but asks the engine to reopen the editor and keeps the undo
        // history, unlike 5000. The request goes out without a node identity.
        case 5306:
            tools.update_visible_elements();
            tools.resized();
            post_node (sorbel::cmd::reopen_shape_editor, 0, 0, 0, nullptr);
            is_showing_load = false;
            resized();
            repaint();
            return;
        case 5042:
            // A repeated request while the browser is open must not scan the folder or request the
            // node copy again.
            if (is_showing_load)
                return;
            is_showing_load = true;
            // A node of another kind reads another folder.
            if (Reload_Shapes_On_Show || browser.Scanned_Kind != browser.Node_Kind)
            {
                // The scan runs only when needed, since it reads the shape files again.
                // save_shapes sets the flag; it is cleared here once the new files have been read.
                browser.Load_All_Shapes();
                Reload_Shapes_On_Show = false;
            }
            tools.update_visible_elements();
            tools.resized();
            post_node (sorbel::cmd::send_node_copy, 0, 0, 0, nullptr);
            tools.setVisible (false);
            resized();
            repaint();
            return;
        case 5058:
            browser.Load_All_Shapes();
            return;
        case 5001:
        // With button 0 lit, 5001 leads to 5010 and 5002 to 5011; the two differ only when no
        // range is selected, where 5011 takes the whole shape. With button 0 unlit both lead to
        // 5005.
        case 5002:
            // From the point tool, as its button shows, to block mode; from any other back to it.
            tools.postCommandMessage (tools.button (0).State != 0 ? (id == 5001 ? 5010 : 5011) : 5005);
            return;
        case 5020: tools.postCommandMessage (5015); return;
        case 5021: tools.postCommandMessage (5014); return;
        case 5049: flash_tiles_violet(); return;
        case 5106: block_mode_buttons(); return;
        case 5107: leave_block_buttons(); return;
        case 5003:
        case 5004:
            send_edited_shape();
            return;
        case 5005: case 5006: case 5007: case 5008: case 5009: case 5010: case 5011: case 5012: case 5013:
            switch_mode (id);
            return;
        case 5031: case 5032: case 5033: case 5034: case 5035: case 5036: case 5037: case 5040: case 5041:
        case 5051: case 5052: case 5053: case 5054: case 5055: case 5056:
            run_function (id);
            return;
        case 5057:
            // A negative Hovered_Function changes Hover_Button only, so Painted_Button keeps the
            // last function that was hovered.
            curve.Hover_Button = tools.Hovered_Function;
            if (curve.Hover_Button != curve.Painted_Button && curve.Hover_Button >= 0)
                curve.Painted_Button = curve.Hover_Button;
            curve.repaint();
            return;
        case 5114:
            // Draw_Data only borrows the stamp; tools keeps ownership. After tools replaces its
            // Stamp this message has to come again, or the curve would keep a pointer to the
            // deleted one.
            curve.Draw_Data = tools.Stamp.get();
            return;
        case 5023:
        case 5024:
            curve.Panel_Highlight = curve.Mode == 0 || curve.Mode == 5;
            return;
        case 5025: curve.Panel_Highlight = false; return;
        case 5113: curve.Panel_Highlight_Fade = 1.0f; return;
        case 5038: copy_to_clipboard(); return;
        case 5039: paste_from_clipboard(); return;
        case 5043: save_shapes (false); return;
        case 5059: save_shapes (true); return;
        case 5044: undo(); return;
        case 5050: redo(); return;
        case 5045:
            // A local edit ends the offer to undo the last global action: from here on, undo with
            // an empty history only flashes. The engine is told to drop its matching snapshot as
            // well.
            Last_Action_Global = false;
            post_node (sorbel::cmd::clear_shape_snapshot, 1, 0, 0, nullptr);
            return;
        case 5046: case 5047: case 5048: pattern_grid_mode (id); return;
        case 5060: case 5061: engine_request (id); return;
        case 5110:
            // The comparison avoids a repaint when the same count is reported again. 5111 guards
            // the reset in the same way.
            if (! (tools.Show_Value && tools.Shown_Value == curve.Grid_Count_Readout))
            {
                tools.Show_Value = true;
                tools.Shown_Value = curve.Grid_Count_Readout;
                tools.repaint();
            }
            return;
        case 5111:
            if (tools.Show_Value || tools.Shown_Value != 0.0f)
            {
                tools.Show_Value = false;
                tools.Shown_Value = 0.0f;
                tools.repaint();
            }
            return;
        case 5112:
            // An id outside the table leaves the previous help text standing. The check also keeps
            // the array access in range for a negative id.
            if (curve.Hint_Id >= 0 && curve.Hint_Id < (int) std::size (kHints))
            {
                const auto& t = kHints[curve.Hint_Id];
                tools.set_Current_Help (juce::translate (t.title) + "\n" + juce::translate (t.hint), curve.Hint_Id);
            }
            return;
        default:
            return;
    }
}

// Sends a copy on the heap, so the curve can go on changing Edit_Shape while the command is under
// way. Without a shape or a node nothing is posted and Shape_Sent_Pending stays as it was.
void NIRD_SG_EDITOR_COMMON::send_edited_shape()
{
    // Refreshed before the early return, so the index is current even when there is nothing to
    // send.
    Current_Shape_Index = current_shape_index();
    if (curve.Edit_Shape == nullptr || SG_Current == nullptr)
        return;
    post_node (sorbel::cmd::take_shape_curve, Current_Shape_Index, 0, 0, new NIRD_SHAPE_Store (curve.Edit_Shape.get()));
    Shape_Sent_Pending = true;
}

// set_mode can refuse a switch, for instance during a drag. The labels are therefore set from
// curve.Mode afterwards and not from the requested id: hidden in mode 5, shown in the others.
void NIRD_SG_EDITOR_COMMON::switch_mode (int id)
{
    // The tiles' rate labels follow the mode even while the pattern-grid screen is shown.
    if (curve.Active)
        set_mode (id);
    show_tile_rates (curve.Mode != 5);
}

void NIRD_SG_EDITOR_COMMON::rebuild_snap_grids_for_node()
{
    // The node's grid changed since the surface's tick last looked: its snap lists are stale.
    if (SG_Current != nullptr && curve.Grid_X != SG_Current->rec->SG_GRID_X)
    {
        curve.Generate_Move_All_Select_Grid (false);
        curve.Generate_Move_All_Block_Grid();
    }
}

// Handles two kinds of id. 5012 and 5013 switch the node's grid snap on and off and leave the edit
// mode alone; the others choose a mode and reset the selection, block and cursor state that
// doesn't belong to it.
void NIRD_SG_EDITOR_COMMON::set_mode (int id)
{
    auto& c = curve;
    c.Function_Level = -1;
    rebuild_snap_grids_for_node();
    if (id == 5012 || id == 5013)
    {
        if (SG_Current != nullptr)
            SG_Current->rec->SG_GRID_SNAP = id == 5012 ? 1 : 0;
        return;
    }
    // The modes don't follow the order of the ids: 5007 gives 4, while 5008 and 5009 give 2 and 3.
    // Everything not named ends in block mode 5, so a new mode id needs its own branch here.
    const int mode = id == 5005 ? 0 : id == 5006 ? 1 : id == 5007 ? 4 : id == 5008 ? 2 : id == 5009 ? 3 : 5;
    // A switch during a drag would clear the state the drag is working with. Asking for the
    // current mode does nothing either, so 5011 while already in block mode does not widen the
    // block to the whole shape.
    if (c.Dragged || c.Mode == mode)
        return;
    // Resets a block action in progress and its ghosts, but not the block's range. Each mode below
    // decides for itself whether Block_Start and Block_End survive.
    const auto clearBlockAction = [&c]
    {
        c.Block_Zone = 0;
        c.Block_Action = 0;
        c.Block_Press_Start = c.Block_Press_End = 0.0f;
        c.Block_Repeat_Edge = 0.0f;
        c.Repeat_Ghosts.fill ({});
    };
    c.Mode = mode;
    c.Layer_Dirty[0] = true;
    if (mode == 0)
    {
        c.Pencil_Armed = false;
        c.setMouseCursor (juce::MouseCursor::NormalCursor);
        c.Selection_Dirty = true;
        c.Free_Drag = true;
        c.Block_Mode = false;
        clearBlockAction();
        c.Block_Start = c.Block_End = 0.0f;
        c.Layer_Dirty[2] = true;
        c.Band_X1 = c.Band_X2 = 0.0f;
        return;
    }
    if (mode >= 1 && mode <= 4)
    {
        c.Band_Active = false;
        // This comes before the grab test below, so that test sees the state after the selection
        // has been cleared.
        if (mode == 2 || mode == 3)
            c.clear_selection();
        // While something is grabbed, the pencil is not armed here and the cursor stays as it is.
        if (! c.anything_grabbed())
        {
            c.Pencil_Armed = true;
            c.setMouseCursor (sorbel::shapeeditor::pencilCursor());
        }
        c.Selection_Dirty = true;
        c.Free_Drag = true;
        c.Block_Mode = false;
        clearBlockAction();
        // Only modes 1 and 4 give up the block range. Modes 2 and 3 keep the one they find.
        if (mode == 1 || mode == 4)
        {
            c.Block_Start = c.Block_End = 0.0f;
            c.Layer_Dirty[2] = true;
        }
        return;
    }
    // Block mode over the range of the selected points; 5011 takes the whole shape without one.
    float hi = -2.0f, lo = 10.0f;
    // hi starts below lo, so without a selected point the range stays recognisably empty. Both
    // ends of a segment are tested because each has its own selection flag.
    if (c.Edit_Shape != nullptr)
        for (const auto& s : c.Edit_Shape->segments)
        {
            if (s.start_selected)
            {
                hi = juce::jmax (hi, s.x1);
                lo = juce::jmin (lo, s.x1);
            }
            if (s.end_selected)
            {
                hi = juce::jmax (hi, s.x2);
                lo = juce::jmin (lo, s.x2);
            }
        }
    // Points selected at 0.25 and 0.75 give a block from 0.25 to 0.75. A single selected point
    // gives hi equal to lo and counts as no range, so both bounds become 0.
    c.Band_X1 = hi > lo ? lo : 0.0f;
    c.Band_X2 = hi > lo ? hi : 0.0f;
    c.Block_Start = c.Band_X1;
    c.Block_End = c.Band_X2;
    // Comparing with exactly 0 works because an empty range was set to that literal above. A real
    // range starting at 0 has an end above 0 and is left alone.
    if (id == 5011 && c.Block_Start == 0.0f && c.Block_End == 0.0f)
        c.Block_End = c.Band_X2 = 1.0f;
    c.Block_Mode = true;
    c.Drag_Axis = 0;
    c.Free_Drag = false;
    c.Pencil_Armed = false;
    c.Reselect();
    c.Layer_Dirty[2] = true;
    c.Selection_Dirty = true;
    c.setMouseCursor (juce::MouseCursor::IBeamCursor);
    c.Generate_Move_All_Select_Grid (false);
}

// Brings the view and the engine in line with a shape just taken from the history. Edit_Shape must
// not be null. The repair comes first, so the shape sent by the posted 5004 is the repaired one.
void NIRD_SG_EDITOR_COMMON::apply_snapshot()
{
    auto& c = curve;
    c.Edit_Shape->Repare_in_case_lot_of_point_mess (false);
    c.mark_view_dirty();
    postCommandMessage (5004);
    c.flash_all_points();
    // Outside block mode the job is done. In block mode the range and selection were made on the
    // shape just replaced, so both are dropped and the block tool starts empty.
    if (! c.Block_Mode)
        return;
    c.Layer_Dirty[2] = c.Layer_Dirty[3] = true;
    c.Band_X1 = c.Band_X2 = 0.0f;
    c.Block_Start = c.Block_End = 0.0f;
    c.clear_selection();
    c.Drag_Axis = 0;
    c.Free_Drag = false;
    c.Pencil_Armed = false;
    if (c.Mode != 5)
        c.Layer_Dirty[0] = true;
    c.Mode = 5;
    postCommandMessage (5106);
    c.Generate_Move_All_Select_Grid (false);
}

// One step in either direction. False means there was no shape or no step to take and nothing has
// changed, which lets undo and redo choose their own fallback.
bool NIRD_SG_EDITOR_COMMON::history_step (bool back)
{
    auto& c = curve;
    if (c.Edit_Shape == nullptr || (back ? c.History.undo : c.History.redo).empty())
        return false;
    // release() gives up the shape without deleting it, so the history can keep it or exchange the
    // pointer. Whatever current holds afterwards is owned by Edit_Shape again; in between
    // Edit_Shape is null and must not be read.
    NIRD_SHAPE* current = c.Edit_Shape.release();
    if (back)
        c.History.Undo (current);
    else
        c.History.Redo (current);
    c.Edit_Shape.reset (current);
    apply_snapshot();
    return true;
}

// Local steps come first. Only when none is left and the last action was a global one does the
// user get the question about all shapes; otherwise a flash shows that there is nothing to undo.
void NIRD_SG_EDITOR_COMMON::undo()
{
    auto& c = curve;
    if (history_step (true))
        return;
    if (! Last_Action_Global)
    {
        c.Recall_Flash = 1.0f;
        c.repaint();
        return;
    }
    // The question is answered later: meanwhile the exchange may rebind the window to another copy.
    std::array<int32_t, 4> asked { SG_Ident[0], SG_Ident[1], SG_Ident[2], SG_Ident[3] };
    // The window can be closed while the question is open. The safe pointer then yields null and
    // the answer is dropped.
    juce::Component::SafePointer<NIRD_SG_EDITOR_COMMON> self (this);
    sorbel::gui::Prompts::current().askOkCancel (juce::translate ("Undo Last Action on Multiple Shapes?"),
                                                 juce::translate ("Press OK to undo the action globally on all shapes."),
                                                 [self, asked] (bool ok)
                                                 {
                                                     if (auto* w = self.getComponent())
                                                         w->answer_global_undo (ok, asked);
                                                 });
}

// The restore goes out only if the window still shows the node the question was asked for. All
// four identity numbers must match; a difference in one is enough to ignore an OK.
void NIRD_SG_EDITOR_COMMON::answer_global_undo (bool ok, const std::array<int32_t, 4>& askedFor)
{
    if (! ok || SG_Current == nullptr || ! std::equal (askedFor.begin(), askedFor.end(), SG_Ident))
        return;
    post_node (sorbel::cmd::restore_shape_snapshot, 1, 0, 0, nullptr);
}

// There is no global counterpart here: an empty redo list just starts the recall flash.
void NIRD_SG_EDITOR_COMMON::redo()
{
    if (! history_step (false))
        curve.Recall_Flash = 1.0f;
}

// Writes the part of the shape inside the clipboard range. With an empty range or no extracted
// part it returns before writing, so the previous clipboard file survives.
void NIRD_SG_EDITOR_COMMON::copy_to_clipboard()
{
    if (SG_Current == nullptr || curve.Edit_Shape == nullptr)
        return;
    const auto range = sorbel::shapeeditor::clipboardRange (curve.Block_Mode, curve.Block_Start, curve.Block_End);
    if (range.start == range.end)
        return;
    auto part = sorbel::shapeeditor::extractRange (*curve.Edit_Shape, range, Bezier);
    if (part == nullptr)
        return;
    auto path = clipboardPath();
    sorbel::shapeeditor::writeOneShape (*SG_Current, *part, path);
}

// Reads and checks the clipboard first, then records the undo step, cuts the range free, inserts
// the new part and sends the result. Until the undo step is recorded Edit_Shape is untouched.
void NIRD_SG_EDITOR_COMMON::paste_from_clipboard()
{
    auto& c = curve;
    if (c.Edit_Shape == nullptr)
        return;
    // The loader returns an object the caller has to delete; the unique_ptr does so on every
    // return below.
    std::unique_ptr<NIRD_SHAPE_Store> loaded (SG::Load_Current_Shape_from_Clipboard());
    if (loaded == nullptr)
        return;
    NIRD_SHAPE pasted;
    loaded->update_to_SHAPE (&pasted);
    // The segment test follows the repair, so it judges the shape that would really be inserted.
    pasted.Repare_in_case_lot_of_point_mess (false);
    if (pasted.segments.empty())
        return; // a file without a segment changes nothing

    // The copy must be taken before the first cut, since undo brings back exactly this state. A
    // missing file or one without segments has returned already and leaves no undo step.
    c.History.AddPrevValue (new NIRD_SHAPE (c.Edit_Shape.get()));
    postCommandMessage (5045);
    const auto range = sorbel::shapeeditor::clipboardRange (c.Block_Mode, c.Block_Start, c.Block_End);
    if (range.start == range.end)
        return;
    // Cutting at the borders lets the insertion replace whole segments and leave the rest of the
    // shape alone. A block from 0.25 to 0.5 is cut at both values; the range 0 to 1 needs no cut,
    // because the shape ends there.
    if (range.start > 0.0f)
        c.Edit_Shape->Chop_Segment (range.start, Bezier);
    if (range.end < 1.0f)
        c.Edit_Shape->Chop_Segment (range.end, Bezier);
    c.Edit_Shape->insert_shape_STEP_no_repare (&pasted, range.start, range.end, true);
    // Repaired once, after the insertion is complete, and before the view is refreshed and 5004 is
    // posted.
    c.Edit_Shape->Repare_in_case_lot_of_point_mess (false);
    c.Points_Dirty = true;
    c.Reselect();
    c.Selection_Dirty = true;
    c.mark_view_dirty();
    postCommandMessage (5004);
    c.Generate_Move_All_Select_Grid (false);
}

// Saves all shapes of the node or just the current one. The stem is chosen once per call, so the
// files of one save belong together: three shapes give stem_0, stem_1 and stem_2, which
// groupMorphSets joins into one set.
void NIRD_SG_EDITOR_COMMON::save_shapes (bool all)
{
    if (SG_Current == nullptr || SG_Current->shapes.empty())
        return;
    const auto folder = sorbel::shapeeditor::saveFolder (SG_Current->rec->SG_MODE);
    const auto stem = sorbel::shapeeditor::freeSaveStem (folder, juce::Time::getCurrentTime());
    const int n = (int) SG_Current->shapes.size();
    if (all)
    {
        for (int k = 0; k < n; ++k)
        {
            auto path = folder.getChildFile (stem + "_" + juce::String (k) + ".xml").getFullPathName();
            SG_Current->Save_Shape_to_Path (path, k);
        }
    }
    else
    {
        // A single shape is also saved as "_0", whatever its index, because only a "_0" file
        // starts a morph set in the browser.
        auto path = folder.getChildFile (stem + "_0.xml").getFullPathName();
        SG_Current->Save_Shape_to_Path (path, juce::jmin (current_shape_index(), n - 1));
    }
    curve.flash_all_points();
    // The browser's list is now out of date; the next 5042 scans the folder again.
    Reload_Shapes_On_Show = true;
}

// 5047 leaves the mode, 5046 enters it and 5048 recalls. Shift turns entering into adding a shape,
// sent as j = 1, and has no meaning when leaving.
void NIRD_SG_EDITOR_COMMON::pattern_grid_mode (int id)
{
    if (SG_Current == nullptr)
        return;
    int j = 0;
    if (id != 5047 && shift_held())
    {
        // With ten shapes there is no room for another. The user is notified and neither the node
        // nor the mode changes.
        if (SG_Current->shapes.size() >= 10)
        {
            post_node (sorbel::cmd::ask_curve_flash_notify, 0, 0, 0, nullptr);
            return;
        }
        SG_Current->rec->SGC_GUI_CURRENT_IN[4] = 1.0f;
        j = 1;
    }
    // The recall button asks the screen for the current shape's pattern instead.
    if (id == 5048)
    {
        screen.ZEPH_Recall (false);
        return;
    }
    post_node (sorbel::cmd::pattern_grid_mode, id == 5047 ? 0 : 1, 1, j, nullptr);
}

// tools.Tile_View holds the panel's state and makes repeated calls free. The loop stops at the
// smaller of the shape and tile counts, and at 0 without a node.
void NIRD_SG_EDITOR_COMMON::show_tile_rates (bool on)
{
    if (tools.Tile_View == on)
        return;
    tools.Tile_View = on;
    const int n = SG_Current != nullptr ? juce::jmin ((int) SG_Current->shapes.size(), (int) tools.Tiles.size()) : 0;
    for (int k = 0; k < n; ++k)
    {
        auto* t = tools.Tiles[(size_t) k].get();
        // A rate being typed keeps its label while the tiles hide theirs.
        if (t == nullptr || t->Tile_View == on || (! on && t->rate_being_edited()))
            continue;
        t->Tile_View = on;
        t->resized();
        t->repaint();
    }
}

void NIRD_SG_EDITOR_COMMON::flash_tiles_violet()
{
    const int n = SG_Current != nullptr ? juce::jmin ((int) SG_Current->shapes.size(), (int) tools.Tiles.size()) : 0;
    // Read once before the loop, so all tiles start their flash from the same moment.
    const auto now = sorbel::gui::nowMs();
    for (int k = 0; k < n; ++k)
        if (auto* t = tools.Tiles[(size_t) k].get())
        {
            t->Flash_Violet = 1.0f;
            t->Flash = 0.0f;
            t->Last_Tick = now;
            t->repaint();
        }
}

// Only shows block mode on the tool buttons: 5 lit, 0 to 4 unlit. It doesn't switch the curve,
// which apply_snapshot has already put into mode 5 when it posts 5106.
void NIRD_SG_EDITOR_COMMON::block_mode_buttons()
{
    for (int kind = 0; kind <= 5; ++kind)
        if (auto& b = tools.button (kind); b.State != (kind == 5 ? 1 : 0))
        {
            b.State = kind == 5 ? 1 : 0;
            b.repaint();
        }
    show_tile_rates (false);
}

// Current_Tool is changed first, so restore_from_clicked finds tool 0 and not the block tool being
// left.
void NIRD_SG_EDITOR_COMMON::leave_block_buttons()
{
    if (tools.Current_Tool == 5)
        tools.Current_Tool = 0;
    tools.restore_from_clicked();
    show_tile_rates (true);
}

// 5061 and a plain 5060 each post a single request for the engine to work on. With shift, 5060
// does the work here, posting one replacement per shape.
void NIRD_SG_EDITOR_COMMON::engine_request (int id)
{
    if (SG_Current == nullptr)
        return;
    if (id == 5061)
    {
        post_node (sorbel::cmd::pattern_optimize_b, 0, 0, 0, nullptr);
        return;
    }
    if (! shift_held())
    {
        post_node (sorbel::cmd::pattern_optimize_a, 0, 0, 0, nullptr);
        return;
    }
    // Every shape goes through the clipboard file and back, as a paste would read it.
    auto path = clipboardPath();
    // Saving and loading must alternate, because every shape uses the same file. Afterwards the
    // clipboard holds the last shape.
    for (int k = 0; k < (int) SG_Current->shapes.size(); ++k)
    {
        SG_Current->Save_Shape_to_Path (path, k);
        // A shape that can't be read back is skipped and stays as it is in the node; the others
        // still go out. The loaded object travels as the payload and isn't deleted here.
        if (auto* shape = SG::Load_Current_Shape_from_Clipboard())
            post_node (sorbel::cmd::replace_shape, k, SG_Current->rec->SG_GRID_X, 0, shape);
    }
}
