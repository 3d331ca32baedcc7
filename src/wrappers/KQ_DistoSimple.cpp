// Wrapper of the simple distortion.
#include "wrappers/KQ_DistoSimple.h"

#include "dsp/processors/dist1/DistoSimple.h"

KQ_DistoSimple::KQ_DistoSimple (double sampleRate, long)
: KQ_Wrapper (sampleRate, 64, kParamCount, make_processor<ziv::pi::dist1::DistoSimple>)
{
}
