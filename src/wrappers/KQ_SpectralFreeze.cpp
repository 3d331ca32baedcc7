// Wrapper of the spectral freeze.
#include "wrappers/KQ_SpectralFreeze.h"

#include "dsp/processors/sfreeze/SFreeze.h"

#include <algorithm>

KQ_SpectralFreeze::KQ_SpectralFreeze (double sampleRate, long)
: KQ_Wrapper (sampleRate, 64, kParamCount, make_processor<ziv::pi::sfreeze::SpectralFreeze>)
{
    wet_scale = 2.0f;
}

void KQ_SpectralFreeze::filter_SpectralFreeze (float* left, float* right, const KQ_Stream* params, float cryRadius,
                                               KQ_Stream mix, bool enable, long n)
{
    KQ_Stream all[kParamCount];
    std::copy_n (params, kStreamCount, all);
    all[kStreamCount] = { &cryRadius, 0 };
    filter_block (left, right, all, mix, enable, n);
}

void KQ_SpectralFreeze::filter_SpectralFreeze (float* left, float* right,
                                               const float* frz1, long frz1Stride, const float* gain1, long gain1Stride,
                                               const float* frz2, long frz2Stride, const float* gain2, long gain2Stride,
                                               const float* frz3, long frz3Stride, const float* gain3, long gain3Stride,
                                               const float* frz4, long frz4Stride, const float* gain4, long gain4Stride,
                                               const float* xfade, long xfadeStride, const float* xfGain, long xfGainStride,
                                               const float* mode, long modeStride, const float* phase, long phaseStride,
                                               const float* cryAmount, long cryAmountStride, float cryRadius,
                                               const float* mix, long mixStride, bool enable, long n)
{
    const KQ_Stream params[kStreamCount] = {
        { frz1, frz1Stride }, { gain1, gain1Stride }, { frz2, frz2Stride }, { gain2, gain2Stride },
        { frz3, frz3Stride }, { gain3, gain3Stride }, { frz4, frz4Stride }, { gain4, gain4Stride },
        { xfade, xfadeStride }, { xfGain, xfGainStride }, { mode, modeStride }, { phase, phaseStride },
        { cryAmount, cryAmountStride },
    };
    filter_SpectralFreeze (left, right, params, cryRadius, { mix, mixStride }, enable, n);
}
