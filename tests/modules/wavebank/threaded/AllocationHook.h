// Counts heap allocations and frees made by the current thread while a guard is alive: the
// executable's global operator new and delete go through it.
#pragma once

#include <atomic>

namespace alloc_hook
{
long counted() noexcept;

class Guard
{
public:
    Guard() noexcept;
    ~Guard();
    Guard (const Guard&) = delete;
    Guard& operator= (const Guard&) = delete;
};
}
