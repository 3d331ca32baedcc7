// Wrapper of the DuzuVur modulator (effect type 71).
// Unlike the other wrappers it keeps running at a constant mix of 0, so its modulation and delay
// state keep advancing while the output is the input.
#pragma once

#include "wrappers/KQ_Wrapper.h"

class KQ_Duzuvur final : public KQ_Wrapper
{
public:
    static constexpr int kParamCount = 11;

    // sampleRate in Hz; the block length is 64 whatever maxBlock says.
    KQ_Duzuvur (double sampleRate, long maxBlock);

    // params: kParamCount streams in processor order; mix: "Dry/Wet"; n: 1..64 samples in place.
    void filter_Duzuvur (float* left, float* right, const KQ_Stream* params, KQ_Stream mix, bool enable, long n)
    {
        filter_block (left, right, params, mix, enable, n);
    }
};
