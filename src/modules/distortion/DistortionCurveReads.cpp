// The shape reads the oscillator engine takes from the Distortion module: phase curve, display
// (transfer) curve, the free-standing strength-blended read, the wave bank's sampler callbacks,
// and the store header values the module keeps.
#include "modules/distortion/ShapeHeaderSlots.h"
#include "modules/distortion/Vorlo_FX_Distortion.h"
#include "shapes/FastBezier.h"
#include "shapes/ShapeStore.h"
#include "shapes/WarpSnapshot.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
inline float clamp01 (float v) noexcept
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}
}

// ---------------------------------------------------------------------------------------------
// Header values

float Vorlo_FX_Distortion::get_changed_mark (const NIRD_SHAPE_Store* shape) noexcept
{
    return sorbel::distortion::read_header_slot (shape, sorbel::distortion::kChangedMarkSlot);
}

void Vorlo_FX_Distortion::set_changed_mark (NIRD_SHAPE_Store* shape, float mark) noexcept
{
    sorbel::distortion::write_header_slot (shape, sorbel::distortion::kChangedMarkSlot, mark);
}

float Vorlo_FX_Distortion::get_display_input_level (const NIRD_SHAPE_Store* display) noexcept
{
    return sorbel::distortion::read_header_slot (display, sorbel::distortion::kFirstReadingSlot);
}

float Vorlo_FX_Distortion::get_display_output_level (const NIRD_SHAPE_Store* display) noexcept
{
    return sorbel::distortion::read_header_slot (display, sorbel::distortion::kFirstReadingSlot + 1);
}

float Vorlo_FX_Distortion::get_display_repeat (const NIRD_SHAPE_Store* display) noexcept
{
    return sorbel::distortion::read_header_slot (display, sorbel::distortion::kFirstReadingSlot + 2);
}

// ---------------------------------------------------------------------------------------------
// Shape reads on the audio thread (through the module's curve tables and their lookup cache)

float Vorlo_FX_Distortion::get_phase_curve_01 (float x, bool bipolar, NIRD_SHAPE_Store* shape)
{
    // A non-finite phase reads as 0 with or without a shape, so no NaN leaves this read.
    if (! std::isfinite (x))
        return 0.0f;
    const float p = x - std::floor (x);
    if (shape == nullptr || tables == nullptr)
        return p;

    const float bend = clamp01 ((shape->ST + 1.0f) * 0.5f);
    const float s = std::isfinite (bend) ? bend : 0.5f;
    if (! bipolar)
        return clamp01 (shape->get_value_at_X_Position_XC_Shift_LUT (p, s, tables));

    const float b = 2.0f * p - 1.0f;
    float w = shape->get_value_at_X_Position_XC_Shift_LUT (std::fabs (b), s, tables);
    if (b < 0.0f)
        w = -w;
    return clamp01 (w * 0.5f + 0.5f);
}

float Vorlo_FX_Distortion::get_display_curve_01 (float x, bool folded, NIRD_SHAPE_Store* shape)
{
    if (! std::isfinite (x))
        return 0.0f;
    if (shape == nullptr || tables == nullptr)
        return clamp01 (x);
    const float X = clamp01 (x);
    if (! folded)
        return clamp01 (shape->get_value_at_X_Position (X, tables));

    // 2K copies of the shape, each w wide, centred on 0.5; copy k is mirrored when k - K is odd
    // and lies in the lower half, upside down, when bit 1 of k - K is set: the transfer curve
    // of the module without its phase bend, input -1..1 over 0..1.
    float R = shape->SP;
    if (! (R >= 1.0f)) // also NaN
        R = 1.0f;
    R = std::min (R, 64.0f);
    const int K = static_cast<int> (std::ceil (R));
    const float w = 0.5f / R;
    const float start = 0.5f - static_cast<float> (K) * w;
    const int last = 2 * K - 1;

    // The first copy whose end reaches X: estimate, then settle against the exact comparison.
    int k = std::clamp (static_cast<int> (std::ceil ((X - start) / w)) - 1, 0, last);
    while (k > 0 && start + static_cast<float> (k - 1) * w + w >= X)
        --k;
    while (k < last && start + static_cast<float> (k) * w + w < X)
        ++k;

    float t = clamp01 ((X - (start + static_cast<float> (k) * w)) / w);
    const int j = k - K;
    if ((j & 1) != 0)
        t = 1.0f - t;
    const float v = clamp01 (shape->get_value_at_X_Position (t, tables));
    return (j & 2) == 0 ? clamp01 (0.5f + 0.5f * v) : clamp01 (0.5f * (1.0f - v));
}

float Vorlo_FX_Distortion::read_warp_curve_shape (const NIRD_SHAPE_Store* shape, float x, float strength,
                                                  fast_Bezier* tables)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    if (shape == nullptr || tables == nullptr || shape->segments().empty() || ! std::isfinite (x)
        || ! std::isfinite (strength))
        return nan;

    const auto& segs = shape->segments();
    const float X = clamp01 (x);
    const NIRD_SHAPE_SEGMENT_Store* seg = nullptr;
    if (X == 0.0f)
        seg = &segs.front();
    else if (X == 1.0f)
        seg = &segs.back();
    else
        for (const auto& s : segs)
            if (s.x1 <= X && X < s.x2)
            {
                seg = &s;
                break;
            }
    if (seg == nullptr)
        return nan;

    const float A = clamp01 (strength);
    float y1 = seg->y1, y2 = seg->y2, c1 = seg->c1, c2 = seg->c2;
    if (A != 1.0f)
    {
        y1 = A * y1 + (1.0f - A) * seg->x1;
        y2 = A * y2 + (1.0f - A) * seg->x2;
        c1 = A * c1 + 0.5f * (1.0f - A);
        c2 = A * c2 + 0.5f * (1.0f - A);
    }
    if (X == 0.0f)
        return y1;
    if (X == 1.0f)
        return y2;
    const float width = seg->x2 - seg->x1;
    if (width <= 0.0f)
        return nan;
    return tables->get_Y_01_from_X_01_DATA (X, seg->x1, seg->x2, y1, y2, c1, c2, width, y2 - y1);
}

// ---------------------------------------------------------------------------------------------
// Wave-bank sampler callbacks (builder thread; read-only on a private table copy)

namespace
{
// What a segment's reads share: the straight-line shortcuts and, for a curved segment, the four
// table cells its controls select and their blend.
struct BezierSegmentRead
{
    enum Kind
    {
        flat,     // x1 = x2: y2 everywhere
        identity, // the diagonal itself: x
        straight, // the line from y1 to y2
        curved
    } kind = curved;
    const float* cell[4] = {}; // (i, j), (i, j + 1), (i + 1, j), (i + 1, j + 1)
    float fa = 0.0f, fb = 0.0f;

    BezierSegmentRead (const fast_Bezier* tables, const SORBEL_WarpSegment& seg) noexcept
    {
        if (seg.x1 == seg.x2)
        {
            kind = flat;
            return;
        }
        if (seg.y1 == seg.x1 && seg.y2 == seg.x2 && seg.c1 == seg.c2)
        {
            kind = identity;
            return;
        }
        if ((seg.x2 - seg.x1 > 0.0001f && std::fabs (seg.c1 - seg.c2) < 0.0001f) || tables == nullptr)
        {
            kind = straight;
            return;
        }
        constexpr int last_cell = fast_Bezier::kCells - 2; // 14: the blend reads cells i and i + 1
        const auto control = [] (float c) { return std::isfinite (c) ? clamp01 (c) : 0.5f; };
        const float a = control (seg.c1) * static_cast<float> (fast_Bezier::kCells - 1);
        const int i = std::min (static_cast<int> (std::floor (a)), last_cell);
        fa = a - static_cast<float> (i);
        const float b = control (seg.c2) * static_cast<float> (fast_Bezier::kCells - 1);
        const int j = std::min (static_cast<int> (std::floor (b)), last_cell);
        fb = b - static_cast<float> (j);
        cell[0] = tables->table (i, j);
        cell[1] = tables->table (i, j + 1);
        cell[2] = tables->table (i + 1, j);
        cell[3] = tables->table (i + 1, j + 1);
    }

    float at (const SORBEL_WarpSegment& seg, float x) const noexcept
    {
        if (kind == flat)
            return seg.y2;
        if (kind == identity)
            return x;
        const float ratio = (x - seg.x1) / (seg.x2 - seg.x1);
        const float t = std::isfinite (ratio) ? clamp01 (ratio) : 0.0f;
        if (kind == straight)
            return (1.0f - t) * seg.y1 + t * seg.y2;

        constexpr int last_point = fast_Bezier::kPoints - 1; // 1023
        const float u = t * static_cast<float> (last_point);
        const int k = std::min (static_cast<int> (std::floor (u)), last_point);
        const int k1 = k >= last_point - 1 ? last_point : k + 1;
        const float fu = u - static_cast<float> (k);
        const auto row = [&] (int ii, int m) { return (1.0f - fb) * cell[2 * ii][m] + fb * cell[2 * ii + 1][m]; };
        const auto col = [&] (int m) { return (1.0f - fa) * row (0, m) + fa * row (1, m); };
        const float J = (1.0f - fu) * col (k) + fu * col (k1);
        return seg.y1 + (seg.y2 - seg.y1) * J;
    }
};
}

float read_warp_bank_bezier (void* user, float x, const SORBEL_WarpSegment& seg)
{
    const auto* tables = static_cast<const fast_Bezier*> (user);
    return BezierSegmentRead (tables, seg).at (seg, x);
}

void read_warp_bank_bezier_run (void* user, const SORBEL_WarpSegment& seg, const float* x, int count, float* out)
{
    const BezierSegmentRead read (static_cast<const fast_Bezier*> (user), seg);
    // The kind picked once for the run; each loop is `at` of that kind.
    if (read.kind == BezierSegmentRead::flat)
        std::fill (out, out + count, seg.y2);
    else if (read.kind == BezierSegmentRead::identity)
        std::copy (x, x + count, out);
    else
        for (int k = 0; k < count; ++k)
            out[k] = read.at (seg, x[k]);
}

void delete_warp_bank_bezier (void* user)
{
    delete static_cast<fast_Bezier*> (user);
}
