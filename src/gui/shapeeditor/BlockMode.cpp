// Block editing on the curve surface: the two snap lists, the block zones under the pointer, the
// block actions (move, copy, repeat, expand) rebuilt from the press copies at every step, the band
// and edge re-selection, the start-marker drag, the group move of the points inside the block and
// the release.
#include "gui/kit/Modifiers.h"
#include "gui/shapeeditor/NIRD_SG_EDITOR_CURVE_GL.h"

#include <algorithm>
#include <cmath>

namespace
{
void sortedUnique (std::vector<float>& v)
{
    std::sort (v.begin(), v.end());
    v.erase (std::unique (v.begin(), v.end()), v.end());
}

bool shiftHeld() { return sorbel::gui::currentModifiers().isShiftDown(); }

// v modulo 1 / G, in [0, 1 / G].
float offsetIn (float v, int G)
{
    // G must be above 0. For G = 4 the step is 0.25: v = 0.6 gives 0.1, and v = -0.1 gives -0.1 +
    // 0.25 = 0.15.
    const float step = 1.0f / (float) G;
    float o = std::fmod (v, step);
    if (o < 0.0f)
        o += step;
    return o;
}

// The grid of G divisions shifted by o, inside 0..1 (both ends excluded).
void appendShifted (std::vector<float>& list, int G, float o)
{
    // An offset of 0 would repeat the plain grid, which the callers add themselves. With G = 4 and
    // o = 0.1 the entries are 0.1, 0.35, 0.6 and 0.85.
    if (o <= 0.0f)
        return;
    for (int i = 0; i <= G; ++i)
        if (const float v = (float) i / (float) G + o; v > 0.0f && v < 1.0f)
            list.push_back (v);
}

std::unique_ptr<NIRD_SHAPE> part (const NIRD_SHAPE& s, float lo, float hi)
{
    bool ok = false;
    auto p = std::make_unique<NIRD_SHAPE> (&s, lo, hi, &ok);
    return ok ? std::move (p) : nullptr;
}

void paste (NIRD_SHAPE& into, const NIRD_SHAPE& from, float a, float b)
{
    into.insert_shape_STEP_no_repare (&from, a, b, false);
    into.Repare_in_case_lot_of_point_mess (false);
}

// Only the start and end points inside x a..b (t from tLo to tHi) are selected.
void selectRange (NIRD_SG_EDITOR_CURVE_GL& c, float a, float b, float tLo, float tHi)
{
    c.clear_selection();
    if (b > a)
    {
        const juce::Rectangle<float> r (a, tLo, b - a, tHi - tLo);
        NIRD_SHAPE::Selection_Point_Select (&c.Edit_Shape->segments, &r, false, false);
    }
    c.Free_Drag = true;
    c.Selection_Dirty = true;
}

// The shape with lo..hi replaced by one flat segment at value 0.
std::unique_ptr<NIRD_SHAPE> withHole (const NIRD_SHAPE& s, float lo, float hi)
{
    auto h = std::make_unique<NIRD_SHAPE> (&s);
    NIRD_SHAPE flat;
    flat.segments.emplace_back (0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 0.0f);
    paste (*h, flat, lo, hi);
    return h;
}
}

float NIRD_SG_EDITOR_CURVE_GL::snap (const std::vector<float>& list, float v, bool shift) noexcept
{
    // There is no catch distance: without Shift the nearest entry is taken, however far away. For
    // {0, 0.25, 0.5}, 0.3 gives 0.25. A tie goes to the earlier entry, and an empty list gives 0.5
    // whatever v is.
    if (shift)
        return v;
    if (list.empty())
        return 0.5f;
    float best = list.front();
    for (float e : list)
        if (std::abs (e - v) < std::abs (best - v))
            best = e;
    return best;
}

void NIRD_SG_EDITOR_CURVE_GL::Generate_Move_All_Select_Grid (bool withPointer)
{
    Select_Grid.clear();
    if (Edit_Shape == nullptr)
        return;
    const auto& segs = Edit_Shape->segments;
    for (size_t k = 1; k < segs.size(); ++k)
        Select_Grid.push_back (segs[k].x1);
    const int G = Grid_X;
    if (G > 0)
    {
        for (int i = 0; i <= G; ++i)
            Select_Grid.push_back ((float) i / (float) G);
        // Lays the grid through the pointer readout as well: with G = 4 and Readout_X = 0.3 the
        // offset is 0.05, which adds 0.05, 0.3, 0.55 and 0.8. A band can then start there and be
        // whole steps long.
        if (withPointer)
            appendShifted (Select_Grid, G, offsetIn (Readout_X, G));
        if (Block_Start != 0.0f || Block_End != 0.0f)
        {
            appendShifted (Select_Grid, G, offsetIn (Block_Start, G));
            appendShifted (Select_Grid, G, offsetIn (Block_End, G));
        }
    }
    sortedUnique (Select_Grid);
}

void NIRD_SG_EDITOR_CURVE_GL::Generate_Move_All_Block_Grid()
{
    Block_Grid.clear();
    if (Edit_Shape == nullptr)
        return;
    const float d = Block_End - Block_Start;
    const auto& segs = Edit_Shape->segments;
    for (size_t k = 1; k < segs.size(); ++k)
    {
        // The entries are places for the block's start. x puts the start on the point, x - d puts
        // the end on it: for a block 0.2..0.5 and a point at 0.7 these are 0.7 and 0.4.
        const float x = segs[k].x1;
        Block_Grid.push_back (x);
        if (const float y = juce::jlimit (0.0f, 1.0f, x - d); y > 0.0f && y < 1.0f)
            Block_Grid.push_back (y);
    }
    const int G = Grid_X;
    if (G > 0)
    {
        float o = offsetIn (Block_Start, G);
        if (o < 0.0001f)
            o = 0.0f;
        for (int i = 0; i <= G; ++i)
            Block_Grid.push_back ((float) i / (float) G);
        appendShifted (Block_Grid, G, o);
    }
    // Whole block lengths to both sides let copies sit edge to edge: a start of 0.5 with d = 0.2
    // adds 0.3, 0.1, 0.7 and 0.9. A step of 0 would keep the loops from ending, hence the test.
    if (d > 0.0f)
    {
        for (float v = Block_Start - d; v > 0.0f; v -= d)
            Block_Grid.push_back (v);
        for (float v = Block_Start + d; v < 1.0f; v += d)
            Block_Grid.push_back (v);
    }
    sortedUnique (Block_Grid);
}

// Zones 5 and 8 are the left and right edge, 6 and 9 the corners that repeat, 7 and 10 the corners
// that stretch, 2 moves, 3 copies, 11 is the start marker, 12 lies outside and 0 is open ground.
// The first match wins, so the corners must be tested before the edges they overlap.
int NIRD_SG_EDITOR_CURVE_GL::block_zone_at (float x, float t) const noexcept
{
    const float scale = Zoom_Progress >= 1.0f ? View_Len : 1.0f;
    if (t < 0.0f)
    {
        const float st = Edit_Shape != nullptr ? Edit_Shape->ST : 0.0f;
        const float m = st < 0.0f ? 1.0f + st : st, p = 0.00918f * scale;
        return t >= -0.5f && x >= m - 2.2f * p && x < m + 1.8f * p ? 11 : 12;
    }
    if (t > 1.0f || x < 0.0f || x > 1.0f)
        return 12;
    const float S = Block_Start, E = Block_End;
    if (S == 0.0f && E == 0.0f)
        return 0;
    const float a = 0.04f * scale, o = 0.03f * scale;
    // A block narrower than 1/14 of the scale has its edge zones pushed outwards, which leaves
    // more of its inside reachable. At scale 1 and S = 0.4 the left edge zone goes from 0.37..0.43
    // to 0.35..0.41.
    const float g = E - S < scale / 14.0f ? 0.02f * scale : 0.0f;
    const bool nearL = std::abs (x - (S - o)) < a, nearR = std::abs (x - (E + o)) < a;
    if (t < 0.1f && nearL)
        return 6;
    if (t < 0.1f && nearR)
        return 9;
    if (t > 0.9f && nearL)
        return 7;
    if (t > 0.9f && nearR)
        return 10;
    if (std::abs (x - (S - g)) < o)
        return 5;
    if (std::abs (x - (E + g)) < o)
        return 8;
    // A block over the whole 0..1 has nowhere to go, so it gets no inner zones. In the others, t
    // from 0.025 to 0.225 copies and 0.775 to 0.975 moves. Zone 4 has no action of its own: a
    // press there begins a band, as in zone 0.
    if (S < x && x < E && ! (S <= 0.0f && E >= 1.0f))
    {
        if (std::abs (t - 0.125f) < 0.1f)
            return 3;
        if (std::abs (t - 0.875f) < 0.1f)
            return 2;
        if (std::abs (t - 0.5f) < 0.1f)
            return 4;
    }
    return 0;
}

void NIRD_SG_EDITOR_CURVE_GL::block_hover (float x, float t)
{
    // block_press decides by this stored zone without testing the position again, so a hover has
    // to come first. Readout_X likewise feeds the snap list made at the press.
    Block_Zone = block_zone_at (x, t);
    Readout_Line = false;
    const bool shift = shiftHeld();
    switch (Block_Zone)
    {
        case 0:
            setMouseCursor (juce::MouseCursor::IBeamCursor);
            set_hint (7);
            Readout_Line = true;
            Readout_X = snap (Select_Grid, x, shift);
            Grid_Count_Readout = (float) Grid_X * Readout_X;
            notify (5110);
            return;
        case 2:
        case 3:
            setMouseCursor (juce::MouseCursor::DraggingHandCursor);
            set_hint (Block_Zone == 2 ? 12 : 13);
            break;
        case 5: case 6: case 7: case 8: case 9: case 10:
            setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
            set_hint (14 + (Block_Zone - 5));
            break;
        case 11:
            setMouseCursor (juce::MouseCursor::PointingHandCursor);
            set_hint (20);
            break;
        case 12:
            setMouseCursor (juce::MouseCursor::NormalCursor);
            Readout_X = snap (Select_Grid, x, shift);
            break;
        default:
            break;
    }
    notify (5111);
}

// Needs a non-null Edit_Shape. The cuts and pastes here go to work copies; the shape itself is
// rewritten by block_drag. A press outside the block's handles begins a new band, and zones 5 and
// 8 re-select one edge.
void NIRD_SG_EDITOR_CURVE_GL::block_press()
{
    auto& shape = *Edit_Shape;
    const float lo = juce::jmin (Block_Start, Block_End), hi = juce::jmax (Block_Start, Block_End), d = hi - lo;
    const bool block = Block_Start != Block_End;
    const auto freeWork = [this]
    {
        Block_Content.reset();
        Block_Base.reset();
        Block_Original.reset();
        Block_Hole.reset();
    };
    // Called once the copies exist, because a Block_Action other than 0 is what lets block_drag
    // run a block action. The ends are stored since Block_Start and Block_End change during the
    // drag, while its steps count from the press.
    const auto start = [this, lo, hi] (int zone)
    {
        Block_Action = zone;
        Block_Press_Start = lo;
        Block_Press_End = hi;
        Block_Repeat_Edge = zone == 9 ? hi : lo;
        Generate_Move_All_Block_Grid();
    };
    if (block && (Block_Zone == 2 || Block_Zone == 3))
    {
        snapshot();
        freeWork();
        Block_Base = part (shape, 0.0f, 1.0f);
        Block_Original = part (shape, 0.0f, 1.0f);
        NIRD_SHAPE split (&shape);
        split.Chop_Segment (lo, Bezier);
        split.Chop_Segment (hi, Bezier);
        Block_Content = part (split, lo, hi);
        if (Block_Base != nullptr && Block_Original != nullptr && Block_Content != nullptr)
        {
            if (Block_Zone == 2)
            {
                Block_Base->Chop_Segment (lo, Bezier);
                Block_Base->Chop_Segment (hi, Bezier);
            }
            // A copy does not read the hole, but it is built all the same: block_drag runs the
            // action only if all four work shapes are there.
            Block_Hole = withHole (*Block_Base, lo, hi);
            start (Block_Zone);
        }
        else
            freeWork();
    }
    else if (! (block && Block_Zone >= 5 && Block_Zone <= 10))
    {
        Band_Active = true;
        Generate_Move_All_Select_Grid (true);
    }

    switch (Block_Zone)
    {
        case 5:
            Reselect_Left = true;
            Band_X2 = Block_End;
            return;
        case 8:
            Reselect_Right = true;
            Band_X1 = Block_Start;
            return;
        case 11:
            Start_Drag = true;
            snapshot();
            Start_At_Press = shape.ST;
            Generate_Move_All_Select_Grid (false);
            return;
        case 6: case 7: case 9: case 10:
            break;
        default:
            return;
    }
    if (! block)
        return;
    snapshot();
    freeWork();
    // Block_Base stays as the shape was. For zones 6 and 9, Block_Original is filled below with
    // the repeats right up to the border. The drag then uncovers as much of them as the edge has
    // travelled, so the copies do not shift while it moves.
    Block_Base = std::make_unique<NIRD_SHAPE> (&shape);
    Block_Original = std::make_unique<NIRD_SHAPE> (&shape);
    auto& orig = *Block_Original;
    if (Block_Zone == 9 && hi < 1.0f && d > 0.0f)
    {
        // Copies of the block from its end to 1, the last one truncated.
        for (float u = hi; u < 1.0f;)
        {
            // For a block 0.2..0.5 the first pass fills 0.5..0.8 from the whole block and the
            // second fills 0.8..1 from 0.2..0.4. Source and target are both cut before the piece
            // is taken.
            const float t = juce::jmin (1.0f, u + d);
            for (float at : { lo, lo + (t - u), u, t })
                orig.Chop_Segment (at, Bezier);
            auto piece = part (orig, lo, lo + (t - u));
            if (piece == nullptr)
                break;
            paste (orig, *piece, u, t);
            u = t;
        }
    }
    if (Block_Zone == 6 && lo > 0.0f && d > 0.0f)
    {
        // Copies from the block's start down to 0; the truncated last one is the block's right part.
        for (float u = lo; u > 0.0f;)
        {
            const float t = juce::jmax (0.0f, u - d);
            float from = lo;
            if (u - d < 0.0f)
            {
                // The truncated copy must keep its right end against the copy before it. For a
                // block 0.5..0.8 the second pass has u = 0.2 and takes 0.6..0.8 for 0..0.2. The
                // check below covers a u so small that hi - u rounds to hi.
                from = hi - u;
                if (! (from < hi))
                    from = hi - 0.01f;
            }
            for (float at : { from, from + (u - t), t, u })
                orig.Chop_Segment (at, Bezier);
            auto piece = part (orig, from, from + (u - t));
            if (piece == nullptr)
                break;
            paste (orig, *piece, t, u);
            u = t;
        }
    }
    NIRD_SHAPE split (&shape);
    split.Chop_Segment (lo, Bezier);
    split.Chop_Segment (hi, Bezier);
    Block_Content = part (split, lo, hi);
    NIRD_SHAPE base (Block_Base.get());
    base.Chop_Segment (lo, Bezier);
    base.Chop_Segment (hi, Bezier);
    Block_Hole = withHole (base, lo, hi);
    if (Block_Content != nullptr)
        start (Block_Zone);
    else
        freeWork();
}

// x and dx are in pixels, with dx counted from the press. Returns false when no block action,
// start-marker drag or selection is under way. Since a block action starts again from the press
// copies, cuts and rounding do not pile up over its steps.
bool NIRD_SG_EDITOR_CURVE_GL::block_drag (float x, float dx)
{
    const bool shift = shiftHeld();
    auto& shape = *Edit_Shape;
    if (Block_Action != 0 && Block_Content != nullptr && Block_Base != nullptr && Block_Original != nullptr && Block_Hole != nullptr)
    {
        const float P0 = Block_Press_Start, P1 = Block_Press_End, w = P1 - P0;
        const auto replaceBy = [&shape] (const NIRD_SHAPE& from)
        {
            shape.segments = from.segments;
            shape.Repare_in_case_lot_of_point_mess (false);
        };
        // The copy edge that moved, shown inside the block as a fading ghost.
        const auto ghost = [this, w, P0, P1] (float r, float u, bool left)
        {
            // With a width of 0 the loops below would not end. They shift both positions by whole
            // widths into the pressed block: for 0.5..0.7, an edge going from 0.35 to 0.32 becomes
            // 0.55 and 0.52, and the ghost marks 0.52..0.55.
            if (w <= 0.0f)
                return;
            if (left)
            {
                while (r <= P0)
                    r += w;
                while (u < P0)
                    u += w;
            }
            else
            {
                while (r >= P1)
                    r -= w;
                while (u > P1)
                    u -= w;
            }
            Repeat_Ghost_Next = (Repeat_Ghost_Next + 1) % (int) Repeat_Ghosts.size();
            Repeat_Ghosts[(size_t) Repeat_Ghost_Next] = { juce::jmin (r, u), juce::jmax (r, u), 1.0f };
        };
        switch (Block_Action)
        {
            case 2:
            case 3:
            {
                // The limit of 1 - w keeps the full width inside the shape. Take a block 0.2..0.4
                // that lands on s = 0.5: a move starts from the shape with a hole at 0.2..0.4, a
                // copy from the unchanged one, and both put the content at 0.5..0.7.
                const float s = juce::jlimit (0.0f, 1.0f - w, snap (Block_Grid, P0 + dx / Plot_W, shift));
                if (s == Block_Start)
                    break;
                const float e = juce::jlimit (0.0f, 1.0f, s + w);
                NIRD_SHAPE copy (Block_Action == 2 ? Block_Hole.get() : Block_Base.get());
                if (s != P0)
                {
                    copy.Chop_Segment (s, Bezier);
                    copy.Chop_Segment (e, Bezier);
                }
                if (Block_Action == 2 && s == P0)
                    replaceBy (*Block_Original); // back at the press: the shape as it was
                else
                {
                    replaceBy (copy);
                    if (s != P0)
                        paste (shape, *Block_Content, s, e);
                }
                Block_Start = s;
                Block_End = e;
                break;
            }
            case 6:
            {
                const float u = juce::jlimit (0.0f, P0, snap (Block_Grid, P0 + dx / Plot_W, shift));
                if (u != Block_Repeat_Edge)
                    ghost (Block_Repeat_Edge, u, true);
                Block_Repeat_Edge = u;
                NIRD_SHAPE copy (Block_Base.get());
                if (u < P0)
                {
                    copy.Chop_Segment (P0, Bezier);
                    copy.Chop_Segment (u, Bezier);
                }
                replaceBy (copy);
                if (u < P0)
                {
                    NIRD_SHAPE orig (Block_Original.get());
                    orig.Chop_Segment (u, Bezier);
                    if (auto piece = part (orig, u, P0))
                        paste (shape, *piece, u, P0);
                }
                Block_Start = u;
                Block_End = juce::jlimit (0.0f, 1.0f, P1);
                break;
            }
            case 9:
            {
                const float u = juce::jlimit (P1, 1.0f, snap (Block_Grid, P1 + dx / Plot_W, shift));
                if (u != Block_Repeat_Edge)
                    ghost (Block_Repeat_Edge, u, false);
                Block_Repeat_Edge = u;
                NIRD_SHAPE copy (Block_Base.get());
                if (u > P1)
                {
                    copy.Chop_Segment (P1, Bezier);
                    copy.Chop_Segment (u, Bezier);
                }
                replaceBy (copy);
                if (u > P1)
                {
                    NIRD_SHAPE orig (Block_Original.get());
                    orig.Chop_Segment (u, Bezier);
                    if (auto piece = part (orig, P1, u))
                        paste (shape, *piece, P1, u);
                }
                Block_Start = juce::jlimit (0.0f, 1.0f, P0);
                Block_End = u;
                break;
            }
            case 7:
            case 10:
            {
                const bool left = Block_Action == 7;
                const float s = left ? juce::jlimit (0.0f, P1 - 0.01f, snap (Block_Grid, P0 + dx / Plot_W, shift)) : juce::jlimit (0.0f, 1.0f, P0);
                const float e = left ? juce::jlimit (0.0f, 1.0f, P1) : juce::jlimit (P0 + 0.01f, 1.0f, snap (Block_Grid, P1 + dx / Plot_W, shift));
                // A shrinking block gives up ground that must read 0 instead of the old curve, so
                // it starts from the hole: moving the left edge of 0.2..0.6 to 0.3 flattens
                // 0.2..0.3 and fits the whole content into 0.3..0.6. A growing block covers its
                // old range anyway.
                const bool shrinks = left ? s > P0 : e < P1;
                const bool changed = left ? s != P0 : e != P1;
                NIRD_SHAPE copy (shrinks ? Block_Hole.get() : Block_Base.get());
                if (changed)
                {
                    copy.Chop_Segment (s, Bezier);
                    copy.Chop_Segment (e, Bezier);
                }
                replaceBy (copy);
                if (changed)
                    paste (shape, *Block_Content, s, e);
                Block_Start = s;
                Block_End = e;
                break;
            }
            default:
                break;
        }
        Points_Dirty = true;
        Layer_Dirty[2] = true;
        return true;
    }

    if (Start_Drag)
    {
        float u = Start_At_Press + dx / Plot_W;
        // A negative start is snapped by its place counted from the other end: with entries 0.25
        // apart, -0.2 becomes 0.8, snaps to 0.75 and returns as -0.25.
        u = u >= 0.0f ? snap (Select_Grid, u, shift) : snap (Select_Grid, u + 1.0f, shift) - 1.0f;
        shape.ST = juce::jlimit (-1.0f, 1.0f, u);
        return true;
    }

    const bool reselect = Reselect_Left || Reselect_Right;
    if (! Band_Active && ! reselect)
        return false;
    if (reselect)
        setMouseCursor (juce::MouseCursor::IBeamCursor);
    // Small movements change nothing but still count as taken. With a View_Len of 0.5 the
    // threshold is 3.5 pixels instead of 7.
    if (std::abs (dx) <= 7.0f * View_Len)
        return true;
    const float px = Press_X / Plot_W, cx = x / Plot_W;
    // With so few entries the ends are rounded to the Grid_X divisions instead: for 8, 0.3 gives
    // floor (2.4 + 0.5) / 8 = 0.25. Shift has no effect then, and a Grid_X of 0 counts as 1.
    const bool coarse = Select_Grid.size() < 5;
    const auto onDivisions = [this] (float v)
    {
        const int G = juce::jmax (1, Grid_X);
        return juce::jlimit (0.0f, 1.0f, juce::jlimit (0.0f, (float) G, std::floor (v * (float) G + 0.5f)) / (float) G);
    };
    const auto snapped = [&] (float v) { return coarse ? onDivisions (v) : juce::jlimit (0.0f, 1.0f, snap (Select_Grid, v, shift)); };
    float a = Block_Start, b = Block_End;
    if (Band_Active && ! reselect)
    {
        Band_Visible = true;
        a = snapped (px);
        b = snapped (cx);
        if (a > b)
            std::swap (a, b);
    }
    else if (Reselect_Left)
    {
        const float v = snapped (cx);
        if (v < Band_X2)
            a = v;
        b = Band_X2;
    }
    else
    {
        const float v = snapped (cx);
        if (v > Band_X1)
            b = v;
        a = Band_X1;
    }
    Band_X1 = Block_Start = a;
    Band_X2 = Block_End = b;
    Band_Y1 = -0.0002f;
    Band_Y2 = 1.0002f;
    selectRange (*this, a, b, -0.0002f, 1.0002f);
    Layer_Dirty[2] = Layer_Dirty[3] = true;
    return true;
}

void NIRD_SG_EDITOR_CURVE_GL::group_move (float x, float t, float dx, float dy)
{
    auto& shape = *Edit_Shape;
    const int n = selected_point_flags();
    const int times = n / 2 + 1;
    const float zoom = Zoomed ? View_Scale : 1.0f;
    switch (Drag_Axis)
    {
        case 0:
            set_hint (9);
            Readout_Shown = true;
            // The larger movement is followed until it leads by more than 4: 6 against 3 leaves
            // the axis open, 10 against 3 fixes it. The following calls then keep to that axis,
            // and block_release sets it back to 0.
            if (std::abs (dx) > std::abs (dy))
            {
                shape.Drag (dx, 0.0f, 0, 0, false, Block_Start, Block_End, 0.0f);
                if (std::abs (dx) - std::abs (dy) > 4.0f)
                    Drag_Axis = 1;
            }
            else
            {
                for (int i = 0; i < times; ++i)
                    shape.Drag (0.0f, dy, 0, 0, false, Block_Start, Block_End, 0.0f);
                if (std::abs (dy) - std::abs (dx) > 4.0f)
                    Drag_Axis = 2;
            }
            break;
        case 1:
        {
            set_hint (11);
            float delta = dx;
            if (Grid_Snap && ! Drag_Grid_X.empty())
                delta = Plot_W * snap (Drag_Grid_X, juce::jlimit (0.0f, 1.0f, x / Plot_W), false) - Drag_Point_Px_X;
            for (int i = 0; i < times; ++i)
                shape.Drag (delta, 0.0f, 0, 0, false, Block_Start, Block_End, 0.0f);
            break;
        }
        default:
        {
            set_hint (10);
            // Sideways movement bends the group, past a dead zone of about 17.7 pixels.
            float W = dx >= 0.0f ? 13.0f * dx - 230.5f : 13.0f * dx + 230.5f;
            // Inside the dead zone the line has the wrong sign and is cut to 0: dx = 10 gives
            // -100.5 and so no bend, while dx = 20 gives 29.5.
            if ((dx >= 0.0f && W < 0.0f) || (dx < 0.0f && W > 0.0f))
                W = 0.0f;
            W *= zoom;
            const float a = -W / Plot_W;
            // A square that keeps its sign, so the bend sets in gently. With Plot_W = 590 and a
            // zoom of 1, a W of 29.5 gives a = -0.05 and a tilt of -0.0025.
            Tilt_X = a * std::abs (a);
            const float bend = Tilt_X * zoom;
            float delta = dy;
            // The grid values run against the pixel direction, hence the two flips: t = 60 of 200
            // is 0.7, which snaps to an entry at 0.75 and comes back as pixel 50.
            if (Grid_Snap && ! Drag_Grid_Y.empty())
                delta = Plot_H * (1.0f - snap (Drag_Grid_Y, 1.0f - juce::jlimit (0.0f, 1.0f, t / Plot_H), false)) - Drag_Point_Px_Y;
            for (int i = 0; i < times; ++i)
                shape.Drag (0.0f, delta, 0, 0, false, Block_Start, Block_End, bend);
            break;
        }
    }
    Points_Dirty = true;
}

// A release without movement removes the block. The work copies stay in memory until a later block
// action replaces them; with Block_Action at 0, block_drag does not use them.
void NIRD_SG_EDITOR_CURVE_GL::block_release (bool moved)
{
    if (Block_Action != 0)
    {
        // The branch for a moved pointer takes the final block from the band, so a block action
        // has to hand its ends over first.
        Band_X1 = Block_Start;
        Band_X2 = Block_End;
        selectRange (*this, Block_Start, Block_End, -0.01f, 1.01f);
        Block_Action = 0;
    }
    if (moved)
    {
        Block_Start = juce::jlimit (0.0f, 1.0f, Band_X1);
        Block_End = juce::jlimit (0.0f, 1.0f, Band_X2);
        // Ends this close are made equal, and block_press treats equal ends as no block.
        if (std::abs (Block_End - Block_Start) <= 0.001f)
            Block_End = Block_Start;
    }
    else
    {
        Layer_Dirty[2] = Layer_Dirty[3] = true;
        Band_X1 = Band_X2 = 0.0f;
        Block_Start = Block_End = 0.0f;
        clear_selection();
    }
    Block_Mode = true;
    Drag_Axis = 0;
    Free_Drag = false;
    Pencil_Armed = false;
    if (Mode != 5)
        Layer_Dirty[0] = true;
    Mode = 5;
    if (moved)
        Reselect();
    Layer_Dirty[3] = true;
    Selection_Dirty = true;
    notify (5106);
    if (! moved)
        Generate_Move_All_Select_Grid (false);
}
