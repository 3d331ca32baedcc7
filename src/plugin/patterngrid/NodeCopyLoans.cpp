// The node copies lent to the interface: made ready off the audio thread, filled on it.
#include "plugin/patterngrid/NodeCopyLoans.h"

#include <utility>

namespace sorbel
{
NodeCopyLoans::NodeCopyLoans()
{
    for (auto& n : nodes)
    {
        n.node = new SG();
        make_ready (n);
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

void NodeCopyLoans::make_ready (Node& n)
{
    SG& node = *n.node;
    // What a copy never has: dropped here, where freeing is allowed.
    node.extra_shapes.reset();
    node.edit_shape.reset();
    node.delete_childs();
    // Every store, the node's own and the spare ones, kept as room with at least kSegments.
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
        s->reserve_segments (kSegments);
    node.shapes.reserve (kShapes);
    // The pairs' stores kept among the node's pair spares, as many as the pairs of kShapes shapes
    // take, each with kSegments of room; and the alignment's point map for that many segments.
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
        s->reserve_segments (kSegments);
    node.morph_point_map.reserve (kSegments + 1);
    if (node.morphed == nullptr)
        node.morphed = std::make_unique<NIRD_SHAPE_Store>();
    if (node.morph_spare == nullptr)
        node.morph_spare = std::make_unique<NIRD_SHAPE_Store>();
    node.morphed->reserve_segments (kSegments);
    node.morph_spare->reserve_segments (kSegments);
}

SG* NodeCopyLoans::lend_copy (const SG& source) noexcept
{
    const uint32_t i = free_nodes.take();
    if (i == FreeSlots::kNone)
        return nullptr;
    auto& n = nodes[i];
    n.node->copy_in_place (source, n.spares);
    n.lent.store (true, std::memory_order_release);
    lent_count.fetch_add (1, std::memory_order_relaxed);
    return n.node;
}

bool NodeCopyLoans::lends (const SG* copy) const noexcept
{
    if (copy == nullptr)
        return false;
    for (const auto& n : nodes)
        if (n.node == copy && n.lent.load (std::memory_order_acquire))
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
        if (n.node != copy || ! n.lent.load (std::memory_order_acquire))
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
        make_ready (nodes[i]);
        free_nodes.give (i);
    }
    if (copy == nullptr)
        return;
    for (uint32_t i = 0; i < kNodes; ++i)
    {
        auto& n = nodes[i];
        if (n.node != copy || ! n.lent.load (std::memory_order_acquire))
            continue;
        make_ready (n);
        n.lent.store (false, std::memory_order_relaxed);
        given_count.fetch_add (1, std::memory_order_relaxed);
        free_nodes.give (i); // publishes the node made ready
        return;
    }
    delete copy;
}
}
