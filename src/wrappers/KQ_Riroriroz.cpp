// Wrapper of the plate reverb.
#include "wrappers/KQ_Riroriroz.h"

#include "dsp/processors/verb2/Riroriroz.h"

// Runs the reverb in blocks of at most 64 samples and clears it on request.
KQ_Riroriroz::KQ_Riroriroz (double sampleRate, long)
: KQ_Wrapper (sampleRate, 64, kParamCount, make_processor<ziv::pi::verb2::Riroriroz>)
{
}

void KQ_Riroriroz::clear_buffers()
{
    // During a fade, say at level 0.3, the processor is still heard, so no reset.
    if (get_enable_level() <= 0.0f)
        reset_processor();
    else
        static_cast<ziv::pi::verb2::Riroriroz&> (get_processor()).clear_buffers();
}
