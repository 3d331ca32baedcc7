// Wrapper of the tuned comb filter (effect type 75).
// Only the six global parameters and voices 0 to 3 (processor parameters 0 to 25) are fed; voices
// 4 to 7 keep the values the processor starts with (switched off).
#pragma once

#include "wrappers/KQ_Wrapper.h"

class KQ_ZododEriv final : public KQ_Wrapper
{
public:
    static constexpr int kParamCount = 46;
    static constexpr int kFedCount = 26;

    // sampleRate in Hz; the block length is 64 whatever maxBlock says.
    KQ_ZododEriv (double sampleRate, long maxBlock);

    // params: kFedCount streams in processor order; mix: "Dry/Wet"; n: 1..64 samples in place.
    void filter_ZododEriv (float* left, float* right, const KQ_Stream* params, KQ_Stream mix, bool enable, long n)
    {
        filter_block (left, right, params, mix, enable, n);
    }
};
