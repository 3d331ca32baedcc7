// Memory that the system hands out as zero pages and commits only where it is written: large
// pools that a process may never fill (voice records, a snapshot sized for the largest request)
// then cost no resident memory until used.
#pragma once

#include <cstddef>
#include <new>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace fstb
{
// `bytes` of zeroed memory (at least one page); throws std::bad_alloc.
inline void* zero_pages_allocate (std::size_t bytes)
{
    if (bytes == 0)
        bytes = 1;
#if defined(_WIN32)
    void* p = VirtualAlloc (nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (p == nullptr)
        throw std::bad_alloc();
#else
    void* p = mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
#endif
    return p;
}

// Gives back what zero_pages_allocate (bytes) returned; null is ignored.
inline void zero_pages_free (void* p, std::size_t bytes) noexcept
{
    if (p == nullptr)
        return;
#if defined(_WIN32)
    (void) bytes;
    VirtualFree (p, 0, MEM_RELEASE);
#else
    munmap (p, bytes == 0 ? 1 : bytes);
#endif
}
}
