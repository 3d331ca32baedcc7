// Fills of a node's value stream that the node kinds make on every sub-block: a held value, and
// the values of a straight line at a run of positions. Each has a four-wide form for any x86-64
// processor and an eight-wide one where the processor's vector kernels take their 256-bit path;
// a line's value is y1 + x * dy in every lane, so both forms give the same values to the bit.
#pragma once

#include "dsp/foundation/rsplold/KernelPath.h"

#include <immintrin.h>

namespace sorbel::shapes
{
// out[i] = value for i = 0 .. count - 1.
inline void fill_run_sse2 (float* out, int count, float value) noexcept
{
    const __m128 v = _mm_set1_ps (value);
    int i = 0;
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps (out + i, v);
    for (; i < count; ++i)
        out[i] = value;
}

// From eight values on, the last eight are stored as one group after the others, over some of
// them where the count is not a multiple of eight.
[[gnu::target ("avx")]] inline void fill_run_avx (float* out, int count, float value) noexcept
{
    if (count < 8)
    {
        fill_run_sse2 (out, count, value);
        return;
    }
    const __m256 v = _mm256_set1_ps (value);
    for (int i = 0; i < count - 8; i += 8)
        _mm256_storeu_ps (out + i, v);
    _mm256_storeu_ps (out + count - 8, v);
}

// ys[i] = y1 + xs[i] * dy for i = 0 .. count - 1 (xs and ys may be the same).
inline void line_run_sse2 (const float* xs, float* ys, int count, float y1, float dy) noexcept
{
    const __m128 a = _mm_set1_ps (y1), d = _mm_set1_ps (dy);
    int i = 0;
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps (ys + i, _mm_add_ps (a, _mm_mul_ps (_mm_loadu_ps (xs + i), d)));
    for (; i < count; ++i)
        ys[i] = y1 + xs[i] * dy;
}

// The last eight values are made first and stored last: in place, the group before them may
// cover some of them, with the values made from the same positions.
[[gnu::target ("avx")]] inline void line_run_avx (const float* xs, float* ys, int count, float y1, float dy) noexcept
{
    if (count < 8)
    {
        line_run_sse2 (xs, ys, count, y1, dy);
        return;
    }
    const __m256 a = _mm256_set1_ps (y1), d = _mm256_set1_ps (dy);
    const int last = count - 8;
    const __m256 y_last = _mm256_add_ps (a, _mm256_mul_ps (_mm256_loadu_ps (xs + last), d));
    for (int i = 0; i < last; i += 8)
        _mm256_storeu_ps (ys + i, _mm256_add_ps (a, _mm256_mul_ps (_mm256_loadu_ps (xs + i), d)));
    _mm256_storeu_ps (ys + last, y_last);
}

inline void fill_run (float* out, int count, float value) noexcept
{
    if (rsplold::avx_path_runs())
        fill_run_avx (out, count, value);
    else
        fill_run_sse2 (out, count, value);
}

inline void line_run (const float* xs, float* ys, int count, float y1, float dy) noexcept
{
    if (rsplold::avx_path_runs())
        line_run_avx (xs, ys, count, y1, dy);
    else
        line_run_sse2 (xs, ys, count, y1, dy);
}
}
