// The band-limited levels of one wave reading: each level is the previous one filtered around the
// cycle by the half-band low-pass and decimated by 2. The filter runs over every output sample of
// a level at once, tap after tap, so that the compiler vectorises it while every sample keeps the
// order of its sums (the same values as filtering sample after sample).
#include "modules/wavebank/WavePyramid.h"

#include <algorithm>

namespace sorbel::wavebank
{
WavePyramid::HalfFilter WavePyramid::half_filter (const double impulse[81]) noexcept
{
    HalfFilter h {};
    for (int k = 0; k <= kHalfTaps; ++k)
        h[size_t (k)] = float (impulse[40 + k]);
    return h;
}

void WavePyramid::wrap_guards (int l) noexcept
{
    float* x = level_mut (l);
    const int n = level_length (l);
    for (int j = 1; j <= kGuardBefore; ++j)
        x[-j] = x[(n - j) & (n - 1)];
    for (int j = 0; j < kGuardAfter; ++j)
        x[n + j] = x[j & (n - 1)];
}

namespace
{
// out[j] = c0 even[j] + sum over k of c[k] (x[2j - k] + x[2j + k]), every j at once, tap by tap.
void filter_level (const float* __restrict even, const float* __restrict odd, const WavePyramid::HalfFilter& c,
                   float* __restrict out, int n) noexcept
{
    for (int j = 0; j < n; ++j)
        out[j] = c[0] * even[j];
    for (int k = 1; k <= WavePyramid::kHalfTaps; ++k)
    {
        const float ck = c[size_t (k)];
        if ((k & 1) != 0)
        {
            const float* __restrict lo = odd - (k + 1) / 2;
            const float* __restrict hi = odd + (k - 1) / 2;
            for (int j = 0; j < n; ++j)
                out[j] += ck * (lo[j] + hi[j]);
        }
        else
        {
            const float* __restrict lo = even - k / 2;
            const float* __restrict hi = even + k / 2;
            for (int j = 0; j < n; ++j)
                out[j] += ck * (lo[j] + hi[j]);
        }
    }
}
}

void WavePyramid::build (const float* period, const HalfFilter& c)
{
    data = std::make_unique_for_overwrite<float[]> (size_t (kFloats));
    std::copy_n (period, kLength, level_mut (0));
    wrap_guards (0);

    // The previous level split into its even and odd samples, each extended around the cycle by
    // the reach of the filter: x[2j - k] and x[2j + k] become even[j -+ k/2] for even k and
    // odd[j - (k+1)/2], odd[j + (k-1)/2] for odd k. Level lengths are powers of two.
    constexpr int pad = kHalfTaps / 2;
    constexpr int half = kLength / 2;
    alignas (16) float even_store[half + 2 * pad];
    alignas (16) float odd_store[half + 2 * pad];
    alignas (16) float acc[half];
    for (int l = 1; l < kLevels; ++l)
    {
        const float* prev = level (l - 1);
        const int wrap = level_length (l - 1) - 1;
        const int li = level_length (l);
        for (int m = -pad; m < li + pad; ++m)
        {
            even_store[m + pad] = prev[(2 * m) & wrap];
            odd_store[m + pad] = prev[(2 * m + 1) & wrap];
        }
        filter_level (even_store + pad, odd_store + pad, c, acc, li);
        std::copy_n (acc, li, level_mut (l));
        wrap_guards (l);
    }
}
}
