// The fractional part of a run of phases, two at a time, equal to v - std::floor (v) at every
// position, and the check that a run holds only finite values: the node loops take their
// positions through them once the phases are stepped.
#pragma once

#include "dsp/foundation/fstb/CpuId.h"

#include <emmintrin.h>
#include <smmintrin.h>

#include <cmath>
#include <limits>

namespace sorbel::shapes
{
// std::floor (v) - exact for every double. Below 2^52 in magnitude, adding and removing 2^52
// rounds to a whole number, which is then stepped down where it lies above v (the sign is
// carried over, so -0 stays -0); from 2^52 on (and for infinities and NaN) v is its own floor.
inline __m128d floor2 (__m128d v) noexcept
{
    const __m128d sign_bit = _mm_set1_pd (-0.0);
    const __m128d big = _mm_set1_pd (4503599627370496.0); // 2^52
    const __m128d magnitude = _mm_andnot_pd (sign_bit, v);
    __m128d r = _mm_sub_pd (_mm_add_pd (magnitude, big), big);
    r = _mm_or_pd (r, _mm_and_pd (v, sign_bit));
    r = _mm_sub_pd (r, _mm_and_pd (_mm_cmpgt_pd (r, v), _mm_set1_pd (1.0)));
    const __m128d small = _mm_cmplt_pd (magnitude, big); // false for NaN
    return _mm_or_pd (_mm_and_pd (small, r), _mm_andnot_pd (small, v));
}

// out[i] = in[i] - std::floor (in[i]) for i = 0 .. count - 1 (in and out may be the same), on
// any x86-64 processor.
inline void frac_run_sse2 (const double* in, double* out, int count) noexcept
{
    int i = 0;
    for (; i + 2 <= count; i += 2)
    {
        const __m128d v = _mm_loadu_pd (in + i);
        _mm_storeu_pd (out + i, _mm_sub_pd (v, floor2 (v)));
    }
    for (; i < count; ++i)
        out[i] = in[i] - std::floor (in[i]);
}

// The same through the processor's rounding toward minus infinity (SSE4.1), which is
// std::floor exactly, -0, infinities and NaN included, in one instruction.
[[gnu::target ("sse4.1")]] inline void frac_run_sse41 (const double* in, double* out, int count) noexcept
{
    int i = 0;
    for (; i + 2 <= count; i += 2)
    {
        const __m128d v = _mm_loadu_pd (in + i);
        _mm_storeu_pd (out + i, _mm_sub_pd (v, _mm_floor_pd (v)));
    }
    for (; i < count; ++i)
        out[i] = in[i] - std::floor (in[i]);
}

// The run of fractions on the processor's best path (both give the same values to the bit).
inline void frac_run (const double* in, double* out, int count) noexcept
{
    static const bool rounds = fstb::CpuId::process()._sse41_flag;
    if (rounds)
        frac_run_sse41 (in, out, count);
    else
        frac_run_sse2 (in, out, count);
}

// Whether every value of v[0 .. count - 1] is finite, two values a step without a branch per value
// (a finite value's magnitude is at most the largest double, which NaN fails).
inline bool all_finite (const double* v, int count) noexcept
{
    const __m128d sign_bit = _mm_set1_pd (-0.0);
    const __m128d largest = _mm_set1_pd (std::numeric_limits<double>::max());
    __m128d outside = _mm_setzero_pd();
    int i = 0;
    for (; i + 2 <= count; i += 2)
        outside = _mm_or_pd (outside, _mm_cmpnle_pd (_mm_andnot_pd (sign_bit, _mm_loadu_pd (v + i)), largest));
    bool finite = _mm_movemask_pd (outside) == 0;
    for (; i < count; ++i)
        finite = finite && std::fabs (v[i]) <= std::numeric_limits<double>::max();
    return finite;
}
}
