// Counts heap allocations (and frees) made by the calling thread while a counter is alive. The unit-test
// runner replaces the global operator new once (AllocationCounter.cpp) for this; tests that need
// to prove a path allocates nothing use this class rather than replacing it again.
#pragma once

namespace sorbel_test
{
class AllocationCounter
{
public:
    AllocationCounter() noexcept;
    ~AllocationCounter();
    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    // Allocations on this thread since construction (nested counters each count their own).
    long count() const noexcept;
    // Frees of heap memory on this thread since construction.
    long frees() const noexcept;

private:
    long start = 0, start_frees = 0;
};
}
