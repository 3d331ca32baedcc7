// Conditional sign flip: values whose magnitude lies in [lo, hi) are negated, others pass.
#pragma once

#include "dsp/foundation/shape/RatioVal.h"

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
        constexpr float lo = ratio_val<RL, float> ();
        constexpr float hi = ratio_val<RH, float> ();
        const float a = std::fabs (v);
        return (a >= lo && a < hi) ? -v : v;
    }
};

} // namespace ziv::dsp::shape
