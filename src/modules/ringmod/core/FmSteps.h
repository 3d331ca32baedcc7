// The frequency-modulation steps of mode 5: the depth smoothed toward its target and the read
// offset integrating the modulator's deviation, one half sample (or oversampled sample) a step.
#pragma once

#include "dsp/foundation/rsplold/KernelPath.h"
#include "modules/ringmod/core/CoreFrame.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace sorbel::ringmod::core
{
// Within one binade [2^e, 2^(e+1)) the phases are the multiples of its unit u = 2^(e-52), and a
// sum p + step that lands in it rounds to the multiple of u nearest to it, p + u round (step / u),
// whatever multiple p is, unless step / u lies halfway between two integers (the even result
// wins then, which depends on p). So while the sums stay in p's binade, the k-th phase after p
// is p + k s' with s' = u round (step / u), and with k s' and the sum both multiples of u below
// the binade's top, the product and the sum are exact: the chain's phases without the chain.
// Returns how many steps from p (p in [2^-970, 1), step in [0, 1)) keep every sum a unit below
// the binade's top, with s' in unit_step; 0 where there is no such run (a halfway step, or a
// step as large as the binade).
inline int64_t steps_within_binade (double p, double step, double& unit_step) noexcept
{
    const uint64_t bits = std::bit_cast<uint64_t> (p);
    const int e = int (bits >> 52); // the biased exponent (p is positive)
    if (e < 53 || e > 1022)
        return 0;
    const double per_unit = std::bit_cast<double> (uint64_t (2098 - e) << 52); // 1 / u
    const double x = step * per_unit; // exact: a power of two
    if (! (x < 0x1p52))
        return 0;
    const double m = (x + 0x1p52) - 0x1p52; // x rounded to the nearest integer, the even one at a tie
    if (std::abs (x - m) == 0.5)
        return 0;
    unit_step = m * std::bit_cast<double> (uint64_t (e - 52) << 52);
    const int64_t units = int64_t ((bits & ((uint64_t (1) << 52) - 1)) | (uint64_t (1) << 52)); // p / u
    const int64_t room = (int64_t (1) << 53) - 2 - units; // -1 for the binade's last phase
    const int64_t per = (int64_t) m;
    if (room <= 0)
        return 0;
    return per == 0 ? int64_t (1) << 40 : room / per;
}

// step_phases from a phase p in [0, 1) with a step in [0, 1) (the callers check), noting the
// steps that wrap into wraps when it is given (n counts them). Between wraps and binade edges the
// phases are those of steps_within_binade, made side by side (two a vector, no dependency from
// one to the next); the steps that cross an edge or wrap, and those of runs too short, go one by
// one through the plain sum and its wrap test.
inline double phase_steps_between_wraps (double p, double step, double* out, int count, int* wraps, int& n) noexcept
{
    auto alone = [&] (int q) {
        out[q] = p;
        p += step;
        if (p >= 1.0)
        {
            p -= 1.0;
            if (wraps != nullptr)
                wraps[n++] = q;
        }
    };
    // Below eight steps a binade holds fewer than four: the phases there go one by one without
    // asking (the few steps after a wrap).
    const double runs_from = 8.0 * step;
    int q = 0;
    while (q < count)
    {
        if (! (p >= runs_from))
        {
            alone (q++);
            continue;
        }
        double unit_step = 0.0;
        const int64_t within = steps_within_binade (p, step, unit_step);
        const int run = (int) std::min<int64_t> (within, count - q);
        if (run < 4)
        {
            alone (q++);
            continue;
        }
        // Eight phases a pass in four pairs, each pair moved on by eight steps: every sum is one
        // of the run's phases, so exact too.
        const __m128d base = _mm_set1_pd (p), s1 = _mm_set1_pd (unit_step), s8 = _mm_set1_pd (8.0 * unit_step);
        __m128d v0 = _mm_add_pd (base, _mm_mul_pd (_mm_set_pd (1.0, 0.0), s1));
        __m128d v1 = _mm_add_pd (base, _mm_mul_pd (_mm_set_pd (3.0, 2.0), s1));
        __m128d v2 = _mm_add_pd (base, _mm_mul_pd (_mm_set_pd (5.0, 4.0), s1));
        __m128d v3 = _mm_add_pd (base, _mm_mul_pd (_mm_set_pd (7.0, 6.0), s1));
        int k = 0;
        for (double* o = out + q; k + 8 <= run; k += 8)
        {
            _mm_storeu_pd (o + k, v0);
            _mm_storeu_pd (o + k + 2, v1);
            _mm_storeu_pd (o + k + 4, v2);
            _mm_storeu_pd (o + k + 6, v3);
            v0 = _mm_add_pd (v0, s8);
            v1 = _mm_add_pd (v1, s8);
            v2 = _mm_add_pd (v2, s8);
            v3 = _mm_add_pd (v3, s8);
        }
        for (; k < run; ++k)
            out[q + k] = p + double (k) * unit_step;
        p += double (run) * unit_step;
        q += run;
        // The run ends within a step of the binade's top: the step across it.
        if (q < count)
            alone (q++);
    }
    return p;
}

// phase_steps_between_wraps for processors with AVX: the same phases, wraps and phase left to
// the bit. A run's phases go four a vector, sixteen a pass, and the few past the last whole four
// as the run's last four again (each is p + k s' itself, so those made twice are made alike); a
// run too short for a vector goes one by one with the step across its edge, without asking the
// binade again for each of its steps.
[[gnu::target ("avx")]] inline double phase_steps_between_wraps_avx (double p, double step, double* out, int count, int* wraps,
                                                                    int& n) noexcept
{
    auto alone = [&] (int q) {
        out[q] = p;
        p += step;
        if (p >= 1.0)
        {
            p -= 1.0;
            if (wraps != nullptr)
                wraps[n++] = q;
        }
    };
    const double runs_from = 8.0 * step;
    int q = 0;
    while (q < count)
    {
        if (! (p >= runs_from))
        {
            alone (q++);
            continue;
        }
        double unit_step = 0.0;
        const int64_t within = steps_within_binade (p, step, unit_step);
        const int run = (int) std::min<int64_t> (within, count - q);
        if (run < 4)
        {
            // Its steps stay in the binade; the one after them crosses its top (or the block ends).
            for (int k = std::min (run + 1, count - q); k > 0; --k)
                alone (q++);
            continue;
        }
        // Every vector's lanes are phases of the run (or past its end, never stored), so exact.
        const __m256d s1 = _mm256_set1_pd (unit_step), s16 = _mm256_set1_pd (16.0 * unit_step);
        const __m256d iota = _mm256_set_pd (3.0, 2.0, 1.0, 0.0), base = _mm256_set1_pd (p);
        __m256d v0 = _mm256_add_pd (base, _mm256_mul_pd (iota, s1));
        __m256d v1 = _mm256_add_pd (base, _mm256_mul_pd (_mm256_add_pd (iota, _mm256_set1_pd (4.0)), s1));
        __m256d v2 = _mm256_add_pd (base, _mm256_mul_pd (_mm256_add_pd (iota, _mm256_set1_pd (8.0)), s1));
        __m256d v3 = _mm256_add_pd (base, _mm256_mul_pd (_mm256_add_pd (iota, _mm256_set1_pd (12.0)), s1));
        double* o = out + q;
        int k = 0;
        for (; k + 16 <= run; k += 16)
        {
            _mm256_storeu_pd (o + k, v0);
            _mm256_storeu_pd (o + k + 4, v1);
            _mm256_storeu_pd (o + k + 8, v2);
            _mm256_storeu_pd (o + k + 12, v3);
            v0 = _mm256_add_pd (v0, s16);
            v1 = _mm256_add_pd (v1, s16);
            v2 = _mm256_add_pd (v2, s16);
            v3 = _mm256_add_pd (v3, s16);
        }
        const int left = run - k;
        if (left >= 4)
            _mm256_storeu_pd (o + k, v0);
        if (left >= 8)
            _mm256_storeu_pd (o + k + 4, v1);
        if (left >= 12)
            _mm256_storeu_pd (o + k + 8, v2);
        if ((left & 3) != 0)
            _mm256_storeu_pd (o + run - 4, _mm256_add_pd (base, _mm256_mul_pd (_mm256_add_pd (iota, _mm256_set1_pd (double (run - 4))), s1)));
        p += double (run) * unit_step;
        q += run;
        // The run ends within a step of the binade's top: the step across it.
        if (q < count)
            alone (q++);
    }
    return p;
}

// step_phases that also notes where the phase wrapped: the q (in order) whose next phase
// (out[q + 1], or the one left in p after the last) lies below out[q], into wraps; returns how
// many. From a phase in [0, 1) with a step in [0, 0.5) a step wraps exactly where its next phase
// lies below it (a sum that reaches 1 comes back below the phase by 1 - step, far more than its
// rounding), so the wraps are the steps that subtract 1 (phase_steps_between_wraps); other phases
// and steps are compared afterwards.
inline int step_phases_noting_wraps (double& p, double step, double* out, int count, int* wraps) noexcept
{
    int n = 0;
    if (p >= 0.0 && p < 1.0 && step >= 0.0 && step < 0.5)
    {
        p = phase_steps_between_wraps (p, step, out, count, wraps, n);
        return n;
    }
    p = step_phases (p, step, out, count);
    for (int q = 0; q < count; ++q)
        if ((q + 1 < count ? out[q + 1] : p) < out[q])
            wraps[n++] = q;
    return n;
}

// step_phases (p, step, out, count), the same phases and the one left to the bit, through
// phase_steps_between_wraps where p lies in [0, 1) and the step in [0, 1).
inline double step_phases_between_wraps (double p, double step, double* out, int count) noexcept
{
    if (! (p >= 0.0 && p < 1.0 && step >= 0.0 && step < 1.0))
        return step_phases (p, step, out, count);
    int n = 0;
    return phase_steps_between_wraps (p, step, out, count, nullptr, n);
}

// step_phases_noting_wraps through phase_steps_between_wraps_avx (for processors with AVX): the
// same phases, phase left and wraps.
[[gnu::target ("avx")]] inline int step_phases_noting_wraps_avx (double& p, double step, double* out, int count, int* wraps) noexcept
{
    if (! (p >= 0.0 && p < 1.0 && step >= 0.0 && step < 0.5))
        return step_phases_noting_wraps (p, step, out, count, wraps);
    int n = 0;
    p = phase_steps_between_wraps_avx (p, step, out, count, wraps, n);
    return n;
}

// step_phases_between_wraps through phase_steps_between_wraps_avx (for processors with AVX).
[[gnu::target ("avx")]] inline double step_phases_between_wraps_avx (double p, double step, double* out, int count) noexcept
{
    if (! (p >= 0.0 && p < 1.0 && step >= 0.0 && step < 1.0))
        return step_phases (p, step, out, count);
    int n = 0;
    return phase_steps_between_wraps_avx (p, step, out, count, nullptr, n);
}

// One FM step with the modulator value m: the depth d toward its target T, the read offset of
// this step (the phase offset before the update) into *warp, then the offset moved by the
// deviation (and, with the depth taken away, back toward a whole cycle). d and offset are the
// voice's smoothed depth and FM phase offset, held in registers by the callers' loops.
[[gnu::always_inline]] inline void fm_step (double& d, double& offset, double m, double T, double k_fm, double carrier_step,
                                            float* warp) noexcept
{
    d = d + (T - d) * k_fm;
    if (std::abs (d - T) < 1e-10)
        d = T;
    *warp = (float) offset;
    double phi = wrap01 (offset + d * (2.0 * m - 1.0) * carrier_step);
    if (T == 0.0)
    {
        const double r = std::remainder (phi, 1.0);
        phi = wrap01 (phi - r * k_fm);
        if (d == 0.0 && std::abs (std::remainder (phi, 1.0)) < 1e-10)
            phi = 0.0;
    }
    offset = std::isfinite (phi) ? phi : 0.0;
}

// The deviations d (2 m[q] - 1) carrier_step of the modulator values m, in place, two at a time;
// returns whether every one is below 1 in size (none is a number that is not).
inline bool deviations_below_one (double* m, int count, double d, double carrier_step) noexcept
{
    const __m128d no_sign = _mm_castsi128_pd (_mm_set1_epi64x (0x7FFFFFFFFFFFFFFF));
    const __m128d one = _mm_set1_pd (1.0), d2 = _mm_set1_pd (d), step2 = _mm_set1_pd (carrier_step);
    __m128d outside = _mm_setzero_pd();
    int q = 0;
    for (; q + 2 <= count; q += 2)
    {
        const __m128d x = _mm_loadu_pd (m + q);
        const __m128d y = _mm_mul_pd (_mm_mul_pd (d2, _mm_sub_pd (_mm_add_pd (x, x), one)), step2);
        _mm_storeu_pd (m + q, y);
        outside = _mm_or_pd (outside, _mm_cmpnlt_pd (_mm_and_pd (y, no_sign), one));
    }
    bool below = _mm_movemask_pd (outside) == 0;
    for (; q < count; ++q)
    {
        m[q] = d * (2.0 * m[q] - 1.0) * carrier_step;
        below &= std::abs (m[q]) < 1.0;
    }
    return below;
}

// Whether fm_step would leave the depth d as it is (it has arrived at a target other than 0):
// then the steps' deviations do not depend on one another.
inline bool fm_depth_arrived (double d, double T, double k_fm) noexcept
{
    return d == T && T != 0.0 && std::isfinite (T) && std::isfinite (k_fm);
}

// Whether the depth's coefficient 1 - exp (exponent) is finite, the exp left out where it cannot
// overflow (exp (700) is finite, and so is 1 less it): the same answer for every exponent.
inline bool fm_coefficient_finite (double exponent) noexcept
{
    return exponent <= 700.0 || std::isfinite (1.0 - std::exp (exponent));
}

// One step of the read offset phi in [0, 1) by a deviation below 1 in size: every sum lies in
// (-1, 2), where wrap01 is one rare addition or subtraction (x - floor (x) is x + 1 below 0,
// which can round up to 1), and every sum is finite.
[[gnu::always_inline]] inline double small_offset_step (double phi, double dev) noexcept
{
    phi += dev;
    if (phi >= 1.0) [[unlikely]]
        phi -= 1.0;
    else if (phi < 0.0) [[unlikely]]
    {
        phi += 1.0;
        if (phi >= 1.0)
            phi = 0.0;
    }
    return phi;
}

// The read offsets of steps whose deviations dev[0..count-1] were found ahead (the depth has
// arrived), into warp, the offset moved by each in turn; `small` tells that every deviation is
// below 1 in size.
inline void fm_offsets (double& offset, const double* dev, int count, bool small, float* warp) noexcept
{
    double phi = offset;
    if (! (small && phi >= 0.0 && phi < 1.0))
    {
        for (int q = 0; q < count; ++q)
        {
            warp[q] = (float) phi;
            phi = wrap01 (phi + dev[q]);
            phi = std::isfinite (phi) ? phi : 0.0;
        }
        offset = phi;
        return;
    }
#pragma GCC unroll 4
    for (int q = 0; q < count; ++q)
    {
        warp[q] = (float) phi;
        phi = small_offset_step (phi, dev[q]);
    }
    offset = phi;
}

// The offsets at[0..run-1] as floats into warp, four at a time, and their lowest and highest
// folded into lo and hi.
[[gnu::target ("avx")]] inline void offsets_as_floats_avx (const double* at, int run, float* warp, __m256d& lo, __m256d& hi) noexcept
{
    int q = 0;
    for (; q + 4 <= run; q += 4)
    {
        const __m256d x = _mm256_load_pd (at + q);
        _mm_storeu_ps (warp + q, _mm256_cvtpd_ps (x));
        lo = _mm256_min_pd (lo, x);
        hi = _mm256_max_pd (hi, x);
    }
    for (; q < run; ++q)
    {
        warp[q] = (float) at[q];
        lo = _mm256_min_pd (lo, _mm256_set1_pd (at[q]));
        hi = _mm256_max_pd (hi, _mm256_set1_pd (at[q]));
    }
}

// A chain of modulator phases made beside fm_offsets_avx's offsets (the two chains' adds
// overlap): from p in [0, 1) by a step in [0, 0.5) (the caller checks), out[j] the phase before
// step j, p left after the last, and the steps that wrap noted as phase_steps_between_wraps notes
// them (wrap_count counts them all, wraps holds the first wrap_room).
struct PhasesAlong
{
    double p;
    double step;
    double* out;
    int* wraps;
    int wrap_room;
    int wrap_count = 0;

    [[gnu::always_inline]] void at (int j) noexcept
    {
        out[j] = p;
        p += step;
        if (p >= 1.0) [[unlikely]]
        {
            p -= 1.0;
            if (wrap_count < wrap_room)
                wraps[wrap_count] = j;
            ++wrap_count;
        }
    }
    // at (j) to at (j + 3): the sums rise (the step is not negative), so where the fourth stays
    // below 1 none of them wrapped and they are the phases as they stand.
    [[gnu::always_inline]] void four (int j) noexcept
    {
        const double a1 = p + step, a2 = a1 + step, a3 = a2 + step, a4 = a3 + step;
        if (a4 < 1.0) [[likely]]
        {
            out[j] = p;
            out[j + 1] = a1;
            out[j + 2] = a2;
            out[j + 3] = a3;
            p = a4;
            return;
        }
        for (int k = j; k < j + 4; ++k)
            at (k);
    }
    // at (j) to at (j + 7), as four does them: one test for eight sums.
    [[gnu::always_inline]] void eight (int j) noexcept
    {
        const double a1 = p + step, a2 = a1 + step, a3 = a2 + step, a4 = a3 + step;
        const double a5 = a4 + step, a6 = a5 + step, a7 = a6 + step, a8 = a7 + step;
        if (a8 < 1.0) [[likely]]
        {
            out[j] = p;
            out[j + 1] = a1;
            out[j + 2] = a2;
            out[j + 3] = a3;
            out[j + 4] = a4;
            out[j + 5] = a5;
            out[j + 6] = a6;
            out[j + 7] = a7;
            p = a8;
            return;
        }
        for (int k = j; k < j + 8; ++k)
            at (k);
    }
};

// mean_deviations_avx's four deviations at c[0..3] (the ends c[-1..3]) into dev[0..3]; returns
// the lanes not below 1 in size (or not a number) set. Twice the mean is the ends' sum itself:
// halving and doubling a double sum of two floats is exact.
[[gnu::target ("avx"), gnu::always_inline]] inline __m256d mean_deviations_x4_avx (const float* c, __m256d d4, __m256d step4,
                                                                                double* dev) noexcept
{
    const __m256d one = _mm256_set1_pd (1.0);
    const __m256d no_sign = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7FFFFFFFFFFFFFFF));
    const __m256d sum = _mm256_add_pd (_mm256_cvtps_pd (_mm_loadu_ps (c - 1)), _mm256_cvtps_pd (_mm_loadu_ps (c)));
    const __m256d y = _mm256_mul_pd (_mm256_mul_pd (d4, _mm256_sub_pd (sum, one)), step4);
    _mm256_storeu_pd (dev, y);
    return _mm256_cmp_pd (_mm256_and_pd (y, no_sign), one, _CMP_NLT_UQ);
}

// Whether fm_offsets_with_deviations_avx512 runs on this processor.
inline bool fm_deviations_inside_run() noexcept
{
    return rsplold::avx512_path_runs();
}

// What fm_offsets_with_deviations_avx512 makes the deviations of a piece from: the curve values
// ends[1..count] and the one before them ends[0], the trapezoids' deviations as
// mean_deviations_avx makes them, then those of the wrapping steps (wraps, in order) replaced by
// their own (fixes), as the caller of mean_deviations_avx replaces them.
struct DeviationsAhead
{
    const float* ends;
    double d;
    double carrier_step;
    const int* wraps;
    const double* fixes;
    int wrap_count;
};

// fm_offsets for processors with AVX: the same offsets to the bit, whatever `small` says where the
// offset lies in [0, 1) (the run asks the sizes of its deviations itself where it needs them).
// The chain only adds each step's deviation: while every sum stays in [0, 1), wrap01 (and
// small_offset_step) leaves it as it is, so a run of plain sums whose offsets all lie there is
// the chain's. The offsets become floats four
// at a time as the sums go, and their range is found on the way; the rare run that leaves
// [0, 1) (a wrap) is made again step by step from where it started. The floats tell the range:
// an offset outside [0, 1) (or not a number) becomes a float whose bits, taken as an unsigned
// integer, are not below those of 1 (the sign bit set below 0), and one inside it becomes a float
// below 1 unless it rounds up to 1 (its run is then made again step by step, alike): the greatest
// of the bits, one unsigned max a group, asks the whole run.
// With a PhasesAlong, its phases j = 0..count-1 are made beside the offsets.
// With a DeviationsAhead (kMake), the deviations are made into dev as the chain goes, two groups
// of four ahead of the steps that take them (their arithmetic under the chain's latency), taken to
// be below 1 in size; where one is not (or the offset does not lie in [0, 1)), false is returned
// with offset and along as they were (warp, dev and along's phases overwritten): the caller makes
// the piece again from its deviations (mean_deviations_avx's, and fm_offsets_avx's result).
template <bool kAlong, bool kMake>
[[gnu::target ("avx"), gnu::always_inline]] inline bool fm_offsets_avx_body (double& offset, const double* dev, int count, bool small, float* warp,
                                                         PhasesAlong* along_given, const DeviationsAhead* ahead = nullptr,
                                                         double* dev_made = nullptr) noexcept
{
    // A copy the chain keeps in registers (the phases' stores could alias the given one), given
    // back at the end.
    PhasesAlong along_here = kAlong ? *along_given : PhasesAlong { 0.0, 0.0, nullptr, nullptr, 0 };
    PhasesAlong* along = &along_here;
    // The deviations made so far (made), the wraps' replaced so far (fixed), and whether every
    // plain deviation made is below 1 in size (outside, tail_below).
    int made = 0, fixed = 0;
    constexpr int kAhead = 32;
    __m256d outside = _mm256_setzero_pd();
    bool tail_below = true;
    // The maker's fields held in registers (the deviations' and phases' stores could alias them).
    const float* ends = kMake ? ahead->ends : nullptr;
    const double depth = kMake ? ahead->d : 0.0, carrier_step = kMake ? ahead->carrier_step : 0.0;
    const int* wraps = kMake ? ahead->wraps : nullptr;
    const double* fixes = kMake ? ahead->fixes : nullptr;
    const int wrap_count = kMake ? ahead->wrap_count : 0;
    const __m256d d4 = _mm256_set1_pd (depth), step4 = _mm256_set1_pd (carrier_step);
    // The first wrapping step not yet replaced (count: none left).
    int next_wrap = wrap_count > 0 ? wraps[0] : count;
    [[maybe_unused]] const auto make_to = [&] (int upto) __attribute__ ((target ("avx"), always_inline)) {
        if constexpr (kMake)
        {
            for (; made + 4 <= upto; made += 4)
                outside = _mm256_or_pd (outside, mean_deviations_x4_avx (ends + 1 + made, d4, step4, dev_made + made));
            for (; made < upto; ++made)
            {
                // One lane's arithmetic (twice the mean is the ends' sum).
                dev_made[made] = depth * (((double) ends[made] + (double) ends[made + 1]) - 1.0) * carrier_step;
                tail_below = tail_below && std::abs (dev_made[made]) < 1.0;
            }
            while (next_wrap < made) [[unlikely]]
            {
                dev_made[next_wrap] = fixes[fixed];
                next_wrap = ++fixed < wrap_count ? wraps[fixed] : count;
            }
        }
    };
    if constexpr (kMake)
    {
        if (! (offset >= 0.0 && offset < 1.0))
            return false;
        make_to (std::min (kAhead, count));
    }
    else if (! (offset >= 0.0 && offset < 1.0))
    {
        fm_offsets (offset, dev, count, small, warp);
        if constexpr (kAlong)
        {
            for (int j = 0; j < count; ++j)
                along->at (j);
            *along_given = along_here;
        }
        return true;
    }
    // A run is a whole piece as a rule: its range is asked once.
    constexpr int kRun = 128;
    alignas (32) double at[kRun];
    double phi = offset;
    for (int q0 = 0; q0 < count; q0 += kRun)
    {
        const int run = std::min (kRun, count - q0);
        const double start = phi;
        // The chain's sums four at a time, held in registers and put side by side for their
        // floats and range (no pass through memory); the last sum left is in the range too. The
        // run's start is an offset in [0, 1) (the first run's by the test above, the others' by
        // their runs' tests).
        __m128i greatest = _mm_setzero_si128();
        bool tail_inside = true;
        int q = 0;
        const auto four = [&] (int from) __attribute__ ((target ("avx"), always_inline)) {
            const double* d = dev + q0 + from;
            const double a0 = phi, a1 = a0 + d[0], a2 = a1 + d[1], a3 = a2 + d[2];
            phi = a3 + d[3];
            const __m128 x = _mm256_cvtpd_ps (_mm256_set_pd (a3, a2, a1, a0));
            _mm_storeu_ps (warp + q0 + from, x);
            greatest = _mm_max_epu32 (greatest, _mm_castps_si128 (x));
        };
        // Four groups a pass: the loop's own count and test serve sixteen sums, and the phases
        // beside them go eight a test.
        for (; q + 16 <= run; q += 16)
        {
            if constexpr (kMake)
                make_to (std::min (q0 + q + kAhead, count));
            four (q);
            four (q + 4);
            if constexpr (kAlong)
                along->eight (q0 + q);
            four (q + 8);
            four (q + 12);
            if constexpr (kAlong)
                along->eight (q0 + q + 8);
        }
        if constexpr (kMake)
            make_to (q0 + run);
        if (q + 8 <= run)
        {
            four (q);
            four (q + 4);
            if constexpr (kAlong)
                along->eight (q0 + q);
            q += 8;
        }
        if (q + 4 <= run)
        {
            four (q);
            if constexpr (kAlong)
                along->four (q0 + q);
            q += 4;
        }
        // The sums after the groups, as doubles.
        tail_inside = phi >= 0.0 && phi < 1.0;
        for (; q < run; ++q)
        {
            if constexpr (kAlong)
                along->at (q0 + q);
            warp[q0 + q] = (float) phi;
            phi += dev[q0 + q];
            tail_inside = tail_inside && phi >= 0.0 && phi < 1.0;
        }
        // Every lane's bits at most those of the float just below 1.
        const __m128i below_one = _mm_set1_epi32 (0x3F7FFFFF);
        const bool inside = _mm_movemask_ps (_mm_castsi128_ps (_mm_cmpeq_epi32 (_mm_max_epu32 (greatest, below_one), below_one))) == 0xF;
        if (inside && tail_inside) [[likely]]
            continue;
        // The run again step by step: by small_offset_step where its deviations are all below 1
        // in size (from an offset in [0, 1) its sums are then wrap01's), else by wrap01 itself.
        phi = start;
        bool run_small = true;
        for (int j = 0; j < run; ++j)
            run_small = run_small && std::abs (dev[q0 + j]) < 1.0;
        if (run_small)
        {
#pragma GCC unroll 4
            for (int j = 0; j < run; ++j)
            {
                at[j] = phi;
                phi = small_offset_step (phi, dev[q0 + j]);
            }
        }
        else
            for (int j = 0; j < run; ++j)
            {
                at[j] = phi;
                phi = wrap01 (phi + dev[q0 + j]);
                phi = std::isfinite (phi) ? phi : 0.0;
            }
        __m256d lo = _mm256_setzero_pd(), hi = lo;
        offsets_as_floats_avx (at, run, warp + q0, lo, hi);
    }
    if constexpr (kMake)
        if (! (tail_below && _mm256_movemask_pd (outside) == 0)) [[unlikely]]
            return false;
    offset = phi;
    if constexpr (kAlong)
        *along_given = along_here;
    return true;
}

template <bool kAlong>
[[gnu::target ("avx")]] inline void fm_offsets_avx_impl (double& offset, const double* dev, int count, bool small, float* warp,
                                                         PhasesAlong* along_given) noexcept
{
    fm_offsets_avx_body<kAlong, false> (offset, dev, count, small, warp, along_given);
}

[[gnu::target ("avx")]] inline void fm_offsets_avx (double& offset, const double* dev, int count, bool small, float* warp) noexcept
{
    fm_offsets_avx_impl<false> (offset, dev, count, small, warp, nullptr);
}

// fm_offsets_avx with along's phases made beside the offsets (the same offsets to the bit).
[[gnu::target ("avx")]] inline void fm_offsets_with_phases_avx (double& offset, const double* dev, int count, bool small, float* warp,
                                                                PhasesAlong& along) noexcept
{
    fm_offsets_avx_impl<true> (offset, dev, count, small, warp, &along);
}

// fm_offsets_with_phases_avx of the deviations made from `from` into dev as the chain goes (see
// fm_offsets_avx_body), for processors with AVX-512 F and VL: the same 256-bit work, whose 32
// vector registers hold the chain, its floats and range, the phases beside it and the deviations'
// work without a spill (with 16 the chain's sums went through the stack and it ran slower than the
// deviations made first). The same offsets, phases and deviations to the bit where it returns
// true; where it returns false (a deviation not below 1 in size, or the offset outside [0, 1)),
// offset and along are left as they were.
[[gnu::target ("avx2,avx512f,avx512vl")]] inline bool fm_offsets_with_deviations_avx512 (double& offset, const DeviationsAhead& from,
                                                                                         double* dev, int count, float* warp,
                                                                                         PhasesAlong& along) noexcept
{
    return fm_offsets_avx_body<true, true> (offset, dev, count, true, warp, &along, &from, dev);
}

// fm_step for the modulator values m[0..count-1] in turn, the read offsets into warp[0..count-1],
// to the bit. Where the depth has arrived, the deviations are found first (into m), and only the
// offset's sum runs step after step.
inline void fm_steps (double& d, double& offset, double* m, int count, double T, double k_fm, double carrier_step,
                      float* warp) noexcept
{
    if (! fm_depth_arrived (d, T, k_fm))
    {
        for (int q = 0; q < count; ++q)
            fm_step (d, offset, m[q], T, k_fm, carrier_step, warp + q);
        return;
    }
    fm_offsets (offset, m, count, deviations_below_one (m, count, d, carrier_step), warp);
}

// The steps' mean modulator values, the trapezoids of their ends (before and curve[0], then
// curve[q - 1] and curve[q], in double), as the deviations d (2 mean - 1) carrier_step
// deviations_below_one makes of them, four at a time (for processors with AVX): the same values
// into dev; returns whether every one is below 1 in size.
[[gnu::target ("avx"), gnu::always_inline]] inline bool mean_deviations_avx_body (const float* curve, float before, int count, double d,
                                                                             double carrier_step, double* dev) noexcept
{
    if (count <= 0)
        return true;
    auto deviation = [&] (double mean) { return d * (2.0 * mean - 1.0) * carrier_step; };
    dev[0] = deviation (0.5 * ((double) before + (double) curve[0]));
    bool below = std::abs (dev[0]) < 1.0;
    const __m256d d4 = _mm256_set1_pd (d), step4 = _mm256_set1_pd (carrier_step);
    __m256d outside = _mm256_setzero_pd();
    // Four deviations a step from q on; the last few (where there are four before them) as the
    // last four again: each deviation depends on its own ends alone, so those made twice are
    // made alike. Four steps a pass: the loop's own count and test serve sixteen.
    int q = 1;
    if (count >= 5)
    {
#pragma GCC unroll 4
        for (; q + 4 <= count; q += 4)
            outside = _mm256_or_pd (outside, mean_deviations_x4_avx (curve + q, d4, step4, dev + q));
        if (q < count)
        {
            outside = _mm256_or_pd (outside, mean_deviations_x4_avx (curve + count - 4, d4, step4, dev + count - 4));
            q = count;
        }
    }
    below = below && _mm256_movemask_pd (outside) == 0;
    for (; q < count; ++q)
    {
        dev[q] = deviation (0.5 * ((double) curve[q - 1] + (double) curve[q]));
        below = below && std::abs (dev[q]) < 1.0;
    }
    return below;
}

[[gnu::target ("avx")]] inline bool mean_deviations_avx (const float* curve, float before, int count, double d, double carrier_step,
                                                         double* dev) noexcept
{
    return mean_deviations_avx_body (curve, before, count, d, carrier_step, dev);
}

// mean_deviations_avx's deviations without asking their sizes (fm_offsets_avx asks them where
// it needs them).
[[gnu::target ("avx")]] inline void mean_deviations_unasked_avx (const float* curve, float before, int count, double d, double carrier_step,
                                                                 double* dev) noexcept
{
    (void) mean_deviations_avx_body (curve, before, count, d, carrier_step, dev);
}
}
