// Wrapper of the all-pass distortion (effect type 65; also inside the Filter module).
#pragma once

#include "wrappers/KQ_Wrapper.h"

class KQ_DistApf final : public KQ_Wrapper
{
public:
    static constexpr int kParamCount = 3;

    // sampleRate in Hz; the block length is 64 whatever maxBlock says.
    KQ_DistApf (double sampleRate, long maxBlock);

    // Streams (values, stride): gain, slew-rate limit, oversampling; then the mix ("Dry/Wet"),
    // the enable flag and n (1..64 samples, processed in place).
    void filter_DistApf (float* left, float* right, const float* gain, long gainStride,
                         const float* slewRate, long slewRateStride, const float* overSampling,
                         long overSamplingStride, const float* mix, long mixStride, bool enable, long n);

    void filter_DistApf (float* left, float* right, const KQ_Stream* params, KQ_Stream mix, bool enable, long n)
    {
        filter_block (left, right, params, mix, enable, n);
    }
};
