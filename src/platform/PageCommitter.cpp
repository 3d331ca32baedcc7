// The committing thread every committer of the process shares, and the kernel call.
#include "platform/PageCommitter.h"

#include "dsp/foundation/fstb/ZeroPages.h"

#include <algorithm>
#include <mutex>
#include <semaphore>
#include <thread>

#if defined(__linux__)
#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace sorbel
{
namespace
{
// 1: the kernel populates on request; 0: it refused once (an older kernel), so no more calls.
std::atomic<int> kernel_support { 1 };
std::atomic<bool> enabled { true };

std::size_t page_size() noexcept
{
#if defined(__linux__)
    static const std::size_t size = (std::size_t) std::max (4096L, sysconf (_SC_PAGESIZE));
    return size;
#else
    return 4096;
#endif
}

// Asks the kernel to populate the pages [start, start + bytes) touches; returns their count.
uint64_t populate (const void* start, std::size_t bytes) noexcept
{
    if (start == nullptr || bytes == 0)
        return 0;
    const std::size_t page = page_size();
    const auto from = (std::uintptr_t) start & ~(std::uintptr_t) (page - 1);
    const auto to = ((std::uintptr_t) start + bytes + page - 1) & ~(std::uintptr_t) (page - 1);
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    if (kernel_support.load (std::memory_order_relaxed) != 0
        && madvise ((void*) from, to - from, MADV_POPULATE_WRITE) != 0 && errno == EINVAL)
        kernel_support.store (0, std::memory_order_relaxed);
#else
    kernel_support.store (0, std::memory_order_relaxed);
#endif
    return (uint64_t) ((to - from) / page);
}
}

// The thread and its list of committers. `lifetime` orders the joins and leaves (the thread
// starts with the first committer and is joined with the last); `list` guards the list, which
// the thread walks while it commits, so a committer that leaves waits for its batch in progress.
struct PageCommitterThread
{
    std::mutex lifetime, list;
    PageCommitter* head = nullptr;
    int users = 0;
    std::atomic<bool> stopping { false };
    std::counting_semaphore<> wake { 0 };
    std::thread thread;

    // Never destroyed: a committer still alive when the process exits (an instance a host never
    // deleted) leaves a running thread behind, which the exit ends, rather than a joinable
    // thread object whose destruction would abort.
    static PageCommitterThread& shared()
    {
        static PageCommitterThread* t = new PageCommitterThread;
        return *t;
    }

    void run()
    {
        for (;;)
        {
            wake.acquire();
            if (stopping.load (std::memory_order_acquire))
                return;
            const std::lock_guard<std::mutex> hold (list);
            for (PageCommitter* c = head; c != nullptr; c = c->next)
                c->commit_posted();
        }
    }
};

PageCommitter::PageCommitter()
    : ranges (static_cast<Range*> (fstb::zero_pages_allocate (sizeof (Range) * (std::size_t) kRanges)))
{
    auto& t = PageCommitterThread::shared();
    const std::lock_guard<std::mutex> life (t.lifetime);
    if (t.users == 0)
    {
        t.stopping.store (false, std::memory_order_release);
        try
        {
            t.thread = std::thread ([&t] { t.run(); });
        }
        catch (...)
        {
            fstb::zero_pages_free (ranges, sizeof (Range) * (std::size_t) kRanges);
            throw;
        }
    }
    ++t.users;
    const std::lock_guard<std::mutex> hold (t.list);
    next = t.head;
    t.head = this;
}

PageCommitter::~PageCommitter()
{
    leave();
    fstb::zero_pages_free (ranges, sizeof (Range) * (std::size_t) kRanges);
}

void PageCommitter::leave() noexcept
{
    auto& t = PageCommitterThread::shared();
    const std::lock_guard<std::mutex> life (t.lifetime);
    {
        const std::lock_guard<std::mutex> hold (t.list);
        for (PageCommitter** p = &t.head; *p != nullptr; p = &(*p)->next)
            if (*p == this)
            {
                *p = next;
                break;
            }
    }
    if (--t.users == 0)
    {
        t.stopping.store (true, std::memory_order_release);
        t.wake.release();
        t.thread.join();
    }
}

PageCommitter::Range* PageCommitter::begin() noexcept
{
    if (! enabled.load (std::memory_order_relaxed))
        return nullptr;
    int s = idle;
    if (state.compare_exchange_strong (s, filling, std::memory_order_acquire))
        return ranges;
    // Not yet reached by the thread: the newer batch replaces it.
    if (s == posted && state.compare_exchange_strong (s, filling, std::memory_order_acquire))
        return ranges;
    return nullptr;
}

void PageCommitter::post (int n) noexcept
{
    count = std::clamp (n, 0, kRanges);
    if (count == 0)
    {
        state.store (idle, std::memory_order_release);
        state.notify_all();
        return;
    }
    state.store (posted, std::memory_order_release);
    PageCommitterThread::shared().wake.release();
}

void PageCommitter::commit_posted() noexcept
{
    int s = posted;
    if (! state.compare_exchange_strong (s, working, std::memory_order_acquire))
        return;
    commit_ranges (ranges, count);
    state.store (idle, std::memory_order_release);
    state.notify_all();
}

uint64_t PageCommitter::commit_now (const Range* list, int n) noexcept
{
    return list != nullptr && n > 0 && enabled.load (std::memory_order_relaxed) ? commit_ranges (list, n) : 0;
}

uint64_t PageCommitter::commit_ranges (const Range* list, int n) noexcept
{
    uint64_t committed = 0;
    for (int i = 0; i < n; ++i)
        committed += populate (list[i].start, list[i].bytes);
    pages.fetch_add (committed, std::memory_order_relaxed);
    batches.fetch_add (1, std::memory_order_relaxed);
    return committed;
}

void PageCommitter::wait_idle() const noexcept
{
    for (int s = state.load (std::memory_order_acquire); s == posted || s == working;
         s = state.load (std::memory_order_acquire))
        state.wait (s, std::memory_order_acquire);
}

bool PageCommitter::supported() noexcept
{
    return kernel_support.load (std::memory_order_relaxed) != 0;
}

void PageCommitter::set_enabled (bool on) noexcept
{
    enabled.store (on, std::memory_order_relaxed);
}
}
