// Wrapper of the vowel formant filter (effect type 60; also inside the multi-effect and the
// oscillator engine): a plain wrapper, with the call those modules make by name.
#pragma once

#include "wrappers/KQ_Plain.h"

class KQ_ColorMe final : public KQ_Plain<60>
{
public:
    using KQ_Plain::KQ_Plain;

    // params: kParamCount streams in processor order (vowel morph, formant resonance,
    // selectivity, transpose, number of formants, number of vowels, then type and set of vowels
    // 1 to 4); mix: "Dry/Wet"; n: 1..64 samples in place.
    void filter_ColorMe (float* left, float* right, const KQ_Stream* params, KQ_Stream mix, bool enable, long n)
    {
        filter (left, right, params, mix, enable, n);
    }
};
