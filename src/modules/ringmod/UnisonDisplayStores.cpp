// The stores the oscillator engine's display shapes are made in: the "U SH" curve with its voice
// report and the main shaper's "WS" curve travel to their nodes and come back when replaced, so
// a display request on the audio thread allocates nothing once they are reserved.
#include "modules/ringmod/Vorlo_FX_RingMod.h"
#include "shapes/ShapeStore.h"

void Vorlo_FX_RingMod::reserve_display_stores()
{
    if (main_shaper != nullptr)
        main_shaper->reserve_display_stores();
    if (unison_display_spare == nullptr)
    {
        unison_display_spare = std::make_unique<NIRD_SHAPE_Store>();
        unison_display_spare->reserve_segments ((size_t) kVoiceSlots);
        unison_display_spare->reserve_display();
    }
}

void Vorlo_FX_RingMod::keep_unison_display (std::unique_ptr<NIRD_SHAPE_Store>& old) noexcept
{
    if (old == nullptr || unison_display_spare != nullptr || old->segment_capacity() < (size_t) kVoiceSlots
        || old->display() == nullptr)
        return;
    unison_display_spare.swap (old);
}
