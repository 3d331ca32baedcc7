// The small pieces every reader of a shape's curve tables shares, so a prepared reader and the
// shape store give the same value to the bit: control clamping and the segment search that starts
// from the last segment found.
#pragma once

#include <cstddef>

namespace sorbel::shapes
{
// Controls outside 0..1 (or not numbers) would select a cell outside the curve-table grid.
inline float safe_control (float c) noexcept
{
    if (c != c)
        return 0.5f;
    return c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c);
}

inline float clamp01_or_zero (float t) noexcept
{
    if (! (t >= 0.0f))
        return 0.0f; // also catches NaN
    return t > 1.0f ? 1.0f : t;
}

// The segment holding x (x1 <= x < x2), searched from `cache` onwards and wrapping; `cache` is
// moved to it. Segment 0 when none holds x; the caller checks the bounds.
template <typename Segments>
int find_segment (const Segments& segs, int n, float x, int& cache) noexcept
{
    const int start = (cache >= 0 && cache < n) ? cache : 0;
    for (int c = 0; c < n; ++c)
    {
        int i = start + c;
        if (i >= n)
            i -= n;
        const auto& s = segs[static_cast<size_t> (i)];
        if (s.x1 <= x && x < s.x2)
        {
            cache = i;
            return i;
        }
    }
    return 0;
}

// Where a run of positions held by one segment ends: the first i of from .. count - 1 whose xs[i]
// is not inside 0..1 (both ends left out, NaN too) or not in [lo, hi), else count. One position a
// step, and eight a step where the processor's vector kernels take their 256-bit path (the same
// four compares in each lane).
int segment_run_end_scalar (const float* xs, int from, int count, float lo, float hi) noexcept;
int segment_run_end_avx (const float* xs, int from, int count, float lo, float hi) noexcept;

// A shape's value at x: x held to 0..1, the first segment's start at 0 and the last one's end at
// 1, else `read (segment, x)` of the segment holding x, found from `cache` (0.5 when none holds it
// or x is not a number). The shape store and every prepared reader of it read this way, so they
// give the same value to the bit.
template <typename Segments, typename Read>
float read_segments (const Segments& segs, int n, float x, int& cache, Read&& read) noexcept
{
    if (n == 0)
        return 0.5f;
    if (x < 0.0f)
        x = 0.0f;
    if (x > 1.0f)
        x = 1.0f;
    if (x == 0.0f)
    {
        cache = 0;
        return segs[0].y1;
    }
    if (x == 1.0f)
    {
        cache = n - 1;
        return segs[static_cast<size_t> (n - 1)].y2;
    }
    const auto& s = segs[static_cast<size_t> (find_segment (segs, n, x, cache))];
    if (! (x >= s.x1 && x <= s.x2)) // also a NaN x
        return 0.5f;
    return read (s, x);
}
}
