// Wrapper of the second phaser.
#include "wrappers/KQ_Phaser2.h"

#include "dsp/processors/phase2/Phaser2.h"

KQ_Phaser2::KQ_Phaser2 (double sampleRate, long)
: KQ_Wrapper (sampleRate, 64, kParamCount, make_processor<ziv::pi::phase2::Phaser2>)
{
}
