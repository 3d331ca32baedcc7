// 64-bit signed 32.32 fixed-point number for positions and rates of interpolators and resamplers.
#pragma once

#include "dsp/foundation/fstb/Approx.h"

#include <cstdint>

namespace fstb
{

// Keeps a number as one 64-bit integer counting steps of 2^-32, so sums are exact and fractions
// carry into the integer part by themselves. The high half is the floor and the low half a
// fraction that is never negative, also for numbers below zero.
class FixedPoint
{
public:
    constexpr FixedPoint () noexcept = default;
    constexpr FixedPoint (int32_t int_part, uint32_t frac_part) noexcept
    : _val ((int64_t (int_part) << 32) + int64_t (frac_part)) {}

    // Integer part = floor (v) by the half-even rule, fraction = truncated remainder * 2^32.
    explicit FixedPoint (double v) noexcept { set_val (v); }

    static constexpr FixedPoint from_raw (int64_t raw) noexcept
    {
        FixedPoint f;
        f._val = raw;
        return f;
    }

    // For -1.25 the floor is -2 and the remainder 0.75, stored as 3221225472 in the low half. The
    // floor has to fit in 32 signed bits.
    void set_val (double v) noexcept
    {
        const int64_t i = Approx::floor_d (v);
        const double  f = (v - double (i)) * 4294967296.0;
        _val = (i << 32) + int64_t (uint32_t (f));
    }

    constexpr int64_t  get_raw () const noexcept      { return _val; }
    constexpr void     set_raw (int64_t r) noexcept   { _val = r; }
    constexpr int32_t  get_int_val () const noexcept  { return int32_t (_val >> 32); }
    constexpr void     set_int_val (int32_t i) noexcept
    {
        // The cast to uint32_t keeps the old fraction from being sign-extended into the new
        // integer part.
        _val = (int64_t (i) << 32) + int64_t (uint32_t (_val));
    }
    constexpr uint32_t get_frac_val () const noexcept { return uint32_t (_val); }
    // The result can reach exactly 1.0, because a float rounds 0xFFFFFFFF up to 2^32.
    float  get_frac_val_flt () const noexcept { return float (get_frac_val ()) * (1.0f / 4294967296.0f); }
    double get_val_dbl () const noexcept      { return double (_val) * (1.0 / 4294967296.0); }

    FixedPoint& operator+= (const FixedPoint& o) noexcept { _val += o._val; return *this; }
    FixedPoint& operator-= (const FixedPoint& o) noexcept { _val -= o._val; return *this; }
    friend FixedPoint operator+ (FixedPoint a, const FixedPoint& b) noexcept { return a += b; }
    friend FixedPoint operator- (FixedPoint a, const FixedPoint& b) noexcept { return a -= b; }
    // An integer factor scales the raw value directly, so no shift back is needed; the product
    // must fit in 64 bits.
    friend FixedPoint operator* (FixedPoint a, int64_t n) noexcept { a._val *= n; return a; }
    friend bool operator== (const FixedPoint& a, const FixedPoint& b) noexcept { return a._val == b._val; }

private:
    int64_t _val = 0;
};

} // namespace fstb
