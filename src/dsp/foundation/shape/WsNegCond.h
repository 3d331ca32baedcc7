// Conditional sign flip: values whose magnitude lies in [lo, hi) are negated, others pass.
#pragma once

#include <cmath>
#include <ratio>

namespace ziv::dsp::shape
{

// RL, RH: the bounds lo and hi as std::ratio.
template <class RL, class RH>
class WsNegCond
{
public:
    static inline float process_sample (float v) noexcept
    {
        constexpr float lo = float (RL::num) / float (RL::den);
        constexpr float hi = float (RH::num) / float (RH::den);
        const float a = std::fabs (v);
        return (a >= lo && a < hi) ? -v : v;
    }
};

} // namespace ziv::dsp::shape
