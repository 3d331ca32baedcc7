// NIRD_SHAPE and its segment: construction, copies, value at x, point lists, and inserting,
// removing and linking points.
#include "shapes/EditShape.h"
#include "shapes/FastBezier.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace
{
// Builds, copies, reads and edits a curve kept as a list of segments in the unit square, where c1
// and c2 place a control point as fractions of a segment's width and height. Width, height and
// steepness are stored, so code that moves a point must normalise the segment before splitting or
// point removal computes from them. Several edits build a second list and swap it in, which ends
// the life of references into segments. Inserting a point goes through split_segment, which
// samples the old curve and turns the crossings of its tangents into the controls of the two
// halves.
inline float clamp01 (float v) noexcept
{
    // NaN is the one value that differs from itself; without this test it would fail both
    // comparisons below and come back unchanged.
    if (v != v)
        return 0.0f;
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

inline float limit (float v, float lo, float hi) noexcept
{
    // Needs lo <= hi, so callers put the lower bound first even where a segment descends.
    return v < lo ? lo : (v > hi ? hi : v);
}
}

// ---------------------------------------------------------------------------------------------
// Segment

NIRD_SHAPE_SEGMENT::NIRD_SHAPE_SEGMENT (float ax1, float ay1, float ac1, float ac2, float ax2, float ay2)
    : x1 (ax1), y1 (ay1), c1 (ac1), c2 (ac2), x2 (ax2), y2 (ay2)
{
    clamp_and_normalise();
}

NIRD_SHAPE_SEGMENT::NIRD_SHAPE_SEGMENT (const NIRD_SHAPE_SEGMENT* source, bool rotate, bool keep_selection)
{
    *this = *source;
    if (rotate)
    {
        // The start (0.2, 0.9) becomes (0.9, 0.8). The axes trade places, so the fractions along
        // width and height trade places too. Everything is read from source because the fields
        // here are being overwritten.
        x1 = source->y1;
        y1 = 1.0f - source->x1;
        x2 = source->y2;
        y2 = 1.0f - source->x2;
        c1 = source->c2;
        c2 = source->c1;
    }
    if (x1 > x2)
        std::swap (x1, x2);
    width = x2 - x1;
    height = y2 - y1;
    steepness = source->steepness;
    remove_mark = false;
    if (! keep_selection)
    {
        // The assignment at the top copied the whole editing state, so selection and highlight
        // have to be cleared explicitly; glow, drag fields and limits stay as copied.
        start_selected = handle_selected = end_selected = false;
        start_highlight = handle_highlight = end_highlight = 0.0f;
    }
}

void NIRD_SHAPE_SEGMENT::update_derived() noexcept
{
    width = x2 - x1;
    height = y2 - y1;
    // A height under 0.005 counts as flat and gives 0. Otherwise a width of 0.25 gives 0.25 * 0.5
    // / 0.005 = 25.
    steepness = std::fabs (height) < 0.005f ? 0.0f : std::fabs (width) * 0.5f / 0.005f;
}

void NIRD_SHAPE_SEGMENT::normalise() noexcept
{
    if (x1 > x2)
        std::swap (x1, x2);
    update_derived();
}

void NIRD_SHAPE_SEGMENT::clamp_and_normalise() noexcept
{
    x1 = clamp01 (x1);
    y1 = clamp01 (y1);
    x2 = clamp01 (x2);
    y2 = clamp01 (y2);
    // The NaN test comes before clamp01, which would turn NaN into 0; a control falls back to the
    // middle instead, which makes the segment straight.
    c1 = (c1 != c1) ? 0.5f : clamp01 (c1);
    c2 = (c2 != c2) ? 0.5f : clamp01 (c2);
    normalise();
}

void NIRD_SHAPE_SEGMENT::reset_editing_state() noexcept
{
    // Geometry and derived values are saved around the assignment of a default segment, so a new
    // editing field is reset here without further code, while a new geometric field must be added
    // to these arrays.
    const float g[6] = { x1, y1, c1, c2, x2, y2 };
    const float d[3] = { width, height, steepness };
    *this = NIRD_SHAPE_SEGMENT();
    x1 = g[0]; y1 = g[1]; c1 = g[2]; c2 = g[3]; x2 = g[4]; y2 = g[5];
    width = d[0]; height = d[1]; steepness = d[2];
}

// ---------------------------------------------------------------------------------------------
// Shape construction and copies

NIRD_SHAPE::NIRD_SHAPE (const NIRD_SHAPE* source)
    : NIRD_SHAPE (true, source)
{
}

NIRD_SHAPE::NIRD_SHAPE (bool with_segments, const NIRD_SHAPE* source)
{
    // A null source leaves a default shape without segments. The constructors that delegate here
    // rely on that and test source again before reading its segments.
    if (source == nullptr)
        return;
    LI = source->LI;
    ST = source->ST;
    SP = source->SP;
    SMM = source->SMM;
    SMP = source->SMP;
    if (with_segments)
    {
        segments.reserve (source->segments.size());
        for (const auto& s : source->segments)
            segments.emplace_back (&s, false, true);
    }
}

NIRD_SHAPE::NIRD_SHAPE (const NIRD_SHAPE* source, bool upside_down)
    : NIRD_SHAPE (false, source)
{
    if (source == nullptr)
        return;
    segments.reserve (source->segments.size());
    // Walking backwards keeps the result in ascending x, because mirroring 0..0.25 yields 0.75..1.
    for (auto it = source->segments.rbegin(); it != source->segments.rend(); ++it)
    {
        NIRD_SHAPE_SEGMENT s (&*it, false, true);
        // Each mirrored start comes from the old end. A segment 0..0.25 rising from 0 to 1 becomes
        // 0.75..1 falling from 1 to 0.
        s.x1 = 1.0f - it->x2;
        s.x2 = 1.0f - it->x1;
        s.y1 = upside_down ? 1.0f - it->y2 : it->y2;
        s.y2 = upside_down ? 1.0f - it->y1 : it->y1;
        // Both fractions are now measured from the opposite end, so 0.2 becomes 0.8. This holds
        // for c2 with upside_down as well, since start and end values are exchanged in either
        // case.
        s.c1 = 1.0f - it->c1;
        s.c2 = 1.0f - it->c2;
        s.normalise();
        segments.push_back (s);
    }
}

NIRD_SHAPE::NIRD_SHAPE (const NIRD_SHAPE* source, float a, float b, bool* ok)
    : NIRD_SHAPE (false, source)
{
    bool result = true;
    // Written as a negation so that a NaN bound also lands here and selects the whole range. It
    // also keeps span above 0 for the divisions below.
    if (! (a < b))
    {
        result = false;
        a = 0.0f;
        b = 1.0f;
    }
    if (source != nullptr)
    {
        const float span = b - a;
        for (const auto& s : source->segments)
        {
            // A segment that crosses a or b is dropped, not cut, so the caller needs points at
            // both bounds to keep everything between them. With a = 0.25 and b = 0.75, a segment
            // 0.5..0.75 becomes 0.5..1.
            if (a <= s.x1 && s.x2 <= b)
            {
                NIRD_SHAPE_SEGMENT t (&s, false, false);
                t.x1 = (s.x1 - a) / span;
                t.x2 = (s.x2 - a) / span;
                t.normalise();
                segments.push_back (t);
            }
        }
    }

    // Only the run from the first to the last segment with width remains.
    const auto has_width = [] (const NIRD_SHAPE_SEGMENT& s) { return s.x1 != s.x2; };
    const auto first = std::find_if (segments.begin(), segments.end(), has_width);
    if (first == segments.end())
    {
        segments.clear();
    }
    else
    {
        // The base() of the reverse iterator is one past the last segment with width, which is the
        // end the range needs. Zero-width segments inside the run stay, as they are vertical
        // jumps.
        const auto last = std::find_if (segments.rbegin(), segments.rend(), has_width).base();
        segments = NIRD_SEGMENT_LIST (first, last);
    }

    if (segments.empty())
        result = false;
    // ok may be null. It is also set to false for a null source, since no segments were gathered.
    if (ok != nullptr)
        *ok = result;
}

void NIRD_SHAPE::duplicate_Segment_from_other (const NIRD_SHAPE* other)
{
    // Copying a shape onto itself would lose its selection and glow, so it is left alone.
    if (other == nullptr || other == this)
        return;
    NIRD_SEGMENT_LIST copy;
    copy.reserve (other->segments.size());
    for (const auto& s : other->segments)
    {
        NIRD_SHAPE_SEGMENT t (&s, false, false);
        t.start_glow = 0.0f;
        t.end_glow = 0.0f;
        copy.push_back (t);
    }
    // The swap comes after the whole copy is built. The drag fields of this shape are not touched.
    segments.swap (copy);
    LI = other->LI;
    ST = other->ST;
    SP = other->SP;
    SMM = other->SMM;
    SMP = other->SMP;
}

// ---------------------------------------------------------------------------------------------
// Reading

float NIRD_SHAPE::get_value_at_X_Position (const NIRD_SEGMENT_LIST* list, float x, fast_Bezier* tables)
{
    if (list == nullptr || list->empty())
        return 0.5f;
    if (x < 0.0f)
        x = 0.0f;
    if (x > 1.0f)
        x = 1.0f;

    const auto& segs = *list;
    size_t chosen = 0;
    if (x == 1.0f)
    {
        // x = 1 lies outside the half-open ranges searched below, so the last segment is taken
        // directly.
        chosen = segs.size() - 1;
    }
    else if (x != 0.0f)
    {
        for (size_t i = 0; i < segs.size(); ++i)
        {
            // Half-open ranges give a shared point to the segment that starts there and pass over
            // zero-width segments. If nothing contains x, chosen stays 0 and the fallbacks further
            // down decide.
            if (segs[i].x1 <= x && x < segs[i].x2)
            {
                chosen = i;
                break;
            }
        }
    }

    const auto& s = segs[chosen];
    if (s.x1 <= x && x < s.x2)
    {
        // Without the curve tables (a view not bound to an engine yet) the segment reads as a line.
        if (tables == nullptr)
            return s.y1 + (s.y2 - s.y1) * (x - s.x1) / (s.x2 - s.x1);
        return tables->get_Y_01_from_X_01_DATA (x, s.x1, s.x2, s.y1, s.y2, s.c1, s.c2, s.x2 - s.x1, s.y2 - s.y1);
    }
    // A vertical segment and the right edge read as the end value. At x = 0 with a jump in front,
    // this gives the level after the jump.
    if (s.x1 == s.x2 || x == 1.0f)
        return s.y2;
    if (x == 0.0f)
        return s.y1;
    // Reached when x falls in a gap between segments or is NaN.
    return 0.5f;
}

std::vector<std::pair<float, float>> NIRD_SHAPE::get_points_vector() const
{
    std::vector<std::pair<float, float>> points;
    if (segments.empty())
    {
        points.emplace_back (0.0f, 0.0f);
        return points;
    }
    points.reserve (segments.size() + 1);
    for (const auto& s : segments)
        points.emplace_back (s.x1, s.y1);
    // Assumes that each end equals the next start: n segments give n + 1 points, and the end of
    // any segment but the last is not reported.
    points.emplace_back (segments.back().x2, segments.back().y2);
    return points;
}

std::vector<std::pair<float, float>> NIRD_SHAPE::get_points_vector_XYC() const
{
    std::vector<std::pair<float, float>> controls;
    controls.reserve (segments.size());
    for (const auto& s : segments)
        controls.emplace_back (s.c1, s.c2);
    return controls;
}

// ---------------------------------------------------------------------------------------------
// Changing

void NIRD_SHAPE::insert_segment (NIRD_SEGMENT_LIST* list, const NIRD_SHAPE_SEGMENT& segment, int)
{
    // Goes to the front whatever the integer argument is, and shifts the existing segments back by
    // one.
    if (list != nullptr)
        list->insert (list->begin(), segment);
}

void NIRD_SHAPE::set_points_vector_with_XY_AND_PC (const std::vector<std::pair<float, float>>& points,
                                                   const std::vector<std::pair<float, float>>& controls)
{
    NIRD_SEGMENT_LIST out;
    // Comparing i + 1 avoids the unsigned wrap of size() - 1 on an empty list. Four points give
    // three segments, and a missing control becomes the middle.
    for (size_t i = 0; i + 1 < points.size(); ++i)
    {
        const auto c = i < controls.size() ? controls[i] : std::pair<float, float> (0.5f, 0.5f);
        out.emplace_back (points[i].first, points[i].second, c.first, c.second,
                          points[i + 1].first, points[i + 1].second);
    }
    segments.swap (out);
    Repare_in_case_lot_of_point_mess (true);
}

void NIRD_SHAPE::set_points_vector_with_XYC (const std::vector<std::pair<float, float>>& list)
{
    NIRD_SEGMENT_LIST out;
    // The list alternates point, control, point, so five entries give two segments that share the
    // entry in the middle. A trailing control without an end point is ignored.
    for (size_t i = 2; i < list.size(); i += 2)
    {
        const auto& from = list[i - 2];
        // A negative start x produces no segment, which lets a list leave one out.
        if (from.first < 0.0f)
            continue;
        out.emplace_back (from.first, from.second, list[i - 1].first, list[i - 1].second,
                          list[i].first, list[i].second);
    }
    segments.swap (out);
    Repare_in_case_lot_of_point_mess (true);
}

namespace
{
struct Vec2
{
    double x, y;
};

// The segment as a cubic in shape coordinates with both inner control points at H.
struct SegmentCurve
{
    Vec2 p0, h, p3;

    Vec2 at (double u) const noexcept
    {
        const double a = (1.0 - u) * (1.0 - u) * (1.0 - u);
        // The two middle Bezier weights add up to 3(1-u)u because their control points coincide.
        // At u = 0.5 the weights are 0.125, 0.75 and 0.125.
        const double m = 3.0 * (1.0 - u) * u;
        const double d = u * u * u;
        return { a * p0.x + m * h.x + d * p3.x, a * p0.y + m * h.y + d * p3.y };
    }

    Vec2 derivative (double u) const noexcept
    {
        const double a = 3.0 * (1.0 - u) * (1.0 - u);
        const double d = 3.0 * u * u;
        // The middle term of a cubic's derivative is missing because it is scaled by the distance
        // between the inner control points, which is 0.
        return { a * (h.x - p0.x) + d * (p3.x - h.x), a * (h.y - p0.y) + d * (p3.y - h.y) };
    }
};

// dx/du kept away from 0 (with its sign) so the slope stays finite; an exact 0 stays 0.
inline double guarded_dx (double dx) noexcept
{
    if (dx != 0.0 && std::fabs (dx) < 0.001)
        return std::copysign (0.001, dx);
    return dx;
}

// Control point of a half as the intersection of two tangents, in the half's box.
std::pair<float, float> tangent_control (const NIRD_SHAPE_SEGMENT& half, Vec2 pa, double slope_a,
                                         Vec2 pb, double slope_b)
{
    // Nearly parallel tangents cross far away or nowhere, so the half becomes straight.
    if (std::fabs (slope_a - slope_b) <= 0.05)
        return { 0.5f, 0.5f };
    // Solves pa.y + slope_a (X - pa.x) = pb.y + slope_b (X - pb.x). From (0, 0) with slope 2 to
    // (1, 1) with slope 0, X is 0.5 and Y is 1.
    const double X = (pb.y - pa.y + slope_a * pa.x - slope_b * pb.x) / (slope_a - slope_b);
    const double Y = pa.y + slope_a * (X - pa.x);
    double c1 = half.width != 0.0f ? (X - half.x1) / half.width : 0.5;
    double c2 = half.height != 0.0f ? (Y - half.y1) / half.height : 0.5;
    c1 = std::isfinite (c1) ? std::clamp (c1, 0.0, 1.0) : 0.5;
    c2 = std::isfinite (c2) ? std::clamp (c2, 0.0, 1.0) : 0.5;
    // Pulls the control out of a corner of the box when both fractions are near the same end:
    // (0.05, 0.1) becomes (0.15, 0.15), while (0.05, 0.9) stays.
    if (c1 < 0.15 && c2 < 0.15)
        c1 = c2 = 0.15;
    else if (c1 > 0.85 && c2 > 0.85)
        c1 = c2 = 0.85;
    return { static_cast<float> (c1), static_cast<float> (c2) };
}
}

namespace
{
// For each target, the sample u = k / steps (k = 1..steps) of the curve nearest to it by
// std::hypot, the earliest on equal distances. A cheap pass of squared distances finds the
// minimum; hypot is then taken only for the samples within rounding of it, which are the only
// ones that can hold the nearest, so the answer is that of a hypot at every sample.
std::array<double, 3> nearest_samples (const SegmentCurve& curve, int steps, const std::array<Vec2, 3>& targets)
{
    const auto squared = [] (Vec2 p, Vec2 q) { return (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y); };
    std::array<double, 3> least { HUGE_VAL, HUGE_VAL, HUGE_VAL };
    for (int k = 1; k <= steps; ++k)
    {
        const Vec2 p = curve.at (double (k) / steps);
        for (size_t t = 0; t < 3; ++t)
            least[t] = std::min (least[t], squared (p, targets[t]));
    }
    // u starts at 0, and that is the answer for a target that is NaN or 10000 or more away.
    std::array<double, 3> limit {}, best { 10000.0, 10000.0, 10000.0 }, u {};
    for (size_t t = 0; t < 3; ++t)
        limit[t] = least[t] * (1.0 + 1e-9) + 1e-280; // the slack covers squares that underflow
    for (int k = 1; k <= steps; ++k)
    {
        const double uk = double (k) / steps;
        const Vec2 p = curve.at (uk);
        for (size_t t = 0; t < 3; ++t)
        {
            if (squared (p, targets[t]) > limit[t])
                continue;
            if (const double d = std::hypot (p.x - targets[t].x, p.y - targets[t].y); d < best[t])
            {
                best[t] = d;
                u[t] = uk;
            }
        }
    }
    return u;
}
}

bool NIRD_SHAPE::split_segment (const NIRD_SHAPE_SEGMENT& source, float x, float y,
                                NIRD_SHAPE_SEGMENT& first, NIRD_SHAPE_SEGMENT& second)
{
    // The negation also rejects a NaN x. The halves are not written before this test.
    if (! (source.x1 <= x && x <= source.x2))
        return false;

    // source is read again after these writes, so first and second must be objects other than
    // source.
    first = NIRD_SHAPE_SEGMENT (&source, false, false);
    second = NIRD_SHAPE_SEGMENT (&source, false, false);
    if (std::isfinite (x))
    {
        first.x2 = x;
        second.x1 = x;
    }
    if (std::isfinite (y))
    {
        first.y2 = y;
        second.y1 = y;
    }
    first.clamp_and_normalise();
    second.clamp_and_normalise();

    // Fit the halves' controls to the tangents of the original curve at its ends and at the split.
    const SegmentCurve curve { { source.x1, source.y1 },
                               { source.x1 + source.c1 * source.width, source.y1 + source.c2 * source.height },
                               { source.x2, source.y2 } };
    const Vec2 split { x, y };
    // The sample count grows with the diagonal: width 1 and height 1 give 2828 + 99 = 2927, and
    // the 99 keeps a tiny segment sampled. It needs source.width and source.height to be current.
    const int steps = static_cast<int> (2000.0 * std::sqrt (double (source.width) * source.width
                                                            + double (source.height) * source.height)) + 99;
    const auto [u0, ua, ub] = nearest_samples (curve, steps, { split, curve.p0, curve.p3 });
    const Vec2 d0 = curve.derivative (u0), da = curve.derivative (ua), db = curve.derivative (ub);
    const double dx0 = guarded_dx (d0.x), dxa = guarded_dx (da.x), dxb = guarded_dx (db.x);

    // The product is 0 when one of the tangents is vertical. That case, or a split on an end that
    // leaves a half without width, has no usable slope and gets straight halves.
    if (dx0 * dxa * dxb != 0.0 && first.width > 0.0f && second.width > 0.0f)
    {
        const double slope0 = d0.y / dx0, slopeA = da.y / dxa, slopeB = db.y / dxb;
        std::tie (first.c1, first.c2) = tangent_control (first, curve.p0, slopeA, split, slope0);
        std::tie (second.c1, second.c2) = tangent_control (second, split, slope0, curve.p3, slopeB);
    }
    else
    {
        first.c1 = first.c2 = second.c1 = second.c2 = 0.5f;
    }
    return true;
}

void NIRD_SHAPE::insert_point_in_segment (int index, float x, float y, bool)
{
    if (index < 0 || index >= static_cast<int> (segments.size()))
        return;
    NIRD_SHAPE_SEGMENT first, second;
    if (! split_segment (segments[static_cast<size_t> (index)], x, y, first, second))
        return;

    NIRD_SEGMENT_LIST out;
    out.reserve (segments.size() + 1);
    // Segments before the split keep their editing state except selection, while the halves and
    // those after it are rebuilt from six values and start with reset state.
    for (int i = 0; i < index; ++i)
        out.emplace_back (&segments[static_cast<size_t> (i)], false, false);
    out.emplace_back (first.x1, first.y1, first.c1, first.c2, first.x2, first.y2);
    out.emplace_back (second.x1, second.y1, second.c1, second.c2, second.x2, second.y2);
    for (size_t i = static_cast<size_t> (index) + 1; i < segments.size(); ++i)
    {
        const auto& s = segments[i];
        out.emplace_back (s.x1, s.y1, s.c1, s.c2, s.x2, s.y2);
    }
    segments.swap (out);
}

bool NIRD_SHAPE::remove_point_X1 (int index)
{
    const int n = static_cast<int> (segments.size());
    // The first start has no segment to its left to join with, so index begins at 1. A false
    // result means either that nothing was removed or that the point was not selected.
    if (n < 2 || index < 1 || index >= n)
        return false;

    auto& prev = segments[static_cast<size_t> (index) - 1];
    const auto& removed = segments[static_cast<size_t> (index)];
    const bool was_selected = removed.start_selected;
    const float px = removed.x1, py = removed.y1;

    prev.x2 = removed.x2;
    prev.y2 = removed.y2;
    // The control fractions below divide by the joined width and height, so these must be
    // refreshed first.
    prev.normalise();

    // The removed point becomes the control point, so the joined segment still bends toward it.
    const float lx = limit (px, prev.x1, prev.x2);
    // Joining (0, 0), (0.25, 0.8) and (1, 1) gives c1 = 0.25 and c2 = 0.8.
    float c1 = prev.width != 0.0f ? (lx - prev.x1) / prev.width : lx;
    float c2 = py;
    if (prev.height > 0.0f)
        c2 = (limit (py, prev.y1, prev.y2) - prev.y1) / prev.height;
    else if (prev.height < 0.0f)
        c2 = 1.0f - (limit (py, prev.y2, prev.y1) - prev.y2) / std::fabs (prev.height);
    prev.c1 = clamp01 (c1);
    prev.c2 = clamp01 (c2);

    // The erase ends the life of removed, which is why its selection flag was copied earlier.
    segments.erase (segments.begin() + index);
    return was_selected;
}

void NIRD_SHAPE::link_unlink (int point_index, bool first)
{
    const int n = static_cast<int> (segments.size());
    if (n == 0)
        return;
    // Just the outermost two points qualify: the start of segment 0, or the end of segment n - 1.
    const bool at_first = point_index == 0 && first;
    const bool at_last = point_index == n - 1 && ! first;
    if (! at_first && ! at_last)
        return;

    LI = ! LI;
    if (LI)
    {
        // Turning LI on moves the first start to x = 0 at the height of the last end, so both ends
        // of the shape meet. Turning it off moves nothing.
        auto& s = segments.front();
        if (std::isfinite (segments.back().y2))
            s.y1 = segments.back().y2;
        s.x1 = 0.0f;
        s.clamp_and_normalise();
    }
}
