// The pool of command records, blocks and shape copies the engine posts.
#include "messages/RecordPool.h"
#include "messages/CommandPost.h"
#include "shapes/ShapeStore.h"

#include <cstring>

namespace sorbel
{
namespace
{
// Index of `p` among `count` objects of `stride` bytes from `base`, or -1 when it is none of them.
// Compared as integers: the pointer may belong to anything.
int64_t slot_of (const void* p, const void* base, size_t stride, uint32_t count) noexcept
{
    const auto a = reinterpret_cast<uintptr_t> (p);
    const auto b = reinterpret_cast<uintptr_t> (base);
    if (p == nullptr || a < b || a >= b + stride * count || (a - b) % stride != 0)
        return -1;
    return (int64_t) ((a - b) / stride);
}
}

RecordPool::RecordPool (uint32_t recordCount, uint32_t blockCount, uint32_t shapeCount, uint32_t mapCount)
    : record_slots (recordCount), block_slots (blockCount), shape_slots (shapeCount), map_slots (mapCount),
      long_slots (kLongShapes),
      records (std::make_unique<COMMAND_POST[]> (recordCount)),
      blocks (std::make_unique<unsigned char[]> (kBlockBytes * blockCount)),
      shapes (std::make_unique<NIRD_SHAPE_Store[]> (shapeCount)),
      maps (std::make_unique<MidiMapList[]> (mapCount)),
      long_shapes (std::make_unique<NIRD_SHAPE_Store[]> (kLongShapes))
{
    // The long shapes have no room for segments until a widening gives them some.
    for (uint32_t i = 0; i < kLongShapes; ++i)
        long_shapes[i].reserve_display();
    // Room for the longest shape the pool takes and for a module's display report, so copying one
    // in never grows the list or makes the block.
    for (uint32_t i = 0; i < shapeCount; ++i)
    {
        shapes[i].segments_for_edit().reserve ((size_t) kShapeSegments);
        shapes[i].reserve_display();
    }
    for (uint32_t i = 0; i < mapCount; ++i)
        maps[i].reserve (kMapEntries);
}

RecordPool::~RecordPool() = default;

COMMAND_POST* RecordPool::take_record() noexcept
{
    const uint32_t i = record_slots.take();
    if (i == FreeSlots::kNone)
        return nullptr;
    record_count.took();
    auto* r = &records[i];
    *r = COMMAND_POST {};
    r->pool = this;
    return r;
}

void* RecordPool::take_block() noexcept
{
    const uint32_t i = block_slots.take();
    if (i == FreeSlots::kNone)
        return nullptr;
    block_count.took();
    void* b = blocks.get() + (size_t) i * kBlockBytes;
    std::memset (b, 0, kBlockBytes);
    return b;
}

NIRD_SHAPE_Store* RecordPool::take_shape() noexcept
{
    const uint32_t i = shape_slots.take();
    if (i == FreeSlots::kNone)
        return nullptr;
    shape_count.took();
    // No report of an earlier loan travels on (the block is there: clearing it allocates nothing).
    shapes[i].display_for_edit().clear();
    return &shapes[i];
}

NIRD_SHAPE_Store* RecordPool::take_shape (size_t segments) noexcept
{
    // The free list is a stack: the shapes passed over go back in the order they were taken.
    uint32_t taken[kLongShapes];
    uint32_t count = 0;
    uint32_t chosen = FreeSlots::kNone;
    while (count < kLongShapes)
    {
        const uint32_t i = long_slots.take();
        if (i == FreeSlots::kNone)
            break;
        taken[count++] = i;
        if (long_shapes[i].segment_capacity() >= segments)
        {
            chosen = i;
            break;
        }
    }
    if (count == 0)
        return nullptr;
    if (chosen == FreeSlots::kNone)
    {
        chosen = taken[0];
        while (bank_next < shape_bank.size() && shape_bank[bank_next] == nullptr)
            ++bank_next;
        if (bank_next < shape_bank.size() && shape_bank[bank_next]->segment_capacity() >= segments)
            long_shapes[chosen].take_room_from (*shape_bank[bank_next++]);
    }
    for (uint32_t k = count; k-- > 0;)
        if (taken[k] != chosen)
            long_slots.give (taken[k]);
    shape_count.took();
    long_shapes[chosen].display_for_edit().clear();
    return &long_shapes[chosen];
}

void RecordPool::widen_shapes (std::vector<std::unique_ptr<NIRD_SHAPE_Store>>& rooms, size_t segments) noexcept
{
    if (segments > shape_segments.load (std::memory_order_relaxed))
        shape_segments.store (segments, std::memory_order_release);
    // Every free long shape off the list, then back in the order they were taken.
    uint32_t taken[kLongShapes];
    uint32_t count = 0;
    while (count < kLongShapes)
    {
        const uint32_t i = long_slots.take();
        if (i == FreeSlots::kNone)
            break;
        taken[count++] = i;
    }
    size_t next = 0;
    for (uint32_t k = 0; k < count && next < rooms.size(); ++k)
        if (long_shapes[taken[k]].segment_capacity() < segments && rooms[next] != nullptr)
            long_shapes[taken[k]].take_room_from (*rooms[next++]);
    for (uint32_t k = count; k-- > 0;)
        long_slots.give (taken[k]);
    // The rooms left over wait for the long shapes out now: one that a copy finds short trades its
    // memory for one (take_shape). The bank's last rooms, and the short memory traded into them,
    // leave in `rooms`.
    shape_bank.swap (rooms);
    bank_next = next;
}

MidiMapList* RecordPool::take_map() noexcept
{
    const uint32_t i = map_slots.take();
    if (i == FreeSlots::kNone)
        return nullptr;
    map_count.took();
    maps[i].clear();
    return &maps[i];
}

bool RecordPool::lends_record (const void* p) const noexcept
{
    return slot_of (p, records.get(), sizeof (COMMAND_POST), record_slots.count()) >= 0;
}

bool RecordPool::lends_block (const void* p) const noexcept
{
    return slot_of (p, blocks.get(), kBlockBytes, block_slots.count()) >= 0;
}

bool RecordPool::lends_shape (const void* p) const noexcept
{
    return slot_of (p, shapes.get(), sizeof (NIRD_SHAPE_Store), shape_slots.count()) >= 0
           || slot_of (p, long_shapes.get(), sizeof (NIRD_SHAPE_Store), kLongShapes) >= 0;
}

bool RecordPool::lends_map (const void* p) const noexcept
{
    return slot_of (p, maps.get(), sizeof (MidiMapList), map_slots.count()) >= 0;
}

void RecordPool::give_record (COMMAND_POST* record) noexcept
{
    const auto i = slot_of (record, records.get(), sizeof (COMMAND_POST), record_slots.count());
    if (i < 0)
        return;
    record_count.gave();
    record_slots.give ((uint32_t) i);
}

void RecordPool::give_block (void* block) noexcept
{
    const auto i = slot_of (block, blocks.get(), kBlockBytes, block_slots.count());
    if (i < 0)
        return;
    block_count.gave();
    block_slots.give ((uint32_t) i);
}

void RecordPool::give_shape (NIRD_SHAPE_Store* shape) noexcept
{
    if (const auto l = slot_of (shape, long_shapes.get(), sizeof (NIRD_SHAPE_Store), kLongShapes); l >= 0)
    {
        shape_count.gave();
        long_slots.give ((uint32_t) l);
        return;
    }
    const auto i = slot_of (shape, shapes.get(), sizeof (NIRD_SHAPE_Store), shape_slots.count());
    if (i < 0)
        return;
    shape_count.gave();
    shape_slots.give ((uint32_t) i);
}

void RecordPool::give_map (MidiMapList* map) noexcept
{
    const auto i = slot_of (map, maps.get(), sizeof (MidiMapList), map_slots.count());
    if (i < 0)
        return;
    map_count.gave();
    map_slots.give ((uint32_t) i);
}

RecordPool::Usage RecordPool::in_use() const noexcept
{
    const auto out = [] (const Counter& c) {
        return c.taken.load (std::memory_order_relaxed) - c.given.load (std::memory_order_relaxed);
    };
    return { out (record_count), out (block_count), out (shape_count), out (map_count) };
}

RecordPool::Usage RecordPool::lent() const noexcept
{
    return { record_count.taken.load (std::memory_order_relaxed), block_count.taken.load (std::memory_order_relaxed),
             shape_count.taken.load (std::memory_order_relaxed), map_count.taken.load (std::memory_order_relaxed) };
}
}
