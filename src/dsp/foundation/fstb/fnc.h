// Small numeric helpers shared by the descriptors and kernels.
#pragma once

#include <cmath>

namespace fstb
{

// Nearest integer of x taken in single precision, ties to even (current rounding mode).
inline long round_int_s (double x) noexcept
{
    return std::lrint (float (x));
}

// An index from a real value, kept in 0 .. count - 1 whatever the value (NaN gives 0).
inline int limit_index (double x, int count) noexcept
{
    if (! (x >= 0.0) || count <= 0)
        return 0;
    if (x >= double (count - 1))
        return count - 1;
    return int (x);
}

// x rounded to the nearest integer in single precision (ties to even), then kept in
// 0 .. count - 1.
inline int round_index_s (double x, int count) noexcept
{
    return limit_index (double (std::nearbyint (float (x))), count);
}

template <class T>
constexpr T limit (T x, T lo, T hi) noexcept
{
    return (x < lo) ? lo : ((x > hi) ? hi : x);
}

} // namespace fstb
