// Wrapper of the PWM distortion.
#include "wrappers/KQ_DistoPwm.h"

#include "dsp/processors/distpwm/DistoPwm.h"

KQ_DistoPwm::KQ_DistoPwm (double sampleRate, long)
: KQ_Wrapper (sampleRate, 64, kParamCount, make_processor<ziv::pi::distpwm::DistoPwm>)
{
}
