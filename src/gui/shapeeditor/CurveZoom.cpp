// The curve surface's navigation and hover feedback: the zoom button and bar (toggle, thumb drag,
// scrub), the wheel's zoom and pan, the two pattern-grid buttons and what the pointer hovers.
#include "gui/shapeeditor/NIRD_SG_EDITOR_CURVE_GL.h"
#include "shapes/SG.h"

#include <cmath>

using namespace sorbel::shapeeditor;

// Keeps View_Len and View_Scale in step with the edges: 0.45 to 0.55 gives a length of 0.1 and a
// scale of 10. It marks no layer dirty. With alsoTarget false, a running animation keeps its goal.
void NIRD_SG_EDITOR_CURVE_GL::set_view (ViewWindow w, bool alsoTarget)
{
    w = atLeastMinimumWidth (w);
    View_Start = w.start;
    View_End = w.end;
    View_Len = View_End - View_Start;
    // Relies on atLeastMinimumWidth handing back an end above the start; a zero length would make
    // the scale infinite.
    View_Scale = 1.0f / View_Len;
    if (alsoTarget)
    {
        Zoom_Target_Start = w.start;
        Zoom_Target_End = w.end;
    }
}

// Only names the goal; the view itself is moved by the tick, which raises Zoom_Progress to 1.
void NIRD_SG_EDITOR_CURVE_GL::zoom_on (ViewWindow target)
{
    target = atLeastMinimumWidth (target);
    Zoomed = true;
    Zoom_Target_Start = target.start;
    Zoom_Target_End = target.end;
    Zoom_Settle = 1.0f;
}

// The targets are left alone here because the tick's way out is computed from them. Unzoom_Fade
// takes about 1.3 s to run down, and the zoomed layers are redrawn for all that time.
void NIRD_SG_EDITOR_CURVE_GL::zoom_off()
{
    Zoomed = false;
    Unzoom_Fade = 1.0f;
    Zoom_Settle = 1.0f;
    set_view ({ View_Start, View_End }, false);
}

// Like zoom_on, but with the window worked out from a selection. The opened flag is kept in
// Opened_Zoomed, where a later zoom-out by wheel may turn it into message 5000.
void NIRD_SG_EDITOR_CURVE_GL::set_selection_window (float s, float t, bool opened)
{
    const auto w = selectionWindow (s, t);
    Zoom_Target_Start = w.start;
    Zoom_Target_End = w.end;
    Zoomed = true;
    Opened_Zoomed = opened;
    Zoom_Settle = 1.0f;
}

void NIRD_SG_EDITOR_CURVE_GL::update_grid_state()
{
    int state = -1;
    if (SG_Current != nullptr && ! SG_Current->shapes.empty())
    {
        const int i = currentShapeIndex ((int) SG_Current->shapes.size(), SG_Current->rec->SGC_GUI_CURRENT_IN[4]);
        const auto& store = *SG_Current->shapes[(size_t) i];
        // eS20 marks a pattern-grid shape and eS17 is its state; a plain shape whose first pattern
        // value names no pattern has none.
        const int s = store.eS[20] == 1 ? store.eS[17] : 0;
        // A state below 1 with eS18 at 0 or a multiple of 1075 gives -1, while eS18 at 3 gives 0.
        // Larger states are capped, so 5 becomes 2.
        state = s < 1 && store.eS[18] % 1075 == 0 ? -1 : juce::jlimit (0, 2, s);
    }
    if (state != Grid_State)
    {
        Grid_State = state;
        Grid_State_Colour = state == 1 ? 0xffffc65d : state == 2 ? 0xffb8f4b8 : 0xffaeaeae;
    }
}

// Returns true when the press belonged to one of the two buttons, even if no message was sent for
// it. The recall button answers only if an earlier hover set Hover_Recall, and then the create
// button's area counts as recall too.
bool NIRD_SG_EDITOR_CURVE_GL::pattern_button_press (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const bool shift = e.mods.isShiftDown();
    const int shapes = SG_Current != nullptr ? (int) SG_Current->shapes.size() : 0;
    if (Hover_Recall && (in_rect (Recall_Rect, p) || in_rect (Create_Rect, p)))
    {
        Opened_Zoomed = false;
        if (SG_Current == nullptr)
        {
            notify (5005);
            Active = false;
            if (Painted_Button != -1)
                repaint();
            Hover_Button = Painted_Button = -1;
        }
        else if (shift && shapes >= 10)
        {
            notify (5049);
            Recall_Flash = 1.0f;
        }
        else
        {
            notify (5048);
        }
        return true;
    }
    if (in_rect (Create_Rect, p))
    {
        Opened_Zoomed = false;
        if (SG_Current == nullptr)
        {
            notify (5005);
            Active = false;
        }
        else if (! (shift && shapes > 9))
        {
            notify (5046);
        }
        return true;
    }
    return false;
}

// consumed becomes true only when a thumb drag or a scrub begins, the two gestures zoom_bar_drag
// carries on. A press on the button, or on the bar while the whole curve shows, leaves it false.
void NIRD_SG_EDITOR_CURVE_GL::handle_zoom_press (const juce::MouseEvent& e, bool& consumed)
{
    consumed = false;
    const auto p = e.position;
    if (! in_rect (Zoom_Bar_Rect, p))
        return;
    Opened_Zoomed = false;
    const bool onButton = in_rect (Zoom_Button_Rect, p);
    const bool whole = View_Start == 0.0f && View_End == 1.0f;
    if (Zoomed)
    {
        const auto& bar = Zoom_Bar_Rect;
        // The bar stands for x 0 to 1. On a bar 200 wide, a view of 0.2 to 0.4 puts the thumb from
        // 40 to 80 pixels; it fills 45 to 89 percent of the bar's height.
        const float thumbL = bar.getX() + juce::jlimit (0.0f, 1.0f, View_Start) * bar.getWidth();
        const float thumbR = thumbL + juce::jlimit (0.0f, 1.0f, View_Len) * bar.getWidth();
        const float thumbT = bar.getY() + 0.45f * bar.getHeight();
        const bool inThumb = p.x >= thumbL && p.x < thumbR && p.y >= thumbT && p.y < thumbT + 0.44f * bar.getHeight();
        if (onButton)
        {
            zoom_off();
            return;
        }
        if (whole)
            return;
        if (inThumb)
        {
            Zoom_Thumb_Drag = true;
            Zoom_Scrub = false;
            Thumb_Start0 = Zoom_Target_Start;
            Thumb_End0 = Zoom_Target_End;
            // Shape distance per pixel, taken from the free bar beside the thumb. On a 200 pixel
            // bar with a view of 0.2 to 0.4, the right side gives 0.6 / 120 = 0.005. The floor of
            // 1 prevents a division by zero.
            Thumb_Factor = Zoom_Target_Start > 0.5f ? Zoom_Target_Start / juce::jmax (1.0f, thumbL - bar.getX())
                                                    : (1.0f - Zoom_Target_End) / juce::jmax (1.0f, bar.getRight() - thumbR);
        }
        else
        {
            Zoom_Scrub = true;
            Zoom_Thumb_Drag = false;
            Scrub_X0 = ((p.x / (float) getWidth() - 0.5f) / Zoom_X + 0.5f) * View_Len + Zoom_Target_Start;
            // Bar_Hover_X was stored by mouseMove with the same formula as Scrub_X0. If the
            // pointer has not moved since, the two cancel and the scrub starts centred on the
            // current view.
            Scrub_Offset = (View_Start + View_End) / 2.0f - Bar_Hover_X;
            Scrub_Half0 = View_Len / 2.0f;
        }
        consumed = true;
        return;
    }
    if (onButton)
        zoom_on ({ 0.45f, 0.55f });
}

void NIRD_SG_EDITOR_CURVE_GL::zoom_bar_drag (const juce::MouseEvent& e)
{
    Opened_Zoomed = false;
    const auto d = e.getOffsetFromDragStart();
    if (Zoom_Thumb_Drag)
    {
        // The offset counts from the press, so it is applied to the window saved then. Applying it
        // to the current view would add the travel again on each event.
        const float dd = (float) d.x * Thumb_Factor;
        float start, end;
        if (d.x >= 0)
        {
            // The leading edge is clamped first and the other is derived from it, which keeps the
            // width: 0.6 to 0.8 moved by 0.3 stops at 0.8 to 1. The leftward branch mirrors this.
            end = juce::jlimit (0.0f, 1.0f, Thumb_End0 + dd);
            start = juce::jlimit (0.0f, 1.0f, end - (Thumb_End0 - Thumb_Start0));
        }
        else
        {
            start = juce::jlimit (0.0f, 1.0f, Thumb_Start0 + dd);
            end = juce::jlimit (0.0f, 1.0f, Thumb_End0 + start - Thumb_Start0);
        }
        set_view ({ start, end }, true);
    }
    else
    {
        set_view ({ View_Start, View_End }, false);
        // Sideways travel pans against the pointer, but no further than the room left: with a
        // length of 0.2, half the surface's width asks for 0.1, and a start at 0.05 allows only
        // 0.05.
        const float p = View_Len * ((float) d.x / (float) juce::jmax (1, getWidth()));
        float pan = 0.0f;
        if (p > 0.0f && View_Start > 0.0f)
            pan = -juce::jmin (p, View_Start);
        else if (p < 0.0f && View_End < 1.0f)
            pan = juce::jmin (-p, 1.0f - View_End);
        // Vertical travel scales the half width by powers of two: an exponent of -1 turns 0.1 into
        // 0.05. The limits keep the window between 0.01 and 0.75 wide before its edges are
        // clamped.
        const float u = juce::jlimit (0.005f, 0.375f, std::pow (2.0f, -(float) d.y * Scrub_Gain) * Scrub_Half0);
        const float centre = Scrub_X0 + pan + Scrub_Offset;
        set_view ({ juce::jlimit (0.0f, 1.0f, centre - u), juce::jlimit (0.0f, 1.0f, centre + u) }, true);
        // Keep the grabbed x under the pointer.
        const float px = juce::jlimit (0.0f, (float) getWidth(), (float) e.x);
        const float under = ((px / (float) juce::jmax (1, getWidth()) - 0.5f) / Zoom_X + 0.5f) * View_Len + View_Start;
        const float shift = Scrub_X0 - under;
        // Only the view is corrected; the targets keep the window set above. Each edge is clamped
        // by itself, so at the border the view narrows instead of leaving 0 to 1.
        set_view ({ juce::jlimit (0.0f, 1.0f, View_Start + shift), juce::jlimit (0.0f, 1.0f, View_End + shift) }, false);
    }
    mark_zoomed_view_dirty();
    repaint();
}

// Recall can be hovered only while the shape has a grid state, so that is refreshed first.
// Hovering recall also counts as hovering create, and the last test keeps hint 21 from replacing
// recall's 22.
void NIRD_SG_EDITOR_CURVE_GL::pattern_button_hover (juce::Point<float> p)
{
    update_grid_state();
    const bool overRecall = Grid_State >= 0 && in_rect (Recall_Rect, p);
    if (overRecall != Hover_Recall)
    {
        Hover_Recall = overRecall;
        if (overRecall)
            set_hint (22);
    }
    const bool overCreate = in_rect (Create_Rect, p) || overRecall;
    if (overCreate != Hover_Create)
    {
        Hover_Create = overCreate;
        Hover_Button = overCreate ? 35 : -1;
        if (overCreate)
            Painted_Button = 35;
        repaint();
        if (overCreate && ! Hover_Recall)
            set_hint (21);
    }
}

// Goes from the buttons and the bar to the curve. A change over the zoom button or the bar ends
// the call at once, so the curve is tested again only on the next move.
void NIRD_SG_EDITOR_CURVE_GL::mouseMove (const juce::MouseEvent& e)
{
    if (! Active)
        return;
    const auto p = e.position;
    pattern_button_hover (p);

    const bool overButton = in_rect (Zoom_Button_Rect, p);
    if (overButton != Hover_Zoom_Button)
    {
        Hover_Zoom_Button = overButton;
        if (overButton)
        {
            set_hint (23);
            Hover_Button = Painted_Button = 51;
        }
        else
        {
            Hover_Button = -1;
        }
        repaint();
        return;
    }
    const bool overBar = in_rect (Zoom_Bar_Rect, p);
    if (overBar != Hover_Bar)
    {
        Hover_Bar = overBar;
        repaint();
        return;
    }
    if (! (View_Start == 0.0f && View_End == 1.0f))
    {
        if (overBar)
        {
            const auto& bar = Zoom_Bar_Rect;
            const float thumbL = bar.getX() + juce::jlimit (0.0f, 1.0f, View_Start) * bar.getWidth();
            const float thumbR = thumbL + juce::jlimit (0.0f, 1.0f, View_Len) * bar.getWidth();
            const float thumbT = bar.getY() + 0.45f * bar.getHeight();
            Hover_Thumb = p.x >= thumbL && p.x < thumbR && p.y >= thumbT && p.y < thumbT + 0.44f * bar.getHeight();
            Hover_Bar_Outside = ! Hover_Thumb;
            // Kept for handle_zoom_press, which measures the scrub's offset from it.
            Bar_Hover_X = Hover_Thumb ? 0.0f : ((p.x / (float) getWidth() - 0.5f) / Zoom_X + 0.5f) * View_Len + Zoom_Target_Start;
        }
        else
        {
            Hover_Bar_Outside = false;
            Bar_Hover_X = 0.0f;
        }
        repaint();
    }

    const float x = shape_x_at (p.x), t = shape_t_at (p.y);
    Shown_Shape = 0;
    Readout_Shown = Readout_Strong = false;
    Readout_X = x;
    Readout_Value = 1.0f - t;
    if (Point_Removed && x * Plot_W != Down_X && t * Plot_H != Down_Y)
        Point_Removed = false;
    if (Pencil_Armed || Pencil_Stroke)
    {
        set_hint (3);
        pencil_hover (x, t);
        return;
    }
    if (Edit_Shape == nullptr || Hover_Create || Hover_Recall)
        return;

    // The kinds, as used below: 2 is a segment's start, 4 its end, 3 its handle, and 0 no hit.
    hit_test (x, t, Block_Mode);
    if (! Block_Mode)
        setMouseCursor (Hit_Kind == 1 ? juce::MouseCursor::CrosshairCursor : juce::MouseCursor::NormalCursor);
    if (Hit_Kind == 1 && ! Block_Mode)
        set_hint (4);
    const auto& segs = Edit_Shape->segments;
    const bool valid = Hit_Index >= 0 && Hit_Index < (int) segs.size();
    const auto clearHover = [this]
    {
        // Raised only if something was hovered, so moving over empty space does not start the
        // tick's highlight pass.
        if (Hover_Handle != -1 || Hover_Point != -1 || Hover_End != -1)
            Selection_Dirty = true;
        Hover_Handle = Hover_Point = Hover_End = -1;
    };
    Hover_Selected_Point = false;
    // In block mode only the points are looked at here; every other hit goes to block_hover.
    if (Block_Mode && Hit_Kind != 2 && Hit_Kind != 4)
    {
        clearHover();
        block_hover (x, t);
        return;
    }
    if (Hit_Kind == 0 || ! valid)
    {
        set_hint (5);
        clearHover();
        return;
    }
    const auto& seg = segs[(size_t) Hit_Index];
    if (Hit_Kind == 2 || Hit_Kind == 4)
    {
        const bool end = Hit_Kind == 4;
        const bool selected = end ? seg.end_selected : seg.start_selected;
        // In block mode a point outside the selection is treated as empty space.
        if (Block_Mode && ! selected)
        {
            set_hint (5);
            clearHover();
            return;
        }
        Readout_Shown = Readout_Strong = true;
        Readout_X = Hit_X;
        Readout_Value = Hit_Y;
        if (Block_Mode)
        {
            if (Hit_X < Block_Start || Hit_X > Block_End)
                Readout_Shown = Readout_Strong = false;
            else
                set_hint (8);
        }
        else
        {
            set_hint (seg.start_selected || seg.end_selected || seg.handle_selected ? 1 : 0);
        }
        int& hover = end ? Hover_End : Hover_Point;
        // A selected point is lit by its flag already, so it sets no hover index. For others the
        // opposite index is cleared, leaving one point hovered.
        if (selected)
            Hover_Selected_Point = true;
        else if (Hit_Index != hover)
        {
            Drag_Point = Drag_End = Drag_Handle = Hover_Handle = -1;
            (end ? Hover_Point : Hover_End) = -1;
            hover = Hit_Index;
            Selection_Dirty = true;
        }
        return;
    }
    if (Hit_Kind == 3)
    {
        if (seg.handle_selected)
            set_hint (6);
        else if (Hit_Index != Hover_Handle)
        {
            Hover_Handle = Hit_Index;
            Selection_Dirty = true;
            set_hint (6);
        }
    }
}

void NIRD_SG_EDITOR_CURVE_GL::mouseEnter (const juce::MouseEvent& e)
{
    if (! Active)
        return;
    mouseMove (e);
    Pointer_Outside = false;
}

void NIRD_SG_EDITOR_CURVE_GL::mouseExit (const juce::MouseEvent&)
{
    if (Hover_Button != -1)
        repaint();
    Hover_Button = -1;
    Hover_Bar = Hover_Bar_Outside = Hover_Create = Hover_Recall = false;
    if (Active)
        Pointer_Outside = true;
}

// Horizontal turns, or vertical ones with a modifier, pan a fully zoomed view. Plain vertical
// turns zoom in or out.
void NIRD_SG_EDITOR_CURVE_GL::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! Active || ! isVisible())
        return;
    float a = 4.0f * wheel.deltaY, b = 4.0f * wheel.deltaX;
    if (wheel.isReversed)
    {
        a = -a;
        b = -b;
    }
    const bool modifier = e.mods.isShiftDown() || e.mods.isCtrlDown() || e.mods.isAltDown() || e.mods.isCommandDown();

    if (Zoom_Progress >= 1.0f)
    {
        // Scaled by the view's length, so a turn moves the same share of the screen at any zoom:
        // deltaX 0.5 at length 0.2 gives -0.068, cut to the room left.
        const float s = (modifier ? -a : b) * -0.017f * View_Len * 10.0f;
        float move = 0.0f;
        if (s > 0.0f && View_End < 1.0f)
            move = juce::jmin (s, 1.0f - View_End);
        else if (s < 0.0f && View_Start > 0.0f)
            move = -juce::jmin (-s, View_Start);
        if (move != 0.0f)
        {
            set_view ({ View_Start + move, View_End + move }, false);
            // The targets move along with the view. Zooming out starts from them, so otherwise the
            // curve would jump back by the panned distance.
            Zoom_Target_Start += move;
            Zoom_Target_End += move;
            mark_zoomed_view_dirty();
        }
    }

    // Turns made during an animation or with a modifier never reach Wheel_Accu, so they cannot
    // trigger a zoom later.
    const bool atRest = (Zoomed && Zoom_Progress >= 1.0f) || (! Zoomed && Zoom_Progress <= 0.0f);
    if (! atRest || modifier)
        return;
    const auto turn = accumulateWheel (Wheel_Accu, a / 4.0f);
    if (turn == WheelTurn::none)
        return;
    // Wheel_Zoom_Dir chooses which way zooms in: true takes WheelTurn::below, false the opposite
    // turn.
    const bool zoomIn = (turn == WheelTurn::below) == Wheel_Zoom_Dir;
    if (zoomIn && ! Zoomed)
    {
        zoom_on (wheelZoomWindow (shape_x_at (e.position.x)));
    }
    else if (! zoomIn && Zoomed)
    {
        zoom_off();
        if (Wheel_Open && Opened_Zoomed)
        {
            // Cleared before the message, so one opening leads to at most one 5000.
            Opened_Zoomed = false;
            notify (5000);
        }
    }
    else
    {
        // The turn asks for the state already reached, so it only restarts the settle time.
        Zoom_Settle = 1.0f;
    }
}
