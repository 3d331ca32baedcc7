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
}

NodeCopyLoans::~NodeCopyLoans()
{
    // Nodes out on loan belong to their borrowers (the interface gives them back before the
    // instance goes; a record still on its way frees its copy).
    for (auto& n : nodes)
        if (! n.lent.load (std::memory_order_acquire))
            delete n.node;
}

void NodeCopyLoans::make_ready (Node& n)
{
    SG& node = *n.node;
    // What a copy never has: dropped here, where freeing is allowed.
    node.morph_a.clear();
    node.morph_b.clear();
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
    node.morph_a.reserve (kShapes - 1);
    node.morph_b.reserve (kShapes - 1);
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

void NodeCopyLoans::give_back (SG* copy)
{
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
