// Lock-free single-producer, single-consumer ring of 8192 command-record pointers.
#pragma once

#include "messages/CommandPost.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace sorbel
{
class CommandRing
{
public:
    static constexpr uint64_t kSlots = 8192;
    static constexpr uint64_t kMask = kSlots - 1;

    CommandRing();
    ~CommandRing(); // frees records still queued, unexecuted

    // Producer side. Returns false (and keeps the record with the caller) when the ring is full.
    bool push (COMMAND_POST* record) noexcept;
    uint64_t freeSpace() const noexcept;

    // Consumer side. Returns false when the ring is empty; a taken slot may hold null.
    bool pop (COMMAND_POST*& record) noexcept;
    uint64_t size() const noexcept;

    // Counters are only ever advanced; exposed for the engine's drain, which reads `write` once.
    uint64_t writeCount() const noexcept { return write.load (std::memory_order_acquire); }
    uint64_t readCount() const noexcept { return read.load (std::memory_order_acquire); }

private:
    std::array<COMMAND_POST*, kSlots> slots {};
    alignas (64) std::atomic<uint64_t> write { 0 };
    alignas (64) std::atomic<uint64_t> read { 0 };
};
}
