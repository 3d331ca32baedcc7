// The curve thread's finished shapes on their way to the audio block: a single-producer,
// single-consumer ring of 128 owned store pointers with two ever-growing 64-bit counts.
#pragma once

#include "shapes/ShapeStore.h"

#include <atomic>
#include <cstdint>
#include <memory>

class ZEPH_CurveResultRing
{
public:
    static constexpr int kSlots = 128;
    static constexpr int kMinFree = 3; // a result that would leave fewer free slots is dropped

    ZEPH_CurveResultRing() = default;
    ZEPH_CurveResultRing (const ZEPH_CurveResultRing&) = delete;
    ZEPH_CurveResultRing& operator= (const ZEPH_CurveResultRing&) = delete;
    ~ZEPH_CurveResultRing()
    {
        for (auto* s : slots)
            delete s;
    }

    // Producer. Takes ownership of `result` (null: a request that made no curve). False when the
    // ring was too full and the result was deleted.
    bool push (NIRD_SHAPE_Store* result) noexcept
    {
        const uint64_t w = write_count.load (std::memory_order_relaxed);
        const uint64_t r = read_count.load (std::memory_order_acquire);
        if ((uint64_t) kSlots - (w - r) < (uint64_t) kMinFree)
        {
            delete result;
            return false;
        }
        slots[w % kSlots] = result; // empty: the reader clears every slot it passes
        write_count.store (w + 1, std::memory_order_release);
        return true;
    }

    // Consumer. Results waiting.
    uint64_t unread() const noexcept
    {
        return write_count.load (std::memory_order_acquire) - read_count.load (std::memory_order_relaxed);
    }

    // Consumer. With at least one result waiting: deletes all but the newest, hands the newest
    // (possibly null) to `out` and returns true; false when the ring is empty.
    bool take_newest (std::unique_ptr<NIRD_SHAPE_Store>& out) noexcept
    {
        const uint64_t w = write_count.load (std::memory_order_acquire);
        uint64_t r = read_count.load (std::memory_order_relaxed);
        if (w == r)
            return false;
        for (; r + 1 < w; ++r)
        {
            delete slots[r % kSlots];
            slots[r % kSlots] = nullptr;
        }
        out.reset (slots[r % kSlots]);
        slots[r % kSlots] = nullptr;
        read_count.store (w, std::memory_order_release);
        return true;
    }

    uint64_t written() const noexcept { return write_count.load (std::memory_order_acquire); }

private:
    std::atomic<uint64_t> write_count { 0 }, read_count { 0 };
    NIRD_SHAPE_Store* slots[kSlots] {};
};
