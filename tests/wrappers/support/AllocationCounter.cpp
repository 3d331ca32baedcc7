// The global allocation functions of the unit-test runner, counting per thread.
#include "wrappers/support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// Running totals for this thread. They grow only while a counter is alive and are not reset, so
// each counter works with differences from its own starting values.
thread_local long allocations = 0;
thread_local long releases = 0;
// Number of live counters on this thread; a number rather than a flag, so that the end of an inner
// counter doesn't stop an outer one.
thread_local int counters = 0;

// Shared by all the delete forms below. Deleting null frees nothing and so isn't counted;
// std::free accepts memory from both malloc and posix_memalign.
void release (void* p) noexcept
{
    if (p != nullptr && counters > 0)
        ++releases;
    std::free (p);
}

void* allocate (std::size_t size)
{
    if (counters > 0)
        ++allocations;
    // malloc(0) may return null, which would be taken for a failure here, so an empty request asks
    // for one byte.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocate_aligned (std::size_t size, std::align_val_t alignment)
{
    if (counters > 0)
        ++allocations;
    std::size_t a = (std::size_t) alignment;
    // posix_memalign refuses alignments smaller than a pointer: with 8-byte pointers, a request
    // for 4 is raised to 8.
    if (a < sizeof (void*))
        a = sizeof (void*);
    void* p = nullptr;
    // Failure comes back as the return code, so that is tested rather than p.
    if (posix_memalign (&p, a, size == 0 ? 1 : size) != 0)
        throw std::bad_alloc();
    return p;
}
}

namespace sorbel_test
{
AllocationCounter::AllocationCounter() noexcept
{
    // If an outer counter starts at 0 and an inner one at 3, two more allocations give 2 for the
    // inner and 5 for the outer.
    ++counters;
    start = allocations;
    start_frees = releases;
}

// Must run on the constructing thread, since the number it lowers is thread-local.
AllocationCounter::~AllocationCounter() { --counters; }

long AllocationCounter::count() const noexcept { return allocations - start; }

// Blocks allocated before the counter began count too when freed, so this can exceed count().
long AllocationCounter::frees() const noexcept { return releases - start_frees; }
}

// These replace the library's operators for the whole program, so only one such set may be linked
// in.
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocate_aligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocate_aligned (size, a); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }

// The non-throwing forms (std::stable_sort's scratch buffer, for one) are counted too, and must
// pair with the same free as the forms above.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // An exception leaving a noexcept function would end the program, so failure becomes null
    // here.
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocate_aligned (size, a); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocate_aligned (size, a); } catch (...) { return nullptr; }
}
// A non-throwing new expression calls this form when the object's constructor throws.
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
