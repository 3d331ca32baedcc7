// Who runs the engine now. The audio callback runs it block by block; while the host delivers no
// blocks the editor runs it from the message thread; the job worker takes a turn to clear the
// slot buffers. Each takes its turn here first, so the engine's end of the rings and the chain
// never run on two threads at once. The audio callback never waits: it skips the engine for a
// block it cannot have; the editor skips a turn.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace sorbel
{
class EngineOwner
{
public:
    enum Holder : int
    {
        none = 0,
        audio = 1,
        editor = 2,
        worker = 3
    };

    bool try_take (Holder who) noexcept
    {
        int expected = none;
        return state.compare_exchange_strong (expected, who, std::memory_order_acquire, std::memory_order_relaxed);
    }

    // For the editor's one-off steps that must not be skipped (opening, closing): waits until the
    // audio callback has finished its block. Never for the audio thread.
    void take_waiting (Holder who) noexcept
    {
        while (! try_take (who))
            std::this_thread::sleep_for (std::chrono::microseconds (50));
    }

    void release() noexcept { state.store (none, std::memory_order_release); }

    Holder holder() const noexcept { return (Holder) state.load (std::memory_order_acquire); }

private:
    std::atomic<int> state { none };
};

// One turn, released when it goes out of scope.
class EngineTurn
{
public:
    // wait: the editor's waiting take; otherwise a single try. With `wanted` false the turn is
    // not taken at all (holds() is false).
    EngineTurn (EngineOwner& o, EngineOwner::Holder who, bool wait = false, bool wanted = true) noexcept : owner (o)
    {
        if (! wanted)
            return;
        if (wait)
            owner.take_waiting (who);
        held = wait || owner.try_take (who);
    }
    ~EngineTurn()
    {
        if (held)
            owner.release();
    }
    EngineTurn (const EngineTurn&) = delete;
    EngineTurn& operator= (const EngineTurn&) = delete;

    bool holds() const noexcept { return held; }

private:
    EngineOwner& owner;
    bool held = false;
};
}
