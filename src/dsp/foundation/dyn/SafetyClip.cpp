// Soft clip and sample scans of the output safety.
#include "dsp/foundation/dyn/SafetyClip.h"

#include "dsp/foundation/rsplold/KernelPath.h"

#include <bit>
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

// Lanes of x[0 .. 7] that are outside (unordered or above lim): all ones.
[[gnu::target ("avx"), gnu::always_inline]] inline __m256 outside8 (const float* x, __m256 lim) noexcept
{
    const __m256 abs_mask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7FFFFFFF));
    return _mm256_cmp_ps (_mm256_and_ps (_mm256_loadu_ps (x), abs_mask), lim, _CMP_NLE_UQ);
}

// The same for the first n (1 .. 7) samples through one masked load, whose unread lanes count
// as inside.
[[gnu::target ("avx"), gnu::always_inline]] inline __m256 outside_first (const float* x, int n, __m256 lim) noexcept
{
    alignas (32) static constexpr int32_t tail_bits[16] = { -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0 };
    const __m256i mask = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (tail_bits + 8 - n));
    const __m256 abs_mask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7FFFFFFF));
    const __m256 a = _mm256_and_ps (_mm256_maskload_ps (x, mask), abs_mask);
    return _mm256_and_ps (_mm256_castsi256_ps (mask), _mm256_cmp_ps (a, lim, _CMP_NLE_UQ));
}

// The same test eight samples a step. A block of eight or more ends on the eight samples up to
// its end, which may test some again (a sample outside stays outside): as many steps as eights
// in the block, rounded up. A shorter block goes through one masked load.
[[gnu::target ("avx")]] bool scan_within_avx (const float* x, int n, float limit) noexcept
{
    const __m256 lim = _mm256_set1_ps (limit);
    if (n < 8)
        return n <= 0 || _mm256_movemask_ps (outside_first (x, n, lim)) == 0;
    __m256 outside = outside8 (x + n - 8, lim);
    for (int i = 0; i + 8 < n; i += 8)
        outside = _mm256_or_ps (outside, outside8 (x + i, lim));
    return _mm256_movemask_ps (outside) == 0;
}

// Both channels in one loop: the same tests, one branch and one mask read for the pair.
[[gnu::target ("avx")]] bool scan_pair_within_avx (const float* a, const float* b, int n, float limit) noexcept
{
    const __m256 lim = _mm256_set1_ps (limit);
    if (n < 8)
        return n <= 0 || _mm256_movemask_ps (_mm256_or_ps (outside_first (a, n, lim), outside_first (b, n, lim))) == 0;
    __m256 outside_a = outside8 (a + n - 8, lim);
    __m256 outside_b = outside8 (b + n - 8, lim);
    for (int i = 0; i + 8 < n; i += 8)
    {
        outside_a = _mm256_or_ps (outside_a, outside8 (a + i, lim));
        outside_b = _mm256_or_ps (outside_b, outside8 (b + i, lim));
    }
    return _mm256_movemask_ps (_mm256_or_ps (outside_a, outside_b)) == 0;
}

// With AVX2 the magnitudes are compared as bits: a float's bits with the sign cleared, read as an
// integer, are in the order of the magnitudes, infinity above every finite one and every NaN above
// infinity. A block is then within a limit L >= 0 (-0 counting as +0) exactly when the largest of
// its magnitudes' bits is at most |L|'s, and within no limit below zero or NaN: one and and one max
// a step, the comparison made once, sixteen samples of each channel a loop turn. A block of eight
// or more ends on the eight samples up to its end, as above; a shorter one takes the AVX form.
[[gnu::target ("avx2"), gnu::always_inline]] inline __m256i magnitude_bits8 (const float* x, __m256i magnitude) noexcept
{
    return _mm256_and_si256 (_mm256_loadu_si256 (reinterpret_cast<const __m256i*> (x)), magnitude);
}

[[gnu::target ("avx2"), gnu::always_inline]] inline bool top_within (__m256i top, float limit) noexcept
{
    const __m256i lim = _mm256_set1_epi32 (std::bit_cast<int32_t> (std::fabs (limit)));
    const __m256i over = _mm256_cmpgt_epi32 (top, lim); // both sides at most 0x7fffffff
    return _mm256_testz_si256 (over, over) != 0;
}

// A sub-block of 64 samples, the length nearly every call has: two chains of maxima side by side,
// with no loop to count.
[[gnu::target ("avx2"), gnu::always_inline]] inline __m256i top_of_64 (const float* x, __m256i magnitude) noexcept
{
    __m256i even = magnitude_bits8 (x, magnitude), odd = magnitude_bits8 (x + 8, magnitude);
    for (int g = 16; g < 64; g += 16)
    {
        even = _mm256_max_epi32 (even, magnitude_bits8 (x + g, magnitude));
        odd = _mm256_max_epi32 (odd, magnitude_bits8 (x + g + 8, magnitude));
    }
    return _mm256_max_epi32 (even, odd);
}

// Any other length of eight or more.
[[gnu::target ("avx2"), gnu::always_inline]] inline __m256i top_of (const float* x, int n, __m256i magnitude) noexcept
{
    __m256i top = magnitude_bits8 (x + n - 8, magnitude);
    int i = 0;
    for (; i + 16 < n; i += 16)
        top = _mm256_max_epi32 (top, _mm256_max_epi32 (magnitude_bits8 (x + i, magnitude), magnitude_bits8 (x + i + 8, magnitude)));
    if (i + 8 < n)
        top = _mm256_max_epi32 (top, magnitude_bits8 (x + i, magnitude));
    return top;
}

}

[[gnu::target ("avx2")]] bool SafetyClip::is_within_avx2 (const float* x, int n, float limit) noexcept
{
    if (n < 8)
        return scan_within_avx (x, n, limit);
    if (! (limit >= 0.0f))
        return false;
    const __m256i magnitude = _mm256_set1_epi32 (0x7FFFFFFF);
    return top_within (n == 64 ? top_of_64 (x, magnitude) : top_of (x, n, magnitude), limit);
}

[[gnu::target ("avx2")]] bool SafetyClip::are_within_avx2 (const float* a, const float* b, int n, float limit) noexcept
{
    if (n < 8)
        return scan_pair_within_avx (a, b, n, limit);
    if (! (limit >= 0.0f))
        return false;
    const __m256i magnitude = _mm256_set1_epi32 (0x7FFFFFFF);
    const __m256i top = n == 64 ? _mm256_max_epi32 (top_of_64 (a, magnitude), top_of_64 (b, magnitude))
                                : _mm256_max_epi32 (top_of (a, n, magnitude), top_of (b, n, magnitude));
    return top_within (top, limit);
}

bool SafetyClip::is_within_avx (const float* x, int n, float limit) noexcept
{
    return scan_within_avx (x, n, limit);
}

bool SafetyClip::are_within_avx (const float* a, const float* b, int n, float limit) noexcept
{
    return scan_pair_within_avx (a, b, n, limit);
}

bool SafetyClip::is_within_plain (const float* x, int n, float limit) noexcept
{
    return scan_within (x, n, limit);
}

bool SafetyClip::are_within_plain (const float* a, const float* b, int n, float limit) noexcept
{
    return scan_within (a, n, limit) && scan_within (b, n, limit);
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
