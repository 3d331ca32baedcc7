// Wrapper of the second PWM distortion.
#include "wrappers/KQ_DistoPwm2.h"

#include "dsp/processors/distpwm2/DistoPwm2.h"

KQ_DistoPwm2::KQ_DistoPwm2 (double sampleRate, long)
: KQ_Wrapper (sampleRate, 64, kParamCount, make_processor<ziv::pi::distpwm2::DistoPwm2>)
{
    fed_count = kFedCount;
}
