// The latest curve request, handed from the engine's command pass to the curve thread without a
// lock: three slots passed around through one atomic index (a triple buffer), so the writer never
// waits for the reader and the reader always finds the newest request, or none.
#pragma once

#include <atomic>

// A, B and C: the pattern numbers of levels 0, 1 and 2; D: the level to build; E: the halvings.
struct ZEPH_CurveRequest
{
    int A = -1, B = -1, C = -1, D = -1, E = -1;
    bool operator== (const ZEPH_CurveRequest&) const = default;
};

class ZEPH_CurveRequestBox
{
public:
    // Writer side (one thread). Stores the request when it differs from the last one handed
    // over; true when it did (a new request is pending).
    bool hand_over (const ZEPH_CurveRequest& request) noexcept
    {
        if (request == last_handed)
            return false;
        last_handed = request;
        slots[back] = request;
        back = middle.exchange (back | kFresh, std::memory_order_acq_rel) & kIndex;
        return true;
    }

    // Reader side (one thread). Takes the pending request, if any.
    bool take (ZEPH_CurveRequest& out) noexcept
    {
        if ((middle.load (std::memory_order_acquire) & kFresh) == 0)
            return false;
        front = middle.exchange (front, std::memory_order_acq_rel) & kIndex;
        out = slots[front];
        return true;
    }

    // Writer side: the last request handed over (all -1 before the first).
    const ZEPH_CurveRequest& last() const noexcept { return last_handed; }

    bool pending() const noexcept { return (middle.load (std::memory_order_acquire) & kFresh) != 0; }

private:
    static constexpr int kIndex = 3, kFresh = 4;
    ZEPH_CurveRequest slots[3];
    std::atomic<int> middle { 1 };
    int back = 0;  // the writer's slot
    int front = 2; // the reader's slot
    ZEPH_CurveRequest last_handed; // all -1 until the first request
};
