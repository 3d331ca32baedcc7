// Shared pieces of the curve operations: the operands as the families see them, the reads of a
// curve, the point hash, and the entry of each family file. Each family writes 2049 raw doubles;
// the common frame of math_apply checks and clamps them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace sorbel::warpmath::detail
{
struct Operands
{
    const float* a = nullptr; // 2049 values
    const float* b = nullptr; // 2049 values
    int id = 0;
    double p = 1.0; // count parameter 1..1000, 1 for the other operations
};

inline double map01 (double y) noexcept { return y * 0.5 + 0.5; }
inline double sign_of (double v) noexcept { return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0); }
inline double clamp01 (double v) noexcept { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

// Wrapping linear read at a phase in cycles (the checked form is math_read).
inline double read_wrapped (const float* c, double phase) noexcept
{
    const double f = (phase - std::floor (phase)) * 2048.0;
    const int i = std::clamp (int (f), 0, 2047);
    const double r = f - double (i);
    return (1.0 - r) * double (c[i]) + r * double (c[(i + 1) & 2047]);
}

// Linear read at y in 0..1 without wrapping: point 2048 is the end of the segment from 2047.
inline double read_linear (const float* c, double y) noexcept
{
    y = clamp01 (y);
    const int k = std::min (int (2048.0 * y), 2047);
    return double (c[k]) + (2048.0 * y - double (k)) * (double (c[k + 1]) - double (c[k]));
}

// Integer hash of a point index, 0..1.
inline double hash01 (uint32_t i) noexcept
{
    uint32_t z = i + 0x9E3779B9u;
    z ^= z >> 16;
    z *= 0x7FEB352Du;
    z ^= z >> 15;
    z *= 0x846CA68Bu;
    z ^= z >> 16;
    return double (z) / 4294967296.0;
}

// Index i wrapped into 0..2047.
inline int wrap_index (int i) noexcept { return i & 2047; }

// Families by id range; each throws its own message for an id it does not define.
void apply_spectral (const Operands& in, double* out);          // 42..59, 61
void apply_extended (const Operands& in, double* out);          // 62..206
void apply_extended_spectral (const Operands& in, double* out); // 207..269
}
