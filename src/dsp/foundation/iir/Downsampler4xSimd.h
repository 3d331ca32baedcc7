// 4x down-sampler of one channel: two cascaded polyphase half-band stages (4x->2x, then 2x->1x).
#pragma once

#include "dsp/foundation/iir/detail/PolyphaseStage2.h"

namespace ziv::dsp::iir
{

// NC42: coefficients of the 4x->2x stage, NC21: of the 2x->1x stage.
template <int NC42, int NC21>
class alignas (16) Downsampler4xSimd : public detail::PolyphaseStages4x<NC42, NC21>
{
public:
    // Four input samples give one output sample. Each stage takes its samples in pairs (first,
    // second): the even path gets the second, the odd path the first; it outputs half their sum.
    inline float process_sample (const float src[4]) noexcept
    {
        float e0 = src[1], o0 = src[0];
        this->_s42.process (e0, o0);
        float e1 = src[3], o1 = src[2];
        this->_s42.process (e1, o1);
        float e = 0.5f * (e1 + o1);
        float o = 0.5f * (e0 + o0);
        this->_s21.process (e, o);
        return 0.5f * (e + o);
    }

    // 4 * nbr_spl input samples to nbr_spl output samples; dst may equal src.
    void process_block (float dst[], const float src[], long nbr_spl) noexcept
    {
        for (long i = 0; i < nbr_spl; ++i)
            dst[i] = process_sample (src + i * 4);
    }
};

} // namespace ziv::dsp::iir
