// Wrapper of the harmonic tremolo.
#include "wrappers/KQ_RedeVuri.h"

#include "dsp/processors/tremh/RedeVuri.h"

KQ_RedeVuri::KQ_RedeVuri (double sampleRate, long)
: KQ_Wrapper (sampleRate, 64, kParamCount, make_processor<ziv::pi::tremh::RedeVuri>)
{
}
