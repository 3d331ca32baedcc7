// The node copies the interface takes over, filled in blank nodes the job worker made ahead.
#include "plugin/PluginProcessor.h"
#include "plugin/commands/CommandDispatch.h"
#include "shapes/SG.h"

#include <cstring>

namespace
{
// Shapes and segments a spare holds room for: the lists the commands let a node grow to, of the
// length the record pool's stores take.
constexpr size_t kSpareShapes = (size_t) sorbel::commands::kMaxNodeShapes;
constexpr size_t kSpareSegments = (size_t) sorbel::RecordPool::kShapeSegments;

// Worker side (and construction): a blank node with its lists' room, and blank stores up to the
// full count.
void make_spare (NIRDAudioProcessor::NodeCopySpare& slot)
{
    if (slot.node == nullptr)
    {
        slot.node = new SG();
        slot.node->shapes.reserve (kSpareShapes);
        slot.node->morph_a.reserve (kSpareShapes);
        slot.node->morph_b.reserve (kSpareShapes);
    }
    while (slot.stores.size() < kSpareShapes)
    {
        auto store = std::make_unique<NIRD_SHAPE_Store>();
        store->segments_for_edit().reserve (kSpareSegments);
        slot.stores.push_back (std::move (store));
    }
    slot.ready.store (true, std::memory_order_release);
}
}

NIRDAudioProcessor::NodeCopySpares::NodeCopySpares()
{
    for (auto& slot : slots)
    {
        slot.stores.reserve (kSpareShapes);
        make_spare (slot);
    }
}

NIRDAudioProcessor::NodeCopySpares::~NodeCopySpares()
{
    for (auto& slot : slots)
        delete slot.node;
}

SG* NIRDAudioProcessor::node_copy_for_interface (const SG& source)
{
    NodeCopySpare* slot = nullptr;
    for (auto& s : node_copy_spares.slots)
        if (s.ready.load (std::memory_order_acquire))
        {
            slot = &s;
            break;
        }
    if (slot == nullptr)
        return new SG (&source);

    // The steps of the copy constructor after its blank node: the record as one block, the
    // shapes copied into the spare's stores (a new one beyond them), the morph pairs, no child
    // links. The node's warp id is the one the spare took when it was made.
    SG* copy = slot->node;
    slot->node = nullptr;
    std::memcpy (copy->rec.get(), source.rec.get(), sizeof (SG_RECORD));
    SG_positions_written();
    copy->deleted = source.deleted;
    copy->shapes.clear();
    copy->shapes.reserve (source.shapes.size());
    for (const auto& s : source.shapes)
    {
        if (s == nullptr)
            continue;
        if (! slot->stores.empty() && s->segment_count() <= (int) kSpareSegments)
        {
            auto store = std::move (slot->stores.back());
            slot->stores.pop_back();
            store->copy_from_store (s.get());
            copy->shapes.push_back (std::move (store));
        }
        else
            copy->shapes.push_back (std::make_unique<NIRD_SHAPE_Store> (s.get()));
    }
    copy->Update_Morph();
    copy->delete_childs();
    copy->morphed_position = source.morphed_position;
    copy->morphed_count = source.morphed_count;
    copy->morph_dirty = source.morph_dirty;
    copy->warp_revision = 1;

    // The next spare is made on the worker; until then this slot is passed over.
    slot->ready.store (false, std::memory_order_relaxed);
    if (jobs != nullptr)
        jobs->retire_object (slot, [] (void* object) { make_spare (*static_cast<NodeCopySpare*> (object)); });
    return copy;
}
