// Small helpers every kind of the multi-effect shares: the depth curve of the 12-state selector,
// the frequency a "FREQ" value stands for, the output limiter and the reading of a control stream.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

// Depth (0..1) of selector 0..11; kinds take their feedback or depth from it. Out-of-range
// selectors read the nearest end.
inline float SORBEL_ZIV_state_curve (int selector) noexcept
{
    static constexpr std::array<float, 12> V { 0.0f, 0.035f, 0.075f, 0.125f, 0.19f, 0.27f,
                                               0.37f, 0.49f, 0.62f, 0.75f, 0.88f, 1.0f };
    return V[(size_t) std::clamp (selector, 0, 11)];
}

namespace sorbel::multifx
{
inline constexpr int kChunk = 64;      // the longest block a kind is handed
inline constexpr int kSelectors = 12;

// A control value as the kinds use it: 0..1, anything not finite counts as 0.
inline float unit_value (float v) noexcept
{
    return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f;
}

// Sample i of a control stream (values, stride); an absent stream reads 0. A stride of 0 (or
// below) holds one value for the whole call.
inline float control_at (const float* data, int64_t stride, int64_t i) noexcept
{
    if (data == nullptr)
        return 0.0f;
    return unit_value (data[stride > 0 ? i * stride : 0]);
}

// Centre frequency in Hz of a control value x (clamped to 0..1): 10 Hz up to 2500 Hz (or 0.45 of
// the rate when that is lower), linear in x.
inline double base_frequency (double rate, float x) noexcept
{
    const double top = std::min (0.45 * rate, 2500.0);
    return (top - 10.0) * (double) std::clamp (x, 0.0f, 1.0f) + 10.0;
}

// Passes |x| <= 1 unchanged and bends everything above towards, but never to, 1.25:
// 1 + e / (4e + 1) for e = |x| - 1, written as 1.25 - 0.25 / (4e + 1) and held below 1.25 so that
// float rounding cannot reach the bound for huge inputs either.
inline float soft_limit (float x) noexcept
{
    const float a = std::fabs (x);
    if (a <= 1.0f)
        return x;
    const float e = a - 1.0f;
    return std::copysign (std::min (1.25f - 0.25f / (4.0f * e + 1.0f), 1.2499999f), x);
}

// The two smoothstep halves of the kind crossfade: 0 at p = 0, 1 at p = 1.
inline float smoothstep (float p) noexcept
{
    p = std::clamp (p, 0.0f, 1.0f);
    return p * p * (3.0f - 2.0f * p);
}

// Length of a short delay line holding t seconds at rate Hz: whole samples of rate x t (t as
// the single-precision constant it is written as) plus 16 guard samples, never below 64.
inline int64_t line_length (double rate, float t) noexcept
{
    const auto n = (int64_t) (rate * (double) t);
    return n >= 48 ? n + 16 : 64;
}

// Removes values too small to matter from a recursive state before they turn denormal.
inline float flush_tiny (float v) noexcept
{
    return std::fabs (v) < 1.0e-20f ? 0.0f : v;
}
}
