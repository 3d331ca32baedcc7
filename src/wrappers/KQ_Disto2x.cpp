// Wrapper of the two-stage distortion.
#include "wrappers/KQ_Disto2x.h"

#include "dsp/processors/dist2/Disto2x.h"

KQ_Disto2x::KQ_Disto2x (double sampleRate, long)
: KQ_Wrapper (sampleRate, 64, kParamCount, make_processor<ziv::pi::dist2::Disto2x>)
{
}
