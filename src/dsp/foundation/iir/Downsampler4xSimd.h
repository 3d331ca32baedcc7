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
        return step (this->_s42, this->_s21, src);
    }

    // 4 * nbr_spl input samples to nbr_spl output samples; dst may equal src.
    void process_block (float dst[], const float src[], long nbr_spl) noexcept
    {
        // Local copies of the states, as the stores to dst could alias the members.
        auto s42 = this->_s42;
        auto s21 = this->_s21;
        for (long i = 0; i < nbr_spl; ++i)
            dst[i] = step (s42, s21, src + i * 4);
        this->_s42 = s42;
        this->_s21 = s21;
    }

private:
    using Stage42 = detail::PolyphaseStage2<NC42>;
    using Stage21 = detail::PolyphaseStage2<NC21>;

    static inline float step (Stage42& s42, Stage21& s21, const float src[4]) noexcept
    {
        float e0 = src[1], o0 = src[0];
        s42.process (e0, o0);
        float e1 = src[3], o1 = src[2];
        s42.process (e1, o1);
        float e = 0.5f * (e1 + o1);
        float o = 0.5f * (e0 + o0);
        s21.process (e, o);
        return 0.5f * (e + o);
    }
};

} // namespace ziv::dsp::iir
