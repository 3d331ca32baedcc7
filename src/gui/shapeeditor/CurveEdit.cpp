// The curve surface's point editing: press, drag, release and double click, the rubber band, the
// grab lock and its shake, and the start menu. Block editing and the pencils build on the same
// entry points.
#include "gui/shapeeditor/NIRD_SG_EDITOR_CURVE_GL.h"
#include "gui/kit/CustomPopupMenu.h"
#include "gui/kit/Prompts.h"
#include "gui/kit/UiClock.h"
#include "shapes/SG.h"

#include <algorithm>
#include <cmath>

namespace
{
// Turns pointer events on the curve into edits of Edit_Shape. The mouse handlers convert positions
// to shape positions scaled by the plot size, and the GL_ methods work on those. A press runs
// hit_test, whose Hit_Kind (0 nothing, 1 segment, 2 start point, 3 handle, 4 end point) decides
// between inserting, grabbing and the rubber band, and it takes a snapshot before inserting or
// grabbing. The drag follows what the press grabbed; the release drops the grab flags, repairs the
// shape and notifies 5004. Double clicks and the start menu edit the shape directly.
void sortUnique (std::vector<float>& v)
{
    std::sort (v.begin(), v.end());
    v.erase (std::unique (v.begin(), v.end()), v.end());
}

// Clears the flags held in the segments; the surface's own Drag_ and Hover_ indices are separate
// and the callers reset them.
void clearGrabs (NIRD_SHAPE& shape)
{
    for (auto& s : shape.segments)
        s.drag_start = s.drag_end = s.drag_handle = false;
}
}

void NIRD_SG_EDITOR_CURVE_GL::mouseDown (const juce::MouseEvent& e)
{
    if (! Active)
        return;
    bool consumed = false;
    // The pattern buttons and the zoom controls get the press first. Once either takes it, the
    // curve must not see it, or one click would act twice.
    if (pattern_button_press (e))
        return;
    handle_zoom_press (e, consumed);
    if (consumed)
        return;
    Hover_Button = -1;
    // A shape position scaled by the plot size; GL_mouseDown divides by the same size before its
    // hit test.
    Press_X = shape_x_at ((float) e.x) * Plot_W;
    Press_Y = shape_t_at ((float) e.y) * Plot_H;
    // In block mode the right button opens menus at its release; it starts no block gesture.
    if (Block_Mode && e.mods.isPopupMenu())
        return;
    GL_mouseDown (Press_X, Press_Y);
}

void NIRD_SG_EDITOR_CURVE_GL::GL_mouseDown (float x, float t)
{
    // Must run before Down_X and Down_Y are overwritten. The flag survives a press that shares a
    // coordinate with the last one, so a double click whose first click removed a point does not
    // go on to select all points.
    if (Point_Removed && x != Down_X && t != Down_Y)
        Point_Removed = false;
    Shake.start (x, sorbel::gui::nowMs());
    Down_X = x;
    Down_Y = t;

    if (Edit_Shape == nullptr)
        return;
    // An armed pencil takes the press before any hit test, so it draws over points instead of
    // grabbing them.
    if (Pencil_Armed)
    {
        pencil_press (x, t);
        return;
    }

    hit_test (x / Plot_W, t / Plot_H, Block_Mode);
    if (Block_Mode && Hit_Kind == 0)
    {
        block_press();
        return;
    }
    auto& segs = Edit_Shape->segments;
    if (Hit_Index < 0 || Hit_Index >= (int) segs.size())
        return;

    const int w = (int) Plot_W, h = (int) Plot_H;
    if (Hit_Kind == 1)
    {
        // The snapshot has to come before the insertion, or it would already contain the new
        // point.
        snapshot();
        Band_Active = true;
        setMouseCursor (juce::MouseCursor::NormalCursor);
        Edit_Shape->insert_point_in_segment (Hit_Index, Hit_X, Hit_Y, true);
        // Splitting segment 2 makes the new point the start of segment 3, hence the + 1. mouseUp
        // compares against this index so that the click which made the point does not remove it
        // again.
        Inserted_Point = Hit_Index + 1;
        Points_Dirty = true;
        Edit_Shape->Drag_Start_X1 (Hit_Index + 1, w, h);
        Drag_Snap = 3;
        Point_Drag = true;
        return;
    }
    if (Hit_Kind == 0)
    {
        if (! Block_Mode)
        {
            // Pressing empty space changes no points, so no snapshot is taken; the band becomes
            // visible later, in GL_mouseDrag.
            Band_Active = true;
            Generate_Move_All_Select_Grid (false);
        }
        return;
    }

    snapshot();
    // In block mode a hit outside the block grabs nothing while Block_Zone is below 2.
    if (Block_Mode && (Hit_X < Block_Start || Hit_X > Block_End) && Block_Zone < 2)
    {
        Band_Active = true;
        return;
    }
    auto& seg = segs[(size_t) Hit_Index];
    // Makes the hit point the one thing grabbed. The slot is one of the six indices cleared first,
    // so it must be assigned after that line or its value would be wiped.
    const auto grabPoint = [this, x] (int& slot)
    {
        Hover_Point = Hover_End = Hover_Handle = Drag_Point = Drag_End = Drag_Handle = -1;
        slot = Hit_Index;
        Point_Drag = true;
        Selection_Dirty = true;
        Drag_Axis = 0;
        Drag_Snap = 3;
        Tilt_X = 0.0f;
        Shake.start (x, sorbel::gui::nowMs());
    };
    if (Hit_Kind == 4)
    {
        if (Block_Mode && ! seg.end_selected)
        {
            // An unselected point cannot be grabbed in block mode; resetting the kind makes later
            // steps treat the press as having hit nothing.
            Hit_Kind = 0;
            return;
        }
        // The end point moves only in value; a selected end point takes the selection along.
        int selectedStart = -1;
        // The search stops at the first selected start point, through which the selection is
        // prepared for dragging along with the end.
        if (seg.end_selected)
            for (int k = 0; k < (int) segs.size() && selectedStart < 0; ++k)
                if (segs[(size_t) k].start_selected)
                    selectedStart = k;
        if (selectedStart >= 0)
            Edit_Shape->Drag_Start_X1 (selectedStart, w, h);
        else
            clearGrabs (*Edit_Shape);
        auto& last = segs.back();
        // Equal first limits pin x to 1, while the other two let the value run from 0 to 1.
        last.end_limits[0] = last.end_limits[1] = 1.0f;
        last.end_limits[2] = 0.0f;
        last.end_limits[3] = 1.0f;
        last.end_at_drag[0] = last.x2;
        last.end_at_drag[1] = last.y2;
        last.unit_per_pixel_x = 1.0f / (float) juce::jmax (w, 1);
        // Negative because pixels grow downwards and values upwards: at a plot height of 200,
        // dragging 20 pixels up adds 0.1. The minimum of 1 avoids a division by zero.
        last.unit_per_pixel_y = -1.0f / (float) juce::jmax (h, 1);
        last.drag_end = true;
        // Written after the possible Drag_Start_X1 above, so the end point has the last word as
        // anchor of the drag.
        Edit_Shape->drag_index = (int) segs.size() - 1;
        Edit_Shape->drag_anchor_is_end = true;
        Edit_Shape->drag_anchor_x = last.x2;
        Edit_Shape->drag_anchor_y = last.y2;
        grabPoint (Drag_End);
        return;
    }
    if (Hit_Kind == 3)
    {
        // The last argument is the magnification: a zoom span of 0.25 gives 4. The lower bound
        // keeps a collapsed span from dividing by zero.
        Edit_Shape->Drag_Start_XC (Hit_Index, w, h, Zoomed ? 1.0f / juce::jmax (0.0001f, Zoom_Target_End - Zoom_Target_Start) : 1.0f);
        Hover_Point = Hover_End = Hover_Handle = Drag_Point = Drag_End = -1;
        Drag_Handle = Hit_Index;
        Selection_Dirty = true;
        return;
    }
    // Kind 2, a start point.
    if (Block_Mode && ! seg.start_selected)
    {
        Hit_Kind = 0;
        return;
    }
    Edit_Shape->Drag_Start_X1 (Hit_Index, w, h);
    grabPoint (Drag_Point);
    // Collects the lines for this drag: four divisions give 0, 0.25, 0.5, 0.75 and 1. A count of
    // zero leaves the single line at 0.
    Drag_Grid_X.clear();
    Drag_Grid_Y.clear();
    for (int i = 0; i <= juce::jmax (Grid_X, 0); ++i)
        Drag_Grid_X.push_back ((float) i / (float) juce::jmax (Grid_X, 1));
    for (int i = 0; i <= juce::jmax (Grid_Y, 0); ++i)
        Drag_Grid_Y.push_back ((float) i / (float) juce::jmax (Grid_Y, 1));
    // The press position joins the grid lines, so the place where the drag began is among them.
    // The vertical one is flipped because t runs downwards.
    Drag_Grid_X.push_back (x / Plot_W);
    Drag_Grid_Y.push_back (1.0f - t / Plot_H);
    sortUnique (Drag_Grid_X);
    sortUnique (Drag_Grid_Y);
    Drag_Point_Px_X = Hit_X * Plot_W;
    Drag_Point_Px_Y = (1.0f - Hit_Y) * Plot_H;
}

void NIRD_SG_EDITOR_CURVE_GL::mouseDrag (const juce::MouseEvent& e)
{
    if (! Active)
        return;
    // A drag that began on the zoom controls stays with them, even when the pointer wanders over
    // the curve.
    if (Zoom_Thumb_Drag || Zoom_Scrub)
    {
        zoom_bar_drag (e);
        return;
    }
    Dragged = true;
    Drag_Left_Button = e.mods.isLeftButtonDown();
    const auto d = e.getOffsetFromDragStart();
    // The sideways offset is scaled by View_Len to match the scaled positions: with a view length
    // of 0.25, 40 screen pixels count as 10. The vertical offset is passed as it is.
    GL_mouseDrag (e.mods.isShiftDown(), shape_x_at ((float) e.x) * Plot_W, shape_t_at ((float) e.y) * Plot_H,
                  (float) d.x * View_Len, (float) d.y, Press_X, Press_Y);
    mark_view_dirty();
    notify (5003);
    if (Block_Frame_Alpha > 0.0f)
        Layer_Dirty[2] = true;
}

void NIRD_SG_EDITOR_CURVE_GL::GL_mouseDrag (bool shift, float x, float t, float dx, float dy, float pressX, float pressT)
{
    Readout_Line = false;
    // A grid count of zero is passed to the shape when snapping is off.
    const int gx = Grid_Snap ? Grid_X : 0, gy = Grid_Snap ? Grid_Y : 0;
    notify (5108);
    if (Edit_Shape == nullptr)
        return;
    if (Pencil_Stroke)
    {
        pencil_drag (x, t, dx, dy, Drag_Left_Button);
        return;
    }

    if (! anything_grabbed())
    {
        if (Block_Mode)
        {
            block_drag (x, dx);
            return;
        }
        if (! Band_Active)
            return;
        // The rubber band, once the pointer has moved more than 7 pixels sideways.
        setMouseCursor (juce::MouseCursor::CrosshairCursor);
        // dx is already scaled by View_Len, so scaling the limit too keeps it at 7 screen pixels
        // at any zoom.
        if (std::abs (dx) <= 7.0f * View_Len)
            return;
        Band_Visible = true;
        // Taking the smaller and larger value lets the band be drawn in any direction; dividing by
        // the plot size stores it in shape units.
        Band_X1 = juce::jmin (pressX, x) / Plot_W;
        Band_X2 = juce::jmax (pressX, x) / Plot_W;
        Band_Y1 = juce::jmin (pressT, t) / Plot_H;
        Band_Y2 = juce::jmax (pressT, t) / Plot_H;
        // The selection is rebuilt on each move, so points drop out again when the band shrinks.
        // With shift the earlier selection is kept.
        if (! shift)
            clear_selection();
        // A perfectly level drag has no height yet and selects nothing.
        if (Band_X2 > Band_X1 && Band_Y2 > Band_Y1)
        {
            const juce::Rectangle<float> r (Band_X1, Band_Y1, Band_X2 - Band_X1, Band_Y2 - Band_Y1);
            NIRD_SHAPE::Selection_Point_Select (&Edit_Shape->segments, &r, true, true);
        }
        Free_Drag = true;
        Selection_Dirty = true;
        Layer_Dirty[3] = true;
        return;
    }
    // In block mode grabbed points move as a group; a handle goes on to the ordinary drag below.
    if (Block_Mode && Drag_Handle == -1)
    {
        group_move (x, t, dx, dy);
        return;
    }

    if (! Block_Mode)
    {
        set_hint (2);
        if (Shake.step (x, sorbel::gui::nowMs()))
        {
            // A shake toggles the grab lock, and the glow on all points shows that it changed.
            Drag_Snap = Drag_Snap == 3 ? 0 : 3;
            for (auto& s : Edit_Shape->segments)
                s.start_glow = s.end_glow = 3.0f;
            Points_Dirty = true;
        }
    }

    float w = dx, v = dy;
    // While locked, a point keeps its x until the pointer is 8 screen pixels away, so a mostly
    // vertical drag stays vertical. Past that the full offset applies: 7 gives 0, 9 gives 9 in an
    // unzoomed view. The value is held the same way when more than one point flag is selected.
    // Handles are exempt.
    if (Drag_Handle < 0 && Drag_Snap != 0)
    {
        if (std::abs (dx) < 8.0f * View_Len)
            w = 0.0f;
        if (selected_point_flags() > 1 && std::abs (dy) < 8.0f)
            v = 0.0f;
    }
    const int n = selected_point_flags();
    // The number of passes grows with the selection: none or one flag gives one pass, five give
    // three. w and v are totals since the press, and each pass receives the same values.
    for (int i = 0; i < n / 2 + 1; ++i)
        Edit_Shape->Drag (w, v, gx, gy, Free_Drag, Block_Start, Block_End, 0.0f);
    Points_Dirty = true;
    if (dx > 3.0f)
        Inserted_Point = -1;
}

void NIRD_SG_EDITOR_CURVE_GL::mouseUp (const juce::MouseEvent& e)
{
    Zoom_Thumb_Drag = false;
    // Ending a scrub leaves the shape alone, so it returns before the repair and the notifications
    // below.
    if (Zoom_Scrub)
    {
        Zoom_Scrub = false;
        Zoom_Settle = 1.0f;
        return;
    }
    Function_Level = 0;
    // Reported when mouseDrag reached the curve; drags of the zoom controls return there before
    // setting Dragged.
    if (Dragged)
        notify (5111);
    Dragged = false;

    if (e.mods.isPopupMenu())
    {
        if (Block_Mode && Block_Zone == 11)
            show_start_menu();
        else
        {
            Pencil_Stroke = false;
            notify (5001);
        }
        return;
    }
    if (! Active || Edit_Shape == nullptr)
        return;

    // The press position now becomes the release position, which the hit test for a plain click
    // uses.
    Press_X = shape_x_at ((float) e.x) * Plot_W;
    Press_Y = shape_t_at ((float) e.y) * Plot_H;
    const bool moved = e.mouseWasDraggedSinceMouseDown();
    Drag_Axis = 0;
    Drag_Snap = 0;
    Tilt_X = 0.0f;
    Reselect_Left = Reselect_Right = false;
    Start_Drag = false;
    if (Block_Mode)
        Generate_Move_All_Select_Grid (false);
    notify (5109);

    if (anything_grabbed())
    {
        // anything_grabbed has to be asked before these are cleared.
        Hover_Point = Hover_End = Hover_Handle = Drag_Point = Drag_End = Drag_Handle = -1;
        Selection_Dirty = true;
        if (! moved)
        {
            hit_test (Press_X / Plot_W, Press_Y / Plot_H, Block_Mode);
            // A click without movement on an unselected start point deletes it. The comparison
            // with Inserted_Point spares the point this same click has just created.
            if (Hit_Kind == 2 && Hit_Index >= 0 && Hit_Index < (int) Edit_Shape->segments.size()
                && ! Edit_Shape->segments[(size_t) Hit_Index].start_selected && Hit_Index != Inserted_Point)
            {
                Edit_Shape->remove_point_X1 (Hit_Index);
                Point_Removed = true;
                Selection_Dirty = true;
            }
            Inserted_Point = -1;
            clearGrabs (*Edit_Shape);
            Edit_Shape->Repare_in_case_lot_of_point_mess (false);
            Point_Drag = false;
            Band_Visible = false;
            mark_view_dirty();
            notify (5004);
            // Returns before the clearing of the selection below, so clicking a point leaves the
            // selection standing.
            return;
        }
    }
    clearGrabs (*Edit_Shape);
    // Runs after the grab flags are gone, so the repair works on a shape that is no longer being
    // dragged.
    Edit_Shape->Repare_in_case_lot_of_point_mess (false);
    Point_Drag = false;
    if (Block_Mode && ! Pencil_Stroke)
        block_release (moved);
    // A plain click that grabbed nothing deselects, unless the last hit was a handle.
    if (! Block_Mode && ! moved && Hit_Kind != 3)
        clear_selection();
    Selection_Dirty = true;
    Band_Visible = false;
    Layer_Dirty[3] = true;
    // The end of a pencil stroke leaves Band_Active as it is; other releases end the band.
    if (Pencil_Stroke)
        Pencil_Stroke = false;
    else
        Band_Active = false;
    mark_view_dirty();
    notify (5004);
}

void NIRD_SG_EDITOR_CURVE_GL::show_start_menu()
{
    if (Edit_Shape == nullptr)
        return;
    // The menu and its look live until the answer came.
    auto popup = std::make_shared<CustomPopupMenu>();
    // With the start offset at zero there is nothing to reset, so both entries are greyed out.
    const bool enabled = Edit_Shape->ST != 0.0f;
    popup->menu.addItem (2, juce::translate ("Reset Start With Curve"), enabled, false);
    popup->menu.addSeparator();
    popup->menu.addItem (1, juce::translate ("Reset Start (Without Curve Shifting)"), enabled, false);

    // The answer comes later, after the exchange may have rebound the surface to another node copy
    // or another shape: it acts only while the surface still edits the shape it was asked about.
    juce::Component::SafePointer<NIRD_SG_EDITOR_CURVE_GL> self (this);
    // Copied by value, because a reference to Ident would later compare the surface with itself.
    std::array<int32_t, 4> askedNode { Ident[0], Ident[1], Ident[2], Ident[3] };
    const int askedShape = Selected_Shape;
    sorbel::gui::Prompts::current().showMenuAsync (
        popup->menu, juce::PopupMenu::Options().withMousePosition(),
        [self, popup, askedNode, askedShape] (int choice)
        {
            auto* s = self.getComponent();
            // A choice of 0 means the menu was dismissed. The pointer is null if the surface was
            // deleted while the menu stood open.
            if (s == nullptr || s->Edit_Shape == nullptr || choice == 0 || s->Selected_Shape != askedShape
                || ! std::equal (askedNode.begin(), askedNode.end(), s->Ident))
                return;
            // Taken after the checks, so a dismissed or outdated menu leaves no snapshot behind.
            s->snapshot();
            if (choice == 2)
            {
                // The curve rolls so that the point at the start offset comes first.
                s->Global_Functions_Shift (s->Edit_Shape.get(), -s->Edit_Shape->ST);
                s->Edit_Shape->Repare_in_case_lot_of_point_mess (false);
            }
            // Both choices end with a zero offset. From 0.25, choice 2 first shifts the curve by
            // -0.25, while choice 1 leaves the points where they are.
            s->Edit_Shape->ST = 0.0f;
            s->mark_view_dirty();
            s->notify (5004);
        });
}

void NIRD_SG_EDITOR_CURVE_GL::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! Active || Edit_Shape == nullptr)
        return;
    // A double click on the zoom bar leaves the zoom and does not touch the curve.
    if (Zoomed && in_rect (Zoom_Bar_Rect, e.position))
    {
        zoom_off();
        if (Wheel_Open && Opened_Zoomed)
        {
            Opened_Zoomed = false;
            notify (5000);
        }
        return;
    }
    if (e.mods.isPopupMenu())
        return;
    Press_X = shape_x_at ((float) e.x) * Plot_W;
    Press_Y = shape_t_at ((float) e.y) * Plot_H;

    auto& segs = Edit_Shape->segments;
    // Handles the cases that need no hit test; true means the double click is used up.
    const bool done = [&]
    {
        if (Pencil_Stroke)
            return true;
        if (Mode == 2 || Mode == 3)
        {
            // The stamp is drawn with both curve values at their middle, 0.5.
            Stamp_C1 = Stamp_C2 = 0.5f;
            PENCIL_Draw ((int) Press_X, (int) Press_Y);
            return true;
        }
        if (Block_Mode && Press_Y >= -100.0f && Press_Y < 0.0f)
        {
            // A negative offset wraps around: -0.25 on a plot 400 wide puts the marker at 300.
            // With a height of 200 the radius is 8, so presses from 292 to 308 in the strip above
            // the plot reset the start.
            const float m = (Edit_Shape->ST < 0.0f ? 1.0f + Edit_Shape->ST : Edit_Shape->ST) * Plot_W;
            const float r = (float) juce::roundToInt (Plot_H / 25.0f);
            if (Press_X >= m - r && Press_X <= m + r)
            {
                Edit_Shape->ST = 0.0f;
                return true;
            }
        }
        return false;
    }();
    if (! done)
    {
        hit_test (Press_X / Plot_W, Press_Y / Plot_H, Block_Mode);
        const bool valid = Hit_Index >= 0 && Hit_Index < (int) segs.size();
        bool erased = false;
        if (Hit_Kind == 0)
        {
            // Selects all points, unless the click just before removed one, in which case the
            // double click is a leftover of that removal.
            if (! Point_Removed && Mode == 0)
            {
                // Slightly larger than the plot, so points lying exactly at 1 are inside the
                // rectangle.
                const juce::Rectangle<float> all (0.0f, 0.0f, 1.0002f, 1.0002f);
                clear_selection();
                NIRD_SHAPE::Selection_Point_Select (&segs, &all, ! Block_Mode, false);
                Free_Drag = true;
                Selection_Dirty = true;
            }
        }
        else if (Hit_Kind == 2 && valid)
        {
            Edit_Shape->link_unlink (Hit_Index, true);
            // The index is tested again because link_unlink has worked on the shape since the
            // first test.
            if (Hit_Index < (int) segs.size() && segs[(size_t) Hit_Index].start_selected
                && Edit_Shape->remove_point_X1 (Hit_Index))
            {
                // Every other selected point goes too; the first point stays.
                for (bool again = true; again;)
                {
                    // Removing a point shifts the indices after it, so the scan starts over after
                    // each removal and ends with a pass that removes nothing.
                    again = false;
                    for (int k = 1; k < (int) segs.size(); ++k)
                        if (segs[(size_t) k].start_selected && Edit_Shape->remove_point_X1 (k))
                        {
                            again = true;
                            break;
                        }
                }
                clear_selection();
                erased = true;
            }
        }
        else if (Hit_Kind == 3 && valid)
        {
            for (int k = 0; k < (int) segs.size(); ++k)
                if (k == Hit_Index || segs[(size_t) k].handle_selected)
                    segs[(size_t) k].c1 = segs[(size_t) k].c2 = 0.5f;
        }
        else if (Hit_Kind == 4 && valid)
        {
            Edit_Shape->link_unlink (Hit_Index, false);
        }
        // An erasure leaves the block as it was.
        if (Block_Mode && ! erased)
        {
            // Toggles the block: an existing one collapses and its selection goes, otherwise it is
            // stretched over the whole curve with the points selected.
            if (Block_Start != Block_End)
            {
                Block_Start = Block_End = 0.0f;
                clear_selection();
            }
            else
            {
                Block_Start = Band_X1 = 0.0f;
                Block_End = Band_X2 = 1.0f;
                // Reaches from -0.0001 to 1.0001 across and from -0.01 to 1.01 in height, so
                // points on the plot's borders lie strictly inside.
                const juce::Rectangle<float> all (-0.0001f, -0.01f, 1.0002f, 1.02f);
                clear_selection();
                NIRD_SHAPE::Selection_Point_Select (&segs, &all, false, false);
            }
            Layer_Dirty[2] = true;
        }
    }
    mark_view_dirty();
    notify (5004);
}
