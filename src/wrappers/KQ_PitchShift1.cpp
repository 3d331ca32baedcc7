// Wrapper of the pitch shifter.
#include "wrappers/KQ_PitchShift1.h"

#include "dsp/processors/psh1/PitchShift1.h"

KQ_PitchShift1::KQ_PitchShift1 (double sampleRate, long maxBlock)
: KQ_Wrapper (sampleRate, maxBlock, kParamCount, make_processor<ziv::pi::psh1::PitchShift1>)
{
}
