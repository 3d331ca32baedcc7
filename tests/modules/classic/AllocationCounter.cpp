// Allocation counting by interposing malloc, calloc and realloc in the test executable.
#include "AllocationCounter.h"

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SORBEL_TEST_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SORBEL_TEST_COUNT_ALLOCATIONS 0
#endif
#endif
#if ! defined(SORBEL_TEST_COUNT_ALLOCATIONS) && defined(__GLIBC__)
// __GLIBC__ is set by the C library's own headers, so this test has to come after the includes.
#define SORBEL_TEST_COUNT_ALLOCATIONS 1
#endif
#ifndef SORBEL_TEST_COUNT_ALLOCATIONS
#define SORBEL_TEST_COUNT_ALLOCATIONS 0
#endif

namespace
{
// A depth rather than a flag, so counting goes on after an inner scope ends while an outer one is
// still open.
thread_local int armed = 0;
// Never reset: each scope subtracts the value it saw at construction, which lets nested scopes
// share it.
thread_local int64_t counted = 0;
}

#if SORBEL_TEST_COUNT_ALLOCATIONS
extern "C"
{
// Forwarding to these glibc entry points keeps the replacements below from calling themselves.
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);

void* malloc (size_t size)
{
    if (armed != 0)
        ++counted;
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    if (armed != 0)
        ++counted;
    return __libc_calloc (count, size);
}

void* realloc (void* p, size_t size)
{
    if (armed != 0)
        ++counted;
    // Counted even if the block is resized in place.
    return __libc_realloc (p, size);
}
}
#endif

namespace sorbel_test
{
bool allocation_counting_available()
{
    return SORBEL_TEST_COUNT_ALLOCATIONS != 0;
}

CountAllocations::CountAllocations() : start (counted)
{
    ++armed;
}

CountAllocations::~CountAllocations()
{
    --armed;
}

int64_t CountAllocations::count() const
{
    return counted - start;
}
}
