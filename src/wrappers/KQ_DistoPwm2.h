// Wrapper of the second PWM distortion (effect type 68).
// Only the pre-filter, detection method and detection threshold (processor parameters 0 to 2) are
// fed; the other fifteen keep the values the processor starts with.
#pragma once

#include "wrappers/KQ_Wrapper.h"

class KQ_DistoPwm2 final : public KQ_Wrapper
{
public:
    static constexpr int kParamCount = 18;
    static constexpr int kFedCount = 3;

    // sampleRate in Hz; the block length is 64 whatever maxBlock says.
    KQ_DistoPwm2 (double sampleRate, long maxBlock);

    // params: kFedCount streams in processor order; mix: "Dry/Wet"; n: 1..64 samples in place.
    void filter_DistoPwm2 (float* left, float* right, const KQ_Stream* params, KQ_Stream mix, bool enable, long n)
    {
        filter_block (left, right, params, mix, enable, n);
    }
};
