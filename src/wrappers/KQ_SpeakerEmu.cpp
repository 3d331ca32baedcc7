// Wrapper of the speaker emulator.
#include "wrappers/KQ_SpeakerEmu.h"

#include "dsp/processors/spkem/SpeakerEmu.h"

KQ_SpeakerEmu::KQ_SpeakerEmu (double sampleRate, long)
: KQ_Wrapper (sampleRate, 64, kParamCount, make_processor<ziv::pi::spkem::SpeakerEmu>)
{
}
