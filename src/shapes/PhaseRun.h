// The fractional part of a run of phases, two or four at a time, equal to v - std::floor (v) at
// every position (also after a shift, in the same pass), and the check that a run holds only
// finite values: the node loops take their positions through them once the phases are stepped.
#pragma once

#include "dsp/foundation/fstb/CpuId.h"
#include "dsp/foundation/rsplold/KernelPath.h"

#include <emmintrin.h>
#include <immintrin.h>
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

// Four at a time through the 256-bit rounding (AVX), the same instruction four lanes wide.
[[gnu::target ("avx")]] inline void frac_run_avx (const double* in, double* out, int count) noexcept
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const __m256d v = _mm256_loadu_pd (in + i);
        _mm256_storeu_pd (out + i, _mm256_sub_pd (v, _mm256_floor_pd (v)));
    }
    for (; i < count; ++i)
        out[i] = in[i] - std::floor (in[i]);
}

// The run of fractions on the processor's best path (all give the same values to the bit).
inline void frac_run (const double* in, double* out, int count) noexcept
{
    static const bool rounds = fstb::CpuId::process()._sse41_flag;
    if (rsplold::avx_path_runs())
        frac_run_avx (in, out, count);
    else if (rounds)
        frac_run_sse41 (in, out, count);
    else
        frac_run_sse2 (in, out, count);
}

// out[i] = f - std::floor (f) with f = ((in[i] + a) + b) + 1.0, each sum rounded in that order, for
// i = 0 .. count - 1 (in and out may be the same): the LFO's phases moved by its shift and
// read-ahead and a whole cycle, then wrapped, in one pass.
[[gnu::target ("avx")]] inline void shifted_frac_run_avx (const double* in, double* out, int count, double a,
                                                          double b) noexcept
{
    const __m256d va = _mm256_set1_pd (a), vb = _mm256_set1_pd (b), one = _mm256_set1_pd (1.0);
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const __m256d f = _mm256_add_pd (_mm256_add_pd (_mm256_add_pd (_mm256_loadu_pd (in + i), va), vb), one);
        _mm256_storeu_pd (out + i, _mm256_sub_pd (f, _mm256_floor_pd (f)));
    }
    for (; i < count; ++i)
    {
        const double f = in[i] + a + b + 1.0;
        out[i] = f - std::floor (f);
    }
}

// The same as the sums written out, then frac_run: on any processor.
inline void shifted_frac_run_plain (const double* in, double* out, int count, double a, double b) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = in[i] + a + b + 1.0;
    frac_run (out, out, count);
}

inline void shifted_frac_run (const double* in, double* out, int count, double a, double b) noexcept
{
    if (rsplold::avx_path_runs())
        shifted_frac_run_avx (in, out, count, a, b);
    else
        shifted_frac_run_plain (in, out, count, a, b);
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

// Each value of v[0 .. count - 1] that is not finite set to 0, and every value then also given as
// a float in f (rounded to nearest): the positions an LFO reads its shape at.
inline void finite_positions_plain (double* v, float* f, int count) noexcept
{
    if (! all_finite (v, count))
        for (int i = 0; i < count; ++i)
            if (! std::isfinite (v[i]))
                v[i] = 0.0;
    for (int i = 0; i < count; ++i)
        f[i] = static_cast<float> (v[i]);
}

// The same four at a time: a value's bits are kept where its magnitude is at most the largest
// double (never for NaN), else cleared to +0.
[[gnu::target ("avx")]] inline void finite_positions_avx (double* v, float* f, int count) noexcept
{
    const __m256d sign_bit = _mm256_set1_pd (-0.0);
    const __m256d largest = _mm256_set1_pd (std::numeric_limits<double>::max());
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const __m256d x = _mm256_loadu_pd (v + i);
        const __m256d finite = _mm256_cmp_pd (_mm256_andnot_pd (sign_bit, x), largest, _CMP_LE_OQ);
        const __m256d kept = _mm256_and_pd (x, finite);
        _mm256_storeu_pd (v + i, kept);
        _mm_storeu_ps (f + i, _mm256_cvtpd_ps (kept));
    }
    for (; i < count; ++i)
    {
        if (! (std::fabs (v[i]) <= std::numeric_limits<double>::max()))
            v[i] = 0.0;
        f[i] = static_cast<float> (v[i]);
    }
}

inline void finite_positions (double* v, float* f, int count) noexcept
{
    if (rsplold::avx_path_runs())
        finite_positions_avx (v, f, count);
    else
        finite_positions_plain (v, f, count);
}

// The phases of a note-synced LFO while its note is held: out[i] = (t[i] * step) + step for
// i = 0 .. count - 1, each count converted to a double exactly, then the product and the sum
// rounded in that order, two at a time. A count from 0 to 2^51 - 1 becomes a double exactly as
// the bits of 2^52 + t less 2^52. Returns false (out then holds nothing of use) unless every
// count lies in that range: a -1 (no note) or any negative count fails, as does a larger one.
inline bool note_phase_run (const long long* t, double* out, int count, double step) noexcept
{
    const __m128d big = _mm_set1_pd (4503599627370496.0); // 2^52
    const __m128i big_bits = _mm_castpd_si128 (big);
    const __m128d vs = _mm_set1_pd (step);
    __m128i seen = _mm_setzero_si128();
    int i = 0;
    for (; i + 2 <= count; i += 2)
    {
        const __m128i c = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (t + i));
        seen = _mm_or_si128 (seen, c);
        const __m128d d = _mm_sub_pd (_mm_castsi128_pd (_mm_or_si128 (c, big_bits)), big);
        _mm_storeu_pd (out + i, _mm_add_pd (_mm_mul_pd (d, vs), vs));
    }
    alignas (16) unsigned long long lanes[2];
    _mm_store_si128 (reinterpret_cast<__m128i*> (lanes), seen);
    unsigned long long bits = lanes[0] | lanes[1];
    for (; i < count; ++i)
    {
        bits |= static_cast<unsigned long long> (t[i]);
        out[i] = static_cast<double> (t[i]) * step + step;
    }
    return (bits >> 51) == 0;
}

// v[i] = std::clamp (v[i], 0.0, 1.0) for i = 0 .. count - 1, two at a time: the processor's min
// and max give their second operand for a NaN and for equal zeros, so min (1, v) then max (0, .)
// keep a NaN and -0 as the clamp does.
inline void clamp_unit_run (double* v, int count) noexcept
{
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd (1.0);
    int i = 0;
    for (; i + 2 <= count; i += 2)
        _mm_storeu_pd (v + i, _mm_max_pd (zero, _mm_min_pd (one, _mm_loadu_pd (v + i))));
    for (; i < count; ++i)
        v[i] = v[i] < 0.0 ? 0.0 : (1.0 < v[i] ? 1.0 : v[i]);
}
}
