// Commits pages of memory ahead of the audio thread's first write to them. Large pools that stay
// uncommitted until used (zero pages) cost the audio thread a page fault for every page it first
// writes, hundreds of microseconds for a few hundred pages. Where the audio thread knows a few
// blocks ahead which ranges it will write, it hands them to a committer, and one thread of the
// process asks the kernel to populate them (Linux 5.14 and later; elsewhere, or where the kernel
// refuses, nothing happens). Populating changes no byte, so the audio thread may go on reading
// and writing the same memory meanwhile; a page the thread has not reached in time faults on
// the audio thread as it would have without it.
//
// The audio thread's side (begin, post) neither allocates, locks nor waits: it fills a fixed batch
// and wakes the thread through a semaphore.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace sorbel
{
class PageCommitter
{
public:
    struct Range
    {
        const void* start;
        std::size_t bytes;
    };
    static constexpr int kRanges = 1120; // 55 voice slots x 4 strings x 5 ranges, with room

    // Joins the process's committing thread (the first committer starts it; throws what starting
    // a thread or reserving the batch throws). Not for the audio thread.
    PageCommitter();
    // Leaves it (the last committer stops and joins it); a batch being committed is finished
    // first, one still waiting is dropped. The memory a batch names must outlive its committer.
    ~PageCommitter();
    PageCommitter (const PageCommitter&) = delete;
    PageCommitter& operator= (const PageCommitter&) = delete;

    //==== the one thread that fills batches (the audio thread)
    // The batch to fill (kRanges entries), or null while the last one is being committed. A
    // batch posted and not yet reached is taken back and may be filled again (the newest wins).
    Range* begin() noexcept;
    // Hands the first `count` ranges of the batch begin() returned to the committing thread.
    void post (int count) noexcept;

    //==== other threads
    // Waits until no batch of this committer is waiting or being committed (tests, benchmarks).
    void wait_idle() const noexcept;
    // Commits `count` ranges of the caller's own on the calling thread, a thread that may wait
    // (a job worker that knows the audio thread will soon write them); nothing while switched off.
    // Counted with this committer's pages and batches; returns the pages.
    uint64_t commit_now (const Range* list, int count) noexcept;

    // Whether the kernel populates on request (known once a batch was committed; true before).
    static bool supported() noexcept;
    // Committers take no batch while switched off (tests and benchmarks compare with and
    // without); on by default.
    static void set_enabled (bool on) noexcept;
    // Pages the kernel was asked to populate for this committer, and batches committed.
    uint64_t requested_pages() const noexcept { return pages.load (std::memory_order_relaxed); }
    uint64_t committed_batches() const noexcept { return batches.load (std::memory_order_relaxed); }

private:
    friend struct PageCommitterThread;
    enum State : int { idle = 0, filling = 1, posted = 2, working = 3 };
    // The committing thread: takes a posted batch and commits it.
    void commit_posted() noexcept;
    // Populates the pages of `n` ranges and counts them; returns the pages.
    uint64_t commit_ranges (const Range* list, int n) noexcept;
    // Leaves the thread's list (the last committer stops the thread).
    void leave() noexcept;

    std::atomic<int> state { idle };
    int count = 0;
    std::atomic<uint64_t> pages { 0 }, batches { 0 };
    PageCommitter* next = nullptr; // the thread's list, under its lock
    Range* ranges = nullptr;       // kRanges, on zero pages: an idle committer commits none of them
};
}
