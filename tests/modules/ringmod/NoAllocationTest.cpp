// The unison renderer never allocates once it plays: notes, chords, stealing, releases, voice
// count, wave, legato and bow changes are all rendered while the C allocator is watched. The
// watch sits on malloc itself (every operator new ends there), armed for this thread only.
#include "RingModDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <vector>

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);
}

namespace
{
thread_local bool watching = false;
std::atomic<long> allocations { 0 };

void note_allocation() noexcept
{
    if (watching)
        allocations.fetch_add (1, std::memory_order_relaxed);
}
}

extern "C"
{
void* malloc (size_t n)
{
    note_allocation();
    return __libc_malloc (n);
}
void* calloc (size_t a, size_t b)
{
    note_allocation();
    return __libc_calloc (a, b);
}
void* realloc (void* p, size_t n)
{
    note_allocation();
    return __libc_realloc (p, n);
}
void* aligned_alloc (size_t alignment, size_t n)
{
    note_allocation();
    return __libc_memalign (alignment, n);
}
void* memalign (size_t alignment, size_t n)
{
    note_allocation();
    return __libc_memalign (alignment, n);
}
int posix_memalign (void** out, size_t alignment, size_t n)
{
    note_allocation();
    void* p = __libc_memalign (alignment, n);
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
void free (void* p)
{
    if (p != nullptr)
        note_allocation();
    __libc_free (p);
}
}

using ringmod_test::Driver;

TEST (UnisonNoAllocation, PlayingNotesChordsAndSteals)
{
    Driver d;
    d.left.reserve (48000 * 8);
    d.right.reserve (48000 * 8);
    d.press (60);
    d.run (0.05); // first use of the shared tables and the lanes happens before the watch

    // The watch itself works.
    volatile size_t size = 3;
    watching = true;
    {
        std::vector<int> probe (size);
        probe[0] = 1;
    }
    watching = false;
    ASSERT_GT (allocations.exchange (0), 0);

    watching = true;
    d.args.unison_count = 16;
    for (int note : { 62, 65, 69, 72, 76 }) // more notes than groups: stealing
    {
        d.press (note, 30);
        d.run (0.1);
    }
    d.release (65);
    d.release (60);
    d.args.wave_index = 80;
    d.args.unison_depth = 0.6f;
    d.args.random_phase = 1.0f;
    d.run (0.2);
    d.args.unison_count = 7;
    d.args.bow = true;
    d.run (0.2);
    d.args.legato = true;
    d.press (50, 10);
    d.run (0.2);
    d.args.legato = false;
    d.args.harmonic_snap = true;
    d.args.unison_lock = true;
    d.args.scale = 21;
    d.args.microtuning = 4;
    while (! d.held.empty())
        d.release (d.held.back().note);
    d.run (0.3);
    watching = false;
    EXPECT_EQ (allocations.load(), 0);
}
