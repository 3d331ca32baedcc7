// Wrapper of the frequency shifter (effect type 73; also inside the multi-effect and the
// oscillator engine).
#pragma once

#include "wrappers/KQ_Wrapper.h"

class KQ_FrequencyShifter final : public KQ_Wrapper
{
public:
    static constexpr int kParamCount = 1;

    // sampleRate in Hz; the block length is 64 whatever maxBlock says.
    KQ_FrequencyShifter (double sampleRate, long maxBlock);

    // Shift frequency stream (values, stride; 0.5 = no shift), the mix ("Dry/Wet"), the enable
    // flag and n (1..64 samples, processed in place).
    void filter_FrequencyShifter (float* left, float* right, const float* frequency, long frequencyStride,
                                  const float* mix, long mixStride, bool enable, long n)
    {
        const KQ_Stream params[kParamCount] = { { frequency, frequencyStride } };
        filter_block (left, right, params, { mix, mixStride }, enable, n);
    }

    void filter_FrequencyShifter (float* left, float* right, const KQ_Stream* params, KQ_Stream mix, bool enable, long n)
    {
        filter_block (left, right, params, mix, enable, n);
    }
};
