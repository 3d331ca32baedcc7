// The curve surface's 5 ms tick: the real time since the previous tick moves every fade, flash and
// the zoom animation toward its target; the node's grid settings and the shown shape's rate are
// copied in. A hidden editor spends nothing here.
#include "gui/shapeeditor/NIRD_SG_EDITOR_CURVE_GL.h"
#include "gui/kit/UiClock.h"
#include "shapes/SG.h"

#include <cmath>

namespace
{
// Moves `v` toward 1 while `on`, else toward 0, at the given rates per second; true when it moved.
bool follow (float& v, bool on, float up, float down, float dt)
{
    // The step that reaches the limit still returns true, so a layer marked on that result is
    // drawn once more with the settled value. After that the result is false and the redraws stop.
    if (on && v < 1.0f)
        v = juce::jlimit (0.0f, 1.0f, v + up * dt);
    else if (! on && v > 0.0f)
        v = juce::jlimit (0.0f, 1.0f, v - down * dt);
    else
        return false;
    return true;
}

bool fall (float& v, float rate, float dt)
{
    // Written as a negation so that NaN stops here too.
    if (! (v > 0.0f))
        return false;
    v = juce::jmax (0.0f, v - rate * dt);
    return true;
}
}

void NIRD_SG_EDITOR_CURVE_GL::timerCallback()
{
    // Returning before Last_Tick_Ms is updated means the first tick after a hidden spell gets the
    // whole spell as its step. The limits on the fades absorb this: after 2 s a rate of 7.3 would
    // add 14.6, and the fade simply lands on 1.
    if (auto* parent = getParentComponent(); parent == nullptr || ! parent->isVisible())
        return;
    repaint();
    const auto now = sorbel::gui::nowMs();
    // The step is in seconds, so the rates below do not depend on how punctual the timer is. At 5
    // ms a rate of 7.3 moves a fade by 0.0365.
    const float dt = (float) (juce::uint32) (now - Last_Tick_Ms) * 0.001f;
    Last_Tick_Ms = now;

    const bool shift = juce::ModifierKeys::currentModifiers.isShiftDown();
    Shift_Down = shift;

    // Zoom animation: in along the square root of the progress, out along its square.
    if (Zoomed && Zoom_Progress < 1.0f)
    {
        Zoom_Progress = juce::jlimit (0.0f, 1.0f, Zoom_Progress + 7.3f * dt);
        const float l = std::sqrt (Zoom_Progress);
        // The edges slide from the whole view to the target. At progress 0.25 the root is 0.5, so
        // a target of 0.45 to 0.55 shows 0.225 to 0.775. The target is not written here, as later
        // steps still aim at it.
        set_view ({ Zoom_Target_Start * l, l * Zoom_Target_End + (1.0f - l) }, false);
        mark_zoomed_view_dirty();
        apply_layout();
        // On arrival the target takes over the view, including any widening set_view applied.
        if (Zoom_Progress >= 1.0f)
            set_view ({ View_Start, View_End }, true);
    }
    else if (! Zoomed && Zoom_Progress > 0.0f)
    {
        Zoom_Progress = juce::jlimit (0.0f, 1.0f, Zoom_Progress - 3.7f * dt);
        // At progress 0.5 the square is 0.25, so a target of 0.45 to 0.55 shows 0.1125 to 0.8875.
        const float q = Zoom_Progress * Zoom_Progress;
        View_Start = Zoom_Target_Start * q;
        View_End = q * Zoom_Target_End + (1.0f - q);
        // The last step has a square of 0, which gives the view 0 to 1, and only then is the
        // target overwritten with it.
        set_view ({ View_Start, View_End }, Zoom_Progress <= 0.0f);
        mark_zoomed_view_dirty();
        apply_layout();
    }
    // Runs from 1 to 0 in about 0.14 s, then the targets take the view of that moment. Setting it
    // back to 1, as the zoom calls and the wheel do, puts that off.
    if (Zoom_Settle > 0.0f)
    {
        Zoom_Settle -= 7.3f * dt;
        if (Zoom_Settle <= 0.0f)
        {
            Zoom_Settle = 0.0f;
            Zoom_Target_Start = View_Start;
            Zoom_Target_End = View_End;
        }
    }
    if (fall (Unzoom_Fade, 0.777f, dt))
        mark_zoomed_view_dirty();
    fall (Green_Flash, 1.7f, dt);
    fall (Recall_Flash, 2.5f, dt);

    if (Dragged)
    {
        if (Band_Active || Reselect_Left || Reselect_Right || (Block_Action >= 5 && Block_Action <= 10))
        {
            // The readout is a width in grid cells: a range of 0.25 to 0.5 on a grid of 16 gives
            // 4. Without a grid the previous readout stays.
            if (Grid_X > 0)
                Grid_Count_Readout = Block_End == Block_Start ? 0.0f : std::abs (Block_End - Block_Start) * (float) Grid_X;
        }
        else if (Block_Action == 2 || Block_Action == 3)
            Grid_Count_Readout = Block_Start == Block_Press_Start ? 0.0f : (Block_Start - Block_Press_Start) * (float) Grid_X;
        else
            Grid_Count_Readout = 0.0f;
        notify (Grid_Count_Readout != 0.0f ? 5110 : 5111);
    }

    if (SG_Current != nullptr)
    {
        const auto& r = *SG_Current->rec;
        // Grid_X is stored before the two grids are generated again. With Hover_Button at -1, the
        // full Help_Alpha set here starts to fade further down in this same tick.
        if (r.SG_GRID_X != Grid_X)
        {
            Grid_X = r.SG_GRID_X;
            Layer_Dirty[0] = true;
            Hover_Button = -1;
            Painted_Button = 36;
            Help_Alpha = 1.0f;
            Generate_Move_All_Select_Grid (false);
            Generate_Move_All_Block_Grid();
        }
        if (r.SG_GRID_Y != Grid_Y)
        {
            Grid_Y = r.SG_GRID_Y;
            Layer_Dirty[0] = true;
        }
        // Only the value 1 turns snapping on; other values count as off.
        if ((r.SG_GRID_SNAP == 1) != Grid_Snap)
        {
            Grid_Snap = r.SG_GRID_SNAP == 1;
            Layer_Dirty[0] = true;
        }
        Node_Kind = r.SG_MODE;
    }

    follow (Bar_Hover_Fade, Hover_Bar, 7.3f, 7.3f, dt);
    follow (Zoom_Button_Fade, Hover_Zoom_Button, 7.3f, 7.3f, dt);
    follow (Thumb_Hover_Fade, Hover_Thumb, 7.3f, 7.3f, dt);
    follow (Thumb_Drag_Fade, Zoom_Thumb_Drag, 7.3f, 7.3f, dt);
    follow (Create_Hover_Fade, Hover_Create, 7.3f, 7.3f, dt);
    follow (Recall_Hover_Fade, Hover_Recall, 7.3f, 7.3f, dt);
    Shift_Seen = shift;
    follow (Shift_Fade, shift, 7.3f, 7.3f, dt);

    if (follow (Block_Frame_Alpha, Block_Mode, 5.5f, 5.5f, dt))
        Layer_Dirty[1] = Layer_Dirty[2] = Layer_Dirty[8] = true;
    // The block's wash reads the blend and the composite tints the area and the points by it: a
    // blend that moves after the frame has settled would otherwise stay drawn half-way.
    if (follow (Block_Blend, Block_Mode, 4.9f, 4.9f, dt))
        Layer_Dirty[2] = true;
    follow (Panel_Highlight_Fade, Panel_Highlight, 4.9f, 4.9f, dt);
    if (follow (Band_Fade, Band_Visible, 4.9f, 4.9f, dt))
        Layer_Dirty[3] = true;
    if (follow (Free_Drag_Fade, Free_Drag, 4.9f, 4.9f, dt))
        Layer_Dirty[2] = Layer_Dirty[3] = Layer_Dirty[8] = true; // the wash and the band read it too
    follow (Readout_Fade, Readout_Shown, 4.9f, 4.9f, dt);
    follow (Readout_Strong_Fade, Readout_Strong, 2.9f, 2.9f, dt);
    follow (Point_Drag_Flash, Point_Drag, 12.0f, 5.0f, dt);
    follow (Outside_Fade, Pointer_Outside, 1.3f, 1.3f, dt);
    if (follow (Hover_Selected_Fade, Hover_Selected_Point, 9.9f, 9.9f, dt))
        Layer_Dirty[2] = Layer_Dirty[8] = true;
    // follow() has to stand left of the &&: the other way round, the fade would stand still
    // outside block mode.
    if (follow (Move_Ghost_Fade, Block_Action == 2 || Block_Action == 3, 6.3f, 4.9f, dt) && Block_Mode)
        Layer_Dirty[2] = true;

    if (Block_Mode)
    {
        for (auto& ghost : Repeat_Ghosts)
            if (ghost.alpha > 0.0f)
                ghost.alpha = juce::jlimit (0.0f, 1.0f, ghost.alpha - 2.9f * dt);
        // The edge glows come on faster than the icons' and all go out alike.
        const int z = Block_Zone;
        bool moved = follow (Left_Edge_Glow, z >= 5 && z <= 7, 8.9f, 4.9f, dt);
        // follow() comes before || moved for the same kind of reason: once one glow had moved, the
        // reversed order would skip the remaining calls and freeze their fades.
        moved = follow (Right_Edge_Glow, z >= 8 && z <= 10, 8.9f, 4.9f, dt) || moved;
        moved = follow (Move_Glow, z == 2, 6.3f, 4.9f, dt) || moved;
        moved = follow (Copy_Glow, z == 3, 6.3f, 4.9f, dt) || moved;
        moved = follow (Expand_Left_Glow, z == 7, 6.3f, 4.9f, dt) || moved;
        moved = follow (Expand_Right_Glow, z == 10, 6.3f, 4.9f, dt) || moved;
        moved = follow (Repeat_Left_Glow, z == 6, 6.3f, 4.9f, dt) || moved;
        moved = follow (Repeat_Right_Glow, z == 9, 6.3f, 4.9f, dt) || moved;
        if (moved)
            Layer_Dirty[2] = true;
    }

    if (Function_Flash > 0.0f)
    {
        // A full flash lasts about 1.3 s. jlimit returns exactly 0 at the end, so the equality
        // test below can be relied on to drop the level.
        Function_Flash = juce::jlimit (0.0f, 1.0f, Function_Flash - 0.76f * dt);
        if (Function_Flash == 0.0f)
            Function_Level = -1;
    }
    if (Hover_Button < 0)
        fall (Help_Alpha, 2.9f, dt);
    else if (Help_Alpha < 1.0f)
        Help_Alpha = juce::jlimit (0.0f, 1.0f, Help_Alpha + 2.9f * dt);

    if (const auto* shown = drawn_shape(); shown != nullptr && shown->SP != Shown_Rate)
        Shown_Rate = shown->SP;

    // The flag is taken down and raised again only if a glow changed, so the loop stops once all
    // have settled. Code that starts a new glow must raise it.
    if (Points_Dirty && Edit_Shape != nullptr)
    {
        Points_Dirty = false;
        bool wrote = false;
        for (auto& s : Edit_Shape->segments)
        {
            // Pairs each end's drag flag with a pointer to its glow, so both ends share one rule:
            // a dragged point copies the drag flash, any other fades out.
            for (auto [dragged, glow] : { std::pair<bool, float*> { s.drag_start, &s.start_glow }, { s.drag_end, &s.end_glow } })
            {
                if (dragged && Point_Drag)
                {
                    // An unchanged value is not counted, so a point held still stops causing
                    // redraws once the flash has levelled off.
                    wrote = wrote || *glow != Point_Drag_Flash;
                    *glow = Point_Drag_Flash;
                }
                else if (*glow > 0.0f)
                {
                    *glow = juce::jlimit (0.0f, 1.0f, *glow - 3.9f * dt);
                    wrote = true;
                }
            }
        }
        if (wrote)
        {
            Points_Dirty = true;
            Layer_Dirty[8] = true;
        }
    }
    // Works like the glow pass, but layers 7 and 8 are marked even when nothing moved. Code that
    // alters a selection flag or a hover or drag index has to raise Selection_Dirty, or the
    // highlight stays as it is.
    if (Selection_Dirty && Edit_Shape != nullptr)
    {
        Selection_Dirty = false;
        bool moved = false;
        const int n = (int) Edit_Shape->segments.size();
        for (int i = 0; i < n; ++i)
        {
            auto& s = Edit_Shape->segments[(size_t) i];
            // Highlights rise in an eighth of a second and fall in a quarter. A point that is both
            // selected and hovered stays lit when the pointer leaves it.
            moved = follow (s.start_highlight, s.start_selected || i == Hover_Point || i == Drag_Point, 8.0f, 4.0f, dt) || moved;
            moved = follow (s.end_highlight, s.end_selected || i == Hover_End || i == Drag_End, 8.0f, 4.0f, dt) || moved;
            moved = follow (s.handle_highlight, s.handle_selected || i == Hover_Handle || i == Drag_Handle, 8.0f, 4.0f, dt) || moved;
        }
        Selection_Dirty = moved;
        Layer_Dirty[7] = Layer_Dirty[8] = true;
    }
}
