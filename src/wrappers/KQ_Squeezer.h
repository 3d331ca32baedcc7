// Wrapper of the filter squeezer (effect type 84; two inside the multi-effect).
#pragma once

#include "wrappers/KQ_Wrapper.h"

class KQ_Squeezer final : public KQ_Wrapper
{
public:
    static constexpr int kParamCount = 5;

    // sampleRate in Hz; the block length is 64 whatever maxBlock says.
    KQ_Squeezer (double sampleRate, long maxBlock);

    // Streams (values, stride): frequency, resonance, colour, drive, foldback kind; then the mix
    // ("Dry/Wet"), the enable flag and n (1..64 samples, processed in place).
    void filter_Squeezer (float* left, float* right, const float* freq, long freqStride,
                          const float* reso, long resoStride, const float* color, long colorStride,
                          const float* drive, long driveStride, const float* foldback, long foldbackStride,
                          const float* mix, long mixStride, bool enable, long n);

    void filter_Squeezer (float* left, float* right, const KQ_Stream* params, KQ_Stream mix, bool enable, long n)
    {
        filter_block (left, right, params, mix, enable, n);
    }
};
