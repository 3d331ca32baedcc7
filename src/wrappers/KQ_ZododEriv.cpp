// Wrapper of the tuned comb filter.
#include "wrappers/KQ_ZododEriv.h"

#include "dsp/processors/zderiv/ZododEriv.h"

KQ_ZododEriv::KQ_ZododEriv (double sampleRate, long)
: KQ_Wrapper (sampleRate, 64, kParamCount, make_processor<ziv::pi::zderiv::ZododEriv>)
{
    fed_count = kFedCount;
}
