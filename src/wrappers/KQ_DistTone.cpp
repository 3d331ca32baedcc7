// Wrapper of the distortion tone stage.
#include "wrappers/KQ_DistTone.h"

#include "dsp/processors/dtone1/DistTone.h"

KQ_DistTone::KQ_DistTone (double sampleRate, long)
: KQ_Wrapper (sampleRate, 64, kParamCount, make_processor<ziv::pi::dtone1::DistTone>)
{
}
