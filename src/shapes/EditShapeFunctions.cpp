// Whole-shape functions of the editing form (simplify, smooth, normalise, double, mirror, flips,
// shift) and the two passes that keep a shape well formed after every edit.
#include "shapes/EditShape.h"
#include "shapes/ShapeStore.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace
{
// Used only by SIMPLIFY, to turn a tolerance in degrees into radians for comparison with atan2
// results.
constexpr float kTwoPi = 6.2831853f;

// NaN fails both comparisons and comes back as NaN, so this bounds a value but does not make it
// finite.
inline float clamp01 (float v) noexcept
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Writes only the coordinates that are finite; a NaN or infinity leaves the old value standing.
// Width and height are not refreshed here, so the caller has to follow up with
// clamp_and_normalise, as Clean_Segment does.
inline void set_start (NIRD_SHAPE_SEGMENT& s, float x, float y) noexcept
{
    if (std::isfinite (x))
        s.x1 = x;
    if (std::isfinite (y))
        s.y1 = y;
}

inline void set_end (NIRD_SHAPE_SEGMENT& s, float x, float y) noexcept
{
    if (std::isfinite (x))
        s.x2 = x;
    if (std::isfinite (y))
        s.y2 = y;
}
}

// Removes the marked segments and keeps the others in their order. It does not close the gaps this
// leaves, so Clean_Segment and function_SMOOTH join the neighbours again afterwards. Indices and
// references into the list are no longer valid after the call.
void NIRD_SHAPE::delete_marked()
{
    segments.erase (std::remove_if (segments.begin(), segments.end(),
                                    [] (const NIRD_SHAPE_SEGMENT& s) { return s.remove_mark; }),
                    segments.end());
}

// ---------------------------------------------------------------------------------------------
// Repair passes

void NIRD_SHAPE::Repare_in_case_lot_of_point_mess (bool merge)
{
    if (segments.empty())
        return;

    if (segments.size() == 1)
    {
        auto& s = segments.front();
        s.x1 = 0.0f;
        s.x2 = 1.0f;
        s.y1 = clamp01 (s.y1);
        s.y2 = clamp01 (s.y2);
        s.c1 = clamp01 (s.c1);
        s.c2 = clamp01 (s.c2);
        s.width = 1.0f;
        s.height = s.y2 - s.y1;
        // The hit test and the handle drag both require steepness * zoom > 0.5, so a lone segment
        // less than 0.005 high offers no handle.
        s.steepness = std::fabs (s.height) < 0.005f ? 0.0f : 100.0f;
        return;
    }

    for (auto& s : segments)
        s.clamp_and_normalise();
    segments.front().x1 = 0.0f;
    segments.back().x2 = 1.0f;
    // If one segment ends at 0.4 and the next starts at 0.5, the first is extended to 0.5. This
    // runs after the clamping above, so the starts copied here are already bounded.
    for (size_t k = 0; k + 1 < segments.size(); ++k)
    {
        auto& s = segments[k];
        const auto& next = segments[k + 1];
        if (s.x2 != next.x1)
            s.x2 = next.x1;
        if (s.y2 != next.y1)
            s.y2 = next.y1;
    }
    // The loop above wrote x2 and y2 directly, so the derived values have to be brought up to date
    // before the merge or any reader uses them.
    for (auto& s : segments)
        s.update_derived();

    // Callers pass false to keep stacked vertical segments, as function_DIV and function_Mirror do
    // between their two inserts.
    if (! merge)
        return;

    // A vertical segment followed by one going back (or standing still) at the same x is one jump.
    constexpr float kNoWidth = 0.0000127f;
    bool found = true;
    while (found && segments.size() >= 2)
    {
        found = false;
        for (size_t k = 1; k < segments.size(); ++k)
        {
            const auto& a = segments[k - 1];
            const auto& b = segments[k];
            // A product of zero or less means the two heights run in opposite directions or one of
            // them is zero. Up from 0.2 to 0.8 and back to 0.5 gives -0.6 * 0.3 = -0.18, so the
            // shared point goes; two rises in a row give a positive product and stay.
            if (std::fabs (a.x1 - a.x2) < kNoWidth && std::fabs (b.x1 - b.x2) < kNoWidth
                && (a.y1 - a.y2) * (b.y1 - b.y2) <= 0.0f)
            {
                remove_point_X1 (static_cast<int> (k));
                found = true;
                // The removal changes the list under a and b, so the scan starts again from the
                // front.
                break;
            }
        }
    }
}

// Thins out points in passes until one pass removes nothing. Each pass marks segments, deletes
// them, then pulls the following starts back to the preceding ends. merge_straight also joins
// straight neighbours of equal slope; drop_stacked also removes the first of two segments starting
// at the same x.
void NIRD_SHAPE::Clean_Segment (bool merge_straight, bool drop_stacked)
{
    bool removed = true;
    while (removed && ! segments.empty())
    {
        // delete_marked goes by this flag alone, so a mark left by an earlier operation would
        // delete a segment that was never tested here.
        for (auto& s : segments)
            s.remove_mark = false;

        for (size_t k = 0; k + 1 < segments.size(); ++k)
        {
            auto& s = segments[k];
            auto& n = segments[k + 1];
            if (s.x1 != n.x1)
            {
                // Compares the start points of the two neighbours. Starts at (0.3000, 0.5) and
                // (0.3005, 0.5) are 0.0005 apart, so the earlier segment goes.
                if (std::hypot (s.x1 - n.x1, s.y1 - n.y1) < 0.001f)
                {
                    s.remove_mark = true;
                }
                else if (merge_straight && s.c1 == 0.5f && s.c2 == 0.5f && n.c1 == 0.5f && n.c2 == 0.5f
                         && std::fabs ((s.x2 - s.x1) / (s.y2 - s.y1) - (n.x2 - n.x1) / (n.y2 - n.y1)) < 1e-9f)
                {
                    s.remove_mark = true;
                    // The next segment takes over the start at once, so the following step of the
                    // loop already compares the longer line and a whole straight run can collapse
                    // in one pass.
                    set_start (n, s.x1, s.y1);
                    n.clamp_and_normalise();
                }
            }
            else if (s.y1 == n.y1 || drop_stacked || (s.x1 == s.x2 && n.x2 == s.x1))
            {
                s.remove_mark = true;
            }
        }

        const size_t before = segments.size();
        delete_marked();
        // Joining the remaining segments can bring other points together, so a pass that removed
        // something is followed by another. The last segment is never marked, so the list cannot
        // become empty here.
        removed = segments.size() != before;

        // Here the start follows the previous end, the reverse of the rule in
        // Repare_in_case_lot_of_point_mess. After a vertical segment from 0.2 to 0.8 is dropped,
        // the next one therefore starts at 0.2 and the jump becomes part of its slope.
        for (size_t k = 1; k < segments.size(); ++k)
        {
            auto& s = segments[k];
            const auto& prev = segments[k - 1];
            if (s.x1 != prev.x2 || s.y1 != prev.y2)
            {
                s.x1 = prev.x2;
                s.y1 = prev.y2;
                s.update_derived();
            }
        }
        if (! segments.empty())
        {
            segments.front().x1 = 0.0f;
            segments.front().update_derived();
            if (segments.back().x2 != 1.0f)
            {
                segments.back().x2 = 1.0f;
                segments.back().update_derived();
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Shape functions

void NIRD_SHAPE::SIMPLIFY (float x_from, float x_to, int strength, bool all)
{
    // Strength 0 gives d = 0: an angle of 1.7 degrees, T = 0.01 and K = 0.0125. Strength 32 gives
    // d = 23.36: about 41.4 degrees, T = 0.096 and K = 0.12.
    const float d = static_cast<float> (std::clamp (strength, 0, 32)) * 0.73f;
    const float angle_tolerance = all ? kTwoPi : (1.7f * d + 1.7f) * kTwoPi / 360.0f;
    const float T = (0.37f * d + 1.0f) / 100.0f;
    const float K = (0.37f * d + 1.0f) / 80.0f;
    constexpr float kStep = 0.0000001f;

    auto P = get_points_vector();
    auto C = get_points_vector_XYC();
    // The loop needs one control pair per gap: C[i] belongs to the curve from P[i] to P[i + 1].
    if (C.size() + 1 != P.size())
        return; // an empty shape has one point and no gap

    bool removed = true;
    while (removed && P.size() >= 3)
    {
        removed = false;
        for (size_t i = 2; i < P.size(); ++i)
        {
            const auto [ax, ay] = P[i - 2];
            const auto [bx, by] = P[i - 1];
            const auto [cx, cy] = P[i];
            // The angle is measured from straight down: 0 for a vertical fall, a quarter turn for
            // flat, a half turn for a vertical rise. While x does not run backwards it stays
            // between those ends, so the difference needs no wrapping.
            const float angle_bc = std::atan2 (cx - bx, by - cy);
            const float angle_ab = std::atan2 (bx - ax, ay - by);
            const bool same_direction = std::fabs (angle_bc - angle_ab) < angle_tolerance;

            bool removable = false;
            // Four reasons to drop the middle point b: all three heights nearly level; b a
            // duplicate of a (only with all); two narrow steps going the same way; or two rising
            // pieces whose control values are nearly equal, so both curves lie near their chord.
            if (std::fabs (ay - by) < T && std::fabs (by - cy) < T)
                removable = true;
            else if (ax == bx && ay == by && all)
                removable = true;
            else if (std::fabs (ax - bx) < T && std::fabs (bx - cx) < T && (ay - by) * (by - cy) >= 0.0f && same_direction)
                removable = true;
            else if (std::fabs (C[i - 2].first - C[i - 2].second) < K && std::fabs (C[i - 1].first - C[i - 1].second) < K
                     && cy - by >= kStep && by - ay >= kStep && cx - bx >= kStep && bx - ax >= kStep && same_direction)
                removable = true;

            const bool in_range = bx >= x_from && bx <= x_to;
            // Heights 0.2, 0.6, 0.4 give 0.4 * -0.2 < 0, a peak that must stay. A level neighbour
            // gives 0 and does not count as a peak.
            const bool no_peak = (by - ay) * (cy - by) >= 0.0f;
            // A point between two others at practically the same x is removed even when none of
            // the tolerances above applies.
            const bool stacked = cx - bx < kStep && bx - ax < kStep;
            if (in_range && no_peak && (removable || stacked))
            {
                // The gap before the removed point now covers both, fitted with that point as its
                // target. P[i - 1] and C[i - 1] must go together to keep one control pair per gap;
                // the scan then restarts because the indices have moved.
                C[i - 2] = NIRD_fit_control (ax, ay, cx, cy, bx, by);
                P.erase (P.begin() + static_cast<long> (i) - 1);
                C.erase (C.begin() + static_cast<long> (i) - 1);
                removed = true;
                break;
            }
        }
    }
    set_points_vector_with_XY_AND_PC (P, C);
}

// Cuts the corners by putting a point at the middle of each inner segment and then dropping the
// original corners between them. Ends with no point selected.
void NIRD_SHAPE::function_SMOOTH()
{
    // A segment starting at x = 0 is not inner, so the first one is neither split nor dropped by
    // the steps below; one ending at x = 1 is inner.
    const auto inner = [] (const NIRD_SHAPE_SEGMENT& s)
    { return s.x1 > 0.0f && s.x1 <= 1.0f && s.x2 > 0.0f && s.x2 <= 1.0f; };

    // 1. Split every inner segment at the middle of its chord: the new points cut the corners.
    // The list is rebuilt once; the segments come out as inserting the points one by one from the
    // back would leave them (a segment before the first split copied without its selection, one
    // after it rebuilt from its geometry alone).
    {
        const size_t n = segments.size();
        std::vector<std::pair<NIRD_SHAPE_SEGMENT, NIRD_SHAPE_SEGMENT>> halves (n);
        std::vector<bool> split (n, false);
        size_t first_split = n;
        for (size_t k = n; k-- > 0;)
        {
            // After a split further on, the segment has been through a copy.
            const NIRD_SHAPE_SEGMENT s = first_split < n ? NIRD_SHAPE_SEGMENT (&segments[k], false, false) : segments[k];
            // A segment from (0.2, 0.4) to (0.6, 0.8) is split at (0.4, 0.6). When split_segment
            // reports failure the segment stays whole.
            if (inner (s) && split_segment (s, 0.5f * (s.x1 + s.x2), 0.5f * (s.y1 + s.y2), halves[k].first, halves[k].second))
            {
                split[k] = true;
                // The loop runs from the back, so this ends up as the lowest index that was split.
                first_split = k;
            }
        }
        if (first_split < n)
        {
            const auto rebuilt = [] (const NIRD_SHAPE_SEGMENT& s) { return NIRD_SHAPE_SEGMENT (s.x1, s.y1, s.c1, s.c2, s.x2, s.y2); };
            NIRD_SEGMENT_LIST out;
            out.reserve (2 * n);
            for (size_t k = 0; k < n; ++k)
            {
                if (split[k])
                {
                    out.push_back (rebuilt (halves[k].first));
                    out.push_back (rebuilt (halves[k].second));
                }
                else if (k > first_split)
                    out.push_back (rebuilt (segments[k]));
                else
                    out.emplace_back (&segments[k], false, false);
            }
            segments.swap (out);
        }
    }

    // 2. Drop every second inner segment, keeping the last.
    for (auto& s : segments)
        s.remove_mark = false;
    bool keep = true;
    // Counting from the back keeps the second half of each split pair and drops the first. For
    // halves 1a 1b 2a 2b, 2b and 1b stay; step 3 then extends 1b to the start of 2b, past the old
    // corner.
    for (size_t k = segments.size(); k-- > 1;)
    {
        auto& s = segments[k];
        if (! inner (s))
            continue;
        s.remove_mark = ! keep;
        keep = ! keep;
    }
    delete_marked();

    // 3. Close the gaps by extending the kept segments.
    for (size_t k = 0; k + 1 < segments.size(); ++k)
    {
        auto& s = segments[k];
        const auto& next = segments[k + 1];
        // Only inner segments are extended. A gap after the first segment is left to
        // Clean_Segment, which moves the next start back to meet it.
        if (inner (s) && (s.x2 != next.x1 || s.y2 != next.y1))
        {
            set_end (s, next.x1, next.y1);
            s.clamp_and_normalise();
        }
    }

    Clean_Segment (true, true);
    if (segments.size() > 5)
    {
        // With more than five segments, the joints nearest both ends go as well. The far one is
        // removed first, so index 1 is not affected by it.
        remove_point_X1 (static_cast<int> (segments.size()) - 1);
        remove_point_X1 (1);
    }
    Clean_Segment (true, true);
    for (auto& s : segments)
        s.start_selected = s.end_selected = false;
}

// Drops points where the direction hardly changes and joins each run of dropped segments to the
// kept one before it. tolerance is in radians. The first and last segments are always kept, so the
// ends of the shape stay in place.
void NIRD_SHAPE::function_REMOVE_TANGEANTE (float tolerance)
{
    const size_t n = segments.size();
    if (n == 0)
        return;

    std::vector<bool> keep (n, false);
    keep[0] = true;
    keep[n - 1] = true;
    for (size_t k = 1; k + 1 < n; ++k)
    {
        const auto& e = segments[k - 1];
        const auto& f = segments[k];
        const float change = std::atan2 (f.height, f.width) - std::atan2 (e.height, e.width);
        const bool turn = std::fabs (change) >= tolerance;
        const bool extreme = (e.y1 <= e.y2 && e.y2 >= f.y2) || (e.y1 >= e.y2 && e.y2 <= f.y2);
        // On a level run the comparisons for extreme are true as well, since they allow equality,
        // so this flag has to override them or no point of the run would go.
        const bool flat_run = e.y1 == e.y2 && f.y1 == f.y2 && e.y1 == f.y1;
        keep[k] = (turn || extreme) && ! flat_run;
    }

    NIRD_SEGMENT_LIST out;
    for (size_t j = 0; j < n; ++j)
    {
        if (! keep[j])
            continue;
        size_t k = j + 1;
        while (k < n && ! keep[k])
            ++k;
        NIRD_SHAPE_SEGMENT s (&segments[j], false, false);
        // Segments j + 1 to k - 1 were dropped, so segment j is stretched to the start of k. The
        // last segment is always kept, so k reaches n only when j is itself the last and there is
        // nothing to join.
        if (k - j > 1 && k < n)
        {
            set_end (s, segments[k].x1, segments[k].y1);
            s.clamp_and_normalise();
            // The start of the middle segment of the run guides the fitted curve: with j = 2 and k
            // = 5 that is segment 3.
            const auto& mid = segments[j + (k - j) / 2];
            std::tie (s.c1, s.c2) = NIRD_fit_control (s.x1, s.y1, s.x2, s.y2, mid.x1, mid.y1);
        }
        out.push_back (s);
    }
    segments.swap (out);
}

// Stretches the heights to 0..1 and maps them into lo..hi. With heights 0.25 to 0.75 and a range
// of 0.2 to 0.6, a point at 0.5 first stays at 0.5 and then becomes 0.4.
void NIRD_SHAPE::function_Normalize (float lo, float hi)
{
    float m = 1.0f, M = 0.0f;
    for (const auto& s : segments)
    {
        m = std::min ({ m, s.y1, s.y2 });
        M = std::max ({ M, s.y1, s.y2 });
    }
    // An empty list (m = 1, M = 0) and a level shape both leave here unchanged, which also keeps M
    // - m from being zero in the divisions below.
    if (M <= m)
        return;

    // Stretch to 0..1 only when the values do not already span it; the mapping into lo..hi is
    // applied in every case, so a caller asking for another range always gets it.
    if (! (M >= 1.0f && m <= 0.0f))
    {
        for (auto& s : segments)
        {
            if (std::isfinite (s.y1))
                s.y1 = (s.y1 - m) / (M - m);
            if (std::isfinite (s.y2))
                s.y2 = (s.y2 - m) / (M - m);
            s.clamp_and_normalise();
        }
    }
    for (auto& s : segments)
    {
        s.y1 = lo + (hi - lo) * s.y1;
        s.y2 = lo + (hi - lo) * s.y2;
        s.clamp_and_normalise();
    }
}

// Puts the whole shape into each half. The copy is taken after the chop, and is needed because the
// first insert changes the list that the second still has to read from. Shapes of more than 512
// segments are refused, since each call adds to the count.
void NIRD_SHAPE::function_DIV (fast_Bezier* tables)
{
    if (segments.size() > 512)
        return;
    Chop_Segment (0.5f, tables);
    const NIRD_SHAPE copy (this);
    insert_shape_STEP_no_repare (&copy, 0.0f, 0.5f, false);
    // The insert leaves the joints unrepaired, so they are closed before the next insert; merge is
    // false so that jumps, such as one at x = 0.5, survive.
    Repare_in_case_lot_of_point_mess (false);
    insert_shape_STEP_no_repare (&copy, 0.5f, 1.0f, false);
    Repare_in_case_lot_of_point_mess (false);
}

// Works like function_DIV, but copies before the chop, so the copy has no extra point at 0.5, and
// passes the second range downwards, from 1.0 to 0.5, to lay that copy in reverse.
void NIRD_SHAPE::function_Mirror (fast_Bezier* tables)
{
    if (segments.size() > 512)
        return;
    const NIRD_SHAPE copy (this);
    Chop_Segment (0.5f, tables);
    insert_shape_STEP_no_repare (&copy, 0.0f, 0.5f, false);
    Repare_in_case_lot_of_point_mess (false);
    insert_shape_STEP_no_repare (&copy, 1.0f, 0.5f, false);
    Repare_in_case_lot_of_point_mess (false);
}

void NIRD_SHAPE::function_FLIP_H()
{
    // Replacing x by 1 - x turns the order round, so the list is reversed to keep it ascending.
    std::reverse (segments.begin(), segments.end());
    for (auto& s : segments)
    {
        const float x1 = s.x1, y1 = s.y1, x2 = s.x2, y2 = s.y2;
        s.x1 = 1.0f - x2;
        s.y1 = y2;
        s.x2 = 1.0f - x1;
        s.y2 = y1;
        // The handle is a fraction counted from the start, and start and end have changed places.
        // For 0.2 to 0.6 with c1 = 0.25 the handle is at 0.3; mirrored, 0.4 + 0.75 * 0.4 = 0.7.
        s.c1 = 1.0f - s.c1;
        s.c2 = 1.0f - s.c2;
        s.normalise();
    }
}

// c1 and c2 need no change, as the height changes sign with the ends. From 0.2 to 0.8 with c2 =
// 0.25 the handle is at 0.35; flipped, 0.8 - 0.25 * 0.6 = 0.65.
void NIRD_SHAPE::function_FLIP_V()
{
    for (auto& s : segments)
    {
        if (std::isfinite (s.y1))
            s.y1 = 1.0f - s.y1;
        if (std::isfinite (s.y2))
            s.y2 = 1.0f - s.y2;
        s.clamp_and_normalise();
    }
}

// Rotates the shape by one point: to the right until the last inner point reaches x = 1, to the
// left until the first one reaches x = 0. The result is built from a closed copy and replaces the
// segments only at the end.
void NIRD_SHAPE::do_Shift (bool right)
{
    Repare_in_case_lot_of_point_mess (true);
    NIRD_SHAPE work (this);
    auto& w = work.segments;
    if (w.empty())
        return;

    // Close the loop so that the segment wrapping around the end carries the jump back.
    if (w.size() >= 2 && w.back().y2 != w.front().y1)
        w.emplace_back (w.back().x2, w.back().y2, 0.5f, 0.5f, w.back().x2, w.front().y1);

    size_t first = 0;
    float d = 0.0f;
    if (right)
    {
        for (size_t k = w.size(); k-- > 0;)
        {
            // Skips vertical segments standing at x = 1, among them the closing one added above.
            // If the last wide segment starts at 0.75, d is 0.25 and that segment becomes the
            // first.
            if (w[k].x1 < 1.0f)
            {
                first = k;
                d = 1.0f - w[k].x1;
                break;
            }
        }
    }
    else
    {
        for (size_t k = 0; k < std::min<size_t> (4, w.size()); ++k)
        {
            if (w[k].x2 > 0.0f)
            {
                // If the first segment ends at 0.25, d is -0.25 and the list starts with the
                // segment after it.
                d = -w[k].x2;
                first = k + 1;
                break;
            }
        }
    }

    NIRD_SHAPE shifted;
    shifted.ST = ST;
    shifted.SP = SP;
    for (size_t c = 0; c < w.size(); ++c)
    {
        // Starting at first and wrapping with the modulo puts the segments out in ascending x
        // again.
        NIRD_SHAPE_SEGMENT s (&w[(first + c) % w.size()], false, false);
        s.x1 += d;
        // Wrapping moves both ends together, even before x2 has received its own shift. With d =
        // 0.25, 0.75..1.0 becomes 1.0..1.25 and then 0..0.25, while a closing jump at 1.0 lands at
        // 0.25.
        if (s.x1 > 1.0f) { s.x1 -= 1.0f; s.x2 -= 1.0f; }
        else if (s.x1 < 0.0f) { s.x1 += 1.0f; s.x2 += 1.0f; }
        s.x2 += d;
        if (s.x2 > 1.0f) { s.x1 -= 1.0f; s.x2 -= 1.0f; }
        else if (s.x2 < 0.0f) { s.x1 += 1.0f; s.x2 += 1.0f; }
        s.update_derived();
        shifted.segments.push_back (s);
    }

    duplicate_Segment_from_other (&shifted);
    Repare_in_case_lot_of_point_mess (true);
    // The merge may have removed points, so the ends and joints are set once more.
    Repare_in_case_lot_of_point_mess (false);
}
