// Wrapper of the 8-notch noise reduction.
#include "wrappers/KQ_RurezIvuzavov.h"

#include "dsp/processors/rzvz/RurezIvuzavov.h"

KQ_RurezIvuzavov::KQ_RurezIvuzavov (double sampleRate, long)
: KQ_Wrapper (sampleRate, 64, kParamCount, make_processor<ziv::pi::rzvz::RurezIvuzavov>)
{
}
