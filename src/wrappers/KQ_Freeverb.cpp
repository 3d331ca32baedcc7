// Wrapper of the Freeverb reverb.
#include "wrappers/KQ_Freeverb.h"

#include "dsp/processors/fv/Freeverb.h"

KQ_Freeverb::KQ_Freeverb (double sampleRate, long)
: KQ_Wrapper (sampleRate, 64, kParamCount, make_processor<ziv::pi::fv::Freeverb>)
{
}
