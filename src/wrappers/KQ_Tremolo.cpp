// Wrapper of the tremolo.
#include "wrappers/KQ_Tremolo.h"

#include "dsp/processors/trem1/Tremolo.h"

// Fixes the block length at 64 and ignores the caller's maximum.
KQ_Tremolo::KQ_Tremolo (double sampleRate, long)
: KQ_Wrapper (sampleRate, 64, kParamCount, make_processor<ziv::pi::trem1::Tremolo>)
{
}
