// Wrapper of the all-pass phaser.
#include "wrappers/KQ_Phaser.h"

#include "dsp/processors/phase1/Phaser.h"

KQ_Phaser::KQ_Phaser (double sampleRate, long)
: KQ_Wrapper (sampleRate, 64, kParamCount, make_processor<ziv::pi::phase1::Phaser>)
{
}
