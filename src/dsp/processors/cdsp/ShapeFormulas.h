// Closed-form and bit-manipulation waveshapers shared by the distortion stages (per sample).
#pragma once

#include "dsp/foundation/fstb/Approx.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace ziv::pi::cdsp::formula
{

namespace detail
{
inline uint32_t bits_of (float x) noexcept { return std::bit_cast<uint32_t> (x); }
inline float float_of (uint32_t b) noexcept { return std::bit_cast<float> (b); }
inline uint32_t expo (uint32_t b) noexcept { return (b >> 23) & 0xFF; }
} // namespace detail

// Parabolic below -0.2, ninth-order above.
inline float asym1 (float x) noexcept
{
    const float u = std::clamp (x + 0.2f, -1.0f, 1.0f);
    if (std::signbit (u))
        return u + u * u * 0.5f - 0.2f;
    const float u2 = u * u;
    const float u4 = u2 * u2;
    return u - u4 * u4 * u * 0.111111112f - 0.2f;
}

inline float prog3 (float x) noexcept { return x * fstb::Approx::rcp_est (1 + std::fabs (x)); }

// Identity up to |x| = 0.5, then sign (x) (1 - 0.25 / |x|).
inline float sudden (float x) noexcept
{
    const float r = 0.5f * fstb::Approx::rcp_est (std::max (std::fabs (x), 0.5f));
    return (2 - r) * r * x;
}

inline float hardclip (float x) noexcept { return std::clamp (x, -1.0f, 1.0f); }

// Nine levels, ties to even.
inline float bitcrush (float x) noexcept { return std::nearbyint (4 * std::clamp (x, -1.0f, 1.0f)) * 0.25f; }

// Sign-keeping square root, exact for even powers of two.
inline float sq_root (float x) noexcept
{
    using namespace detail;
    const uint32_t b = bits_of (x);
    if (expo (b) <= 1)
        return 0.0f;
    return float_of ((uint32_t (int32_t (b) >> 1) & 0xBFFFFFFFu) + 0x1FC00000u);
}

// Exponent field floor (E / 2) + 63, sign and mantissa kept; odd exponents flip the sign when
// bad_mood is set.
inline float belt (float x, bool bad_mood) noexcept
{
    using namespace detail;
    const uint32_t b = bits_of (x);
    const uint32_t e = expo (b);
    if (e <= 1)
        return 0.0f;
    uint32_t y = (b & 0x807FFFFFu) | (((e >> 1) + 63) << 23);
    if (bad_mood)
        y ^= (b << 8) & 0x80000000u;
    return float_of (y);
}

// Mantissa fraction squared.
inline float light1 (float x) noexcept
{
    using namespace detail;
    const uint32_t b = bits_of (x);
    const uint32_t m = (b >> 8) & 0x7FFFu;
    return float_of ((b & 0xFF800000u) | ((m * m) >> 7));
}

// Mantissa fraction bent towards 0, never below.
inline float light2 (float x) noexcept
{
    using namespace detail;
    const uint32_t b = bits_of (x);
    const uint32_t k = b & 0x7FFFFFu;
    const uint32_t m = k >> 8;
    const uint32_t t = m - ((m * m) >> 15);
    return float_of ((b & 0xFF800000u) | (k - ((t * t) >> 12) * 215));
}

// Mantissa cleared: the power of two below, with the sign.
inline float light3 (float x) noexcept
{
    return detail::float_of (detail::bits_of (x) & 0xFF800000u);
}

template <float (*F) (float)>
inline void apply (float* data, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        data[i] = F (data[i]);
}

} // namespace ziv::pi::cdsp::formula
