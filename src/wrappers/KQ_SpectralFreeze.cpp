// Wrapper of the spectral freeze.
#include "wrappers/KQ_SpectralFreeze.h"

#include "dsp/processors/sfreeze/SFreeze.h"

#include <algorithm>

// Packs thirteen caller streams and one plain float into a single array, so the shared block path
// handles all fourteen parameters alike.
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
    // Points at the by-value argument, which lives until filter_block has returned.
    all[kStreamCount] = { &cryRadius, 0 };
    filter_block (left, right, all, mix, enable, n);
}
