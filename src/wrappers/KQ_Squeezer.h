// Wrapper of the filter squeezer (effect type 84; two inside the multi-effect): a plain wrapper,
// with the call the multi-effect makes by name.
#pragma once

#include "wrappers/KQ_Plain.h"

class KQ_Squeezer final : public KQ_Plain<84>
{
public:
    using KQ_Plain::KQ_Plain;

    // params: kParamCount streams in processor order (frequency, resonance, colour, drive,
    // foldback kind); mix: "Dry/Wet"; n: 1..64 samples in place.
    void filter_Squeezer (float* left, float* right, const KQ_Stream* params, KQ_Stream mix, bool enable, long n)
    {
        filter (left, right, params, mix, enable, n);
    }
};
