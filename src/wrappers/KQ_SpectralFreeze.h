// Wrapper of the spectral freeze (effect type 89). Its wet signal is the processor output
// doubled (6 dB up); the dry side is unscaled.
#pragma once

#include "wrappers/KQ_Wrapper.h"

class KQ_SpectralFreeze final : public KQ_Wrapper
{
public:
    static constexpr int kParamCount = 14;
    static constexpr int kStreamCount = 13; // parameters fed as streams; the 14th comes as a float

    // sampleRate in Hz; the block length is 64 whatever maxBlock says.
    KQ_SpectralFreeze (double sampleRate, long maxBlock);

    // params: kStreamCount streams, the freeze switch and gain of slots 1 to 4, crossfade,
    // crossfade gain, dry mode, phasing speed, crystalise amount; crystalise radius as one value
    // (sent when it changed); the mix ("Dry/Wet"), the enable flag and n (1..64 samples, in place).
    void filter_SpectralFreeze (float* left, float* right, const KQ_Stream* params, float cryRadius,
                                KQ_Stream mix, bool enable, long n);
};
