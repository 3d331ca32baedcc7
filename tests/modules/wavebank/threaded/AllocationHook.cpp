// The thread tests' replacement of the global allocation functions: plain malloc/free, counting
// the calls of a thread that holds an alloc_hook::Guard.
#include "AllocationHook.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace alloc_hook
{
namespace
{
// A depth and not a flag, so guards may nest on one thread; allocations on other threads stay
// uncounted.
thread_local int watching = 0;
std::atomic<long> count { 0 };

// Relaxed order is enough because only the total matters and no other data is published through
// it.
void note() noexcept
{
    if (watching > 0)
        count.fetch_add (1, std::memory_order_relaxed);
}

void* allocate (std::size_t n, std::size_t align)
{
    note();
    // operator new must return a non-null pointer even for size 0, which malloc need not do.
    if (n == 0)
        n = 1;
    void* p = nullptr;
    // malloc already meets alignments up to max_align_t, including the 0 passed by the plain
    // forms. Beyond that the size is rounded up to a multiple of the alignment: 100 bytes at 64
    // become 128.
    if (align <= alignof (std::max_align_t))
        p = std::malloc (n);
    else
        p = std::aligned_alloc (align, (n + align - 1) / align * align);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void release (void* p) noexcept
{
    // Deleting null frees nothing and is not counted.
    if (p != nullptr)
        note();
    std::free (p);
}
}

// The total covers all threads and is never reset, so a caller compares readings taken before and
// after.
long counted() noexcept { return count.load (std::memory_order_relaxed); }
Guard::Guard() noexcept { ++watching; }
// Lowers the depth of the current thread, so a guard must end on the thread that made it.
Guard::~Guard() { --watching; }
}

using alloc_hook::allocate;
using alloc_hook::release;

void* operator new (std::size_t n) { return allocate (n, 0); }
void* operator new[] (std::size_t n) { return allocate (n, 0); }
void* operator new (std::size_t n, std::align_val_t a) { return allocate (n, std::size_t (a)); }
void* operator new[] (std::size_t n, std::align_val_t a) { return allocate (n, std::size_t (a)); }
void* operator new (std::size_t n, const std::nothrow_t&) noexcept
{
    // These forms are noexcept, so a failure has to become null here; an escaping bad_alloc would
    // end the program.
    try { return allocate (n, 0); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t n, const std::nothrow_t&) noexcept
{
    try { return allocate (n, 0); } catch (...) { return nullptr; }
}
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
// Size and alignment are dropped, since free takes memory from both malloc and aligned_alloc
// without them.
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
