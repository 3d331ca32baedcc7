// The job worker: a newest-wins mailbox per kind, one thread that prepares, a published slot per
// kind and a ring of retired results that the worker frees.
#include "messages/JobWorker.h"

#include <bit>
#include <chrono>
#include <cstring>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

namespace sorbel
{
JobWorker::JobWorker (Prepare prepare)
    : prepare_fn (std::move (prepare))
{
    for (auto& m : mailboxes)
        m = std::make_unique<Mailbox>();
    retired_objects = std::make_unique<Retired[]> (kRetireObjects);
    thread = std::thread ([this] { run(); });
}

JobWorker::~JobWorker()
{
    stop();
    for (auto& r : ready)
        delete r.exchange (nullptr);
    drain_retired();
}

void JobWorker::stop()
{
    stopping.store (true);
    wake.release();
    if (thread.joinable())
        thread.join();
}

uint64_t JobWorker::submit (int kind, const void* request, size_t bytes) noexcept
{
    if (kind < 0 || kind >= kKinds || bytes > kRequestBytes || (bytes > 0 && request == nullptr))
        return 0;
    auto& m = *mailboxes[(size_t) kind];
    const uint64_t ticket = next_ticket++;
    if (bytes > 0)
        std::memcpy (m.buffers[(size_t) m.back].bytes, request, bytes);
    m.tickets[(size_t) m.back] = ticket;
    placed |= kind_bit (kind);
    latest[(size_t) kind].store (ticket);
    m.back = m.middle.exchange (m.back | Mailbox::kFresh, std::memory_order_acq_rel) & 3;
    wake_if_asleep();
    return ticket;
}

JobResult* JobWorker::take (int kind) noexcept
{
    if (kind < 0 || kind >= kKinds || (placed & kind_bit (kind)) == 0)
        return nullptr;
    JobResult* r = ready[(size_t) kind].exchange (nullptr, std::memory_order_acq_rel);
    if (r == nullptr)
    {
        settle (kind); // a preparation with nothing to hand back, or a cancel
        return nullptr;
    }
    if (r->ticket != latest[(size_t) kind].load())
    {
        retire (r); // overtaken by a newer request of its kind
        return nullptr;
    }
    taken[(size_t) kind] = r->ticket;
    settle (kind);
    return r;
}

void JobWorker::settle (int kind) noexcept
{
    // The worker publishes a result before it marks its ticket finished: a finished newest ticket
    // read first means its result, if any, is seen by the read of `ready` after it.
    if (finished[(size_t) kind].load() >= latest[(size_t) kind].load() && ready[(size_t) kind].load() == nullptr)
        placed &= ~kind_bit (kind);
}

bool JobWorker::any_pending (uint32_t kinds) noexcept
{
    for (uint32_t left = placed & kinds; left != 0; left &= left - 1)
    {
        const int kind = std::countr_zero (left);
        if (pending (kind))
            return true;
        placed &= ~kind_bit (kind); // read in settle's order: settled
    }
    return false;
}

void JobWorker::retire (JobResult* result) noexcept
{
    if (result == nullptr)
        return;
    for (size_t i = 0; i < kRetireSlots; ++i)
    {
        const size_t slot = (retire_write + i) % kRetireSlots;
        JobResult* expected = nullptr;
        if (retired[slot].compare_exchange_strong (expected, result, std::memory_order_acq_rel))
        {
            retire_write = slot + 1;
            wake_if_asleep();
            return;
        }
    }
    // Every slot full (a worker that has not run for a long while): freed here, and counted.
    retired_on_caller.fetch_add (1);
    delete result;
}

void JobWorker::retire_object (void* object, void (*destroy) (void*)) noexcept
{
    if (object == nullptr || destroy == nullptr)
        return;
    const uint64_t w = objects_written.load (std::memory_order_relaxed);
    if (w - objects_read.load (std::memory_order_acquire) >= kRetireObjects)
    {
        retired_on_caller.fetch_add (1);
        destroy (object);
        return;
    }
    retired_objects[w % kRetireObjects] = { object, destroy };
    objects_written.store (w + 1, std::memory_order_release);
    wake_if_asleep();
}

size_t JobWorker::retired_waiting() const noexcept
{
    return (size_t) (objects_written.load (std::memory_order_acquire) - objects_read.load (std::memory_order_acquire));
}

bool JobWorker::busy (int kind) const noexcept
{
    return kind >= 0 && kind < kKinds && finished[(size_t) kind].load() < latest[(size_t) kind].load();
}

bool JobWorker::pending (int kind) const noexcept
{
    return busy (kind) || (kind >= 0 && kind < kKinds && ready[(size_t) kind].load() != nullptr);
}

void JobWorker::cancel_and_wait()
{
    for (auto& m : mailboxes)
        m->middle.fetch_and (~Mailbox::kFresh, std::memory_order_acq_rel);
    const int generation = cancel_generation.fetch_add (1) + 1;
    wake.release();
    while (idle_generation.load() < generation)
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    for (int k = 0; k < kKinds; ++k)
    {
        finished[(size_t) k].store (latest[(size_t) k].load());
        delete ready[(size_t) k].exchange (nullptr);
    }
    drain_retired();
}

bool JobWorker::preparation_abandoned() const noexcept
{
    return stopping.load() || cancel_generation.load() != preparing_generation.load();
}

void JobWorker::drain_retired()
{
    for (auto& slot : retired)
        delete slot.exchange (nullptr, std::memory_order_acq_rel);
    const std::lock_guard<std::mutex> lock (objects_lock);
    const uint64_t end = objects_written.load (std::memory_order_acquire);
    for (uint64_t r = objects_read.load (std::memory_order_relaxed); r < end; ++r)
    {
        const Retired entry = retired_objects[r % kRetireObjects];
        entry.destroy (entry.object);
        objects_read.store (r + 1, std::memory_order_release);
    }
}

void JobWorker::publish (int kind, std::unique_ptr<JobResult> result, uint64_t ticket)
{
    if (result != nullptr && ticket == latest[(size_t) kind].load())
    {
        result->kind = kind;
        result->ticket = ticket;
        delete ready[(size_t) kind].exchange (result.release(), std::memory_order_acq_rel);
        prepared.fetch_add (1);
    }
    else if (result != nullptr)
        discarded.fetch_add (1);
    // An overtaken ticket leaves `finished` behind the newest one, which is on its way.
    uint64_t seen = finished[(size_t) kind].load();
    while (seen < ticket && ! finished[(size_t) kind].compare_exchange_weak (seen, ticket)) {}
}

void JobWorker::wake_if_asleep() noexcept
{
    // The work just placed and this read of the worker's state are ordered by the fence against
    // the worker's own pair (it says it sleeps, then looks for work): either it sees the work or
    // this sees it asleep. A worker that is awake finds the work on its next look, so the post, a
    // system call of microseconds (the more when the worker sleeps on another core, which it
    // wakes), is made only when one is needed.
    std::atomic_thread_fence (std::memory_order_seq_cst);
    if (asleep.load (std::memory_order_relaxed))
    {
        wake.release();
        wake_posts.fetch_add (1, std::memory_order_relaxed);
    }
}

bool JobWorker::work_waiting() const noexcept
{
    if (stopping.load() || idle_generation.load() != cancel_generation.load())
        return true;
    if (objects_written.load (std::memory_order_acquire) != objects_read.load (std::memory_order_acquire))
        return true;
    for (const auto& r : retired)
        if (r.load (std::memory_order_acquire) != nullptr)
            return true;
    for (const auto& m : mailboxes)
        if ((m->middle.load (std::memory_order_acquire) & Mailbox::kFresh) != 0)
            return true;
    return false;
}

void JobWorker::run()
{
#if defined(__linux__)
    // The worker's work waits for no block: its wake must not take the core from the thread that
    // posts it (the audio thread, where the two share a core), as a normal thread woken there may.
    // A batch thread keeps its share of the time, only not at once.
    const sched_param batch {};
    pthread_setschedparam (pthread_self(), SCHED_BATCH, &batch);
#endif
    while (! stopping.load())
    {
        asleep.store (true, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_seq_cst);
        if (! work_waiting())
            wake.acquire();
        asleep.store (false, std::memory_order_relaxed);
        for (bool any = true; any && ! stopping.load();)
        {
            any = false;
            drain_retired();
            for (int k = 0; k < kKinds && ! stopping.load(); ++k)
            {
                auto& m = *mailboxes[(size_t) k];
                if ((m.middle.load (std::memory_order_acquire) & Mailbox::kFresh) == 0)
                    continue;
                m.front = m.middle.exchange (m.front, std::memory_order_acq_rel) & 3;
                const uint64_t ticket = m.tickets[(size_t) m.front];
                any = true;
                if (ticket != latest[(size_t) k].load())
                    continue; // a newer request of this kind is already waiting
                const int generation = cancel_generation.load();
                preparing_generation.store (generation);
                auto result = prepare_fn ? prepare_fn (k, m.buffers[(size_t) m.front].bytes) : nullptr;
                if (generation != cancel_generation.load())
                {
                    if (result != nullptr)
                        discarded.fetch_add (1);
                    continue;
                }
                publish (k, std::move (result), ticket);
            }
        }
        idle_generation.store (cancel_generation.load());
    }
}
}
