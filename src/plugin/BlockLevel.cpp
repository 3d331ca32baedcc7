// The block level the idle watch compares with its silence threshold.
#include "plugin/BlockLevel.h"

#include "dsp/foundation/rsplold/KernelPath.h"

#include <cmath>
#include <immintrin.h>

namespace sorbel
{

namespace
{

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
        sum += _mm_cvtsd_f64 (lo);
        sum += _mm_cvtsd_f64 (_mm_unpackhi_pd (lo, lo));
        sum += _mm_cvtsd_f64 (hi);
        sum += _mm_cvtsd_f64 (_mm_unpackhi_pd (hi, hi));
    }
    return sum_plain (x + i, n - i, sum);
}

} // namespace

double sum_of_squares (const float* x, int n) noexcept
{
    return rsplold::avx_path_runs() ? sum_avx (x, n) : sum_plain (x, n, 0.0);
}

double block_rms (const float* x, int n) noexcept
{
    return std::sqrt (sum_of_squares (x, n) / n);
}

} // namespace sorbel
