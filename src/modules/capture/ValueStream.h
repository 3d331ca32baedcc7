// A parameter value stream as the capture-family modules read it: a node's value buffer for the
// sub-block with its stride (0: element 0 stands for the whole sub-block; 1: one value per frame).
// Values are normalised 0..1; a value that is out of range or not a number is repaired where it is
// read, so a module never multiplies audio by NaN.
#pragma once

#include <algorithm>

namespace sorbel::capture
{
// Clamps v to 0..1; NaN gives `fallback`.
inline float unit_value (float v, float fallback = 0.0f) noexcept
{
    return v == v ? std::clamp (v, 0.0f, 1.0f) : fallback;
}

// A whole number 0..steps: v >= 1 gives steps, v <= 0 or NaN gives 0, otherwise
// floor((v + 0.5 / steps) * steps) in single precision, clamped.
inline int choice_index (float v, int steps) noexcept
{
    if (! (v > 0.0f))
        return 0;
    if (v >= 1.0f)
        return steps;
    const float s = (float) steps;
    const int k = (int) ((v + 0.5f / s) * s);
    return std::clamp (k, 0, steps);
}

struct ValueStream
{
    const float* data = nullptr;
    int stride = 0;

    float raw (int i) const noexcept { return data[stride != 0 ? i : 0]; }
    float at (int i, float fallback = 0.0f) const noexcept { return unit_value (raw (i), fallback); }
    float first (float fallback = 0.0f) const noexcept { return unit_value (data[0], fallback); }
    // The value of the sub-block's last frame n - 1 (the single value with stride 0).
    float last (int n, float fallback = 0.0f) const noexcept { return at (n - 1, fallback); }
    bool per_sample() const noexcept { return stride != 0; }
    // True when the stream holds one value for the sub-block and that value is exactly v.
    bool is_constant (float v) const noexcept { return stride == 0 && data[0] == v; }
};
}
