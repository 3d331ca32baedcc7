// Wrapper of the pitch shifter (effect type 81; four inside the multi-effect): a plain wrapper,
// the only one whose block length is its constructor's maximum block, with the two-stream call
// the multi-effect makes.
#pragma once

#include "wrappers/KQ_Plain.h"

class KQ_PitchShift1 final : public KQ_Plain<81>
{
public:
    using KQ_Plain::KQ_Plain;

    // Pitch (0.5 = unchanged) and window duration streams (values, stride), the mix
    // ("Dry/Wet"), the enable flag and n (1..maxBlock samples, processed in place). Afterwards
    // get_processed() tells whether the processor ran.
    void filter_PitchShift1 (float* left, float* right, const float* pitch, long pitchStride,
                             const float* window, long windowStride, const float* mix, long mixStride,
                             bool enable, long n)
    {
        const KQ_Stream params[kParamCount] = { { pitch, pitchStride }, { window, windowStride } };
        filter (left, right, params, { mix, mixStride }, enable, n);
    }
};
