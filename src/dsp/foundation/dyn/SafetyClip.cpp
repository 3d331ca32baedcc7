// Soft clip and sample scans of the output safety.
#include "dsp/foundation/dyn/SafetyClip.h"

#include "dsp/foundation/rsplold/KernelPath.h"

#include <cmath>
#include <cstdint>

#include <immintrin.h>

namespace ziv::dsp::dyn
{

namespace
{
// One comparison per sample that NaN fails too; no early exit, so it vectorises (the path of
// processors without AVX).
[[gnu::always_inline]] inline bool scan_within (const float* x, int n, float limit) noexcept
{
    int outside = 0;
    for (int i = 0; i < n; ++i)
        outside |= ! (std::fabs (x[i]) <= limit);
    return outside == 0;
}

// The same test eight samples a step; the last few samples go through one masked load, whose
// unread lanes count as inside, so a short block costs a step more than a long one, not a tail loop.
[[gnu::target ("avx")]] bool scan_within_avx (const float* x, int n, float limit) noexcept
{
    alignas (32) static constexpr int32_t tail_bits[16] = { -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0 };
    const __m256 lim = _mm256_set1_ps (limit);
    const __m256 abs_mask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7FFFFFFF));
    __m256 outside = _mm256_setzero_ps ();
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 a = _mm256_and_ps (_mm256_loadu_ps (x + i), abs_mask);
        outside = _mm256_or_ps (outside, _mm256_cmp_ps (a, lim, _CMP_NLE_UQ));
    }
    if (i < n)
    {
        const __m256i mask = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (tail_bits + 8 - (n - i)));
        const __m256 a = _mm256_and_ps (_mm256_maskload_ps (x + i, mask), abs_mask);
        outside = _mm256_or_ps (outside, _mm256_and_ps (_mm256_castsi256_ps (mask), _mm256_cmp_ps (a, lim, _CMP_NLE_UQ)));
    }
    return _mm256_movemask_ps (outside) == 0;
}

// Both channels in one loop: the same tests, one branch and one mask read for the pair.
[[gnu::target ("avx")]] bool scan_pair_within_avx (const float* a, const float* b, int n, float limit) noexcept
{
    const __m256 lim = _mm256_set1_ps (limit);
    const __m256 abs_mask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7FFFFFFF));
    __m256 outside_a = _mm256_setzero_ps ();
    __m256 outside_b = _mm256_setzero_ps ();
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 xa = _mm256_and_ps (_mm256_loadu_ps (a + i), abs_mask);
        const __m256 xb = _mm256_and_ps (_mm256_loadu_ps (b + i), abs_mask);
        outside_a = _mm256_or_ps (outside_a, _mm256_cmp_ps (xa, lim, _CMP_NLE_UQ));
        outside_b = _mm256_or_ps (outside_b, _mm256_cmp_ps (xb, lim, _CMP_NLE_UQ));
    }
    if (_mm256_movemask_ps (_mm256_or_ps (outside_a, outside_b)) != 0)
        return false;
    return i == n || (scan_within_avx (a + i, n - i, limit) && scan_within_avx (b + i, n - i, limit));
}

}

bool SafetyClip::are_within (const float* a, const float* b, int n, float limit) noexcept
{
    return rsplold::avx_path_runs() ? scan_pair_within_avx (a, b, n, limit) : scan_within (a, n, limit) && scan_within (b, n, limit);
}

bool SafetyClip::is_within (const float* x, int n, float limit) noexcept
{
    return rsplold::avx_path_runs() ? scan_within_avx (x, n, limit) : scan_within (x, n, limit);
}

bool SafetyClip::zero_non_finite (float* x, int n) noexcept
{
    bool found = false;
    for (int i = 0; i < n; ++i)
        if (! std::isfinite (x[i]))
        {
            x[i] = 0.0f;
            found = true;
        }
    return found;
}

void SafetyClip::clamp (float* x, int n, float limit) noexcept
{
    for (int i = 0; i < n; ++i)
        x[i] = x[i] > limit ? limit : (x[i] < -limit ? -limit : x[i]);
}

int SafetyClip::clip (float* x, int n) noexcept
{
    constexpr float span = kCeiling - kKnee;
    int count = 0;
    for (int i = 0; i < n; ++i)
    {
        const float a = std::fabs (x[i]);
        if (a <= kKnee)
            continue;
        const float m = kKnee + span * std::tanh ((a - kKnee) * (1.0f / span));
        x[i] = std::copysign (std::fmin (m, kCeiling), x[i]);
        ++count;
    }
    return count;
}

} // namespace ziv::dsp::dyn
