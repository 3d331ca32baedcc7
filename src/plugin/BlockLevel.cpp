// The block level the idle watch compares with its silence threshold.
#include "plugin/BlockLevel.h"

#include "dsp/foundation/rsplold/KernelPath.h"

#include <cmath>
#include <immintrin.h>

namespace sorbel
{

namespace
{

// `sum` carries a running total in, which lets the AVX versions finish their last n % 4 samples
// here. Widening before multiplying keeps each square exact: two 24-bit significands need at most
// 48 of a double's 53 bits.
double sum_plain (const float* x, int n, double sum) noexcept
{
    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * (double) x[i];
    return sum;
}

// The squares four at a time (a float's square is exact in double, so they are the plain
// loop's), the sum still one addition after another in the samples' order: the same sum to the
// bit, in fewer instructions.
[[gnu::target ("avx")]] double sum_avx (const float* x, int n) noexcept
{
    double sum = 0.0;
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m256d v = _mm256_cvtps_pd (_mm_loadu_ps (x + i));
        const __m256d q = _mm256_mul_pd (v, v);
        const __m128d lo = _mm256_castpd256_pd128 (q);
        const __m128d hi = _mm256_extractf128_pd (q, 1);
        // The lanes are added as x[i], x[i+1], x[i+2], x[i+3]. Adding them in parallel would round
        // differently and break the bit-for-bit match with the plain loop.
        sum += _mm_cvtsd_f64 (lo);
        sum += _mm_cvtsd_f64 (_mm_unpackhi_pd (lo, lo));
        sum += _mm_cvtsd_f64 (hi);
        sum += _mm_cvtsd_f64 (_mm_unpackhi_pd (hi, hi));
    }
    // With n = 10 the loop handles samples 0 to 7 and leaves i = 8, so two samples remain for the
    // plain loop.
    return sum_plain (x + i, n - i, sum);
}

// Two of sum_avx's sums, each in its own samples' order, interleaved step by step.
[[gnu::target ("avx")]] void sum_pair_avx (const float* a, const float* b, int n, double& sumA, double& sumB) noexcept
{
    double sa = 0.0, sb = 0.0;
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m256d va = _mm256_cvtps_pd (_mm_loadu_ps (a + i));
        const __m256d vb = _mm256_cvtps_pd (_mm_loadu_ps (b + i));
        const __m256d qa = _mm256_mul_pd (va, va);
        const __m256d qb = _mm256_mul_pd (vb, vb);
        const __m128d loA = _mm256_castpd256_pd128 (qa);
        const __m128d hiA = _mm256_extractf128_pd (qa, 1);
        const __m128d loB = _mm256_castpd256_pd128 (qb);
        const __m128d hiB = _mm256_extractf128_pd (qb, 1);
        // The two totals never depend on each other, so the processor can overlap their additions,
        // while each channel still adds in its own sample order.
        sa += _mm_cvtsd_f64 (loA);
        sb += _mm_cvtsd_f64 (loB);
        sa += _mm_cvtsd_f64 (_mm_unpackhi_pd (loA, loA));
        sb += _mm_cvtsd_f64 (_mm_unpackhi_pd (loB, loB));
        sa += _mm_cvtsd_f64 (hiA);
        sb += _mm_cvtsd_f64 (hiB);
        sa += _mm_cvtsd_f64 (_mm_unpackhi_pd (hiA, hiA));
        sb += _mm_cvtsd_f64 (_mm_unpackhi_pd (hiB, hiB));
    }
    sumA = sum_plain (a + i, n - i, sa);
    sumB = sum_plain (b + i, n - i, sb);
}

// Across both channels: whether some |x| >= loud (ordered: never for a NaN) and whether every
// |x| <= quiet (ordered: a NaN makes it false).
struct MagnitudeBounds
{
    // The starting values are neutral for "or" and "and", so an empty block leaves them as they
    // are.
    bool some_loud = false;
    bool all_quiet = true;
};

// `m` brings in the findings so far, so one call can continue from a vector loop or from the other
// channel.
MagnitudeBounds bounds_plain (const float* x, int n, float loud, float quiet, MagnitudeBounds m) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float a = std::fabs (x[i]);
        m.some_loud = m.some_loud || a >= loud;
        m.all_quiet = m.all_quiet && a <= quiet;
    }
    return m;
}

[[gnu::target ("avx")]] MagnitudeBounds bounds_avx (const float* x, int n, float loud, float quiet,
                                                    MagnitudeBounds m) noexcept
{
    // Clearing the sign bit gives the absolute value of each float.
    const __m256 magnitude = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7FFFFFFF));
    const __m256 loudV = _mm256_set1_ps (loud);
    const __m256 quietV = _mm256_set1_ps (quiet);
    __m256 someLoud = _mm256_setzero_ps();
    __m256 allQuiet = _mm256_castsi256_ps (_mm256_set1_epi32 (-1));
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 a = _mm256_and_ps (_mm256_loadu_ps (x + i), magnitude);
        someLoud = _mm256_or_ps (someLoud, _mm256_cmp_ps (a, loudV, _CMP_GE_OQ));
        allQuiet = _mm256_and_ps (allQuiet, _mm256_cmp_ps (a, quietV, _CMP_LE_OQ));
    }
    // movemask gathers one bit per lane: any set bit means a loud sample was seen, while all eight
    // (0xFF) are needed for every lane to have stayed quiet.
    m.some_loud = m.some_loud || _mm256_movemask_ps (someLoud) != 0;
    m.all_quiet = m.all_quiet && _mm256_movemask_ps (allQuiet) == 0xFF;
    return bounds_plain (x + i, n - i, loud, quiet, m);
}

MagnitudeBounds magnitude_bounds (const float* x, int n, float loud, float quiet, MagnitudeBounds m) noexcept
{
    return rsplold::avx_path_runs() ? bounds_avx (x, n, loud, quiet, m) : bounds_plain (x, n, loud, quiet, m);
}

} // namespace

double sum_of_squares (const float* x, int n) noexcept
{
    return rsplold::avx_path_runs() ? sum_avx (x, n) : sum_plain (x, n, 0.0);
}

// `n` must be positive for a meaningful result: zero samples give 0 / 0, a NaN.
double block_rms (const float* x, int n) noexcept
{
    return std::sqrt (sum_of_squares (x, n) / n);
}

void block_rms_pair (const float* a, const float* b, int n, double& rmsA, double& rmsB) noexcept
{
    double sumA = 0.0, sumB = 0.0;
    if (rsplold::avx_path_runs())
        sum_pair_avx (a, b, n, sumA, sumB);
    else
    {
        sumA = sum_plain (a, n, 0.0);
        sumB = sum_plain (b, n, 0.0);
    }
    rmsA = std::sqrt (sumA / n);
    rmsB = std::sqrt (sumB / n);
}

// Tells whether the RMS, averaged over the channels when `b` is given, lies under the threshold.
// One pass over the magnitudes settles clear cases, and only blocks between the two bounds need
// the ordered sums. A NaN sample cannot pass as quiet, and a NaN level fails the final comparison,
// so such a block is never reported as below.
bool block_level_below (const float* a, const float* b, int n, float threshold) noexcept
{
    // One sample this large gives its channel an RMS of at least 4 x threshold, so the two-channel
    // mean is at least 2 x threshold even if the other is silent. For threshold 0.001 and n = 256,
    // loud is 0.064; that sample alone gives an RMS of 0.064 / 16 = 0.004 and a mean of 0.002. The
    // spare factor of two covers rounding.
    const float loud = (float) (4.0 * (double) threshold * std::sqrt ((double) n));
    // If no magnitude exceeds half the threshold, neither channel's RMS can, so the mean is below
    // it with room for rounding.
    const float quiet = 0.5f * threshold;
    MagnitudeBounds m = magnitude_bounds (a, n, loud, quiet, {});
    if (b != nullptr)
        m = magnitude_bounds (b, n, loud, quiet, m);
    // Loud is tested before quiet: with threshold 0 a silent block meets both bounds, and the
    // strict "below" must answer false. An empty block meets only the quiet one and returns true
    // before any division by n.
    if (m.some_loud)
        return false;
    if (m.all_quiet)
        return true;
    if (b == nullptr)
        return (float) block_rms (a, n) < threshold;
    double rmsA = 0.0, rmsB = 0.0;
    block_rms_pair (a, b, n, rmsA, rmsB);
    // This averages the two RMS values, not the combined power: 0.0015 and 0 give 0.00075, which
    // is below 0.001. The mean is rounded to float before the comparison, as in the one-channel
    // case.
    return (float) (0.5 * (rmsA + rmsB)) < threshold;
}

} // namespace sorbel
