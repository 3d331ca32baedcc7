// Pages of a range that are resident (Linux): a test sees which parts of a pool on zero pages a
// step committed, without counting faults of other threads.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sorbel_test
{
// The resident pages among those [start, start + bytes) touches, or -1 where the system cannot tell.
inline int resident_pages (const void* start, std::size_t bytes)
{
    const auto page = (std::uintptr_t) sysconf (_SC_PAGESIZE);
    const auto first = reinterpret_cast<std::uintptr_t> (start) / page * page;
    const auto last = reinterpret_cast<std::uintptr_t> (start) + bytes;
    std::vector<unsigned char> resident ((last - first + page - 1) / page);
    if (mincore (reinterpret_cast<void*> (first), last - first, resident.data()) != 0)
        return -1;
    int n = 0;
    for (unsigned char r : resident)
        n += r & 1;
    return n;
}
}
