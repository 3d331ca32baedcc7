// Fast math helpers: floor and ceiling by rounding, quadratic 2^x and log2, a parabolic sine,
// reciprocal estimates and the polynomial cot(pi w) used to prewarp bilinear-transform filters.
//
// The reciprocal and reciprocal-square-root "estimates" return the exactly rounded single-precision
// values. The hardware estimate instructions give about 12 bits that differ between processor
// makers; exact values keep every machine producing the same coefficients, and they lie within
// the estimates' error bound (1.5 * 2^-12 relative), so every caller's formula stays valid.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace fstb
{

class Approx
{
public:
    // Integer part of x taken in single precision: round-half-to-even (2x - 0.5), then an
    // arithmetic shift right by one bit.
    static inline int floor_s (float x) noexcept
    {
        return int (std::lrint (2.0f * x - 0.5f)) >> 1;
    }

    // The same rule in double precision, with a 64-bit result.
    static inline int64_t floor_d (double x) noexcept
    {
        return int64_t (std::llrint (2.0 * x - 0.5)) >> 1;
    }

    // Ceiling as the negated floor_d of the negated value (an exact integer x gives x).
    static inline int64_t ceil_d (double x) noexcept
    {
        return -floor_d (-x);
    }

    // 2^x with e = floor(x), f = x - e: ((f / 3 + 2 / 3) f + 1) * 2^e, the power of two added
    // to the float's exponent field. Exact at integers, within about 0.35 % in between.
    // x is limited to [-126, 127] so that the exponent field cannot wrap.
    static inline float exp2a (float x) noexcept
    {
        x = (x < -126.0f) ? -126.0f : ((x > 127.0f) ? 127.0f : x);
        const int i = floor_s (x);
        const float r = x - float (i);
        const float y = (r * 0.33333334f + 0.6666667f) * r + 1.0f;
        const auto bits = std::bit_cast<int32_t> (y) + int32_t (uint32_t (i) << 23);
        return std::bit_cast<float> (bits);
    }

    // log2 of v = m * 2^p with m in [1, 2): p + (2 - m / 3) m - 5 / 3. Exact at powers of 2.
    // A value not above 0 is taken as 1e-8.
    static inline float log2a (float v) noexcept
    {
        if (! (v > 0.0f))
            v = 1e-8f;
        const auto bits = std::bit_cast<int32_t> (v);
        const int p = ((bits >> 23) & 0xFF) - 127;
        const float m = std::bit_cast<float> ((bits & 0x007FFFFF) | 0x3F800000);
        // (2 - m / 3) m - 5 / 3 written as u (4 - u) / 3 with u = m - 1, so that it is exactly 0
        // at m = 1.
        const float u = m - 1.0f;
        return float (p) + u * (4.0f - u) * (1.0f / 3.0f);
    }

    // sin (2 pi x) for a phase x in cycles, valid for -0.5 <= x <= 0.5: the parabola
    // 8 x - 16 x |x|, then (|y| y - y) * 0.224008 + y to bend it towards the sine.
    static inline float sin_2pi (float x) noexcept
    {
        float y = 8.0f * x - 16.0f * x * std::fabs (x);
        y = (std::fabs (y) * y - y) * 0.224008f + y;
        return y;
    }

    // Reciprocal "estimate" (exact, see above).
    static inline float rcp_est (float x) noexcept { return 1.0f / x; }

    // Estimate refined by one Newton step: e (2 - e x).
    static inline float rcp_nr1 (float x) noexcept
    {
        const float e = rcp_est (x);
        return e * (2.0f - e * x);
    }

    // Reciprocal-square-root "estimate" (exact, see above).
    static inline float rsqrt_est (float x) noexcept { return 1.0f / std::sqrt (x); }

    // k ~ cot(pi w) for a relative frequency w = f / fs (0 < w < 0.5):
    // (0.31830987 - 1.0471976 w^2 - 0.86128545 w^4) / w.
    static inline float prewarp_cot (float w) noexcept
    {
        const float w2 = w * w;
        return (0.31830987f - 1.0471976f * w2 - 0.86128545f * w2 * w2) * rcp_est (w);
    }

    // Bilinear transform of (n0 + n1 s + n2 s^2) / (d0 + d1 s + d2 s^2) with the prewarp k:
    // fills b[0..2] and a[0..2] (a[0] = 1); 1/D comes from the refined reciprocal.
    static inline void bilinear_2p (float b[3], float a[3], const float n[3], const float d[3], float k) noexcept
    {
        const float k2 = k * k;
        const float inv = rcp_nr1 (d[0] + d[1] * k + d[2] * k2);
        b[0] = (n[0] + n[1] * k + n[2] * k2) * inv;
        b[1] = 2.0f * (n[0] - n[2] * k2) * inv;
        b[2] = (n[0] - n[1] * k + n[2] * k2) * inv;
        a[0] = 1.0f;
        a[1] = 2.0f * (d[0] - d[2] * k2) * inv;
        a[2] = (d[0] - d[1] * k + d[2] * k2) * inv;
    }

    // First-order version: (n0 + n1 s) / (d0 + d1 s) gives b[0..1], a[0..1] (a[0] = 1).
    static inline void bilinear_1p (float b[2], float a[2], const float n[2], const float d[2], float k) noexcept
    {
        const float inv = rcp_nr1 (d[0] + d[1] * k);
        b[0] = (n[0] + n[1] * k) * inv;
        b[1] = (n[0] - n[1] * k) * inv;
        a[0] = 1.0f;
        a[1] = (d[0] - d[1] * k) * inv;
    }
};

} // namespace fstb
