// The node copies lent to the interface: made ready off the audio thread, filled on it.
#include "plugin/patterngrid/NodeCopyLoans.h"

#include <algorithm>
#include <utility>

namespace sorbel
{
NodeCopyLoans::NodeCopyLoans()
{
    for (auto& n : nodes)
    {
        n.node = new SG();
        make_ready (n, kSegments);
    }
    while (unready_nodes.take() != FreeSlots::kNone)
    {
    }
}

NodeCopyLoans::~NodeCopyLoans()
{
    // Nodes out on loan belong to their borrowers (the interface gives them back before the
    // instance goes, and the records on their way are freed before this holder).
    for (auto& n : nodes)
        if (! n.lent.load (std::memory_order_acquire))
            delete n.node;
}

NodeCopyLoans::Room::~Room()
{
    for (auto* node : nodes)
        delete node;
}

std::unique_ptr<NodeCopyLoans::Room> NodeCopyLoans::make_room (size_t segments)
{
    auto made = std::make_unique<Room>();
    made->segments = segments;
    for (uint32_t k = 0; k < kWideNodes; ++k)
    {
        Node n;
        n.node = new SG();
        make_ready (n, segments);
        made->nodes[k] = n.node;
        made->spares[k].swap (n.spares);
        made->node_segments[k] = n.segments;
    }
    return made;
}

void NodeCopyLoans::make_ready (Node& n, size_t segments)
{
    SG& node = *n.node;
    const size_t room = std::max (n.segments, segments);
    n.segments = room;
    // What a copy never has: dropped here, where freeing is allowed.
    node.extra_shapes.reset();
    node.edit_shape.reset();
    node.delete_childs();
    // Every store, the node's own and the spare ones, kept as room with at least `room` segments.
    n.spares.reserve ((size_t) kShapes + node.shapes.size());
    for (auto& s : node.shapes)
        if (s != nullptr)
            n.spares.push_back (std::move (s));
    node.shapes.clear();
    while (n.spares.size() < (size_t) kShapes)
        n.spares.push_back (std::make_unique<NIRD_SHAPE_Store>());
    while (n.spares.size() > (size_t) kShapes)
        n.spares.pop_back();
    for (auto& s : n.spares)
        s->reserve_segments (room);
    node.shapes.reserve (kShapes);
    // The pairs' stores kept among the node's pair spares, as many as the pairs of kShapes shapes
    // take, each with the room; and the alignment's point map for that many segments.
    constexpr size_t pairStores = 2 * (kShapes - 1);
    auto& pairSpares = node.morph_pair_spares;
    pairSpares.reserve (pairStores);
    for (auto* list : { &node.morph_a, &node.morph_b })
    {
        for (auto& s : *list)
            if (s != nullptr && pairSpares.size() < pairStores)
                pairSpares.push_back (std::move (s));
        list->clear();
        list->reserve (kShapes - 1);
    }
    while (pairSpares.size() < pairStores)
        pairSpares.push_back (std::make_unique<NIRD_SHAPE_Store>());
    while (pairSpares.size() > pairStores)
        pairSpares.pop_back();
    for (auto& s : pairSpares)
        s->reserve_segments (room);
    node.morph_point_map.reserve (room + 1);
    if (node.morphed == nullptr)
        node.morphed = std::make_unique<NIRD_SHAPE_Store>();
    if (node.morph_spare == nullptr)
        node.morph_spare = std::make_unique<NIRD_SHAPE_Store>();
    node.morphed->reserve_segments (room);
    node.morph_spare->reserve_segments (room);
}

SG* NodeCopyLoans::lend_copy (const SG& source) noexcept
{
    size_t longest = 0;
    for (const auto& s : source.shapes)
        if (s != nullptr)
            longest = std::max (longest, s->segments().size());
    // The first free node, unless it is short of room and another free one is not.
    uint32_t taken[kNodes];
    uint32_t count = 0;
    uint32_t i = FreeSlots::kNone;
    for (uint32_t t = free_nodes.take(); t != FreeSlots::kNone; t = free_nodes.take())
    {
        taken[count++] = t;
        if (nodes[t].segments >= longest)
        {
            i = t;
            break;
        }
        if (count == kNodes)
            break;
    }
    if (count == 0)
        return nullptr;
    if (i == FreeSlots::kNone)
        i = taken[0];
    for (uint32_t k = count; k-- > 0;)
        if (taken[k] != i)
            free_nodes.give (taken[k]);
    auto& n = nodes[i];
    n.node->copy_in_place (source, n.spares);
    n.lent.store (true, std::memory_order_release);
    lent_count.fetch_add (1, std::memory_order_relaxed);
    return n.node;
}

void NodeCopyLoans::widen (Room& made) noexcept
{
    if (made.segments > room_segments.load (std::memory_order_relaxed))
        room_segments.store (made.segments, std::memory_order_release);
    uint32_t taken[kNodes];
    uint32_t count = 0;
    while (count < kNodes)
    {
        const uint32_t t = free_nodes.take();
        if (t == FreeSlots::kNone)
            break;
        taken[count++] = t;
    }
    // A free node's place is the holder's alone: the other threads read a node's pointer only
    // while it is lent.
    uint32_t next = 0;
    for (uint32_t k = 0; k < count && next < kWideNodes; ++k)
    {
        auto& n = nodes[taken[k]];
        if (n.segments >= made.segments || made.nodes[next] == nullptr)
            continue;
        std::swap (n.node, made.nodes[next]);
        n.spares.swap (made.spares[next]);
        std::swap (n.segments, made.node_segments[next]);
        ++next;
    }
    for (uint32_t k = count; k-- > 0;)
        free_nodes.give (taken[k]);
}

bool NodeCopyLoans::lends (const SG* copy) const noexcept
{
    if (copy == nullptr)
        return false;
    for (const auto& n : nodes)
        if (n.lent.load (std::memory_order_acquire) && n.node == copy)
            return true;
    return false;
}

bool NodeCopyLoans::reusable (const Node& n) noexcept
{
    const SG& node = *n.node;
    if (node.extra_shapes != nullptr || node.edit_shape != nullptr || ! node.childs.empty() || node.morphed == nullptr)
        return false;
    for (const auto& s : node.shapes)
        if (s == nullptr)
            return false;
    // The next copy may put every store the node holds back among the spares.
    return n.spares.capacity() >= n.spares.size() + node.shapes.size();
}

bool NodeCopyLoans::take_back (SG* copy) noexcept
{
    if (copy == nullptr)
        return false;
    for (uint32_t i = 0; i < kNodes; ++i)
    {
        auto& n = nodes[i];
        if (! n.lent.load (std::memory_order_acquire) || n.node != copy)
            continue;
        const bool ready = reusable (n);
        n.lent.store (false, std::memory_order_relaxed);
        given_count.fetch_add (1, std::memory_order_relaxed);
        if (ready)
            free_nodes.give (i);
        else
            unready_nodes.give (i);
        return true;
    }
    return false;
}

void NodeCopyLoans::give_back (SG* copy)
{
    for (uint32_t i = unready_nodes.take(); i != FreeSlots::kNone; i = unready_nodes.take())
    {
        make_ready (nodes[i], room());
        free_nodes.give (i);
    }
    if (copy == nullptr)
        return;
    for (uint32_t i = 0; i < kNodes; ++i)
    {
        auto& n = nodes[i];
        if (! n.lent.load (std::memory_order_acquire) || n.node != copy)
            continue;
        make_ready (n, room());
        n.lent.store (false, std::memory_order_relaxed);
        given_count.fetch_add (1, std::memory_order_relaxed);
        free_nodes.give (i); // publishes the node made ready
        return;
    }
    delete copy;
}
}
