// Wrapper of the wah filter.
#include "wrappers/KQ_Wah.h"

#include "dsp/processors/wah1/Wah.h"

KQ_Wah::KQ_Wah (double sampleRate, long)
: KQ_Wrapper (sampleRate, 64, kParamCount, make_processor<ziv::pi::wah1::Wah>)
{
}
