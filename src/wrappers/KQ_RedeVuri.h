// Wrapper of the harmonic tremolo (effect type 74): the plain wrapper pattern, slot parameter k feeding
// processor parameter k.
#pragma once

#include "wrappers/KQ_Wrapper.h"

class KQ_RedeVuri final : public KQ_Wrapper
{
public:
    static constexpr int kParamCount = 20;

    // sampleRate in Hz; the block length is 64 whatever maxBlock says.
    KQ_RedeVuri (double sampleRate, long maxBlock);

    // params: kParamCount streams in processor order; mix: "Dry/Wet"; n: 1..64 samples in place.
    void filter_RedeVuri (float* left, float* right, const KQ_Stream* params, KQ_Stream mix, bool enable, long n)
    {
        filter_block (left, right, params, mix, enable, n);
    }
};
