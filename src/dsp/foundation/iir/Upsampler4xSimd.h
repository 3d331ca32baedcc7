// 4x up-sampler of one channel: two cascaded polyphase half-band stages (1x->2x, then 2x->4x).
#pragma once

#include "dsp/foundation/iir/detail/PolyphaseStage2.h"

namespace ziv::dsp::iir
{

// NC42: coefficients of the 2x<->4x stage, NC21: of the 1x<->2x stage.
template <int NC42, int NC21>
class alignas (16) Upsampler4xSimd : public detail::PolyphaseStages4x<NC42, NC21>
{
public:
    // One input sample gives four output samples.
    inline void process_sample (float dst[4], float x) noexcept
    {
        float a = x;
        float b = x;
        this->_s21.process (a, b);
        float a0 = a, a1 = a;
        this->_s42.process (a0, a1);
        float b0 = b, b1 = b;
        this->_s42.process (b0, b1);
        dst[0] = a0;
        dst[1] = a1;
        dst[2] = b0;
        dst[3] = b1;
    }

    // nbr_spl input samples to 4 * nbr_spl output samples; dst must not overlap src.
    void process_block (float dst[], const float src[], long nbr_spl) noexcept
    {
        for (long i = 0; i < nbr_spl; ++i)
            process_sample (dst + i * 4, src[i]);
    }
};

} // namespace ziv::dsp::iir
