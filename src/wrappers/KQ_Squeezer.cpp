// Wrapper of the filter squeezer.
#include "wrappers/KQ_Squeezer.h"

#include "dsp/processors/lpfs/Squeezer.h"

// Gathers five separate value and stride pairs into one stream array for the shared block path,
// with blocks of at most 64 samples.
KQ_Squeezer::KQ_Squeezer (double sampleRate, long)
: KQ_Wrapper (sampleRate, 64, kParamCount, make_processor<ziv::pi::lpfs::Squeezer>)
{
}

void KQ_Squeezer::filter_Squeezer (float* left, float* right, const float* freq, long freqStride,
                                   const float* reso, long resoStride, const float* color, long colorStride,
                                   const float* drive, long driveStride, const float* foldback, long foldbackStride,
                                   const float* mix, long mixStride, bool enable, long n)
{
    // Position decides which processor parameter a stream feeds: freq goes to 0 and foldback to 4,
    // so the order must match the processor's.
    const KQ_Stream params[kParamCount] = { { freq, freqStride }, { reso, resoStride }, { color, colorStride },
                                            { drive, driveStride }, { foldback, foldbackStride } };
    filter_block (left, right, params, { mix, mixStride }, enable, n);
}
