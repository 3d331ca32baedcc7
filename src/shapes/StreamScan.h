// Scans of a node's value stream, four values a step without a branch per value: whether a run
// holds a value that is not finite, and whether it holds a value other than a given one, apart or
// both in one pass (the Proc stage closes every stream with them); the hold of a run to 0..1, and
// whether an evaluation's six carried values need it; the lift of a stream toward the value before
// it (the continuity ramp); whether a node's timing values are those it stored.
// The three a stream's closing and following take on every sub-block run eight values a step where
// the processor's vector kernels take their 256-bit path (the same compares and min and max in
// each lane, so the same answers and values).
#pragma once

#include "dsp/foundation/rsplold/KernelPath.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <cmath>
#include <limits>

namespace sorbel::shapes
{
// Whether some v[i], i = 0 .. count - 1, is infinite or NaN: a value is finite when its magnitude
// is at most the largest float, which NaN fails.
inline bool any_not_finite (const float* v, int count) noexcept
{
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 largest = _mm_set1_ps (std::numeric_limits<float>::max());
    __m128 outside = _mm_setzero_ps();
    int i = 0;
    for (; i + 4 <= count; i += 4)
        outside = _mm_or_ps (outside, _mm_cmpnle_ps (_mm_and_ps (_mm_loadu_ps (v + i), magnitude), largest));
    bool found = _mm_movemask_ps (outside) != 0;
    for (; i < count; ++i)
        found = found || ! (std::fabs (v[i]) <= std::numeric_limits<float>::max());
    return found;
}

// Whether some v[i], i = 0 .. count - 1, differs from value as != tells (NaN differs from
// everything, -0 equals 0).
inline bool any_differs_sse2 (const float* v, int count, float value) noexcept
{
    const __m128 x = _mm_set1_ps (value);
    __m128 differs = _mm_setzero_ps();
    int i = 0;
    for (; i + 4 <= count; i += 4)
        differs = _mm_or_ps (differs, _mm_cmpneq_ps (_mm_loadu_ps (v + i), x));
    bool found = _mm_movemask_ps (differs) != 0;
    for (; i < count; ++i)
        found = found || v[i] != value;
    return found;
}

// Both questions the closing of a stream asks, answered in one pass over v[0 .. count - 1]
// (count at least 1): whether some value is not finite (any_not_finite), and whether some value
// differs from v[0] (any_differs against v[0]; only a NaN differs from itself).
struct StreamFacts
{
    bool not_finite;
    bool differs;
};

inline StreamFacts scan_stream_sse2 (const float* v, int count) noexcept
{
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 largest = _mm_set1_ps (std::numeric_limits<float>::max());
    const __m128 first = _mm_set1_ps (v[0]);
    __m128 outside = _mm_setzero_ps(), differs = _mm_setzero_ps();
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const __m128 x = _mm_loadu_ps (v + i);
        outside = _mm_or_ps (outside, _mm_cmpnle_ps (_mm_and_ps (x, magnitude), largest));
        differs = _mm_or_ps (differs, _mm_cmpneq_ps (x, first));
    }
    StreamFacts facts { _mm_movemask_ps (outside) != 0, _mm_movemask_ps (differs) != 0 };
    for (; i < count; ++i)
    {
        facts.not_finite = facts.not_finite || ! (std::fabs (v[i]) <= std::numeric_limits<float>::max());
        facts.differs = facts.differs || v[i] != v[0];
    }
    return facts;
}

// out[i] = in[i] < 0 ? 0 : (in[i] > 1 ? 1 : in[i]) for i = 0 .. count - 1 (in and out may be the
// same; NaN and -0 are kept), as the processor's min against 1 and then max against 0.
inline void hold_unit_run_sse2 (const float* in, float* out, int count) noexcept
{
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps (1.0f);
    int i = 0;
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps (out + i, _mm_max_ps (zero, _mm_min_ps (one, _mm_loadu_ps (in + i))));
    for (; i < count; ++i)
        out[i] = _mm_cvtss_f32 (_mm_max_ss (zero, _mm_min_ss (one, _mm_set_ss (in[i]))));
}

// scan_stream eight values a step (AVX): a finite value less itself is +0 (all bits clear), an
// infinity or a NaN less itself a NaN, so the values' differences joined by their bits say
// whether one was not finite; the not-equal compare, true for NaN, says whether one differs.
[[gnu::target ("avx")]] inline StreamFacts scan_stream_avx (const float* v, int count) noexcept
{
    if (count < 8)
        return scan_stream_sse2 (v, count);
    const __m256 first = _mm256_set1_ps (v[0]);
    // The last eight values as a group of their own, which may read some values twice.
    const __m256 tail = _mm256_loadu_ps (v + count - 8);
    __m256 outside = _mm256_sub_ps (tail, tail);
    __m256 differs = _mm256_cmp_ps (tail, first, _CMP_NEQ_UQ);
    for (int i = 0; i < count - 8; i += 8)
    {
        const __m256 x = _mm256_loadu_ps (v + i);
        outside = _mm256_or_ps (outside, _mm256_sub_ps (x, x));
        differs = _mm256_or_ps (differs, _mm256_cmp_ps (x, first, _CMP_NEQ_UQ));
    }
    const __m256i outside_bits = _mm256_castps_si256 (outside);
    return { _mm256_testz_si256 (outside_bits, outside_bits) == 0, _mm256_movemask_ps (differs) != 0 };
}

// any_differs eight values a step (AVX): the same not-equal compare, true for NaN.
[[gnu::target ("avx")]] inline bool any_differs_avx (const float* v, int count, float value) noexcept
{
    if (count < 8)
        return any_differs_sse2 (v, count, value);
    const __m256 x = _mm256_set1_ps (value);
    __m256 differs = _mm256_cmp_ps (_mm256_loadu_ps (v + count - 8), x, _CMP_NEQ_UQ);
    for (int i = 0; i < count - 8; i += 8)
        differs = _mm256_or_ps (differs, _mm256_cmp_ps (_mm256_loadu_ps (v + i), x, _CMP_NEQ_UQ));
    return _mm256_movemask_ps (differs) != 0;
}

// hold_unit_run eight values a step (AVX): the last eight held first and stored last, as in place
// the group before them may cover some of them with the same held values.
[[gnu::target ("avx")]] inline void hold_unit_run_avx (const float* in, float* out, int count) noexcept
{
    if (count < 8)
    {
        hold_unit_run_sse2 (in, out, count);
        return;
    }
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps (1.0f);
    const int last = count - 8;
    const __m256 held_last = _mm256_max_ps (zero, _mm256_min_ps (one, _mm256_loadu_ps (in + last)));
    for (int i = 0; i < last; i += 8)
        _mm256_storeu_ps (out + i, _mm256_max_ps (zero, _mm256_min_ps (one, _mm256_loadu_ps (in + i))));
    _mm256_storeu_ps (out + last, held_last);
}

// Whether any of a[0..2] and b[0..2] has bits above those of 1 as an unsigned number: a value
// above 1, a NaN, or one with its sign set (-0 included), so that the hold to 0..1 would change
// it. a[3] and b[3] are read (each group is loaded as four fields) but not looked at. A value's
// bits are above 1's as an unsigned number when they are as a signed one, or are negative.
inline bool any_outside_unit (const float* a, const float* b) noexcept
{
    const __m128i va = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (a));
    const __m128i vb = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (b));
    const __m128i one = _mm_set1_epi32 (0x3f800000);
    const __m128i above = _mm_or_si128 (_mm_cmpgt_epi32 (va, one), _mm_cmpgt_epi32 (vb, one));
    const __m128i flagged = _mm_or_si128 (above, _mm_or_si128 (va, vb));
    return (_mm_movemask_ps (_mm_castsi128_ps (flagged)) & 7) != 0;
}

// The continuity ramp's lift of out[0 .. count - 1] (count at most 64) by d, fading over 64
// samples, each value held to 0..1 as clamp01 holds it (NaN kept, -0 kept):
// out[i] = clamp01 (float (out[i] + d * (1 - i / 64))), in double as written.
inline float lifted_value (float v, double d, int i) noexcept
{
    const float x = static_cast<float> (v + d * (1.0 - i / 64.0));
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

inline void lift_run_scalar (float* out, int count, double d) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = lifted_value (out[i], d, i);
}

// The same four values a step: each value made double, the same product and sum in each lane,
// rounded back to float as a conversion rounds, and held by the clamp's two compares.
[[gnu::target ("avx")]] inline void lift_run_avx (float* out, int count, double d) noexcept
{
    const __m256d dd = _mm256_set1_pd (d), step = _mm256_set1_pd (4.0), sixty_fourth = _mm256_set1_pd (1.0 / 64.0);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps (1.0f);
    __m256d at = _mm256_set_pd (3.0, 2.0, 1.0, 0.0);
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        // i / 64 is exact as a product by 1/64 (a power of two), and 1 - i / 64 too.
        const __m256d fade = _mm256_sub_pd (_mm256_set1_pd (1.0), _mm256_mul_pd (at, sixty_fourth));
        const __m256d v = _mm256_cvtps_pd (_mm_loadu_ps (out + i));
        const __m128 x = _mm256_cvtpd_ps (_mm256_add_pd (v, _mm256_mul_pd (dd, fade)));
        const __m128 high = _mm_blendv_ps (x, one, _mm_cmpgt_ps (x, one));
        _mm_storeu_ps (out + i, _mm_blendv_ps (high, zero, _mm_cmplt_ps (x, zero)));
        at = _mm256_add_pd (at, step);
    }
    for (; i < count; ++i)
        out[i] = lifted_value (out[i], d, i);
}

inline void lift_run (float* out, int count, double d) noexcept
{
    if (rsplold::avx_path_runs())
        lift_run_avx (out, count, d);
    else
        lift_run_scalar (out, count, d);
}

// Whether now[k] equals stored[k] both as a number and as bits (so not NaN, and not -0 against 0)
// for each k of 0, 1, 3 and 4 (the rate, sync, retrigger and resync roles, from the rate on; the
// one between them is not asked), in two compares. Reads now[0 .. 7] and stored[0 .. 7].
inline bool timing_values_stored (const float* now, const float* stored) noexcept
{
    const __m128 a = _mm_loadu_ps (now), b = _mm_loadu_ps (stored);
    const __m128 c = _mm_loadu_ps (now + 4), d = _mm_loadu_ps (stored + 4);
    const __m128 same_a = _mm_and_ps (_mm_castsi128_ps (_mm_cmpeq_epi32 (_mm_castps_si128 (a), _mm_castps_si128 (b))),
                                      _mm_cmpord_ps (a, a));
    const __m128 same_c = _mm_and_ps (_mm_castsi128_ps (_mm_cmpeq_epi32 (_mm_castps_si128 (c), _mm_castps_si128 (d))),
                                      _mm_cmpord_ps (c, c));
    return (_mm_movemask_ps (same_a) & 0b1011) == 0b1011 && (_mm_movemask_ps (same_c) & 1) != 0;
}

inline StreamFacts scan_stream (const float* v, int count) noexcept
{
    return rsplold::avx_path_runs() ? scan_stream_avx (v, count) : scan_stream_sse2 (v, count);
}

inline bool any_differs (const float* v, int count, float value) noexcept
{
    return rsplold::avx_path_runs() ? any_differs_avx (v, count, value) : any_differs_sse2 (v, count, value);
}

inline void hold_unit_run (const float* in, float* out, int count) noexcept
{
    if (rsplold::avx_path_runs())
        hold_unit_run_avx (in, out, count);
    else
        hold_unit_run_sse2 (in, out, count);
}
}
