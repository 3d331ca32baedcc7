// Wrapper of the 8-band noise gate.
#include "wrappers/KQ_RavevEvoraz.h"

#include "dsp/processors/rvvz/RavevEvoraz.h"

KQ_RavevEvoraz::KQ_RavevEvoraz (double sampleRate, long)
: KQ_Wrapper (sampleRate, 64, kParamCount, make_processor<ziv::pi::rvvz::RavevEvoraz>)
{
}
