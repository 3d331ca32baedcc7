// Wrapper of the third distortion with its power-supply model.
#include "wrappers/KQ_Dist3.h"

#include "dsp/processors/dist3/Dist3.h"

KQ_Dist3::KQ_Dist3 (double sampleRate, long)
: KQ_Wrapper (sampleRate, 64, kParamCount, make_processor<ziv::pi::dist3::Dist3>)
{
}
