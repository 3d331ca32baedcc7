// The room of a node's shape list: measured and moved in on the audio thread, made on the worker.
#include "plugin/commands/ShapeListRoom.h"

#include "plugin/PluginProcessor.h"
#include "plugin/commands/CommandDispatch.h"

#include <algorithm>

namespace sorbel
{
namespace
{
// The stores a node owns, in the order the room moves them (and measures them).
template <typename Visit>
void for_each_store (SG& node, Visit&& visit)
{
    for (auto* list : { &node.shapes, &node.morph_a, &node.morph_b, &node.morph_pair_spares })
        for (auto& s : *list)
            if (s != nullptr)
                visit (*s);
    for (auto* s : { node.morphed.get(), node.morph_spare.get() })
        if (s != nullptr)
            visit (*s);
}

// `list` given the capacity of `roomy` (its entries moved over) when it has less.
void give_capacity (SG_SHAPE_LIST& list, SG_SHAPE_LIST& roomy) noexcept
{
    if (list.capacity() >= roomy.capacity() || ! roomy.empty())
        return;
    for (auto& s : list)
        roomy.push_back (std::move (s)); // within the capacity the worker gave it
    list.swap (roomy);
    roomy.clear();
}
}

ShapeRoomNeed ShapeRoomNeed::of (const SG& node, size_t segments) noexcept
{
    ShapeRoomNeed need;
    constexpr size_t most = (size_t) commands::kMaxNodeShapes;
    need.shapes = std::max (most, node.shapes.size() + 1);
    const size_t pairs = need.shapes - 1;
    // Every pair of the most shapes, and one store for a new shape.
    need.owned = 2 * pairs + 1;
    need.segments = std::max (commands::kRoomSegments, segments);
    for (const auto& s : node.shapes)
        need.segments = std::max (need.segments, s->segments().size());
    const size_t owned = node.morph_a.size() + node.morph_b.size() + node.morph_pair_spares.size();
    need.new_stores = owned < need.owned ? need.owned - owned : 0;
    need.short_lists = node.shapes.capacity() < need.shapes || node.morph_a.capacity() < pairs
                       || node.morph_b.capacity() < pairs
                       || node.morph_pair_spares.capacity() < std::max (owned, need.owned);
    need.short_map = node.morph_point_map.capacity() < need.segments + 1;
    need.missing_spare = node.morph_spare == nullptr;
    for_each_store (const_cast<SG&> (node), [&need] (const NIRD_SHAPE_Store& s) {
        if (s.segment_capacity() < need.segments)
            ++need.short_stores;
    });
    return need;
}

namespace commands
{
bool wait_for_list_room (NIRDAudioProcessor& p, SG& node, size_t segments) noexcept
{
    const bool given = p.shape_room_given == &node;
    if (given)
        p.shape_room_given = nullptr;
    if (p.jobs == nullptr || p.chain == nullptr)
        return false;
    const auto need = ShapeRoomNeed::of (node, segments);
    if (need.met() || given)
        return false; // room there, or what room the node could be given is in
    ShapeRoomRequest request;
    request.node = &node;
    request.structure_revision = p.chain->structure_revision;
    request.need = need;
    return p.jobs->submit (job::shape_list_room, &request, sizeof (request)) != 0;
}

std::unique_ptr<ShapeRoomResult> prepare_list_room (const ShapeRoomRequest& request)
{
    const auto& need = request.need;
    auto result = std::make_unique<ShapeRoomResult>();
    result->request = request;
    if (need.short_lists)
    {
        const size_t pairs = need.shapes - 1;
        result->shapes.reserve (need.shapes);
        result->morph_a.reserve (pairs);
        result->morph_b.reserve (pairs);
        // The spares hold every pair store the node owns when its list is down to one shape.
        result->spares.reserve (need.owned + need.short_stores + 2 * pairs);
    }
    // A roomy store for each short one, one for each store added, and a morph spare.
    const size_t stores = need.short_stores + need.new_stores + (need.missing_spare ? 1 : 0);
    result->rooms.reserve (stores);
    for (size_t k = 0; k < stores; ++k)
    {
        result->rooms.push_back (std::make_unique<NIRD_SHAPE_Store>());
        result->rooms.back()->reserve_segments (need.segments);
    }
    if (need.short_map)
        result->point_map.reserve (need.segments + 1);
    return result;
}

void apply_list_room (NIRDAudioProcessor& p, ShapeRoomResult& result) noexcept
{
    if (p.chain == nullptr || result.request.structure_revision != p.chain->structure_revision)
        return; // the node may be gone: the room is dropped
    SG& node = *result.request.node;
    const auto& need = result.request.need;
    give_capacity (node.shapes, result.shapes);
    give_capacity (node.morph_a, result.morph_a);
    give_capacity (node.morph_b, result.morph_b);
    give_capacity (node.morph_pair_spares, result.spares);
    auto& rooms = result.rooms;
    // Each short store's curve moves into a roomy store's memory (the store itself, its table and
    // its header stay); the small memory leaves in the roomy store.
    size_t next = 0;
    for_each_store (node, [&] (NIRD_SHAPE_Store& s) {
        if (s.segment_capacity() < need.segments && next < rooms.size())
            s.take_room_from (*rooms[next++]);
    });
    if (node.morph_spare == nullptr && next < rooms.size())
        node.morph_spare = std::move (rooms[next++]);
    while (next < rooms.size() && node.morph_pair_spares.size() < node.morph_pair_spares.capacity()
           && node.morph_a.size() + node.morph_b.size() + node.morph_pair_spares.size() < need.owned)
        node.morph_pair_spares.push_back (std::move (rooms[next++]));
    if (node.morph_point_map.capacity() < result.point_map.capacity())
        node.morph_point_map.swap (result.point_map); // a working list: its values do not matter
    p.shape_room_given = &node;
}

std::unique_ptr<NIRD_SHAPE_Store> take_spare_store (SG& node)
{
    auto& spares = node.morph_pair_spares;
    if (spares.empty())
        return std::make_unique<NIRD_SHAPE_Store>();
    auto s = std::move (spares.back());
    spares.pop_back();
    s->reset_in_place();
    return s;
}
}
}
