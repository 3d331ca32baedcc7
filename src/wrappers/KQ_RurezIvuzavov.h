// Wrapper of the 8-notch noise reduction (effect type 78): the plain wrapper pattern, slot parameter k feeding
// processor parameter k.
#pragma once

#include "wrappers/KQ_Wrapper.h"

class KQ_RurezIvuzavov final : public KQ_Wrapper
{
public:
    static constexpr int kParamCount = 25;

    // sampleRate in Hz; the block length is 64 whatever maxBlock says.
    KQ_RurezIvuzavov (double sampleRate, long maxBlock);

    // params: kParamCount streams in processor order; mix: "Dry/Wet"; n: 1..64 samples in place.
    void filter_RurezIvuzavov (float* left, float* right, const KQ_Stream* params, KQ_Stream mix, bool enable, long n)
    {
        filter_block (left, right, params, mix, enable, n);
    }
};
