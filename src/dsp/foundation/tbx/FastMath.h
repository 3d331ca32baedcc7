// Stand-ins for toolbox helpers (rounding, fast exp2/sine); to be unified with fstb later.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace ziv::dsp::tbx
{

// Integer part in single precision: x rounded to float, then round-half-even (2x - 0.5) >> 1.
inline int floor_s (float x) noexcept
{
    return static_cast<int> (std::lrintf (2.0f * x - 0.5f)) >> 1;
}

// Same rule in double precision, 64-bit result.
inline int64_t floor_d (double x) noexcept
{
    return static_cast<int64_t> (std::llrint (2.0 * x - 0.5)) >> 1;
}

// Ceiling as the negated floor of the negated value (an exact integer x gives x).
inline int64_t ceil_d (double x) noexcept
{
    return -floor_d (-x);
}

inline int round_half_even (float x) noexcept
{
    return static_cast<int> (std::lrintf (x));
}

// Fast 2^x: quadratic on the fraction, the integer part added to the exponent bits.
inline float exp2_s (float x) noexcept
{
    const int   i = floor_s (x);
    const float r = x - float (i);
    float       y = (r * 0.33333334f + 0.6666667f) * r + 1.0f;
    int32_t     bits;
    std::memcpy (&bits, &y, sizeof (bits));
    bits += int32_t (uint32_t (i) << 23);
    std::memcpy (&y, &bits, sizeof (y));
    return y;
}

// Fast sine of a phase offset in cycles, valid for -0.5 <= x <= 0.5; approximates sin (2 pi x).
inline float sin_s (float x) noexcept
{
    float y = 8.0f * x - 16.0f * x * std::fabs (x);
    y       = (std::fabs (y) * y - y) * 0.224008f + y;
    return y;
}

template <typename T>
inline T clamp (T x, T lo, T hi) noexcept
{
    return x < lo ? lo : (x > hi ? hi : x);
}

} // namespace ziv::dsp::tbx
