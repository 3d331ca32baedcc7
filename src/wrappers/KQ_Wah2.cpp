// Wrapper of the modelled wah pedal.
#include "wrappers/KQ_Wah2.h"

#include "dsp/processors/wah2/Wah2.h"

KQ_Wah2::KQ_Wah2 (double sampleRate, long)
: KQ_Wrapper (sampleRate, 64, kParamCount, make_processor<ziv::pi::wah2::Wah2>)
{
}
