// Soft saturator: linear on [-0.5, 0.5], parabolic knee to +/-1 at +/-1.5, flat beyond.
#pragma once

#include <cmath>

namespace ziv::dsp::shape
{

class WsSqLin
{
public:
    static inline float process_sample (float v) noexcept
    {
        // The linear part returns its input exactly; testing it first keeps the knee arithmetic
        // off the latency chain of the filters that run this per sample.
        if (std::fabs (v) <= 0.5f)
            return v;
        const float w = (v < -1.5f) ? -1.5f : ((v > 1.5f) ? 1.5f : v);
        const float a = (w < -0.5f) ? -0.5f : ((w > 0.5f) ? 0.5f : w);
        const float d = w - a;
        return a + d * (1.0f - std::fabs (d) * 0.5f);
    }
};

} // namespace ziv::dsp::shape
