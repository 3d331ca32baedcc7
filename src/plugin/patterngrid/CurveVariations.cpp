// The shape changes of the variation types (header shifts, point edits, window operations and
// generated windows) and the numbered shape functions the builders apply.
#include "plugin/patterngrid/MOTIFLOOM_Shape_Create_Thread.h"

#include "shapes/EditShape.h"
#include "shapes/ShapeStore.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
// Steps of the smoothing grid by index: the higher the index, the coarser the grid.
constexpr int kSmoothGrids[17] = { 256, 224, 192, 160, 128, 112, 96, 80, 64, 56, 48, 40, 32, 24, 16, 12, 8 };

// Level transforms of the generated window curves, by number -1..12.
double transform (int kind, double y)
{
    // Keeps negative input away from the square root and the fractional powers, which would give
    // NaN. Number -1 falls to the default and leaves the level as it is.
    y = std::max (0.0, y);
    switch (kind)
    {
        case 0: return y * y;
        case 1: return std::sqrt (y);
        case 2: return std::sin (kPi * y);
        case 3: return std::fabs (std::sin (2.0 * kPi * y));
        case 4: return std::fabs (std::sin (3.0 * kPi * y));
        case 5: return std::fabs (std::sin (4.0 * kPi * y));
        case 6: return std::fabs (std::sin (kPi * y * y));
        case 7: return std::fabs (std::sin (kPi * y * y)) * y;
        case 8: return std::fabs (std::sin (std::sqrt (kPi * y)));
        case 9: return std::pow (y, 0.333);
        case 10: return y * y * y;
        case 11: return std::pow (y, 0.25);
        case 12: return y * y * y * y;
        default: return y;
    }
}

using PointList = std::vector<std::pair<float, float>>;

// Points and control pairs interleaved (point, controls, point, ..., point), as the shape takes
// them back.
PointList interleave (const PointList& points, const PointList& controls)
{
    PointList out;
    out.reserve (points.size() + controls.size());
    // Three points and two control pairs give five entries, beginning and ending with a point.
    for (size_t i = 0; i < points.size(); ++i)
    {
        out.push_back (points[i]);
        if (i < controls.size())
            out.push_back (controls[i]);
    }
    return out;
}

// The exponent of the x warps: 1..8, or its inverse.
float warp_power (juce::Random& g)
{
    // The direction is drawn before the size; swapping the two would change every warp.
    const bool up = g.nextBool();
    const float p = g.nextFloat() * 7.0f + 1.0f;
    return up ? p : 1.0f / p;
}
}

// Sends the finished shape to the edit for its type. Types 0 to 6 do nothing here, because
// plan_curve has already put them into the record. The draws go on from where planning left the
// generator.
void MOTIFLOOM_Shape_Create_Thread::apply_variation (NIRD_SHAPE& shape, ZEPH_CurvePlan& plan)
{
    auto& g = plan.variation_gen;
    const int T = plan.variation;
    if (T == 7)
    {
        const float f = g.nextFloat();
        const float q = g.nextInt (3) == 0 ? 8.0f : 16.0f;
        // Rounds down to eighths or sixteenths: a draw of 0.75 gives 0.475, which on sixteenths
        // becomes 7 / 16 = 0.4375. The smallest draw gives -0.8125, as floor goes away from zero
        // there.
        shape.ST = std::floor ((f * 1.7f - 0.8f) * q) / q;
    }
    else if (T == 8)
    {
        // One time in three a value from 1.0 to 3.9 in tenths, otherwise a whole 2, 3 or 4.
        if (g.nextInt (3) == 0)
            shape.SP = std::floor (g.nextFloat() * 30.0f + 10.0f) * 0.1f;
        else
            shape.SP = (float) (g.nextInt (3) + 2);
    }
    else if (T >= 9 && T <= 25)
    {
        variation_points (shape, plan);
    }
    else if (T >= 26 && T <= 55)
    {
        variation_window (shape, plan);
    }
}

// Edits the shape as a list of points and control pairs, then hands both back in one go. Types 9
// to 20 and 22 work in a drawn window of points; 21 and 23 to 25 go over the whole shape.
void MOTIFLOOM_Shape_Create_Thread::variation_points (NIRD_SHAPE& shape, ZEPH_CurvePlan& plan)
{
    auto& g = plan.variation_gen;
    const int T = plan.variation;
    auto points = shape.get_points_vector();      // points 0..m
    auto C = shape.get_points_vector_XYC();  // the m control pairs
    const int m = (int) C.size();

    // A window of points around a drawn centre.
    const int M = std::max (m, 2);
    auto* source = &g;
    if (plan.star)
    {
        g.nextInt();
        g.nextInt();
        source = &plan.pick_gen;
    }
    const int centre = source->nextInt (M - 1);
    const int radius = source->nextInt (M / 7 + 3);
    // The edits reach index to + 1, which exists only when there is one more point than there are
    // control pairs.
    if (m < 1 || (int) points.size() != m + 1)
        return;
    // With 20 pairs, centre 9 and radius 3 the window is 5 to 13. The upper limit of m - 1 leaves
    // room for the point after it.
    int from = std::clamp (centre - radius - 1, 0, m - 1);
    int to = std::clamp (centre + radius + 1, 0, m - 1);
    if (from > to)
        std::swap (from, to);
    const auto y = [&points] (int i) -> float& { return points[(size_t) i].second; };

    // Nine type numbers share this edit, so it comes up more often than the others.
    if (T <= 17)
    {
        for (int i = from; i <= to + 1; ++i)
            y (i) = 0.0f;
    }
    else if (T == 18)
    {
        const float level = g.nextFloat();
        for (int i = from; i <= to + 1; ++i)
            y (i) = level;
    }
    else if (T == 19)
    {
        for (int i = from; i <= to; ++i)
            y (i) = g.nextFloat();
        // Repeating the level makes the window's last segment flat.
        y (to + 1) = y (to);
    }
    else if (T == 20)
    {
        for (int i = from; i <= to; ++i)
        {
            y (i) = g.nextFloat();
            // Rewritten on each round, so only the last draw stays; the extra draws also decide
            // which levels the other points get.
            y (to + 1) = g.nextFloat();
        }
    }
    else if (T == 21)
    {
        const int kind = g.nextInt (10);
        if (kind <= 5)
        {
            // Kinds 0 to 5 draw every control anew and differ in the half of the range they use.
            // Kind 3, for instance, keeps the first control in the lower half and the second in
            // the upper.
            for (auto& c : C)
                for (float* e : { &c.first, &c.second })
                {
                    const float f = g.nextFloat();
                    const bool first = e == &c.first;
                    switch (kind)
                    {
                        case 0: *e = f; break;
                        case 1: *e = f > 0.5f ? 1.0f : 0.0f; break;
                        case 2: *e = f * 0.5f; break;
                        case 3: *e = f * 0.5f + (first ? 0.0f : 0.5f); break;
                        case 4: *e = f * 0.5f + (first ? 0.5f : 0.0f); break;
                        default: *e = f * 0.5f + 0.5f; break;
                    }
                }
        }
        else
        {
            // Kinds 6 to 9 give all segments one shared pair: 6 as drawn, 7 with the first
            // mirrored, 8 with the second, 9 with both.
            const float e1 = g.nextFloat(), e2 = g.nextFloat();
            for (auto& c : C)
                c = { kind == 7 || kind == 9 ? 1.0f - e1 : e1, kind >= 8 ? 1.0f - e2 : e2 };
        }
    }
    else if (T == 22 || T == 23)
    {
        const float p = warp_power (g);
        if (T == 23)
        {
            // Points at x = 0 and x = 1 stay put under any power; with a power of 2 a point at 0.5
            // moves to 0.25.
            for (auto& point : points)
                point.first = std::pow (std::max (0.0f, point.first), p);
        }
        else
        {
            const float x0 = points[(size_t) from].first, x1 = points[(size_t) to].first;
            // Guards the division by the window's width. Between 0.2 and 0.6 a power of 2 moves a
            // point from 0.4 to 0.3, and the order of the points is kept.
            if (x1 > x0)
                for (int i = from + 1; i < to; ++i)
                {
                    auto& x = points[(size_t) i].first;
                    x = x0 + (x1 - x0) * std::pow (std::clamp ((x - x0) / (x1 - x0), 0.0f, 1.0f), p);
                }
        }
    }
    else if (T == 24)
    {
        // Dips between two high neighbourhoods are filled in.
        const float f1 = g.nextFloat(), f2 = g.nextFloat(), f3 = g.nextFloat();
        const float G = f3 * 0.5f + 0.1f;
        for (int k = 0; k + 1 < m - 1; ++k)
        {
            // Both maxima start at the threshold, so they exceed it only when a real neighbour
            // does. The first two points have no left neighbour looked at and stay as they are.
            float before = G, after = std::max (G, y (k + 1));
            if (k >= 2)
                before = std::max (before, y (k - 1));
            if (k >= 3)
                before = std::max (before, y (k - 2));
            if (k + 2 < m - 1)
                after = std::max (after, y (k + 2));
            if (before > G && after > G)
                y (k) = std::clamp ((before * f2 + after * (1.0f - f2)) * f1, 0.0f, 1.0f);
        }
    }
    else // 25: a level pattern with a stride of 2..5 points
    {
        const int kind = g.nextInt (3);
        const int stride = zeph::top_two_bits (g.nextInt()) + 2;
        // Kind 0 puts every stride-th point on the floor, kind 1 carries its level on to the next
        // point, and kind 2 takes the level of the next point. The loop bounds keep the index
        // within the m + 1 points.
        if (kind == 0)
            for (int j = 0; j == 0 || j * stride < m; ++j)
                y (j * stride) = 0.0f;
        else if (kind == 1 && m >= 2)
            for (int j = 0; j == 0 || 1 + j * stride < m; ++j)
                y (j * stride + 1) = y (j * stride);
        else if (kind == 2 && m >= 2)
            for (int j = 0; j == 0 || j * stride < m - 1; ++j)
                y (j * stride) = y (j * stride + 1);
    }
    shape.set_points_vector_with_XYC (interleave (points, C));
}

// Cuts a window out of the shape, changes the copy and puts it back in the same place. The change
// is either a numbered function, applied once or more, or from type 39 on a newly generated curve.
void MOTIFLOOM_Shape_Create_Thread::variation_window (NIRD_SHAPE& shape, ZEPH_CurvePlan& plan)
{
    auto& g = plan.variation_gen;
    const int T = plan.variation;
    // F is a function number of the switch at the end of the code, 1 being smoothing. E is the
    // smallest half width of the window and K how much a draw can add to it.
    int F = 1;
    float E = 0.07f, K = 0.55f;
    switch (T)
    {
        case 26: F = 5; break;
        case 27: F = 5; K = 0.052f; break;
        case 29: F = 4; break;
        case 30: F = 6; break;
        case 31: F = 7; break;
        case 32: F = 12; E = 0.25f; break;
        case 33: F = 13; E = 0.25f; break;
        case 34: case 35: case 36: case 37: case 38: F = 2; break;
        default: break; // 28 and 39..55: re-grid smoothing or a generated curve
    }

    float c = g.nextFloat(), u = g.nextFloat();
    // Both values are drawn from g first and then replaced, so g stands at the same place with or
    // without star.
    if (plan.star)
    {
        c = plan.pick_gen.nextFloat();
        u = plan.pick_gen.nextFloat();
    }
    // With c = 0.5 and u = 0.2 the half width is 0.18 and the window 0.32 to 0.68, which on
    // sixteenths becomes 0.3125 to 0.625. Even at an edge it is at least 0.07 wide, more than a
    // grid step, so start stays below end.
    const float half = E + K * u;
    const float a = std::clamp (c - half, 0.0f, 1.0f), b = std::clamp (c + half, 0.0f, 1.0f);
    const float q = g.nextBool() ? 16.0f : 32.0f;
    const float start = std::floor (a * q) / q, end = std::floor (b * q) / q;

    // Cutting at both edges first makes the window begin and end on segment borders. If the copy
    // then fails, these cuts are the only change.
    shape.Chop_Segment (start, &bezier);
    shape.Chop_Segment (end, &bezier);
    bool ok = false;
    NIRD_SHAPE copy (&shape, start, end, &ok);
    if (! ok)
        return;

    if (T >= 39)
    {
        generated_window (copy, plan);
    }
    else
    {
        int times = T == 37 || T == 38 ? 2 : T == 28 ? 5 : 1;
        // 3 to 33 shifts in all, where the other types apply their function once, twice or five
        // times.
        if (T == 32 || T == 33)
            times += g.nextInt (31) + 2;
        for (int i = 0; i < times; ++i)
            ZEPH_COMPOSER_Global_Functions_ONLY_01 (&copy, F, 8);
    }
    shape.insert_shape_STEP_no_repare (&copy, start, end, true);
    shape.Repare_in_case_lot_of_point_mess (false);

    if (T == 32 || T == 33)
    {
        // A vertical jump followed by one going back is one jump.
        const auto vertical = [] (const NIRD_SHAPE_SEGMENT& s) { return std::fabs (s.x1 - s.x2) < 1.27e-5f; };
        for (bool removed = true; removed;)
        {
            removed = false;
            for (size_t k = 1; k < shape.segments.size(); ++k)
            {
                const auto& H = shape.segments[k - 1];
                const auto& I = shape.segments[k];
                if (vertical (H) && vertical (I) && (I.y1 - I.y2) * (H.y1 - H.y2) <= 0.0f)
                {
                    // The indices are out of date after a removal, so the search begins again. If
                    // nothing could be removed the flag is false and the loop ends, which keeps it
                    // from running forever.
                    removed = shape.remove_point_X1 ((int) k);
                    break;
                }
            }
        }
    }
}

// Replaces the copy's segments with 4 to 31 steps that follow two ramps, A from a0 to a1 and B
// from b0 to b1. The caller then fits the result into the window.
void MOTIFLOOM_Shape_Create_Thread::generated_window (NIRD_SHAPE& copy, ZEPH_CurvePlan& plan)
{
    auto& g = plan.variation_gen;
    auto& pick = plan.pick_gen;
    float a0 = g.nextFloat(), a1 = g.nextFloat(), b0 = g.nextFloat(), b1 = g.nextFloat();
    const float z = g.nextFloat();
    std::pair<float, float> ca { 0.5f, 0.5f }, cb { 0.5f, 0.5f };
    // A z between 0.1 and 0.9 draws both pairs; beyond that one of them stays straight at 0.5.
    // Braces evaluate from left to right, so the first draw is the first control.
    if (z > 0.1f)
        ca = { g.nextFloat(), g.nextFloat() };
    if (z < 0.9f)
        cb = { g.nextFloat(), g.nextFloat() };
    int d1 = g.nextInt(), d2 = g.nextInt(), d3 = g.nextInt();
    if (plan.star)
    {
        // Changes a part of the values drawn from g and keeps the rest. Numbers 8 to 16 of the
        // seventeen change nothing.
        switch (pick.nextInt (17))
        {
            case 0: d2 = pick.nextInt(); break;
            case 1: d3 = pick.nextInt(); break;
            case 2: pick.nextInt(); break;
            case 3: a1 = pick.nextFloat(); break;
            case 4: d1 = pick.nextInt(); break;
            case 5: b1 = pick.nextFloat(); break;
            case 6:
                d2 = pick.nextInt();
                d3 = pick.nextInt();
                break;
            case 7:
                d2 = pick.nextInt();
                d3 = pick.nextInt();
                a0 = pick.nextFloat();
                a1 = pick.nextFloat();
                b0 = pick.nextFloat();
                b1 = pick.nextFloat();
                break;
            default: break;
        }
    }
    const int n = zeph::below (d1, 28) + 4;
    const int fA = zeph::below (d2, 14) - 1;
    const int fB = zeph::below (d3, 14) - 1;
    // Less than one step wide, so each B point falls between two A points and x keeps rising. With
    // 4 steps and a draw of 0.5 the points lie at 0, 0.125, 0.25, 0.375 and so on.
    const double offset = (double) g.nextFloat() / n;

    // n steps, each a point of ramp A and a point of ramp B, both through their transforms.
    PointList list;
    list.reserve ((size_t) n * 4 + 1);
    double A = a0, B = b0;
    for (int k = 0; k < n; ++k)
    {
        const double x = (double) k / n;
        list.emplace_back ((float) x, (float) transform (fA, A));
        list.push_back (ca);
        list.emplace_back ((float) (x + offset), (float) transform (fB, B));
        list.push_back (cb);
        A += (double) (a1 - a0) / n;
        B += (double) (b1 - b0) / n;
    }
    // By now ramp B has arrived at b1, up to rounding. The list has to end on a point, with no
    // controls after it.
    list.emplace_back (1.0f, (float) B);
    copy.segments.clear();
    copy.set_points_vector_with_XYC (list);
}

// Applies one numbered function to the shape in place, after a repair. The index matters only to
// 1, where it picks the grid, and to 14, where it is the number of steps; a number not listed gets
// the repair alone.
void MOTIFLOOM_Shape_Create_Thread::ZEPH_COMPOSER_Global_Functions_ONLY_01 (NIRD_SHAPE* shape, int function, int index)
{
    if (shape == nullptr)
        return;
    shape->Repare_in_case_lot_of_point_mess (false);
    const auto regrid = [this, shape] (int steps, bool keepVertical) {
        // The grid chop belongs to the store, so the shape makes a round trip through one.
        NIRD_SHAPE_Store store (shape);
        if (keepVertical)
            store.chop_on_grid_keep_vertical (steps, &bezier);
        else
            store.chop_on_grid (steps, &bezier);
        store.update_to_SHAPE (shape);
    };
    switch (function)
    {
        case 1:
        {
            // Smoothing on a grid, then the level range the shape had before.
            const int N = kSmoothGrids[std::clamp (index, 0, 16)];
            // Starting with lo above hi lets an empty shape be noticed below; it gets the full
            // range, as does a shape that reaches or passes both limits.
            float lo = 1.0f, hi = 0.0f;
            for (const auto& s : shape->segments)
            {
                lo = std::min ({ lo, s.y1, s.y2 });
                hi = std::max ({ hi, s.y1, s.y2 });
            }
            if (hi < lo || (lo <= 0.0f && hi >= 1.0f))
            {
                lo = 0.0f;
                hi = 1.0f;
            }
            regrid (N, false);
            shape->Repare_in_case_lot_of_point_mess (false);
            shape->function_SMOOTH();
            regrid (N, false);
            shape->Repare_in_case_lot_of_point_mess (false);
            shape->function_REMOVE_TANGEANTE (0.02f);
            // Comes after the smoothing, whose effect on the peaks it makes good by stretching the
            // levels back to lo..hi.
            shape->function_Normalize (lo, hi);
            shape->Repare_in_case_lot_of_point_mess (false);
            break;
        }
        case 2: case 3: shape->function_DIV (&bezier); break;
        case 4: shape->function_Normalize (0.0f, 1.0f); break;
        case 5: shape->function_Mirror (&bezier); break;
        case 6: shape->function_FLIP_H(); break;
        case 7: shape->function_FLIP_V(); break;
        case 12: shape->do_Shift (false); break;
        case 13: shape->do_Shift (true); break;
        case 14: regrid (index, true); break;
        default: break;
    }
}
