// Wrapper of the Durur-Ezov modulator.
#include "wrappers/KQ_DururEzov.h"

#include "dsp/processors/drezv/DururEzov.h"

KQ_DururEzov::KQ_DururEzov (double sampleRate, long)
: KQ_Wrapper (sampleRate, 64, kParamCount, make_processor<ziv::pi::drezv::DururEzov>)
{
}
