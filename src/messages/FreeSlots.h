// A lock-free stack of free slot numbers: the free list behind each kind of the record pool.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace sorbel
{
// Slots 0 .. count-1, all free at construction. Any thread may take and give back at the same time
// (a Treiber stack): the head word carries a tag that every change advances, so a head that was
// taken and given back between a reader's load and its exchange no longer matches (no ABA).
// Neither call allocates, locks or waits for another thread.
class FreeSlots
{
public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    explicit FreeSlots (uint32_t count);

    // A free slot, or kNone when every slot is taken.
    uint32_t take() noexcept;
    // Gives back a slot that take() returned (and that is not free already).
    void give (uint32_t slot) noexcept;

    uint32_t count() const noexcept { return slots; }

private:
    static uint32_t index_of (uint64_t head) noexcept { return (uint32_t) head; }
    static uint64_t make_head (uint64_t previous, uint32_t index) noexcept
    {
        return (((previous >> 32) + 1) << 32) | index;
    }

    uint32_t slots;
    std::unique_ptr<std::atomic<uint32_t>[]> next; // the slot below each free slot, kNone at the bottom
    alignas (64) std::atomic<uint64_t> head;       // tag in the high half, top slot in the low half
};
}
