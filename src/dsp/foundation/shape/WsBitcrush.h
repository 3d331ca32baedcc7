// Quantiser shaper: rounds v to steps of 1 / ratio (ties to even through a 32-bit integer).
#pragma once

#include "dsp/foundation/shape/RatioVal.h"

#include <cmath>
#include <cstdint>
#include <ratio>

namespace ziv::dsp::shape
{

// R: steps per unit as a std::ratio (2/1 gives steps of 0.5). SFLAG true keeps the step's sign
// symmetric by rounding the magnitude instead of the value.
template <class R, bool SFLAG>
class WsBitcrush
{
public:
    static inline float process_sample (float v) noexcept
    {
        constexpr float scale = ratio_val<R, float> ();
        constexpr float scale_inv = ratio_val<std::ratio_divide<std::ratio<1>, R>, float> ();
        if constexpr (SFLAG)
        {
            const float m = float (int32_t (std::lrint (std::fabs (v) * scale))) * scale_inv;
            return (v < 0) ? -m : m;
        }
        else
            return float (int32_t (std::lrint (v * scale))) * scale_inv;
    }
};

} // namespace ziv::dsp::shape
