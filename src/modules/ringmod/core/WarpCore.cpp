// The render core's store: oscillator states and the partner readers.
#include "modules/ringmod/core/WarpCore.h"

namespace sorbel::ringmod::core
{
WarpCoreStore::WarpCoreStore() : modes (new ModeVoiceState[(size_t) kStates])
{
    std::fill (std::begin (level_ones), std::end (level_ones), 1.0f);
}

void WarpCoreStore::unprepare_all() noexcept
{
    for (auto& v : voices)
    {
        v.prepared = false;
        v.partner_aligned = false;
        std::fill (std::begin (v.transient), std::end (v.transient), 0.0);
    }
    partner_switch = false;
    transient_length = 1;
    wet_slope = wet_offset = 0.0f;
}

void WarpCoreStore::unprepare_slot (int slot) noexcept
{
    if (slot < 0 || slot >= kVoiceSlots)
        return;
    for (int side = 0; side < 2; ++side)
        for (int lane = 0; lane < kLanes; ++lane)
            voices[(size_t) index (side == 1, slot, lane)].prepared = false;
}
}
