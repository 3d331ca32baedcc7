// Mouse work on the editing form: hit test, rectangle selection, and dragging points and handles
// within their limits and on the grid.
#include "shapes/EditShape.h"
#include "shapes/FastBezier.h"
#include "shapes/SegmentLookup.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>

namespace
{
// NaN passes through unchanged, because both comparisons are false for it.
inline float clamp01 (float v) noexcept
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Expects lo <= hi. NaN is returned as it came.
inline float limit (float v, float lo, float hi) noexcept
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Snaps v to a grid of `divisions` within [lo, hi]; a nearest line outside goes to the nearest
// line inside.
inline float snap_within (float v, int divisions, float lo, float hi) noexcept
{
    const float a = static_cast<float> (divisions);
    float s = std::floor (v * a + 0.5f) / a;
    if (s < lo)
        s = std::floor (lo * a + 0.999999f) / a;
    if (s > hi)
        s = std::floor (hi * a) / a;
    return limit (s, lo, hi);
}

// Clears only the flags; recorded positions and limits stay but are ignored by Drag until a flag
// is set again.
inline void clear_drag (NIRD_SHAPE_SEGMENT& s) noexcept
{
    s.drag_start = s.drag_end = s.drag_handle = false;
}
}

// ---------------------------------------------------------------------------------------------
// Moving one point within limits

void NIRD_SHAPE_SEGMENT::set_XY1_with_limit (float x, float y, float xmin, float xmax, float ymin, float ymax, int a, int b)
{
    if (std::isfinite (x))
        x1 = x;
    if (std::isfinite (y))
        y1 = y;
    if (a > 1)
        x1 = snap_within (x1, a, xmin, xmax);
    if (b > 1)
        y1 = snap_within (y1, b, ymin, ymax);
    // snap_within already limits its result; this covers the axes without a grid.
    x1 = limit (x1, xmin, xmax);
    y1 = limit (y1, ymin, ymax);
    // A start pushed past the end trades x with it, so x1 <= x2 holds; the heights are not
    // exchanged.
    if (x2 < x1)
        std::swap (x1, x2);
    update_derived();
}

// The counterpart for the end point, with the same order: finite test, grid, limits, then the x
// exchange.
void NIRD_SHAPE_SEGMENT::set_XY2_with_limit (float x, float y, float xmin, float xmax, float ymin, float ymax, int a, int b)
{
    if (std::isfinite (x))
        x2 = x;
    if (std::isfinite (y))
        y2 = y;
    if (a > 1)
        x2 = snap_within (x2, a, xmin, xmax);
    if (b > 1)
        y2 = snap_within (y2, b, ymin, ymax);
    x2 = limit (x2, xmin, xmax);
    y2 = limit (y2, ymin, ymax);
    if (x1 > x2)
        std::swap (x1, x2);
    update_derived();
}

// ---------------------------------------------------------------------------------------------
// Hit test and selection

int NIRD_SHAPE::get_X_Y_From_shape (NIRD_SEGMENT_LIST* list, float mx, float my, int w, int h,
                                    float* out_x, float* out_y, int* out_index, fast_Bezier* tables,
                                    bool no_handle_or_curve, float zoom)
{
    if (list == nullptr || list->empty())
        return 0;
    auto& segs = *list;
    const int n = static_cast<int> (segs.size());
    const float Y = 1.0f - my;
    // Scales x by the aspect ratio so that a hit radius is a circle on screen. In an 800 by 400
    // view k is 2, and 0.014 across counts the same as 0.028 up.
    const float k = h > 0 ? static_cast<float> (w) / static_cast<float> (h) : 1.0f;
    const auto dist = [k] (float ax, float ay, float bx, float by)
    { return std::sqrt ((k * (ax - bx)) * (k * (ax - bx)) + (ay - by) * (ay - by)); };
    const auto report = [&] (int result, int index, float x, float y)
    {
        if (out_x != nullptr) *out_x = x;
        if (out_y != nullptr) *out_y = y;
        if (out_index != nullptr) *out_index = index;
        return result;
    };

    for (int i = 0; i < n; ++i)
    {
        const auto& s = segs[static_cast<size_t> (i)];
        if (! no_handle_or_curve && s.steepness * zoom > 0.5f)
        {
            const float hx = s.x1 + s.c1 * s.width;
            const float hy = s.y1 + s.c2 * s.height;
            // A handle sitting on its own points is hit only when the mouse is right on it.
            const bool apart = dist (hx, hy, s.x1, s.y1) > 0.028f && dist (hx, hy, s.x2, s.y2) > 0.028f;
            if (dist (hx, hy, mx, Y) < (apart ? 0.028f : 0.003f))
                return report (3, i, hx, hy);
        }
        // A selected point gets a slightly larger radius than an unselected one.
        if (dist (s.x1, s.y1, mx, Y) < (s.start_selected ? 0.035f : 0.028f))
            return report (2, i, s.x1, s.y1);
        // Only the last segment's end is tested, since the other ends share their place with the
        // next start.
        if (i == n - 1 && dist (s.x2, s.y2, mx, Y) < (s.end_selected ? 0.035f : 0.028f))
            return report (4, i, s.x2, s.y2);
    }

    // No point was hit, so find the segment under the mouse. Left of the shape, or if no segment
    // spans mx, it stays 0.
    int index = 0;
    if (mx >= 1.0f)
        index = n - 1;
    else if (mx > 0.0f)
    {
        for (int i = 0; i < n; ++i)
        {
            const auto& s = segs[static_cast<size_t> (i)];
            if (s.x1 <= mx && mx < s.x2)
            {
                index = i;
                break;
            }
        }
    }
    // Written even when the result is 0, so the caller still learns which segment lies under the
    // mouse.
    if (out_index != nullptr)
        *out_index = index;
    if (no_handle_or_curve)
        return 0;

    // Without the curve tables (a view not bound to an engine yet) a segment reads as a line.
    const auto read = [tables] (const NIRD_SHAPE_SEGMENT& seg, float x)
    {
        if (tables != nullptr)
            return tables->get_Y_01_from_X_01_for_testing_mouse (&seg, x);
        return (x < seg.x1 || x >= seg.x2) ? -1.0f : sorbel::shapes::clamp01_or_zero ((x - seg.x1) / seg.width);
    };
    const auto& s = segs[static_cast<size_t> (index)];
    const float v = read (s, mx);
    const float cy = v * s.height + s.y1;
    // Read the curve sideways too, so steep parts are hit from the side.
    const NIRD_SHAPE_SEGMENT rotated (&s, true, false);
    // A rising segment is read at the upward height Y, any other at my, which is 1 - Y, because
    // its height runs the other way.
    const float u = read (rotated, s.height > 0.0f ? Y : my);
    const float cx = s.width <= 0.0f ? s.x1 : s.x1 + u * s.width;

    const float dy = cy - Y;
    // More than 0.2 above or below counts as no hit, and a zero dy must not reach the division by
    // B further down.
    if (std::fabs (dy) > 0.2f || dy == 0.0f)
        return 0;
    const float A = (k * std::fabs (mx - cx)) * (k * std::fabs (mx - cx));
    const float B = dy * dy;
    const float root = std::sqrt (A + B);
    // The curve is treated as a line from (cx, Y) to (mx, cy), with the mouse at the right angle.
    // f works out as A / (A + B), the foot of the perpendicular from the mouse. Gaps of 0.02 both
    // ways in a square view give f = 0.5 and a distance of about 0.014, just within the 0.015
    // limit.
    const float f = (root - std::sqrt (B / (A / B + 1.0f))) / root;
    const float px = cx + (mx - cx) * f;
    const float py = Y + dy * f;
    // The nearest point is reported even if it turns out too far away for a hit.
    if (out_x != nullptr) *out_x = px;
    if (out_y != nullptr) *out_y = py;
    return dist (px, py, mx, Y) < 0.015f ? 1 : 0;
}

// Selects the points, and with handles also the handles, lying in a rectangle. Without add the old
// selection is cleared first, so a null or empty rectangle simply deselects everything; with add
// the old selection stays and grows.
void NIRD_SHAPE::Selection_Point_Select (NIRD_SEGMENT_LIST* list, const juce::Rectangle<float>* rect,
                                         bool handles, bool add, bool)
{
    if (list == nullptr)
        return;
    auto& segs = *list;
    if (! add)
        for (auto& s : segs)
            s.start_selected = s.handle_selected = s.end_selected = false;
    if (rect == nullptr || rect->getWidth() <= 0.0f || rect->getHeight() <= 0.0f)
        return;

    const auto inside = [rect] (float x, float y)
    {
        // The rectangle is in screen direction, y down. Left and top edges count as inside, right
        // and bottom do not, so a point on the border of two adjoining rectangles belongs to just
        // one.
        const float sy = 1.0f - y;
        return rect->getX() <= x && x < rect->getRight() && rect->getY() <= sy && sy < rect->getBottom();
    };
    for (auto& s : segs)
    {
        const bool start = inside (s.x1, s.y1);
        const bool end = inside (s.x2, s.y2);
        const bool handle = inside (s.x1 + s.c1 * s.width, s.y1 + s.c2 * s.height);
        if (add)
        {
            s.start_selected = s.start_selected || start;
            s.end_selected = s.end_selected || end;
            if (handles)
                s.handle_selected = s.handle_selected || handle;
        }
        else
        {
            s.start_selected = start;
            s.end_selected = end;
            if (handles)
                s.handle_selected = handle;
        }
    }
    // A point shared by two segments is selected once, as the later one's start.
    for (size_t k = 0; k + 1 < segs.size(); ++k)
        if (segs[k].end_selected && segs[k + 1].start_selected)
            segs[k].end_selected = false;
}

// ---------------------------------------------------------------------------------------------
// Dragging

void NIRD_SHAPE::Drag_Start_X1 (int index, int w, int h)
{
    const int n = static_cast<int> (segments.size());
    if (index < 0 || index >= n)
        return;
    // Drag flags left over from an earlier drag would move those points again.
    for (auto& s : segments)
        clear_drag (s);

    const float upx = 1.0f / static_cast<float> (std::max (w, 1));
    // Negative because pixels count downwards and shape heights upwards. The max avoids a division
    // by zero for a view without size.
    const float upy = -1.0f / static_cast<float> (std::max (h, 1));
    const auto start_drag = [&] (int k)
    {
        auto& s = segments[static_cast<size_t> (k)];
        if (k == 0)
        {
            const float l[4] = { 0.0f, 0.0f, 0.0f, 1.0f }; // the first point keeps x = 0
            std::copy (l, l + 4, s.start_limits);
        }
        else
        {
            // The point may travel between the previous segment's start and its own segment's end,
            // so it cannot pass its neighbours.
            const float l[4] = { segments[static_cast<size_t> (k) - 1].x1, s.x2, 0.0f, 1.0f };
            std::copy (l, l + 4, s.start_limits);
        }
        s.drag_start = true;
        s.start_at_drag[0] = s.x1;
        s.start_at_drag[1] = s.y1;
        s.unit_per_pixel_x = upx;
        s.unit_per_pixel_y = upy;
        // Names the segment whose end shares this point, so that Drag can move it along. It is -1
        // for the first point, which has no predecessor.
        s.start_link = k - 1;
    };

    auto& seg = segments[static_cast<size_t> (index)];
    drag_index = index;
    drag_anchor_is_end = false;
    drag_anchor_x = seg.x1;
    drag_anchor_y = seg.y1;
    start_drag (index);
    if (! seg.start_selected)
        return;

    // Every other selected point follows.
    for (int k = 0; k < n; ++k)
        if (k != index && segments[static_cast<size_t> (k)].start_selected)
            start_drag (k);
    // Selection_Point_Select turns a selected joint into the later segment's start, so the last
    // segment's is the one end that needs its own drag here.
    auto& last = segments.back();
    if (last.end_selected)
    {
        // The end of the shape stays at x = 1 and moves only in height.
        const float l[4] = { 1.0f, 1.0f, 0.0f, 1.0f };
        std::copy (l, l + 4, last.end_limits);
        last.end_at_drag[0] = last.x2;
        last.end_at_drag[1] = last.y2;
        last.drag_end = true;
        last.unit_per_pixel_x = upx;
        last.unit_per_pixel_y = upy;
    }

    // An unbroken run of selected points moves as a block within the union of their limits.
    int first_sel = -1, last_sel = -1;
    for (int k = 0; k < n; ++k)
    {
        const auto& s = segments[static_cast<size_t> (k)];
        if (s.start_selected || s.end_selected)
        {
            if (first_sel < 0)
                first_sel = k;
            last_sel = k;
        }
    }
    // The grabbed point is selected at this stage, so first_sel is a valid index. A gap in the
    // selection leaves every point with the limits of its own neighbours.
    for (int k = first_sel; k <= last_sel; ++k)
    {
        const auto& s = segments[static_cast<size_t> (k)];
        if (! s.start_selected && ! s.end_selected)
            return;
    }

    // Minimum and maximum start from the opposite extremes, so the first limits read replace them.
    // With points at 0, 0.2, 0.4 and 0.6 and the middle two selected, the ranges 0..0.4 and
    // 0.2..0.6 give 0..0.6 for both.
    float v = 1.0f, u = 0.0f, o = 1.0f, t = 0.0f;
    for (const auto& s : segments)
    {
        if (s.start_selected)
        {
            v = std::min (v, s.start_limits[0]);
            u = std::max (u, s.start_limits[1]);
            o = std::min (o, s.start_limits[2]);
            t = std::max (t, s.start_limits[3]);
        }
        if (s.end_selected && s.drag_end)
        {
            v = std::min (v, s.end_limits[0]);
            u = std::max (u, s.end_limits[1]);
            o = std::min (o, s.end_limits[2]);
            t = std::max (t, s.end_limits[3]);
        }
    }
    for (int k = 0; k < n; ++k)
    {
        auto& s = segments[static_cast<size_t> (k)];
        if (s.start_selected)
        {
            const float l0[4] = { 0.0f, 0.0f, 0.0f, 1.0f };
            const float lk[4] = { v, u, 0.0f, 1.0f };
            // The first point stays pinned to x = 0 whatever the block's range is, and the last
            // end below likewise to x = 1.
            std::copy (k == 0 ? l0 : lk, (k == 0 ? l0 : lk) + 4, s.start_limits);
        }
        if (s.end_selected && s.drag_end)
        {
            const float l[4] = { k == n - 1 ? 1.0f : v, k == n - 1 ? 1.0f : u, o, t };
            std::copy (l, l + 4, s.end_limits);
        }
    }
}

// Prepares a handle drag, for the grabbed handle alone or, if it is selected, for all selected
// handles that can move. When the grabbed one cannot, the method returns before touching any drag
// flags.
void NIRD_SHAPE::Drag_Start_XC (int index, int w, int h, float zoom)
{
    const int n = static_cast<int> (segments.size());
    if (index < 0 || index >= n)
        return;
    // Uses the same steepness threshold as the hit test. Width and height must not be zero because
    // the pixel size is divided by them.
    const auto can_drag = [zoom] (const NIRD_SHAPE_SEGMENT& s)
    { return s.steepness * zoom > 0.5f && s.width != 0.0f && s.height != 0.0f; };
    if (! can_drag (segments[static_cast<size_t> (index)]))
        return;
    for (auto& s : segments)
        clear_drag (s);

    const auto start_drag = [w, h] (NIRD_SHAPE_SEGMENT& s)
    {
        s.drag_start = s.drag_end = false;
        s.drag_handle = true;
        s.handle_at_drag[0] = s.c1;
        s.handle_at_drag[1] = s.c2;
        // Handle positions are fractions of the segment. One 0.25 wide in a 400 pixel view covers
        // 100 pixels, so each pixel moves c1 by 0.01.
        s.unit_per_pixel_x = 1.0f / (std::fabs (s.width) * static_cast<float> (std::max (w, 1)));
        // c2 grows from start to end. On a falling segment that is downwards on screen, hence the
        // positive sign.
        s.unit_per_pixel_y = (s.height < 0.0f ? 1.0f : -1.0f) / (std::fabs (s.height) * static_cast<float> (std::max (h, 1)));
    };
    auto& seg = segments[static_cast<size_t> (index)];
    start_drag (seg);
    if (! seg.handle_selected)
        return;
    for (int k = 0; k < n; ++k)
    {
        auto& s = segments[static_cast<size_t> (k)];
        if (k != index && s.handle_selected && can_drag (s))
            start_drag (s);
    }
}

// Applies the mouse travel to what the Drag_Start methods flagged. dx and dy are totals in pixels
// since the drag began, as they are added to the recorded positions, not the current ones. plain
// moves points by the same offset; otherwise they are stretched between L and R. Returns the
// control values of the last handle moved, or 0.5, 0.5 if none was.
std::pair<float, float> NIRD_SHAPE::Drag (float dx, float dy, int a, int b, bool plain, float L, float R, float m, float)
{
    std::pair<float, float> last_handle (0.5f, 0.5f);
    const int n = static_cast<int> (segments.size());
    const float ax = drag_anchor_x, ay = drag_anchor_y;
    const bool stretch = ! plain && R - L > 0.001f;

    // Stretch mode: y values scale about the anchor's height so the block keeps its shape.
    const auto scale_y = [ay] (float h0, float Y1, float current)
    {
        if (h0 > ay)
            return (1.0f - ay) != 0.0f ? 1.0f - (1.0f - h0) * (1.0f - Y1) / (1.0f - ay) : current;
        if (h0 < ay)
            return ay != 0.0f ? h0 * Y1 / ay : current;
        return Y1;
    };

    for (int k = 0; k < n; ++k)
    {
        auto& s = segments[static_cast<size_t> (k)];
        if (s.drag_start)
        {
            if (plain)
            {
                s.set_XY1_with_limit (s.start_at_drag[0] + s.unit_per_pixel_x * dx,
                                      s.start_at_drag[1] + s.unit_per_pixel_y * dy,
                                      s.start_limits[0], s.start_limits[1], s.start_limits[2], s.start_limits[3], a, b);
                if (k == 0 && LI)
                    segments.back().set_XY2_with_limit (1.0f, s.y1, s.end_limits[0], s.end_limits[1],
                                                        s.end_limits[2], s.end_limits[3], 0, 0);
            }
            else if (stretch)
            {
                // A1 is where the anchor is heading and G where it began, both kept within L..R.
                const float A1 = limit (ax + s.unit_per_pixel_x * dx, L, R);
                const float G = limit (ax, L, R);
                const float p0 = s.start_at_drag[0];
                const float h0 = s.start_at_drag[1];
                float x = s.x1;
                if (k == drag_index && drag_index > 0 && ! drag_anchor_is_end)
                    x = A1;
                else if (p0 > ax)
                    x = (R - G) != 0.0f ? R - (R - p0) * (R - A1) / (R - G) : s.x1;
                else
                    x = (G - L) != 0.0f ? L + (p0 - L) * (A1 - L) / (G - L) : s.x1;
                float y = scale_y (h0, ay + s.unit_per_pixel_y * dy, s.y1);
                if (std::fabs (m) > 0.001f)
                    y += (x - ax) * m * y;
                s.set_XY1_with_limit (x, y, L, R, 0.0f, 1.0f, a, b);
            }

            if (s.start_link >= 0 && s.start_link < n && s.start_link != k)
            {
                // The previous segment's end is the same point on screen, so it takes the position
                // after snapping and limiting; otherwise a gap would open.
                auto& p = segments[static_cast<size_t> (s.start_link)];
                if (std::isfinite (s.x1))
                    p.x2 = s.x1;
                if (std::isfinite (s.y1))
                    p.y2 = s.y1;
                p.clamp_and_normalise();
            }
        }

        if (s.drag_end)
        {
            if (plain)
            {
                s.set_XY2_with_limit (s.end_at_drag[0] + s.unit_per_pixel_x * dx,
                                      s.end_at_drag[1] + s.unit_per_pixel_y * dy,
                                      s.end_limits[0], s.end_limits[1], s.end_limits[2], s.end_limits[3], a, b);
                if (k == n - 1 && LI)
                {
                    auto& f = segments.front();
                    f.x1 = 0.0f;
                    f.y1 = s.y2;
                    f.clamp_and_normalise();
                }
            }
            else if (stretch)
            {
                float y = scale_y (s.end_at_drag[1], ay + s.unit_per_pixel_y * dy, s.y2);
                if (std::fabs (m) > 0.001f)
                    y += (1.0f - ax) * m * y;
                // Both x limits are 1, so the stretch changes only the height of the shape's end.
                s.set_XY2_with_limit (1.0f, y, 1.0f, 1.0f, 0.0f, 1.0f, a, b);
            }
        }

        if (s.drag_handle)
        {
            float c1 = clamp01 (s.handle_at_drag[0] + s.unit_per_pixel_x * dx);
            float c2 = clamp01 (s.handle_at_drag[1] + s.unit_per_pixel_y * dy);
            if (a > 1 && s.width != 0.0f)
            {
                // The grid applies to the handle's place in the shape, not to its fraction. On 0.2
                // to 0.6 with c1 = 0.5 the handle is at 0.4; four divisions snap it to 0.5, and
                // (0.5 - 0.2) / 0.4 gives c1 = 0.75.
                const float hx = snap_within (s.x1 + c1 * s.width, a, std::min (s.x1, s.x2), std::max (s.x1, s.x2));
                c1 = (hx - s.x1) / s.width;
            }
            if (b > 1 && s.height != 0.0f)
            {
                // A falling segment has y1 above y2, so min and max put the bounds in the order
                // snap_within expects.
                const float hy = snap_within (s.y1 + c2 * s.height, b, std::min (s.y1, s.y2), std::max (s.y1, s.y2));
                c2 = (hy - s.y1) / s.height;
            }
            s.c1 = clamp01 (c1);
            s.c2 = clamp01 (c2);
            // With several handles moving, the one furthest along the list is reported, not
            // necessarily the one grabbed.
            last_handle = { s.c1, s.c2 };
        }
    }
    return last_handle;
}
