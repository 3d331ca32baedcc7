// Wrapper of the vowel formant filter (effect type 60; also inside the multi-effect and the
// oscillator engine). Slot parameter k feeds processor parameter k.
#pragma once

#include "wrappers/KQ_Wrapper.h"

class KQ_ColorMe final : public KQ_Wrapper
{
public:
    static constexpr int kParamCount = 14;

    // sampleRate in Hz; the block length is 64 whatever maxBlock says.
    KQ_ColorMe (double sampleRate, long maxBlock);

    // Streams (values, stride) in processor order: vowel morph, formant resonance, selectivity,
    // transpose, number of formants, number of vowels, then type and set of vowels 1 to 4; then
    // the mix ("Dry/Wet"), the enable flag and n (1..64 samples, processed in place).
    void filter_ColorMe (float* left, float* right,
                         const float* morph, long morphStride, const float* reso, long resoStride,
                         const float* q, long qStride, const float* transp, long transpStride,
                         const float* nbrFormants, long nbrFormantsStride,
                         const float* nbrVowels, long nbrVowelsStride,
                         const float* type1, long type1Stride, const float* set1, long set1Stride,
                         const float* type2, long type2Stride, const float* set2, long set2Stride,
                         const float* type3, long type3Stride, const float* set3, long set3Stride,
                         const float* type4, long type4Stride, const float* set4, long set4Stride,
                         const float* mix, long mixStride, bool enable, long n);

    // The same with the kParamCount streams as one array.
    void filter_ColorMe (float* left, float* right, const KQ_Stream* params, KQ_Stream mix, bool enable, long n)
    {
        filter_block (left, right, params, mix, enable, n);
    }
};
