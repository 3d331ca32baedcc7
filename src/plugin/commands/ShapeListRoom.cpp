// The room of a node's shape list: measured and moved in on the audio thread, made on the worker.
#include "plugin/commands/ShapeListRoom.h"

#include "plugin/PluginProcessor.h"
#include "plugin/commands/CommandDispatch.h"
#include "plugin/patterngrid/PatternTidyJob.h"
#include "shapes/ShapeListEdits.h"
#include "shapes/FastBezier.h"

#include <algorithm>

namespace sorbel
{
namespace
{
// The stores a node owns, in the order the room moves them (and measures them).
template <typename Node, typename Visit>
void for_each_store (Node& node, Visit&& visit)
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
    if (list.capacity() >= roomy.capacity() || ! roomy.empty() || list.size() > roomy.capacity())
        return;
    for (auto& s : list)
        roomy.push_back (std::move (s)); // within the capacity the worker gave it
    list.swap (roomy);
    roomy.clear();
}
}

ShapeRoomNeed ShapeRoomNeed::of (const SG& node, size_t segments, size_t after) noexcept
{
    ShapeRoomNeed need;
    constexpr size_t most = (size_t) commands::kMaxNodeShapes;
    const size_t n = node.shapes.size();
    // Short: the node cannot hold `after` shapes (the stores of those it gains from its spares,
    // their pairs from the spares left). Made: room for the most shapes the commands let a node
    // hold, the stores of the shapes still to come among them.
    const size_t grow = after > n ? after - n : 0;
    need.shapes = std::max (most, after);
    const size_t pairs = need.shapes - 1;
    need.owned = 2 * pairs + (need.shapes - n);
    const size_t pairs_after = after > 0 ? after - 1 : 0;
    const size_t owned_min = 2 * pairs_after + grow;
    need.segments = std::max (commands::kRoomSegments, segments);
    for (const auto& s : node.shapes)
        need.segments = std::max (need.segments, s->segments().size());
    const size_t owned = node.morph_a.size() + node.morph_b.size() + node.morph_pair_spares.size();
    need.owned_now = owned;
    need.new_stores = need.owned - std::min (owned, need.owned);
    need.short_of_stores = owned < owned_min;
    need.short_lists = node.shapes.capacity() < after || node.morph_a.capacity() < pairs_after || node.morph_b.capacity() < pairs_after
                       || node.morph_pair_spares.capacity() < owned + 2;
    need.short_map = node.morph_point_map.capacity() < need.segments + 1;
    need.missing_spare = node.morph_spare == nullptr;
    for_each_store (node, [&need] (const NIRD_SHAPE_Store& s) {
        if (s.segment_capacity() < need.segments)
            ++need.short_stores;
    });
    return need;
}

namespace
{
// The list UNDO_STORE_ALL_SHAPE makes its copies in: the one given up before, else the node's
// snapshot, which it gives up first.
SG_SHAPE_LIST* undo_list_of (NIRDAudioProcessor& p, SG& node) noexcept
{
    return p.zeph_undo_spare != nullptr ? p.zeph_undo_spare.get() : node.extra_shapes.get();
}

void add_undo_need (NIRDAudioProcessor& p, SG& node, ShapeRoomNeed& need) noexcept
{
    need.undo = true;
    need.undo_count = node.shapes.size();
    const SG_SHAPE_LIST* list = undo_list_of (p, node);
    need.undo_list_missing = list == nullptr;
    need.undo_list_short = list != nullptr && list->capacity() < need.undo_count;
    size_t available = p.zeph_spare_stores.size();
    const auto measure = [&] (const SG_SHAPE_LIST& l) {
        for (const auto& s : l)
            if (s != nullptr && s->segment_capacity() < need.segments)
                ++need.undo_short_stores;
    };
    if (list != nullptr)
    {
        available += list->size();
        measure (*list);
    }
    measure (p.zeph_spare_stores);
    need.undo_new_stores = available < need.undo_count ? need.undo_count - available : 0;
}
}

namespace commands
{
namespace
{
bool long_room_ahead = true;
}

void set_long_room_ahead (bool on) noexcept { long_room_ahead = on; }

bool wait_for_list_room (NIRDAudioProcessor& p, SG& node, size_t segments, int after, bool undo) noexcept
{
    const bool given = p.shape_room_given == &node;
    if (given)
        p.shape_room_given = nullptr;
    if (p.jobs == nullptr || p.chain == nullptr)
        return false;
    auto need = ShapeRoomNeed::of (node, segments, after < 0 ? node.shapes.size() : (size_t) after);
    if (undo)
        add_undo_need (p, node, need);
    // A copy of the node lent to the interface, and the copies of its shapes posted, take its
    // longest shape too.
    need.loans_short = long_room_ahead && need.segments > p.zeph_node_copies.room();
    need.pool_shapes = long_room_ahead && need.segments > p.record_pool.shape_room() ? sorbel::RecordPool::kLongShapes : 0;
    if (need.met() || given)
        return false; // room there, or what room the node could be given is in
    ShapeRoomRequest request;
    request.node = &node;
    request.structure_revision = p.chain->structure_revision;
    request.need = need;
    return p.jobs->submit (job::shape_list_room, &request, sizeof (request)) != 0;
}

bool place_list_tidy (NIRDAudioProcessor& p, SG_SHAPE_LIST& list) noexcept
{
    if (p.jobs == nullptr || list.size() < 2)
        return false;
    ShapeRoomRequest request;
    request.tidy_list = &list;
    return p.jobs->submit (job::shape_list_room, &request, sizeof (request)) != 0;
}

bool list_tidied (const NIRDAudioProcessor& p, const SG_SHAPE_LIST& list) noexcept { return p.shape_list_made == &list; }

bool place_half_copy (NIRDAudioProcessor& p, SG& node, bool secondOntoFirst) noexcept
{
    if (p.jobs == nullptr || p.chain == nullptr || node.shapes.empty())
        return false;
    ShapeRoomRequest request;
    request.node = &node;
    request.structure_revision = p.chain->structure_revision;
    request.half = secondOntoFirst ? 1 : 2;
    return p.jobs->submit (job::shape_list_room, &request, sizeof (request)) != 0;
}

bool halves_copied (const NIRDAudioProcessor& p, const SG& node) noexcept { return p.shape_list_made == &node; }

bool place_shape_chop (NIRDAudioProcessor& p, NIRD_SHAPE_Store& shape, int steps) noexcept
{
    if (p.jobs == nullptr || steps < 1)
        return false;
    ShapeRoomRequest request;
    request.chop_shape = &shape;
    request.chop_steps = steps;
    return p.jobs->submit (job::shape_list_room, &request, sizeof (request)) != 0;
}

bool chopped_on_worker (const NIRDAudioProcessor& p, const NIRD_SHAPE_Store& shape) noexcept { return p.shape_list_made == &shape; }

std::unique_ptr<ShapeRoomResult> prepare_list_room (const ShapeRoomRequest& request)
{
    const auto& need = request.need;
    auto result = std::make_unique<ShapeRoomResult>();
    result->request = request;
    if (request.tidy_list != nullptr)
    {
        // Copies of the waiting record's shapes, tidied as the replace would tidy the node's list
        // (with the worker's own curve tables), each with room for the node's later edits.
        const auto& source = *request.tidy_list;
        auto& shapes = result->tidied;
        shapes.reserve (std::max (source.size(), (size_t) kMaxNodeShapes) + 1);
        for (const auto& s : source)
        {
            shapes.push_back (std::make_unique<NIRD_SHAPE_Store> (s.get()));
            shapes.back()->cached_segment = s->cached_segment;
        }
        fast_Bezier tables;
        tidy_pattern_shapes (shapes, false, false, &tables);
        for (auto& s : shapes)
            s->reserve_segments (std::max (kRoomSegments, s->segments().size()));
        return result;
    }
    if (request.chop_shape != nullptr)
    {
        // A copy of the waiting record's shape chopped as the command would chop it (with the
        // worker's own curve tables), with room for the node's later edits.
        auto copy = std::make_unique<NIRD_SHAPE_Store> (request.chop_shape);
        fast_Bezier tables;
        copy->chop_on_grid_keep_vertical (request.chop_steps, &tables);
        copy->reserve_segments (std::max (kRoomSegments, copy->segments().size()));
        result->tidied.push_back (std::move (copy));
        return result;
    }
    if (request.half != 0)
    {
        // Copies of the node's shapes (which stay put while the record waits) given the copied
        // half, as the command would give the shapes themselves, each with room.
        auto& shapes = result->tidied;
        shapes.reserve (request.node->shapes.size());
        for (const auto& s : request.node->shapes)
            shapes.push_back (std::make_unique<NIRD_SHAPE_Store> (s.get()));
        fast_Bezier tables;
        shapelist::copy_half (shapes, request.half == 1, &tables);
        for (auto& s : shapes)
            s->reserve_segments (std::max (kRoomSegments, s->segments().size()));
        return result;
    }
    if (need.short_lists)
    {
        const size_t pairs = need.shapes - 1;
        result->shapes.reserve (need.shapes);
        // A pair list never holds more than the pair stores the node owns.
        result->morph_a.reserve (std::max (pairs, need.owned_now));
        result->morph_b.reserve (std::max (pairs, need.owned_now));
        // The spares hold every pair store the node owns when its list is down to one shape.
        result->spares.reserve (std::max (need.owned, need.owned_now) + 2 * pairs + 2);
    }
    const size_t undo_room = std::max (need.undo_count, (size_t) kMaxNodeShapes);
    if (need.undo_list_missing)
    {
        result->undo_list = std::make_unique<SG_SHAPE_LIST>();
        result->undo_list->reserve (undo_room);
    }
    if (need.undo_list_short)
        result->undo_roomy.reserve (undo_room);
    // A roomy store for each short one, one for each store added, and a morph spare.
    const size_t stores = need.short_stores + need.new_stores + (need.missing_spare ? 1 : 0) + need.undo_short_stores
                          + need.undo_new_stores;
    result->rooms.reserve (stores);
    for (size_t k = 0; k < stores; ++k)
    {
        result->rooms.push_back (std::make_unique<NIRD_SHAPE_Store>());
        result->rooms.back()->reserve_segments (need.segments);
    }
    if (need.short_map)
        result->point_map.reserve (need.segments + 1);
    if (need.loans_short)
        result->loan_room = NodeCopyLoans::make_room (need.segments);
    result->pool_rooms.reserve (need.pool_shapes);
    for (size_t k = 0; k < need.pool_shapes; ++k)
    {
        result->pool_rooms.push_back (std::make_unique<NIRD_SHAPE_Store>());
        result->pool_rooms.back()->reserve_segments (need.segments);
    }
    return result;
}

void apply_list_room (NIRDAudioProcessor& p, ShapeRoomResult& result) noexcept
{
    if (auto* list = result.request.tidy_list)
    {
        // The record still waits with its list: the tidied shapes go in, its own leave with the
        // result.
        list->swap (result.tidied);
        p.shape_list_made = list;
        return;
    }
    if (auto* shape = result.request.chop_shape)
    {
        // The record still waits with its shape: the chopped curve goes in, the old one leaves
        // with the result.
        shape->take_curve_from (*result.tidied.front());
        p.shape_list_made = shape;
        return;
    }
    if (result.request.half != 0)
    {
        if (p.chain == nullptr || result.request.structure_revision != p.chain->structure_revision)
            return; // the node may be gone: the command finds it again and asks anew
        SG& node = *result.request.node;
        auto& made = result.tidied;
        if (made.size() != node.shapes.size())
            return;
        for (size_t k = 0; k < made.size(); ++k)
            node.shapes[k]->take_curve_from (*made[k]);
        p.shape_list_made = &node;
        return;
    }
    // The loans' and the posted copies' room does not depend on the node.
    if (result.loan_room != nullptr)
        p.zeph_node_copies.widen (*result.loan_room);
    if (! result.pool_rooms.empty())
        p.record_pool.widen_shapes (result.pool_rooms, result.request.need.segments);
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
    if (need.undo)
    {
        if (p.zeph_undo_spare == nullptr && node.extra_shapes == nullptr && result.undo_list != nullptr)
            p.zeph_undo_spare = std::move (result.undo_list);
        if (auto* list = undo_list_of (p, node))
        {
            give_capacity (*list, result.undo_roomy);
            for (auto& s : *list)
                if (s != nullptr && s->segment_capacity() < need.segments && next < rooms.size())
                    s->take_room_from (*rooms[next++]);
        }
        for (auto& s : p.zeph_spare_stores)
            if (s->segment_capacity() < need.segments && next < rooms.size())
                s->take_room_from (*rooms[next++]);
        const auto* list = undo_list_of (p, node);
        auto& spares = p.zeph_spare_stores;
        while (next < rooms.size() && spares.size() < spares.capacity()
               && spares.size() + (list != nullptr ? list->size() : 0) < need.undo_count)
            spares.push_back (std::move (rooms[next++]));
    }
    while (next < rooms.size() && node.morph_pair_spares.size() < node.morph_pair_spares.capacity()
           && node.morph_a.size() + node.morph_b.size() + node.morph_pair_spares.size() < need.owned)
        node.morph_pair_spares.push_back (std::move (rooms[next++]));
    if (node.morph_point_map.capacity() < result.point_map.capacity())
        node.morph_point_map.swap (result.point_map); // a working list: its values do not matter
    p.shape_room_given = &node;
}

namespace
{
bool copies_keep_room = true;
}

void set_copies_keep_room (bool on) noexcept { copies_keep_room = on; }

void take_shapes_keeping_room (SG& node, SG_SHAPE_LIST& list) noexcept
{
    auto& own = node.shapes;
    auto& spares = node.morph_pair_spares;
    const size_t n = own.size(), m = list.size();
    // The spares' list holds every pair store the node owns when the morph is made again.
    const size_t owned = node.morph_a.size() + node.morph_b.size() + spares.size();
    bool fits = copies_keep_room && own.capacity() >= m
                && (m <= n ? spares.capacity() >= owned + (n - m) : spares.size() >= m - n);
    // Shape k lands in the node's store k, or in a spare taken from the back for those it gains.
    const auto store_for = [&] (size_t k) -> NIRD_SHAPE_Store* {
        return k < n ? own[k].get() : spares[spares.size() - 1 - (k - n)].get();
    };
    for (size_t k = 0; fits && k < m; ++k)
    {
        const NIRD_SHAPE_Store* from = list[k].get();
        const NIRD_SHAPE_Store* into = store_for (k);
        fits = from != nullptr && into != nullptr && from->display() == nullptr && into->display() == nullptr
               && into->segment_capacity() >= from->segments().size();
    }
    // A store the node gives up joins its pair spares, which hold room for its longest pair.
    for (size_t k = m; fits && k < n; ++k)
        fits = own[k] != nullptr && own[k]->display() == nullptr && own[k]->segment_capacity() >= node.morph_pair_room;
    if (! fits)
    {
        own.swap (list);
        return;
    }
    // The curve, the header and the pattern values, and the place a lookup starts from, as the
    // copy's own store holds them (none holds a report, and no lookup table is carried).
    const auto copy = [] (NIRD_SHAPE_Store& into, const NIRD_SHAPE_Store& from) noexcept {
        into.copy_from_store (&from);
        into.cached_segment = from.cached_segment;
    };
    for (size_t k = 0; k < m && k < n; ++k)
        copy (*own[k], *list[k]);
    for (size_t k = n; k < m; ++k)
    {
        own.push_back (std::move (spares.back())); // within the capacity measured above
        spares.pop_back();
        copy (*own.back(), *list[k]);
    }
    while (own.size() > m)
    {
        spares.push_back (std::move (own.back()));
        own.pop_back();
    }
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
