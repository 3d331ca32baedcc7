// Wrapper of the all-pass distortion.
#include "wrappers/KQ_DistApf.h"

#include "dsp/processors/distapf/DistApf.h"

KQ_DistApf::KQ_DistApf (double sampleRate, long)
: KQ_Wrapper (sampleRate, 64, kParamCount, make_processor<ziv::pi::distapf::DistApf>)
{
}

// Joins each pointer with its stride into a stream and hands the block to the base class.
void KQ_DistApf::filter_DistApf (float* left, float* right, const float* gain, long gainStride,
                                 const float* slewRate, long slewRateStride, const float* overSampling,
                                 long overSamplingStride, const float* mix, long mixStride, bool enable, long n)
{
    // The processor tells its parameters apart by position, so gain, slew rate and oversampling
    // must stay in this order; the mix is passed separately.
    const KQ_Stream params[kParamCount] = { { gain, gainStride }, { slewRate, slewRateStride },
                                            { overSampling, overSamplingStride } };
    filter_block (left, right, params, { mix, mixStride }, enable, n);
}
