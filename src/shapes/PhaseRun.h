// The fractional part of a run of phases, two or four at a time, equal to v - std::floor (v) at
// every position (also after a shift, in the same pass), and the check that a run holds only
// finite values: the node loops take their positions through them once the phases are stepped.
// The stepping itself, a running sum, is made without its chain of sums where it gives the same
// values (binade_step below).
#pragma once

#include "dsp/foundation/fstb/CpuId.h"
#include "dsp/foundation/rsplold/KernelPath.h"

#include <emmintrin.h>
#include <immintrin.h>
#include <smmintrin.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace sorbel::shapes
{
// The running sum x += d taken count times from x, as whole steps of one size. In the binade
// [B, 2B) of a positive normal x every double is a multiple of u = B / 2^52, so while a sum stays
// below 2B it rounds to the sum's first term plus the multiple of u nearest d: the same dd for
// every sum of the run, short of a tie (d halfway between two multiples, which rounds to the even
// neighbour and so depends on the term). Where the run ends below 2B - u, the sum after k steps is
// then x + k dd exactly (k dd is a multiple of u below B, so the product and the sum are exact).
// Gives dd, or false where that does not hold: x not positive and normal, d negative or not
// finite, a tie, or a run that reaches 2B - u.
inline bool binade_step (double x, double d, int count, double& dd) noexcept
{
    if (! (x >= 0x1p-1000 && x < 0x1p1000) || ! (d >= 0.0 && d < 0x1p1000)) // also NaN
        return false;
    const double b = std::bit_cast<double> (std::bit_cast<uint64_t> (x) & 0x7ff0000000000000ull);
    const double u = b * 0x1p-52;
    const double first = x + d;
    if (! (first < 2.0 * b))
        return false;
    const double step = first - x;       // exact: two multiples of u in [B, 2B)
    if (std::fabs (d - step) == 0.5 * u) // exact: d within u / 2 of step
        return false;
    if (! (x + static_cast<double> (count) * step < 2.0 * b - u))
        return false;
    dd = step;
    return true;
}

// out[k] = x + k dd for k = 0 .. count - 1 (count at least 4 for the 256-bit form, whose last
// group of four may overlap the one before), each exact by binade_step.
inline void binade_run_sse2 (double* out, int count, double x, double dd) noexcept
{
    const __m128d vx = _mm_set1_pd (x), vd = _mm_set1_pd (dd), two = _mm_set1_pd (2.0);
    __m128d k = _mm_set_pd (1.0, 0.0);
    int i = 0;
    for (; i + 2 <= count; i += 2)
    {
        _mm_storeu_pd (out + i, _mm_add_pd (vx, _mm_mul_pd (k, vd)));
        k = _mm_add_pd (k, two);
    }
    if (i < count)
        out[i] = x + static_cast<double> (i) * dd;
}

[[gnu::target ("avx")]] inline void binade_run_avx (double* out, int count, double x, double dd) noexcept
{
    const __m256d vx = _mm256_set1_pd (x), vd = _mm256_set1_pd (dd), four = _mm256_set1_pd (4.0);
    __m256d k = _mm256_set_pd (3.0, 2.0, 1.0, 0.0);
    const int last = count - 4;
    for (int i = 0; i < last; i += 4)
    {
        _mm256_storeu_pd (out + i, _mm256_add_pd (vx, _mm256_mul_pd (k, vd)));
        k = _mm256_add_pd (k, four);
    }
    const __m256d k_last = _mm256_add_pd (_mm256_set1_pd (static_cast<double> (last)), _mm256_set_pd (3.0, 2.0, 1.0, 0.0));
    _mm256_storeu_pd (out + last, _mm256_add_pd (vx, _mm256_mul_pd (k_last, vd)));
}

// out[i] = x before the i-th step of x += d, for i = 0 .. count - 1; gives x after the count steps.
inline double stepped_run (double* out, int count, double x, double d) noexcept
{
    double dd = 0.0;
    if (count >= 4 && binade_step (x, d, count, dd))
    {
        if (rsplold::avx_path_runs())
            binade_run_avx (out, count, x, dd);
        else
            binade_run_sse2 (out, count, x, dd);
        return x + static_cast<double> (count) * dd;
    }
    for (int i = 0; i < count; ++i)
    {
        out[i] = x;
        x += d;
    }
    return x;
}

// x after count steps of x += d.
inline double stepped_sum (double x, int count, double d) noexcept
{
    double dd = 0.0;
    if (binade_step (x, d, count, dd))
        return x + static_cast<double> (count) * dd;
    for (int i = 0; i < count; ++i)
        x += d;
    return x;
}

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
    if (count < 4)
    {
        for (int i = 0; i < count; ++i)
        {
            const double f = in[i] + a + b + 1.0;
            out[i] = f - std::floor (f);
        }
        return;
    }
    const __m256d va = _mm256_set1_pd (a), vb = _mm256_set1_pd (b), one = _mm256_set1_pd (1.0);
    // The last four first, stored last: in place, the group before them may cover some of them,
    // with the values made from the same inputs.
    const int last = count - 4;
    const __m256d f_last = _mm256_add_pd (_mm256_add_pd (_mm256_add_pd (_mm256_loadu_pd (in + last), va), vb), one);
    const __m256d r_last = _mm256_sub_pd (f_last, _mm256_floor_pd (f_last));
    for (int i = 0; i < last; i += 4)
    {
        const __m256d f = _mm256_add_pd (_mm256_add_pd (_mm256_add_pd (_mm256_loadu_pd (in + i), va), vb), one);
        _mm256_storeu_pd (out + i, _mm256_sub_pd (f, _mm256_floor_pd (f)));
    }
    _mm256_storeu_pd (out + last, r_last);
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

// The positions of a run of phases v[0 .. count - 1] in one pass: shifted_frac_run in place,
// then finite_positions (a position that is not finite set to +0, and each given as a float in
// f), each value through the same operations in the same order as the two passes.
[[gnu::target ("avx")]] inline void shifted_positions_avx (double* v, float* f, int count, double a, double b) noexcept
{
    const __m256d va = _mm256_set1_pd (a), vb = _mm256_set1_pd (b), one = _mm256_set1_pd (1.0);
    const __m256d sign_bit = _mm256_set1_pd (-0.0);
    const __m256d largest = _mm256_set1_pd (std::numeric_limits<double>::max());
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const __m256d s = _mm256_add_pd (_mm256_add_pd (_mm256_add_pd (_mm256_loadu_pd (v + i), va), vb), one);
        const __m256d x = _mm256_sub_pd (s, _mm256_floor_pd (s));
        const __m256d kept = _mm256_and_pd (x, _mm256_cmp_pd (_mm256_andnot_pd (sign_bit, x), largest, _CMP_LE_OQ));
        _mm256_storeu_pd (v + i, kept);
        _mm_storeu_ps (f + i, _mm256_cvtpd_ps (kept));
    }
    for (; i < count; ++i)
    {
        const double s = v[i] + a + b + 1.0;
        double x = s - std::floor (s);
        if (! (std::fabs (x) <= std::numeric_limits<double>::max()))
            x = 0.0;
        v[i] = x;
        f[i] = static_cast<float> (x);
    }
}

// Whether every sum ((p + a) + b) + 1 of positions p of at most 2^1008 in magnitude is finite,
// and so its fraction, which the mend of a position that is not finite then leaves as it is:
// where a and b are at most 2^1000 in magnitude (also false for NaN).
inline bool shifts_keep_finite (double a, double b) noexcept
{
    return std::fabs (a) <= 0x1p1000 && std::fabs (b) <= 0x1p1000;
}

// A position's mend, kept or (kMend false, where shifts_keep_finite holds for the positions at
// hand) left out, as it would leave the position.
template <bool kMend>
[[gnu::always_inline, gnu::target ("avx")]] inline __m256d mended_positions (__m256d f) noexcept
{
    if constexpr (kMend)
    {
        const __m256d sign_bit = _mm256_set1_pd (-0.0);
        const __m256d largest = _mm256_set1_pd (std::numeric_limits<double>::max());
        return _mm256_and_pd (f, _mm256_cmp_pd (_mm256_andnot_pd (sign_bit, f), largest, _CMP_LE_OQ));
    }
    else
        return f;
}

template <bool kLine, bool kMend>
[[gnu::always_inline, gnu::target ("avx")]] inline void stepped_positions_run (float* xf, float* ys, int count, double x,
                                                                            double dd, double a, double b, float y1,
                                                                            float dy) noexcept
{
    const __m256d vx = _mm256_set1_pd (x), vd = _mm256_set1_pd (dd), four = _mm256_set1_pd (4.0);
    const __m256d va = _mm256_set1_pd (a), vb = _mm256_set1_pd (b), one = _mm256_set1_pd (1.0);
    const __m128 vy = _mm_set1_ps (y1), vdy = _mm_set1_ps (dy);
    const int last = count - 4;
    const __m256d k_last = _mm256_add_pd (_mm256_set1_pd (static_cast<double> (last)), _mm256_set_pd (3.0, 2.0, 1.0, 0.0));
    __m256d k = _mm256_set_pd (3.0, 2.0, 1.0, 0.0);
    for (int i = 0;; i += 4)
    {
        if (i >= last)
        {
            i = last;
            k = k_last;
        }
        const __m256d p = _mm256_add_pd (vx, _mm256_mul_pd (k, vd));
        const __m256d s = _mm256_add_pd (_mm256_add_pd (_mm256_add_pd (p, va), vb), one);
        const __m256d kept = mended_positions<kMend> (_mm256_sub_pd (s, _mm256_floor_pd (s)));
        const __m128 position = _mm256_cvtpd_ps (kept);
        _mm_storeu_ps (xf + i, position);
        if constexpr (kLine)
            _mm_storeu_ps (ys + i, _mm_add_ps (vy, _mm_mul_ps (position, vdy)));
        if (i == last)
            break;
        k = _mm256_add_pd (k, four);
    }
}

// An unwarped LFO from its phases to its positions in one pass: for k = 0 .. count - 1 the phase
// x + k dd (binade_run's value, exact by binade_step), shifted, wrapped and mended as
// shifted_positions makes it and given as a float in xf, and with kLine the value of a straight
// shape there, y1 + xf * dy (as line_run makes it), in ys (not written without kLine); each value
// through the same operations in the same order as those passes, with no run of phases kept
// between them. count is at least 4: the last four are made as a group of their own, over some of
// the others where the count is not a multiple of four (with the same values). The mend is left
// out where no position can need it (phases and steps of at most 2^1000, at most 128 of them).
template <bool kLine>
[[gnu::target ("avx")]] inline void stepped_positions_avx (float* xf, float* ys, int count, double x, double dd, double a,
                                                           double b, float y1, float dy) noexcept
{
    if (shifts_keep_finite (a, b) && std::fabs (x) <= 0x1p1000 && std::fabs (dd) <= 0x1p1000 && count <= 128)
        stepped_positions_run<kLine, false> (xf, ys, count, x, dd, a, b, y1, dy);
    else
        stepped_positions_run<kLine, true> (xf, ys, count, x, dd, a, b, y1, dy);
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

inline void shifted_positions (double* v, float* f, int count, double a, double b) noexcept
{
    if (rsplold::avx_path_runs())
        shifted_positions_avx (v, f, count, a, b);
    else
    {
        shifted_frac_run_plain (v, v, count, a, b);
        finite_positions_plain (v, f, count);
    }
}

// The phases of a note-synced LFO while its note is held: out[i] = (t[i] * step) + step for
// i = 0 .. count - 1, each count converted to a double exactly, then the product and the sum
// rounded in that order, two at a time. A count from 0 to 2^51 - 1 becomes a double exactly as
// the bits of 2^52 + t less 2^52. Returns false (out then holds nothing of use) unless every
// count lies in that range: a -1 (no note) or any negative count fails, as does a larger one.
inline bool note_phase_run_sse2 (const long long* t, double* out, int count, double step) noexcept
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

// The same four at a time (AVX): the bits are joined by the 256-bit logic of the floating-point
// side, which does not look at them as numbers. From four counts on, the last four are made as a
// group of their own, after the others and over some of them where the count is not a multiple
// of four (with the same values).
[[gnu::target ("avx")]] inline bool note_phase_run_avx (const long long* t, double* out, int count, double step) noexcept
{
    if (count < 4)
        return note_phase_run_sse2 (t, out, count, step);
    const __m256d big = _mm256_set1_pd (4503599627370496.0); // 2^52
    const __m256d vs = _mm256_set1_pd (step);
    const int last = count - 4;
    __m256d seen = _mm256_setzero_pd();
    for (int i = 0;; i += 4)
    {
        if (i > last)
            i = last;
        const __m256d c = _mm256_castsi256_pd (_mm256_loadu_si256 (reinterpret_cast<const __m256i*> (t + i)));
        seen = _mm256_or_pd (seen, c);
        _mm256_storeu_pd (out + i, _mm256_add_pd (_mm256_mul_pd (_mm256_sub_pd (_mm256_or_pd (c, big), big), vs), vs));
        if (i == last)
            break;
    }
    const __m128i joined = _mm_or_si128 (_mm256_castsi256_si128 (_mm256_castpd_si256 (seen)),
                                         _mm256_extractf128_si256 (_mm256_castpd_si256 (seen), 1));
    alignas (16) unsigned long long lanes[2];
    _mm_store_si128 (reinterpret_cast<__m128i*> (lanes), joined);
    return ((lanes[0] | lanes[1]) >> 51) == 0;
}

inline bool note_phase_run (const long long* t, double* out, int count, double step) noexcept
{
    return rsplold::avx_path_runs() ? note_phase_run_avx (t, out, count, step) : note_phase_run_sse2 (t, out, count, step);
}

template <bool kLine, bool kMend>
[[gnu::always_inline, gnu::target ("avx")]] inline bool note_positions_run (const long long* t, float* xf, float* ys, int n,
                                                                         double first, double step, double a, double b,
                                                                         float y1, float dy) noexcept
{
    const __m256d big = _mm256_set1_pd (4503599627370496.0); // 2^52
    const __m256d vs = _mm256_set1_pd (step);
    const __m256d va = _mm256_set1_pd (a), vb = _mm256_set1_pd (b), one = _mm256_set1_pd (1.0);
    const __m256d sign_bit = _mm256_set1_pd (-0.0);
    const __m256d largest = _mm256_set1_pd (std::numeric_limits<double>::max());
    const __m128 vy = _mm_set1_ps (y1), vdy = _mm_set1_ps (dy);

    // The first position, from the phase the sub-block starts at, in the low lane alone (always
    // mended: that phase may be anything).
    {
        const __m128d s = _mm_add_sd (_mm_add_sd (_mm_add_sd (_mm_set_sd (first), _mm256_castpd256_pd128 (va)),
                                                  _mm256_castpd256_pd128 (vb)),
                                      _mm256_castpd256_pd128 (one));
        const __m128d f = _mm_sub_sd (s, _mm_floor_sd (s, s));
        const __m128d kept = _mm_and_pd (f, _mm_cmple_sd (_mm_andnot_pd (_mm256_castpd256_pd128 (sign_bit), f),
                                                          _mm256_castpd256_pd128 (largest)));
        const __m128 position = _mm_cvtsd_ss (_mm_setzero_ps(), kept);
        _mm_store_ss (xf, position);
        if constexpr (kLine)
            _mm_store_ss (ys, _mm_add_ss (vy, _mm_mul_ss (position, vdy)));
    }

    __m256d seen = _mm256_setzero_pd();
    const auto group = [&] (long i) __attribute__ ((always_inline, target ("avx")))
    {
        const __m256d c = _mm256_castsi256_pd (_mm256_loadu_si256 (reinterpret_cast<const __m256i*> (t + i)));
        seen = _mm256_or_pd (seen, c);
        const __m256d p = _mm256_add_pd (_mm256_mul_pd (_mm256_sub_pd (_mm256_or_pd (c, big), big), vs), vs);
        const __m256d s = _mm256_add_pd (_mm256_add_pd (_mm256_add_pd (p, va), vb), one);
        const __m256d kept = mended_positions<kMend> (_mm256_sub_pd (s, _mm256_floor_pd (s)));
        const __m128 position = _mm256_cvtpd_ps (kept);
        _mm_storeu_ps (xf + 1 + i, position);
        if constexpr (kLine)
            _mm_storeu_ps (ys + 1 + i, _mm_add_ps (vy, _mm_mul_ps (position, vdy)));
    };
    // The groups of four from the first, then the last four on their own (which may cover some
    // of the group before with the same values): the loop tests its count alone.
    const long last = n - 4;
    for (long i = 0; i < last; i += 4)
        group (i);
    group (last);
    const __m128i joined = _mm_or_si128 (_mm256_castsi256_si128 (_mm256_castpd_si256 (seen)),
                                         _mm256_extractf128_si256 (_mm256_castpd_si256 (seen), 1));
    alignas (16) unsigned long long lanes[2];
    _mm_store_si128 (reinterpret_cast<__m128i*> (lanes), joined);
    return ((lanes[0] | lanes[1]) >> 51) == 0;
}

// A note-synced LFO while its note is held, from its phases to its positions in one pass: the
// phase first, then (t[i] * step) + step for i = 0 .. n - 1 (note_phase_run's values), each
// shifted, wrapped and mended as shifted_positions makes it and given as a float in xf[0 .. n],
// and with kLine the value of a straight shape there, y1 + xf * dy (as line_run makes it), in
// ys[0 .. n] (not written without kLine); each value through the same operations in the same
// order as those passes. n is at least 4. Returns false where note_phase_run would (a count
// outside 0 .. 2^51 - 1); xf and ys then hold nothing of use. The counts' positions are not
// mended where none can need it: a step of at most 2^900 keeps a count's phase below 2^952.
template <bool kLine>
[[gnu::target ("avx")]] inline bool note_positions_avx (const long long* t, float* xf, float* ys, int n, double first,
                                                        double step, double a, double b, float y1, float dy) noexcept
{
    if (shifts_keep_finite (a, b) && std::fabs (step) <= 0x1p900)
        return note_positions_run<kLine, false> (t, xf, ys, n, first, step, a, b, y1, dy);
    return note_positions_run<kLine, true> (t, xf, ys, n, first, step, a, b, y1, dy);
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
// The positions a warp that reads another node's stream gives its LFO: v[i] is
// std::clamp (f - std::floor (f), 0.0, 1.0) with f = (src[i] / ratio) * repeat in double, rounded
// in that order, then mended as finite_positions mends it and given as a float in f, for
// i = 0 .. count - 1: the passes written out, on any processor.
inline void stream_positions_plain (const float* src, double* v, float* f, int count, double ratio, double repeat) noexcept
{
    for (int i = 0; i < count; ++i)
        v[i] = static_cast<double> (src[i]) / ratio * repeat;
    frac_run (v, v, count);
    clamp_unit_run (v, count);
    finite_positions_plain (v, f, count);
}

// One position of stream_positions_plain, v and f, from one value of the stream: the same
// operations in the same order (the fraction through std::floor, which every run's rounding is).
// Always inlined: in a 256-bit caller the floor is then the one rounding instruction, where a
// call of its own would take it through the generic code.
[[gnu::always_inline]] inline void stream_position (float src, double& v, float& f, double ratio, double repeat) noexcept
{
    double x = static_cast<double> (src) / ratio * repeat;
    x = x - std::floor (x);
    x = x < 0.0 ? 0.0 : (1.0 < x ? 1.0 : x);
    if (! (std::fabs (x) <= std::numeric_limits<double>::max()))
        x = 0.0;
    v = x;
    f = static_cast<float> (x);
}

// Whether ratio is a power of two whose reciprocal is a normal double: a quotient by it is then
// the product by that reciprocal to the bit (both are the one exact value, rounded once).
inline bool reciprocal_is_exact (double ratio) noexcept
{
    const uint64_t bits = std::bit_cast<uint64_t> (ratio);
    const uint64_t exponent = (bits >> 52) & 0x7ff;
    return (bits & 0x000fffffffffffffull) == 0 && exponent >= 1 && exponent <= 2045;
}

template <bool kDivide>
[[gnu::always_inline, gnu::target ("avx")]] inline void stream_positions_run (const float* src, double* v, float* f, int count,
                                                                           double ratio, double repeat) noexcept
{
    const __m256d vr = _mm256_set1_pd (kDivide ? ratio : 1.0 / ratio), vp = _mm256_set1_pd (repeat);
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd (1.0);
    const __m256d sign_bit = _mm256_set1_pd (-0.0);
    const __m256d largest = _mm256_set1_pd (std::numeric_limits<double>::max());
    const int last = count - 4;
    for (int i = 0;; i += 4)
    {
        if (i > last)
            i = last;
        const __m256d wide = _mm256_cvtps_pd (_mm_loadu_ps (src + i));
        const __m256d x = _mm256_mul_pd (kDivide ? _mm256_div_pd (wide, vr) : _mm256_mul_pd (wide, vr), vp);
        const __m256d c = _mm256_max_pd (zero, _mm256_min_pd (one, _mm256_sub_pd (x, _mm256_floor_pd (x))));
        const __m256d kept = _mm256_and_pd (c, _mm256_cmp_pd (_mm256_andnot_pd (sign_bit, c), largest, _CMP_LE_OQ));
        _mm256_storeu_pd (v + i, kept);
        _mm_storeu_ps (f + i, _mm256_cvtpd_ps (kept));
        if (i == last)
            break;
    }
}

// The same passes four values at a time in one (AVX), each value through the same operations in
// the same order: the widening is exact, and the clamp is min then max as clamp_unit_run makes it;
// a quotient by a power of two is taken as the product by its reciprocal (the same value, without
// the divider's wait). From four values on, the last four are made as a group of their own, after
// the others and over some of them where the count is not a multiple of four (with the same
// values: src is not written).
[[gnu::target ("avx")]] inline void stream_positions_avx (const float* src, double* v, float* f, int count, double ratio,
                                                          double repeat) noexcept
{
    if (count < 4)
    {
        stream_positions_plain (src, v, f, count, ratio, repeat);
        return;
    }
    if (reciprocal_is_exact (ratio))
        stream_positions_run<false> (src, v, f, count, ratio, repeat);
    else
        stream_positions_run<true> (src, v, f, count, ratio, repeat);
}

inline void stream_positions (const float* src, double* v, float* f, int count, double ratio, double repeat) noexcept
{
    if (rsplold::avx_path_runs())
        stream_positions_avx (src, v, f, count, ratio, repeat);
    else
        stream_positions_plain (src, v, f, count, ratio, repeat);
}
}
