// The job worker: the newest request of a kind wins and an overtaken result is never handed out,
// kinds do not overtake each other, results are freed on the worker, a cancel drops everything in
// progress, and destruction with a job running joins it and frees what is left.
#include "messages/JobWorker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
std::atomic<int> live_results { 0 };

struct Counted : sorbel::JobResult
{
    int value = 0;
    std::thread::id freed_on;
    std::thread::id* freed_record = nullptr;
    explicit Counted (int v) : value (v) { ++live_results; }
    ~Counted() override
    {
        --live_results;
        if (freed_record != nullptr)
            *freed_record = std::this_thread::get_id();
    }
};

// A prepare step that waits at a gate until the test opens it, and records the values it saw.
struct Gate
{
    std::mutex m;
    std::condition_variable cv;
    bool open = true;
    std::vector<int> seen;
    std::atomic<int> entered { 0 };

    std::unique_ptr<sorbel::JobResult> prepare (int, const void* request)
    {
        const int v = *static_cast<const int*> (request);
        ++entered;
        std::unique_lock<std::mutex> lock (m);
        cv.wait (lock, [this] { return open; });
        seen.push_back (v);
        return v < 0 ? nullptr : std::make_unique<Counted> (v);
    }
    void set (bool o)
    {
        {
            std::lock_guard<std::mutex> lock (m);
            open = o;
        }
        cv.notify_all();
    }
};

// Waits (on the test's thread, by polling) until `kind` has a result or nothing is pending.
sorbel::JobResult* wait_take (sorbel::JobWorker& w, int kind)
{
    for (int i = 0; i < 5000; ++i)
    {
        if (auto* r = w.take (kind))
            return r;
        if (! w.pending (kind))
            return nullptr;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return nullptr;
}

void wait_until (const std::function<bool()>& done)
{
    for (int i = 0; i < 5000 && ! done(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}
}

TEST (JobWorker, TheNewestRequestOfAKindWinsAndKindsKeepTheirOwn)
{
    Gate gate;
    {
        sorbel::JobWorker w ([&] (int k, const void* r) { return gate.prepare (k, r); });
        gate.set (false);
        int v = 1;
        w.submit (0, &v, sizeof v);
        wait_until ([&] { return gate.entered.load() == 1; }); // the worker holds request 1
        for (v = 2; v <= 5; ++v)
            w.submit (0, &v, sizeof v); // 2..4 are overtaken before the worker reaches them
        v = 70;
        w.submit (1, &v, sizeof v);
        EXPECT_TRUE (w.busy (0));
        EXPECT_EQ (w.take (0), nullptr);
        gate.set (true);

        auto* r0 = wait_take (w, 0);
        ASSERT_NE (r0, nullptr);
        EXPECT_EQ (static_cast<Counted*> (r0)->value, 5);
        auto* r1 = wait_take (w, 1);
        ASSERT_NE (r1, nullptr);
        EXPECT_EQ (static_cast<Counted*> (r1)->value, 70);
        EXPECT_FALSE (w.pending (0));
        EXPECT_FALSE (w.pending (1));

        // Request 1 was prepared (it was running) and dropped; 2..4 were never prepared.
        std::sort (gate.seen.begin(), gate.seen.end());
        EXPECT_EQ (gate.seen, (std::vector<int> { 1, 5, 70 }));
        EXPECT_EQ (w.discarded_count(), 1u);

        // Retired results are freed on the worker.
        std::thread::id freed;
        static_cast<Counted*> (r0)->freed_record = &freed;
        w.retire (r0);
        w.retire (r1);
        wait_until ([&] { return live_results.load() == 0; });
        EXPECT_EQ (live_results.load(), 0);
        EXPECT_NE (freed, std::this_thread::get_id());
        EXPECT_NE (freed, std::thread::id());
        EXPECT_EQ (w.retired_on_caller_count(), 0u);
    }
    EXPECT_EQ (live_results.load(), 0);
}

TEST (JobWorker, AResultWithNothingToHandBackEndsTheWait)
{
    Gate gate;
    sorbel::JobWorker w ([&] (int k, const void* r) { return gate.prepare (k, r); });
    int v = -1;
    EXPECT_NE (w.submit (2, &v, sizeof v), 0u);
    EXPECT_EQ (wait_take (w, 2), nullptr);
    EXPECT_FALSE (w.busy (2));
    // Out-of-range kinds and sizes are refused.
    EXPECT_EQ (w.submit (sorbel::JobWorker::kKinds, &v, sizeof v), 0u);
    EXPECT_EQ (w.submit (0, &v, sorbel::JobWorker::kRequestBytes + 1), 0u);
}

TEST (JobWorker, CancelDropsTheWorkInProgressAndWhatWasPublished)
{
    Gate gate;
    sorbel::JobWorker w ([&] (int k, const void* r) { return gate.prepare (k, r); });
    int v = 3;
    w.submit (0, &v, sizeof v);
    wait_until ([&] { return ! w.busy (0); }); // published, not taken
    gate.set (false);
    v = 4;
    w.submit (1, &v, sizeof v);
    wait_until ([&] { return gate.entered.load() == 2; });
    std::thread opener ([&] {
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        gate.set (true);
    });
    w.cancel_and_wait(); // waits for the running preparation, which is then dropped
    opener.join();
    EXPECT_FALSE (w.pending (0));
    EXPECT_FALSE (w.pending (1));
    EXPECT_EQ (w.take (0), nullptr);
    EXPECT_EQ (w.take (1), nullptr);
    EXPECT_EQ (live_results.load(), 0);

    // The worker goes on taking requests after a cancel.
    v = 9;
    w.submit (1, &v, sizeof v);
    auto* r = wait_take (w, 1);
    ASSERT_NE (r, nullptr);
    EXPECT_EQ (static_cast<Counted*> (r)->value, 9);
    w.retire (r);
}

TEST (JobWorker, DestroyedWhileAJobRunsJoinsItAndFreesEverything)
{
    Gate gate;
    gate.set (false);
    std::thread opener;
    {
        sorbel::JobWorker w ([&] (int k, const void* r) { return gate.prepare (k, r); });
        int v = 1;
        w.submit (0, &v, sizeof v);
        v = 2;
        w.submit (3, &v, sizeof v);
        wait_until ([&] { return gate.entered.load() == 1; });
        opener = std::thread ([&] {
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            gate.set (true);
        });
    }
    opener.join();
    EXPECT_EQ (live_results.load(), 0);
}

TEST (JobWorker, AnObjectHandedBackIsFreedOnTheWorkerAfterThePreparationThatReadsIt)
{
    // The object stands for a document a running preparation still reads: handed back meanwhile,
    // it must outlive that preparation and then be freed on the worker, not on the caller.
    struct Doc
    {
        std::atomic<bool> alive { true };
        std::thread::id freed_on;
    };
    Doc doc;
    std::atomic<bool> read_after_return { false };
    Gate gate;
    gate.set (false);
    sorbel::JobWorker w ([&] (int k, const void* r) {
        auto result = gate.prepare (k, r);
        read_after_return = doc.alive.load(); // still there when the preparation ends
        return result;
    });
    int v = 1;
    w.submit (0, &v, sizeof v);
    wait_until ([&] { return gate.entered.load() == 1; });
    w.retire_object (&doc, [] (void* p) {
        auto* d = static_cast<Doc*> (p);
        d->freed_on = std::this_thread::get_id();
        d->alive = false;
    });
    std::this_thread::sleep_for (std::chrono::milliseconds (10));
    EXPECT_TRUE (doc.alive.load()); // held while the preparation runs
    gate.set (true);
    wait_until ([&] { return ! doc.alive.load(); });
    EXPECT_TRUE (read_after_return.load());
    EXPECT_FALSE (doc.alive.load());
    EXPECT_NE (doc.freed_on, std::this_thread::get_id());
    EXPECT_EQ (w.retired_on_caller_count(), 0u);
    delete w.take (0);
}
