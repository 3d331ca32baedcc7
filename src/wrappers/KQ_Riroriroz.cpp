// Wrapper of the plate reverb.
#include "wrappers/KQ_Riroriroz.h"

#include "dsp/processors/verb2/Riroriroz.h"

KQ_Riroriroz::KQ_Riroriroz (double sampleRate, long)
: KQ_Wrapper (sampleRate, 64, kParamCount, make_processor<ziv::pi::verb2::Riroriroz>)
{
}

void KQ_Riroriroz::clear_buffers()
{
    // Its reset clears what the clear does, and the rest of it does not read what the clear
    // changes: a reset after a clear is the reset alone.
    if (get_enable_level() == 0.0f)
    {
        reset_processor_to_switch_on();
        return;
    }
    static_cast<ziv::pi::verb2::Riroriroz&> (get_processor()).clear_buffers();
}
