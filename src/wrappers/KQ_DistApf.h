// Wrapper of the all-pass distortion (effect type 65; also inside the Filter module): a plain
// wrapper, with the three-stream call the Filter module makes.
#pragma once

#include "wrappers/KQ_Plain.h"

class KQ_DistApf final : public KQ_Plain<65>
{
public:
    using KQ_Plain::KQ_Plain;

    // Streams (values, stride): gain, slew-rate limit, oversampling; then the mix ("Dry/Wet"),
    // the enable flag and n (1..64 samples, processed in place).
    void filter_DistApf (float* left, float* right, const float* gain, long gainStride,
                         const float* slewRate, long slewRateStride, const float* overSampling,
                         long overSamplingStride, const float* mix, long mixStride, bool enable, long n)
    {
        const KQ_Stream params[kParamCount] = { { gain, gainStride }, { slewRate, slewRateStride },
                                                { overSampling, overSamplingStride } };
        filter (left, right, params, { mix, mixStride }, enable, n);
    }
};
