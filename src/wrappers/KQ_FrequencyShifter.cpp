// Wrapper of the frequency shifter.
#include "wrappers/KQ_FrequencyShifter.h"

#include "dsp/processors/freqsh/FrequencyShifter.h"

// Sets up KQ_Wrapper with a frequency shifter and 64-sample blocks, ignoring the second argument.
KQ_FrequencyShifter::KQ_FrequencyShifter (double sampleRate, long)
: KQ_Wrapper (sampleRate, 64, kParamCount, make_processor<ziv::pi::freqsh::FrequencyShifter>)
{
}
