// Counts heap allocations made by the current thread while a scope is armed, by interposing the
// C allocator (operator new and the containers end up there too). Not available in sanitizer
// builds, whose runtimes own the allocator.
#pragma once

#include <cstdint>

namespace sorbel_test
{
// False when allocations cannot be counted in this build.
bool allocation_counting_available();

class CountAllocations
{
public:
    CountAllocations();
    ~CountAllocations();
    CountAllocations (const CountAllocations&) = delete;
    CountAllocations& operator= (const CountAllocations&) = delete;

    // Allocations by this thread since construction.
    int64_t count() const;

private:
    int64_t start;
};
}
