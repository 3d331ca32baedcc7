// Wrapper of the four-slot freeze.
#include "wrappers/KQ_DodareRidaru.h"

#include "dsp/processors/dodrid/DodareRidaru.h"

KQ_DodareRidaru::KQ_DodareRidaru (double sampleRate, long)
: KQ_Wrapper (sampleRate, 64, kParamCount, make_processor<ziv::pi::dodrid::DodareRidaru>)
{
}
