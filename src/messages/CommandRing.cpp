// Lock-free single-producer, single-consumer ring of command-record pointers.
#include "messages/CommandRing.h"

namespace sorbel
{
CommandRing::CommandRing() { slots.fill (nullptr); }

CommandRing::~CommandRing()
{
    COMMAND_POST* record = nullptr;
    while (pop (record))
        COMMAND_POST_delete (record);
}

bool CommandRing::push (COMMAND_POST* record) noexcept
{
    const auto w = write.load (std::memory_order_relaxed);
    // The counters only grow, so their difference is the fill level: write 8192 with read 0 is
    // full, since 8192 & kMask is slot 0 again. The acquire load pairs with the release in pop, so
    // a slot is reused only after the consumer has cleared it.
    if (w - read.load (std::memory_order_acquire) >= kSlots)
        return false;
    slots[w & kMask] = record;                        // the slot first ...
    write.store (w + 1, std::memory_order_release);   // ... then publish it
    return true;
}

uint64_t CommandRing::freeSpace() const noexcept
{
    return kSlots - (write.load (std::memory_order_acquire) - read.load (std::memory_order_acquire));
}

bool CommandRing::pop (COMMAND_POST*& record) noexcept
{
    const auto r = read.load (std::memory_order_relaxed);
    // Equal counters mean empty. The acquire pairs with the release in push, which makes the slot
    // and the record behind it visible here.
    if (r == write.load (std::memory_order_acquire))
        return false;
    record = slots[r & kMask];                        // read the slot before releasing it
    slots[r & kMask] = nullptr;
    read.store (r + 1, std::memory_order_release);
    return true;
}

uint64_t CommandRing::size() const noexcept
{
    return write.load (std::memory_order_acquire) - read.load (std::memory_order_acquire);
}
}
