// The stores the oscillator engine's display shapes are made in: the "U SH" curve with its voice
// report and the main shaper's "WS" curve travel to their nodes and come back when replaced, so
// a display request on the audio thread allocates nothing once they are reserved.
#include "modules/ringmod/Vorlo_FX_RingMod.h"
#include "shapes/ShapeStore.h"

void Vorlo_FX_RingMod::reserve_display_stores()
{
    if (main_shaper != nullptr)
        main_shaper->reserve_display_stores();
    for (auto& spare : unison_display_spares)
        if (spare == nullptr)
        {
            spare = std::make_unique<NIRD_SHAPE_Store>();
            spare->reserve_segments ((size_t) kVoiceSlots);
            spare->reserve_display();
        }
}

void Vorlo_FX_RingMod::keep_unison_display (std::unique_ptr<NIRD_SHAPE_Store>& old) noexcept
{
    if (old == nullptr || old->segment_capacity() < (size_t) kVoiceSlots || old->display() == nullptr)
        return;
    for (auto& spare : unison_display_spares)
        if (spare == nullptr)
        {
            spare.swap (old);
            return;
        }
}

NIRD_SHAPE_Store* Vorlo_FX_RingMod::take_unison_display_store() noexcept
{
    for (auto& spare : unison_display_spares)
        if (spare != nullptr)
            return spare.release();
    return nullptr;
}
