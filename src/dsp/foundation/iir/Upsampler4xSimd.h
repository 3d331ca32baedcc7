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
        step (this->_s42, this->_s21, dst, x);
    }

    // nbr_spl input samples to 4 * nbr_spl output samples; dst must not overlap src.
    void process_block (float dst[], const float src[], long nbr_spl) noexcept
    {
        // Local copies of the states: the stores to dst could alias the members and would keep
        // every state in memory through the loop.
        auto s42 = this->_s42;
        auto s21 = this->_s21;
        for (long i = 0; i < nbr_spl; ++i)
            step (s42, s21, dst + i * 4, src[i]);
        this->_s42 = s42;
        this->_s21 = s21;
    }

private:
    using Stage42 = detail::PolyphaseStage2<NC42>;
    using Stage21 = detail::PolyphaseStage2<NC21>;

    static inline void step (Stage42& s42, Stage21& s21, float dst[4], float x) noexcept
    {
        float a = x;
        float b = x;
        s21.process (a, b);
        float a0 = a, a1 = a;
        s42.process (a0, a1);
        float b0 = b, b1 = b;
        s42.process (b0, b1);
        dst[0] = a0;
        dst[1] = a1;
        dst[2] = b0;
        dst[3] = b1;
    }
};

} // namespace ziv::dsp::iir
