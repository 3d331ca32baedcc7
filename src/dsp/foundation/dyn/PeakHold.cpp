// The peak a level meter holds over a block.
#include "dsp/foundation/dyn/PeakHold.h"

#include "dsp/foundation/rsplold/KernelPath.h"

#include <cmath>

#include <immintrin.h>

namespace ziv::dsp::dyn
{

namespace
{
float raise_scalar (float peak, const float* x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float a = std::fabs (x[i]);
        peak = peak < a ? a : peak;
    }
    return peak;
}

// maxps (a, p) is a > p ? a : p per lane: the scalar step, a NaN sample keeping p. Each lane holds
// the peak of its own samples and the peak before them; the lanes' largest is the block's.
[[gnu::target ("avx")]] float raise_avx (float peak, const float* x, int n) noexcept
{
    const __m256 abs_mask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7FFFFFFF));
    __m256 p0 = _mm256_set1_ps (peak);
    __m256 p1 = p0;
    int i = 0;
    for (; i + 16 <= n; i += 16)
    {
        p0 = _mm256_max_ps (_mm256_and_ps (_mm256_loadu_ps (x + i), abs_mask), p0);
        p1 = _mm256_max_ps (_mm256_and_ps (_mm256_loadu_ps (x + i + 8), abs_mask), p1);
    }
    if (i + 8 <= n)
    {
        p0 = _mm256_max_ps (_mm256_and_ps (_mm256_loadu_ps (x + i), abs_mask), p0);
        i += 8;
    }
    // Every lane started from `peak` and only ever rose above it, so no lane is NaN unless the
    // peak was, and then all are.
    const __m256 p = _mm256_max_ps (p1, p0);
    __m128 q = _mm_max_ps (_mm256_extractf128_ps (p, 1), _mm256_castps256_ps128 (p));
    q = _mm_max_ps (_mm_movehl_ps (q, q), q);
    q = _mm_max_ss (_mm_shuffle_ps (q, q, 1), q);
    return raise_scalar (_mm_cvtss_f32 (q), x + i, n - i);
}
}

float PeakHold::raise (float peak, const float* x, int n) noexcept
{
    return rsplold::avx_path_runs() ? raise_avx (peak, x, n) : raise_scalar (peak, x, n);
}

} // namespace ziv::dsp::dyn
