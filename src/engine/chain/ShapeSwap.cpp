#include "engine/chain/ShapeSwap.h"
#include "modules/distortion/Vorlo_FX_Distortion.h"

#include <algorithm>

namespace sorbel
{
namespace
{
// Two spare curves with room for `segments` when `shaper` has less (worker side).
void make_rooms (const Vorlo_FX_Distortion* shaper, size_t segments, std::unique_ptr<distortion::PreparedCurve>* two)
{
    if (shaper != nullptr && shaper->curve_room() < segments)
        for (int k = 0; k < 2; ++k)
            two[k] = shaper->make_room (segments);
}

void offer_rooms (Vorlo_FX_Distortion* shaper, std::unique_ptr<distortion::PreparedCurve>* two) noexcept
{
    if (shaper != nullptr)
        for (int k = 0; k < 2; ++k)
            shaper->offer_room (two[k]);
}

// The rooms a swap brings its shapers and their shared curves. Kept out of line: most nodes shape
// nothing, and their swaps then stay a handful of pointer exchanges.
[[gnu::noinline]] void offer_shaper_rooms (ShapeSwap& swap) noexcept
{
    const auto& at = swap.at;
    offer_rooms (at.shaper, swap.curve_rooms);
    if (swap.more_rooms.size() >= 2 * (size_t) at.more_count)
        for (int i = 0; i < at.more_count; ++i)
            offer_rooms (at.more_shapers[i], &swap.more_rooms[2 * (size_t) i]);
    if (swap.shared != nullptr)
        for (auto& r : swap.shared_rooms)
            swap.shared->offer_room (r);
}
}

ShapeSwap ShapeSwap::make (SG* node, SG_SHAPE_LIST list, MorphAt at)
{
    SG scratch;
    scratch.shapes = std::move (list);
    scratch.Update_Morph();
    ShapeSwap swap;
    swap.node = node;
    const size_t capacity = scratch.morph_result_capacity();
    for (auto* store : { &swap.spare, &swap.room })
    {
        *store = std::make_unique<NIRD_SHAPE_Store>();
        (*store)->reserve_segments (capacity);
    }
    if (at.known())
    {
        scratch.rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_MORPH] = at.position;
        scratch.rec->SG_SHAPE_MORPH_MODE = at.mode;
        swap.morphed.reset (scratch.get_Current_Morph_Mix());
        swap.morphed->reserve_segments (capacity);
        swap.at = at;
        if (at.shaper != nullptr)
            swap.curve = at.shaper->prepare_curve (*swap.morphed, at.strength, capacity);
    }
    swap.at.shaper = at.shaper;
    make_rooms (at.shaper, capacity, swap.curve_rooms);
    swap.at.more_shapers = at.more_shapers;
    swap.at.more_count = at.more_shapers != nullptr ? std::max (at.more_count, 0) : 0;
    // Spare rooms only when a shaper is short of room; each shaper short of it gets its two.
    const auto short_of_room = [&] (const auto* shaper) { return shaper != nullptr && shaper->curve_room() < capacity; };
    if (std::any_of (at.more_shapers, at.more_shapers + swap.at.more_count, short_of_room))
    {
        swap.more_rooms.resize (2 * (size_t) swap.at.more_count);
        for (int k = 0; k < swap.at.more_count; ++k)
            make_rooms (at.more_shapers[k], capacity, &swap.more_rooms[2 * (size_t) k]);
    }
    for (int k = 0; k < swap.at.more_count && swap.shared == nullptr; ++k)
        if (at.more_shapers[k] != nullptr && at.more_shapers[k]->shared_curves() != nullptr
            && at.more_shapers[k]->shared_curves()->room() < capacity)
        {
            swap.shared = at.more_shapers[k]->shared_curves();
            for (int c = 0; c < distortion::SharedCurves::kCurves; ++c)
                swap.shared_rooms.push_back (distortion::SharedCurves::make_room (capacity));
        }
    swap.shapes = std::move (scratch.shapes);
    swap.morph_a = std::move (scratch.morph_a);
    swap.morph_b = std::move (scratch.morph_b);
    return swap;
}

void ShapeSwap::swap_into_node() noexcept
{
    SG& n = *node;
    n.shapes.swap (shapes);
    n.morph_a.swap (morph_a);
    n.morph_b.swap (morph_b);
    // The pairs came made: the fast-path class, kept from the old shapes, is worked out again
    // from these when next asked (as a rebuild of the pairs on the node would have it).
    n.rec->fast_code = -1;
    if (spare != nullptr)
        n.morph_spare.swap (spare);
    if (morphed != nullptr && n.morph_position() == at.position && n.rec->SG_SHAPE_MORPH_MODE == at.mode)
    {
        // The node's evaluation finds its result current and keeps it; a shown node's knob is
        // told, as a rebuild there would tell it.
        n.install_morphed (morphed, at.position);
        if (curve != nullptr && at.shaper != nullptr)
            at.shaper->offer_curve (curve);
        if (n.shows_morph_on_knob())
            n.rec->morph_changed = true;
    }
    else
    {
        // The node's result stands until its next evaluation rebuilds it; it moves into a store
        // with room for the new shapes' results when it fits there (as is, a display included,
        // when it does not: its own store is then the larger one).
        const NIRD_SHAPE_Store* current = n.morphed.get();
        if (current != nullptr && room != nullptr && current->display() == nullptr
            && (size_t) current->segment_count() <= room->segment_capacity())
        {
            room->copy_from_store (current);
            n.install_morphed (room, n.morphed_position);
        }
        n.morph_dirty = true;
    }
    if (at.shaper != nullptr || at.more_count > 0 || shared != nullptr)
        offer_shaper_rooms (*this);
    n.rec->display_changed = true;
    n.rec->values_changed = true;
    n.warp_revision += 2;
    if (n.warp_revision == 0)
        n.warp_revision = 1;
}
}
