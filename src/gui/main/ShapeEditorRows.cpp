// The engine's records that open, feed and rebind the shape-editor window: the node copy (550,
// 552, 553), the shape changes in the copy (556, 576 .. 578), the morph position (560, 561), the
// preview shape (557 .. 559), the selection window (571), the flashes (521 .. 523, 579) and the
// pattern-grid screen's recall record, stay flag and rate caption (563, 565 .. 567).
#include "gui/main/NIRD_GUI_MAIN.h"
#include "gui/shapeeditor/NIRD_SG_EDITOR_COMMON.h"
#include "messages/CommandIds.h"
#include "messages/EditorStateRecord.h"
#include "messages/NodeCopyLender.h"
#include "shapes/SG.h"

#include <cmath>

using namespace sorbel;

namespace
{
// A shape index of the copy, or -1.
int shapeAt (const SG* node, int index)
{
    return node != nullptr && index >= 0 && index < (int) node->shapes.size() ? index : -1;
}
}

void NIRD_GUI_MAIN::take_node_copy (COMMAND_POST& r)
{
    // The copy it replaces goes back to the engine that lent it (freed when none did); the record
    // names the new copy's lender, if any.
    give_back_node_copy();
    editor_node.reset (static_cast<SG*> (r.payload));
    editor_node_lender = static_cast<sorbel::NodeCopyLender*> (r.payload2);
    // Ownership of both has left the record. With the pointers cleared, freeing the record later
    // does not touch the copy that editor_node now holds.
    r.payload = nullptr;
    r.payload2 = nullptr;
}

void NIRD_GUI_MAIN::give_back_node_copy()
{
    // With a lender, release() empties editor_node without deleting, so the reset below has
    // nothing left to free. Without one, that reset deletes the copy. Clearing both members makes
    // a second call do nothing.
    if (editor_node_lender != nullptr)
        editor_node_lender->give_back (editor_node.release());
    editor_node_lender = nullptr;
    editor_node.reset();
}

// Returns true when the record belongs here, and false, with r.valid untouched, to leave it to the
// caller. The first switch holds the ids that can be dealt with before a window or a node copy
// exists; the second needs both. A record taken here gets r.valid = false even when its content is
// unusable, such as a bad index or a null payload.
bool NIRD_GUI_MAIN::shape_editor_row (COMMAND_POST& r)
{
    // Both are plain pointers read once at entry. A case that takes a new copy or makes the window
    // has to read the members again before using them.
    auto* window = shape_editor_window.get();
    auto* node = editor_node.get();
    switch (r.id)
    {
        case cmd::shape_editor_node:
        {
            r.valid = false;
            if (r.payload == nullptr)
                return true;
            // Once this returns, the previous copy is no longer held here, so the window must get
            // the new pointer through update_SG_Current before it works on the node again.
            take_node_copy (r);
            node = editor_node.get();
            make_shape_editor_window();
            window = shape_editor_window.get();
            window->setVisible (true);
            window->setEnabled (true);
            window->update_SG_Current (node);
            // A split that is not a share of the width keeps the one in use.
            const float split = node->rec->SG_MODE != SG_KIND_FLW ? r.x : r.y;
            // The record carries two splits: y for a node of kind SG_KIND_FLW, x for the others. A
            // value of 0.3 is taken; 0, 1 and NaN are skipped, and so is the value already in use,
            // which saves a layout.
            if (std::isfinite (split) && split > 0.0f && split < 1.0f && split != window->Screen_Div)
            {
                window->Screen_Div = split;
                window->resized();
            }
            window->setInterceptsMouseClicks (true, true);
            window->setWantsKeyboardFocus (true);
            resized();
            auto& c = window->curve;
            c.reset_pointer_state();
            c.clear_selection();
            // The undo history belongs to one shape index. It survives a new copy whose current
            // shape has that index; otherwise it is cleared, because its steps would land on a
            // different shape.
            if (window->current_shape_index() != c.History_Shape_Index)
                c.History.Clear();
            return true;
        }
        case cmd::shape_editor_undo_clear:
            if (window != nullptr)
                window->curve.History.Clear();
            r.valid = false;
            return true;
        case cmd::pattern_grid_node:
        case cmd::shape_editor_node_refresh:
            r.valid = false;
            if (r.payload == nullptr)
                return true;
            take_node_copy (r);
            // The copy is taken even when there is no window, and no window is made for it. The
            // node local went stale in take_node_copy, so the member is read again below. The
            // layout runs only if the window had been hidden.
            if (window != nullptr)
            {
                const bool hidden = ! window->isVisible();
                window->setVisible (true);
                window->setEnabled (true);
                window->update_SG_Current (editor_node.get());
                if (hidden)
                    resized();
            }
            return true;
        case cmd::node_editor_state:
            // The live values it carries: the tool panel's role knobs take them here.
            if (window == nullptr)
            {
                // The window is made hidden, so that the live values have somewhere to go before
                // the editor is opened. The window local stays null here, which is why the lines
                // below go through the member.
                make_shape_editor_window();
                shape_editor_window->setVisible (false);
                resized();
            }
            if (r.payload != nullptr)
            {
                const auto& state = *static_cast<const SG_EDITOR_SGC_GUI_RECORD*> (r.payload);
                shape_editor_window->curve.take_live_values (state);
                shape_editor_window->tools.take_live_values (state);
            }
            r.valid = false;
            return true;
        case cmd::tool_message:
            if (window != nullptr)
                window->tools.show_message (juce::String (juce::CharPointer_UTF8 (r.text != nullptr ? r.text : "")));
            r.valid = false;
            return true;
        case cmd::pattern_grid_recall:
        case cmd::pattern_grid_engine_on:
        case cmd::pattern_grid_engine_off:
        case cmd::pattern_grid_rate:
            if (window != nullptr)
            {
                auto& screen = window->screen;
                if (r.id == cmd::pattern_grid_recall)
                    screen.take_recall_record (r.e, r.f, r.g, r.h);
                else if (r.id == cmd::pattern_grid_rate)
                    screen.show_rate (r.e);
                else
                    screen.set_stay_in_editor (r.id == cmd::pattern_grid_engine_on);
            }
            r.valid = false;
            return true;
        case cmd::block_edit_mode:
            if (window != nullptr && node != nullptr)
                window->tools.postCommandMessage (5010);
            r.valid = false;
            return true;
        default:
            break;
    }

    if (r.id < cmd::pattern_grid_flash || r.id > cmd::shape_segments_flash)
        return false;
    // The ids listed below have to match the cases of the switch that follows. An id with a case
    // but outside the list would be reported as not handled whenever the window or the copy is
    // missing.
    if (window == nullptr || node == nullptr)
    {
        // Nothing to show it in; the record (and its payload) is freed as it stands.
        const bool mine = r.id == cmd::pattern_grid_flash || r.id == cmd::curve_flash || r.id == cmd::curve_flash_notify
                          || (r.id >= cmd::shape_editor_shape && r.id <= cmd::multi_shape_undo) || r.id == cmd::selection_range
                          || (r.id >= cmd::node_editor_kind && r.id <= cmd::shape_segments_flash);
        if (mine)
            r.valid = false;
        return mine;
    }

    auto& c = window->curve;
    const int current = window->current_shape_index();
    switch (r.id)
    {
        case cmd::pattern_grid_flash:
            c.Green_Flash = 1.0f;
            window->tools.Current_Tool = 0;
            window->tools.restore_from_clicked();
            c.repaint();
            window->tools.repaint();
            break;
        case cmd::curve_flash:
            c.Recall_Flash = 1.0f;
            c.repaint();
            break;
        case cmd::curve_flash_notify:
            c.Recall_Flash = 1.0f;
            window->postCommandMessage (5049);
            c.repaint();
            break;
        case cmd::shape_editor_shape:
            // This writes into the existing stored shape and leaves Edit_Shape as it is;
            // shape_replace is the case that also reloads the curve.
            if (const int k = shapeAt (node, r.e); k >= 0 && r.payload != nullptr)
                node->shapes[(size_t) k]->copy_from_store (static_cast<const NIRD_SHAPE_Store*> (r.payload));
            break;
        case cmd::preview_end:
        case cmd::morph_request_served:
            c.Shown_Shape = 0;
            // Alt_Shape_From is the shape that was selected when the preview came up, or -1. If
            // another shape is selected by now, the undo steps no longer match it and are dropped.
            if (c.Alt_Shape_From != -1)
            {
                if (c.Alt_Shape_From != c.Selected_Shape)
                    c.History.Clear();
                c.Alt_Shape_From = -1;
            }
            c.mark_view_dirty();
            break;
        case cmd::morph_preview_shape:
            if (r.payload == nullptr)
            {
                // Ends the preview as preview_end does, but keeps the undo history whichever shape
                // is selected.
                c.Shown_Shape = 0;
                c.Alt_Shape_From = -1;
            }
            else
            {
                auto alt = std::make_unique<NIRD_SHAPE>();
                static_cast<const NIRD_SHAPE_Store*> (r.payload)->update_to_SHAPE (alt.get());
                alt->Repare_in_case_lot_of_point_mess (false);
                if (! alt->segments.empty())
                    c.Alt_Shape = std::move (alt);
                // An x of exactly 1 refreshes Alt_Shape without switching the preview on.
                // Otherwise the selected shape is noted at the first record, while Shown_Shape is
                // still 0. Later records must not overwrite it, because the end of the preview
                // compares the selection with it.
                if (r.x != 1.0f)
                {
                    if (c.Shown_Shape == 0)
                        c.Alt_Shape_From = c.Selected_Shape;
                    c.Shown_Shape = 1;
                }
            }
            c.mark_view_dirty();
            break;
        case cmd::morph_position:
        case cmd::morph_position_linked:
            if (std::isfinite (r.x))
            {
                auto& rec = *node->rec;
                // The position is stored ahead of the refresh calls, so that they find the new
                // value. The linked id also sets the output and follow entries, so that all three
                // agree.
                rec.SGC_GUI_CURRENT_IN[4] = r.x;
                if (r.id == cmd::morph_position_linked)
                    rec.SGC_GUI_CURRENT_OUT[4] = rec.SGC_GUI_FOLLOW_OUT[4] = r.x;
                c.reset_SG_SHAPE_SELECT();
                // The browser's node row marks the new current shape.
                if (auto* row = window->browser.Shape_Array.get())
                {
                    for (auto& tile : window->browser.Node_Tiles)
                        if (tile != nullptr)
                            tile->repaint();
                    row->repaint();
                    row->refresh_comp_sizes();
                }
                window->tools.reset_SG_SHAPE_SELECT();
                window->resized();
            }
            break;
        case cmd::multi_shape_undo:
            window->Last_Action_Global = r.e == 1;
            break;
        case cmd::selection_range:
            c.set_selection_window (r.x, r.y, r.z > 0.5f);
            break;
        case cmd::node_editor_kind:
            if (r.e >= 0 && r.e < SG_KIND_COUNT)
            {
                node->rec->SG_MODE = r.e;
                window->tools.update_visible_elements();
                window->tools.Update_SHAPE_DRAW (false);
                window->tools.resized();
                window->tools.repaint();
                window->browser.resized();
                window->browser.repaint();
            }
            break;
        case cmd::shape_speed:
            if (const int k = shapeAt (node, r.e); k >= 0 && std::isfinite (r.x))
            {
                // Edit_Shape is a separate object from the stored shape, so the shape being edited
                // needs the value in both places. Writing the copy alone would leave the curve
                // with the old one.
                node->shapes[(size_t) k]->SP = r.x;
                if (k == current && c.Edit_Shape != nullptr)
                    c.Edit_Shape->SP = r.x;
            }
            break;
        case cmd::shape_header:
            if (const int k = shapeAt (node, r.e); k >= 0)
            {
                node->shapes[(size_t) k]->SMM = r.f;
                node->shapes[(size_t) k]->SMP = r.g;
                if (k == current && c.Edit_Shape != nullptr)
                {
                    c.Edit_Shape->SMM = r.f;
                    c.Edit_Shape->SMP = r.g;
                    // The tile of that shape shows the pair as its badge (for a node that shows them).
                    auto& tools = window->tools;
                    // Both lists are checked because k was tested against editor_node, while the
                    // tools go by their own SG_Current and by a tile array with its own length.
                    if (tools.SG_Current != nullptr && k < (int) tools.SG_Current->shapes.size() && k < (int) tools.Tiles.size())
                        if (auto* tile = tools.Tiles[(size_t) k].get())
                            tile->update_SG_Current (tile->SG_Current, false);
                }
            }
            break;
        case cmd::shape_replace:
            if (const int k = shapeAt (node, r.e); k >= 0 && r.payload != nullptr)
            {
                // The engine may have lent the shape from its pool: the copy keeps its own.
                node->shapes[(size_t) k] = std::make_unique<NIRD_SHAPE_Store> (static_cast<const NIRD_SHAPE_Store*> (r.payload));
                // The old stored shape has been destroyed by now, so pointers to it are dead. The
                // curve reloads if it was showing this index; for another index the copy alone
                // changes.
                if (k == current)
                {
                    c.load_edit_shape (k);
                    c.mark_view_dirty();
                    c.repaint();
                }
            }
            break;
        case cmd::shape_segments_flash:
            c.flash_all_points();
            break;
        default:
            return false;
    }
    r.valid = false;
    return true;
}
