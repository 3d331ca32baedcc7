// The four pencils of the curve surface: line, decay, attack and step, drawing one grid cell per
// step; a fast stroke draws every cell it crosses (one step per half cell of travel).
#include "gui/shapeeditor/NIRD_SG_EDITOR_CURVE_GL.h"
#include "shapes/ShapeDrawData.h"

#include <cmath>

namespace
{
// Tells whether a segment is horizontal to within 0.00001, and at which level. Ends near 0 or 1
// are snapped to exactly 0 or 1 before the general test. When the answer is false, `level` is left
// untouched.
bool flatAt (const NIRD_SHAPE_SEGMENT& s, float& level)
{
    constexpr float e = 0.00001f;
    if (s.y1 < e && s.y2 < e)
        level = 0.0f;
    else if (s.y1 > 1.0f - e && s.y2 > 1.0f - e)
        level = 1.0f;
    else if (std::abs (s.y1 - s.y2) < e)
        level = s.y1;
    else
        return false;
    return true;
}

// Neighbouring flats at one level become one segment.
void mergeEqualFlats (NIRD_SHAPE& shape)
{
    // The scan starts over after each removal, because the list it was walking has changed.
    // Starting at index 1 means an empty list or a single segment is left alone.
    for (bool again = true; again;)
    {
        again = false;
        for (size_t i = 1; i < shape.segments.size(); ++i)
        {
            float a = 0.0f, b = 0.0f;
            if (flatAt (shape.segments[i - 1], a) && flatAt (shape.segments[i], b) && std::abs (a - b) < 0.00001f)
            {
                shape.remove_point_X1 ((int) i); // answers whether the point was selected
                again = true;
                break;
            }
        }
    }
}
}

// Takes pixels and records only where the stroke begins; the drawing starts with the first
// pencil_drag. The snapshot comes first so that it holds the shape as it was before the stroke.
void NIRD_SG_EDITOR_CURVE_GL::pencil_press (float x, float t)
{
    snapshot();
    Pencil_Stroke = true;
    Pencil_Last_X = x;
    Pencil_Last_Y = t;
    clear_selection();
    Selection_Dirty = true;
    Band_Active = false;
    Free_Drag = false;
    Block_Mode = false;
    if ((Mode == 2 || Mode == 3) && Edit_Shape != nullptr)
    {
        // hit_test works in 0..1 coordinates, hence the division by the plot size. A hit of kind 3
        // in mode 2 or 3 turns the stroke into a handle drag, which pencil_drag recognises by
        // Drag_Handle being 0 or more.
        hit_test (x / Plot_W, t / Plot_H, false);
        if (Hit_Kind == 3 && Hit_Index >= 0 && Hit_Index < (int) Edit_Shape->segments.size())
        {
            Edit_Shape->Drag_Start_XC (Hit_Index, (int) Plot_W, (int) Plot_H, 1.0f);
            Drag_Point = Drag_End = -1;
            Drag_Handle = Hit_Index;
        }
    }
}

void NIRD_SG_EDITOR_CURVE_GL::pencil_drag (float x, float t, float dx, float dy, bool leftDown)
{
    if (Edit_Shape == nullptr || Mode < 1 || Mode > 4)
        return;
    if (Drag_Handle >= 0)
    {
        // The handle sets the stamp's curvature instead of drawing.
        const auto c = Edit_Shape->Drag (dx, dy, Grid_X, Grid_Y, false, 0.0f, 1.0f, 0.0f);
        // Mode 3 stores the curvature mirrored, and PENCIL_Draw mirrors it back when it stamps: a
        // dragged 0.3 is kept as 0.7 and inserted as 0.3 again.
        const float c1 = Mode == 3 ? 1.0f - c.first : c.first, c2 = Mode == 3 ? 1.0f - c.second : c.second;
        if (c1 != Stamp_C1 || c2 != Stamp_C2)
        {
            Stamp_C1 = c1;
            Stamp_C2 = c2;
        }
        Points_Dirty = true;
        return;
    }
    if (leftDown)
        PENCIL_Draw ((int) x, (int) t);
}

// Unlike the press and the drag, this takes x and t as 0..1 fractions of the plot.
void NIRD_SG_EDITOR_CURVE_GL::pencil_hover (float x, float t)
{
    if (Mode < 1 || Mode > 4 || Edit_Shape == nullptr || Grid_X < 1)
        return;
    hit_test (x, t, Block_Mode);
    if (Hit_Kind != 0)
        return;
    // The clamp matters at the right edge: with 8 cells, x = 0.4 gives cell 3 (0.375 to 0.5),
    // while x = 1.0 would give cell 8 and is held at 7.
    const int c = juce::jlimit (0, Grid_X - 1, (int) std::floor (x * (float) Grid_X));
    Pencil_Cell_X1 = (float) c / (float) Grid_X;
    Pencil_Cell_X2 = (float) (c + 1) / (float) Grid_X;
    Hover_Handle = -1;
    Selection_Dirty = true;
}

// Stamps the cells between the last pencil position and this one, both in pixels, then tidies the
// whole shape once at the end.
void NIRD_SG_EDITOR_CURVE_GL::PENCIL_Draw (int xi, int ti)
{
    if (Edit_Shape == nullptr || Grid_X < 1)
        return;
    const int G = Grid_X, H = juce::jmax (1, Grid_Y);
    const float x = (float) xi, t = (float) ti;
    const float half = 0.5f * Plot_W / (float) G;
    const bool centred = (Mode == 2 || Mode == 3) && Draw_Data != nullptr && Draw_Data->shift_to_peak;

    const auto step = [&] (float px, float pt, bool first)
    {
        int c;
        if (first && centred)
        {
            // Rounds to the nearest cell border instead of taking the cell under the pencil: with
            // 8 cells on 800 pixels, x = 360 gives 4 here and 3 otherwise. Only the single-step
            // path below passes `first` as true.
            const float at = std::floor (px / Plot_W * (float) G + 0.5f);
            if (Mode == 2)
            {
                c = juce::jlimit (0, G, (int) at);
                if (c == G)
                    c = 0; // the last half cell stamps the first cell
            }
            else
                c = juce::jlimit (0, G - 1, (int) at);
        }
        else
            c = juce::jlimit (0, G - 1, (int) std::floor (px / Plot_W * (float) G));
        Pencil_Cell_X1 = (float) c / (float) G;
        Pencil_Cell_X2 = (float) (c + 1) / (float) G;
        float L = pt / Plot_H;
        // Snaps to one of H + 1 levels. With H = 4 the middle of the plot gives floor(2.25) = 2,
        // so L = 0.5, and the bottom edge gives floor(4.5) = 4, so L = 1.
        if (Grid_Snap)
            L = (float) juce::jlimit (0, H, (int) std::floor (pt / Plot_H * ((float) H + 0.5f))) / (float) H;
        // Pixels count down from the top while shape values count up, so the level is inverted.
        const float v = 1.0f - L;
        switch (Mode)
        {
            case 1: Edit_Shape->draw_step_Lin (Pencil_Cell_X1, Pencil_Cell_X2, px / Plot_W, v, Bezier); break;
            case 2:
            case 3:
                if (Draw_Data != nullptr)
                {
                    auto& d = *Draw_Data;
                    d.attack = Mode == 3 ? 1.0f : 0.0f;
                    d.decay = Mode == 2 ? 1.0f : 0.0f;
                    d.update_from_current_tools();
                    if (Mode == 2)
                        d.Insert_Step (c, juce::jlimit (0.0f, 1.0f, v), -1.0f, -1.0f, Stamp_C1, Stamp_C2, Bezier, 1.0f, 0.0f, Edit_Shape.get(), G);
                    else
                        d.Insert_Step (c, juce::jlimit (0.0f, 1.0f, v), 1.0f - Stamp_C1, 1.0f - Stamp_C2, -1.0f, -1.0f, Bezier, 1.0f, 0.0f, Edit_Shape.get(), G);
                }
                break;
            case 4: Edit_Shape->draw_step_H (Pencil_Cell_X1, Pencil_Cell_X2, v, Bezier); break;
            default: break;
        }
    };

    const float d = x - Pencil_Last_X;
    if (std::abs (d) <= half)
        step (x, t, true);
    else
    {
        // The extra step keeps each stride below half a cell, so no cell is jumped over: 120
        // pixels with a half cell of 50 gives 3 steps of 40. Counting from 1 leaves out the old
        // position and ends exactly on the new one.
        const int k = (int) std::floor (std::abs (d) / half) + 1;
        for (int j = 1; j <= k; ++j)
        {
            const float f = (float) j / (float) k;
            step (Pencil_Last_X + (x - Pencil_Last_X) * f, Pencil_Last_Y + (t - Pencil_Last_Y) * f, false);
        }
    }
    // Stored only after the loop, since the steps interpolate from the old position.
    Pencil_Last_X = x;
    Pencil_Last_Y = t;
    for (auto& s : Edit_Shape->segments)
    {
        s.normalise();
        // A nearly level segment gets steepness 0; otherwise it is the width times 100, so a
        // segment 0.125 wide gets 12.5.
        s.steepness = std::abs (s.height) < 0.005f ? 0.0f : std::abs (s.width) * 100.0f;
    }
    // Only the line and step pencils merge equal neighbours; the stamps of modes 2 and 3 keep
    // their segments as inserted.
    if (Mode == 1 || Mode == 4)
        mergeEqualFlats (*Edit_Shape);
    Points_Dirty = true;
}
