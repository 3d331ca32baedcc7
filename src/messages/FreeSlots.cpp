// The lock-free stack of free slot numbers.
#include "messages/FreeSlots.h"

namespace sorbel
{
static_assert (std::atomic<uint64_t>::is_always_lock_free, "the free lists need a lock-free 64-bit exchange");

FreeSlots::FreeSlots (uint32_t count)
    : slots (count), next (std::make_unique<std::atomic<uint32_t>[]> (count)),
      head (count == 0 ? kNone : 0u)
{
    for (uint32_t i = 0; i < count; ++i)
        next[i].store (i + 1 < count ? i + 1 : kNone, std::memory_order_relaxed);
}

uint32_t FreeSlots::take() noexcept
{
    uint64_t h = head.load (std::memory_order_acquire);
    for (;;)
    {
        const uint32_t top = index_of (h);
        if (top == kNone)
            return kNone;
        // A stale `next` read (the slot was taken and given back meanwhile) is harmless: the tag
        // has moved on, so the exchange fails and the loop reads again.
        const uint32_t below = next[top].load (std::memory_order_relaxed);
        if (head.compare_exchange_weak (h, make_head (h, below), std::memory_order_acquire, std::memory_order_acquire))
            return top;
    }
}

void FreeSlots::give (uint32_t slot) noexcept
{
    uint64_t h = head.load (std::memory_order_relaxed);
    for (;;)
    {
        next[slot].store (index_of (h), std::memory_order_relaxed);
        // Release: what the giver wrote into the slot is seen by whoever takes it next.
        if (head.compare_exchange_weak (h, make_head (h, slot), std::memory_order_release, std::memory_order_relaxed))
            return;
    }
}
}
