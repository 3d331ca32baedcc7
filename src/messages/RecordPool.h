// The command records the engine posts, with their 512-byte texts, small payloads and shape copies,
// lent from storage made once per instance: posting from the audio thread allocates nothing.
#pragma once

#include "messages/FreeSlots.h"
#include "messages/MidiMapList.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct COMMAND_POST;
class NIRD_SHAPE_Store;

namespace sorbel
{
// Three kinds of slot, each behind its own lock-free free list, so the engine may take on any
// thread that runs it (the audio thread, or the editor's drive while the host is stopped) while
// the interface gives back on the message thread, and the engine gives back what it drops.
//  - records: COMMAND_POST, cleared when taken;
//  - blocks: 512 bytes, for texts and for the small payloads the engine posts per block (note
//    levels, knob display trails, value-text requests, the shape editor's state, seeds);
//  - shapes: NIRD_SHAPE_Store with room for kShapeSegments segments and a display block, for the
//    shape copies the knob refresh and the shape editor's morph preview post; and long shapes for
//    the copies of longer curves, given room by the job worker when a node's list takes such curves;
//  - maps: MIDI map lists with room for kMapEntries entries, for the MIDI-learn state the engine
//    reports after a learn or a change of the map.
// Whatever is taken goes back through COMMAND_POST_delete only; an interface that wants to keep a
// lent payload copies it. A post that finds its kind empty is dropped and counted (dropped()); the
// knob refresh instead keeps its flags and tries again at its next run (the burst of shape copies
// when an editor opens is spread over a few refreshes that way).
class RecordPool
{
public:
    static constexpr uint32_t kRecords = 4096;
    static constexpr uint32_t kBlocks = 2048;
    static constexpr uint32_t kShapes = 64;
    // Shapes for the copies longer than kShapeSegments, apart from the others so that they never
    // take a shape another post would find free: without room until a widening (widen_shapes).
    static constexpr uint32_t kLongShapes = 32;
    static constexpr size_t kBlockBytes = 512;
    static constexpr int kShapeSegments = 512;
    static constexpr uint32_t kMaps = 16;
    static constexpr size_t kMapEntries = 256;

    // Sizes may be smaller for tests; everything is allocated here, once.
    RecordPool (uint32_t records = kRecords, uint32_t blocks = kBlocks, uint32_t shapes = kShapes,
                uint32_t maps = kMaps);
    ~RecordPool();
    RecordPool (const RecordPool&) = delete;
    RecordPool& operator= (const RecordPool&) = delete;

    // Null when none is free. A record comes cleared, with `pool` naming this pool; a block comes
    // zeroed; a shape comes with whatever segments and header its last user left (the taker
    // overwrites them) and an empty display block.
    COMMAND_POST* take_record() noexcept;
    void* take_block() noexcept;
    NIRD_SHAPE_Store* take_shape() noexcept;
    // A free long shape (null when none is) with room for `segments` segments, else the first free
    // one, given room from the rooms the last widening could not place where one is left (still
    // short when none is: the copy grows it).
    NIRD_SHAPE_Store* take_shape (size_t segments) noexcept;
    // Segments the long shapes were last given room for (kShapeSegments at first, when they have
    // none): a copy up to as long finds one with room unless it meets only those then out.
    size_t shape_room() const noexcept { return shape_segments.load (std::memory_order_acquire); }
    // Allocates and frees nothing (on the thread that takes): each free long shape with less room
    // than `segments` takes the memory of one of `rooms` (made elsewhere with that room, one per
    // long shape), which keeps the shape's old memory; the rooms left are kept for the long shapes
    // out now (take_shape). `rooms` comes back holding the rooms kept before and the old memory, to
    // be freed where it was made.
    void widen_shapes (std::vector<std::unique_ptr<NIRD_SHAPE_Store>>& rooms, size_t segments) noexcept;
    // An empty list; filling it up to kMapEntries entries never allocates.
    MidiMapList* take_map() noexcept;

    // Whether an address is one of this pool's slots of that kind.
    bool lends_record (const void* p) const noexcept;
    bool lends_block (const void* p) const noexcept;
    bool lends_shape (const void* p) const noexcept;
    bool lends_map (const void* p) const noexcept;

    // Give back a slot of this pool (the free path of COMMAND_POST_delete calls these).
    void give_record (COMMAND_POST* record) noexcept;
    void give_block (void* block) noexcept;
    void give_shape (NIRD_SHAPE_Store* shape) noexcept;
    void give_map (MidiMapList* map) noexcept;

    // A post that could not be made (or was put off) for want of a free slot or of room in its outbox.
    void count_drop() noexcept { drops.fetch_add (1, std::memory_order_relaxed); }
    uint64_t dropped() const noexcept { return drops.load (std::memory_order_relaxed); }

    // Slots out on loan now, and loans made since construction, per kind (for tests and benchmarks).
    struct Usage
    {
        int64_t records = 0, blocks = 0, shapes = 0, maps = 0;
    };
    Usage in_use() const noexcept;
    Usage lent() const noexcept;

private:
    FreeSlots record_slots, block_slots, shape_slots, map_slots, long_slots;
    std::unique_ptr<COMMAND_POST[]> records;
    std::unique_ptr<unsigned char[]> blocks;
    std::unique_ptr<NIRD_SHAPE_Store[]> shapes;
    std::unique_ptr<MidiMapList[]> maps;
    std::unique_ptr<NIRD_SHAPE_Store[]> long_shapes;

    // Loans and returns per kind, one atomic step each: in use = taken - given.
    struct Counter
    {
        std::atomic<int64_t> taken { 0 }, given { 0 };
        void took() noexcept { taken.fetch_add (1, std::memory_order_relaxed); }
        void gave() noexcept { given.fetch_add (1, std::memory_order_relaxed); }
    };
    Counter record_count, block_count, shape_count, map_count;
    std::atomic<uint64_t> drops { 0 };
    std::atomic<size_t> shape_segments { (size_t) kShapeSegments };
    // Rooms for the long shapes that were out at the last widening, used from bank_next on (the taking
    // thread's alone).
    std::vector<std::unique_ptr<NIRD_SHAPE_Store>> shape_bank;
    size_t bank_next = 0;
};
}
