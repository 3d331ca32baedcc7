// Wrapper of the DuzuVur modulator.
#include "wrappers/KQ_Duzuvur.h"

#include "dsp/processors/dzvr/Duzuvur.h"

KQ_Duzuvur::KQ_Duzuvur (double sampleRate, long)
: KQ_Wrapper (sampleRate, 64, kParamCount, make_processor<ziv::pi::dzvr::Duzuvur>)
{
    skip_at_zero_mix = false;
}
