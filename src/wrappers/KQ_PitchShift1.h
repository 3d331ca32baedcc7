// Wrapper of the pitch shifter (effect type 81; four inside the multi-effect). The only wrapper
// whose block length is its constructor's maximum block.
#pragma once

#include "wrappers/KQ_Wrapper.h"

class KQ_PitchShift1 final : public KQ_Wrapper
{
public:
    static constexpr int kParamCount = 2;

    // sampleRate in Hz; maxBlock: the longest block a call may hand in (at least 1).
    KQ_PitchShift1 (double sampleRate, long maxBlock);

    // Pitch (0.5 = unchanged) and window duration streams (values, stride), the mix
    // ("Dry/Wet"), the enable flag and n (1..maxBlock samples, processed in place). Afterwards
    // get_processed() tells whether the processor ran.
    void filter_PitchShift1 (float* left, float* right, const float* pitch, long pitchStride,
                             const float* window, long windowStride, const float* mix, long mixStride,
                             bool enable, long n)
    {
        const KQ_Stream params[kParamCount] = { { pitch, pitchStride }, { window, windowStride } };
        filter_block (left, right, params, { mix, mixStride }, enable, n);
    }

    void filter_PitchShift1 (float* left, float* right, const KQ_Stream* params, KQ_Stream mix, bool enable, long n)
    {
        filter_block (left, right, params, mix, enable, n);
    }
};
