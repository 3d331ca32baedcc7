// Wrapper of the frequency shifter (effect type 73; also inside the multi-effect and the
// oscillator engine): a plain wrapper, with the one-stream call those modules make.
#pragma once

#include "wrappers/KQ_Plain.h"

class KQ_FrequencyShifter final : public KQ_Plain<73>
{
public:
    using KQ_Plain::KQ_Plain;

    // Shift frequency stream (values, stride; 0.5 = no shift), the mix ("Dry/Wet"), the enable
    // flag and n (1..64 samples, processed in place).
    void filter_FrequencyShifter (float* left, float* right, const float* frequency, long frequencyStride,
                                  const float* mix, long mixStride, bool enable, long n)
    {
        const KQ_Stream params[kParamCount] = { { frequency, frequencyStride } };
        filter (left, right, params, { mix, mixStride }, enable, n);
    }
};
