// The job worker: the newest request of a kind wins and an overtaken result is never handed out,
// kinds do not overtake each other, results are freed on the worker, a cancel drops everything in
// progress, and destruction with a job running joins it and frees what is left. A worker that is
// awake is not posted, and no hand-over is lost to a worker on its way to sleep.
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

// The test a block makes of every kind at once follows each kind from its submit until its result
// is taken (or its preparation hands nothing back), at either end of the kinds and in the middle,
// and a kind asked about never hides another's result from its take.
TEST (JobWorker, AnyPendingFollowsEachKindUntilItsResultIsTaken)
{
    constexpr int kLast = sorbel::JobWorker::kKinds - 1;
    struct Case
    {
        int kind;
        int other; // a kind placed beside it, taken after it
        int value; // negative: the preparation hands nothing back
    };
    for (const Case c : { Case { 0, kLast, 11 }, Case { 7, 3, 22 }, Case { kLast, 0, 33 }, Case { 5, 9, -1 } })
    {
        SCOPED_TRACE (c.kind);
        Gate gate;
        sorbel::JobWorker w ([&] (int k, const void* r) { return gate.prepare (k, r); });
        const uint32_t mine = sorbel::JobWorker::kind_bit (c.kind);
        const uint32_t others = ~mine;
        EXPECT_FALSE (w.any_pending());

        gate.set (false);
        w.submit (c.kind, &c.value, sizeof c.value);
        EXPECT_TRUE (w.any_pending());
        EXPECT_TRUE (w.any_pending (mine));
        EXPECT_FALSE (w.any_pending (others));
        wait_until ([&] { return gate.entered.load() == 1; });
        EXPECT_TRUE (w.any_pending (mine)); // in its preparation
        EXPECT_EQ (w.take (c.kind), nullptr);

        gate.set (true);
        wait_until ([&] { return ! w.busy (c.kind); });
        // Asked about after its preparation ended and before the take: the result still waits.
        EXPECT_EQ (w.any_pending(), c.value >= 0);
        EXPECT_FALSE (w.any_pending (others));
        const int second = 44;
        w.submit (c.other, &second, sizeof second);
        wait_until ([&] { return ! w.busy (c.other); });
        EXPECT_TRUE (w.any_pending (others));
        EXPECT_TRUE (w.any_pending());

        sorbel::JobResult* mineTaken = w.take (c.kind);
        if (c.value >= 0)
        {
            ASSERT_NE (mineTaken, nullptr);
            EXPECT_EQ (static_cast<Counted*> (mineTaken)->value, c.value);
            w.retire (mineTaken);
        }
        else
            EXPECT_EQ (mineTaken, nullptr);
        EXPECT_FALSE (w.any_pending (mine));
        EXPECT_TRUE (w.any_pending());
        sorbel::JobResult* otherTaken = w.take (c.other);
        ASSERT_NE (otherTaken, nullptr);
        EXPECT_EQ (static_cast<Counted*> (otherTaken)->value, second);
        w.retire (otherTaken);
        EXPECT_FALSE (w.any_pending());

        // Placed again after it settled: followed again, and its newest request is the one taken.
        gate.set (false);
        const int first = 1, newest = 2;
        w.submit (c.kind, &first, sizeof first);
        wait_until ([&] { return gate.entered.load() == 2; });
        w.submit (c.kind, &newest, sizeof newest);
        gate.set (true);
        auto* r = wait_take (w, c.kind);
        ASSERT_NE (r, nullptr);
        EXPECT_EQ (static_cast<Counted*> (r)->value, newest);
        w.retire (r);
        wait_until ([&] { return ! w.busy (c.kind); });
        EXPECT_FALSE (w.any_pending());
    }
    wait_until ([&] { return live_results.load() == 0; });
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

TEST (JobWorker, AWorkerInAPreparationIsNotPostedAndFindsWhatCameMeanwhile)
{
    // While the worker is inside a preparation it is awake: the requests, results and objects
    // handed over then post nothing, and are all taken up, in the kinds' order, once it is free.
    Gate gate;
    sorbel::JobWorker w ([&] (int k, const void* r) { return gate.prepare (k, r); });
    gate.set (false);
    int v = 1;
    w.submit (0, &v, sizeof v);
    wait_until ([&] { return gate.entered.load() == 1; });
    ASSERT_EQ (gate.entered.load(), 1);
    const uint64_t posts = w.wake_post_count();

    std::thread::id freedOn;
    struct Object
    {
        std::thread::id* freed;
    };
    auto* object = new Object { &freedOn };
    v = 80;
    w.submit (3, &v, sizeof v);
    v = 70;
    w.submit (2, &v, sizeof v);
    w.retire_object (object, [] (void* o) {
        *static_cast<Object*> (o)->freed = std::this_thread::get_id();
        delete static_cast<Object*> (o);
    });
    auto* handedBack = new Counted (5);
    w.retire (handedBack);
    EXPECT_EQ (w.wake_post_count(), posts);

    gate.set (true);
    for (const auto& [kind, value] : { std::pair { 0, 1 }, { 2, 70 }, { 3, 80 } })
    {
        auto* r = wait_take (w, kind);
        ASSERT_NE (r, nullptr) << kind;
        EXPECT_EQ (static_cast<Counted*> (r)->value, value);
        w.retire (r);
    }
    EXPECT_EQ (gate.seen, (std::vector<int> { 1, 70, 80 }));
    wait_until ([&] { return live_results.load() == 0 && w.retired_waiting() == 0; });
    EXPECT_EQ (live_results.load(), 0);
    EXPECT_NE (freedOn, std::thread::id());
    EXPECT_NE (freedOn, std::this_thread::get_id());
    EXPECT_EQ (w.retired_on_caller_count(), 0u);
}

TEST (JobWorker, NoWakeIsLostWhereAHandOverMeetsTheWorkerOnItsWayToSleep)
{
    // Each round hands the worker one thing (a request, a result to free or an object to free) as
    // soon as the last is done, after a short spin of a drawn length: the hand-overs land all along
    // the worker's way from its last look at the work into its sleep. A lost wake leaves the thing
    // waiting for good; ten seconds is far beyond any round's wait on a loaded machine.
    std::atomic<int> destroyed { 0 };
    sorbel::JobWorker w ([&] (int, const void* r) -> std::unique_ptr<sorbel::JobResult> {
        return std::make_unique<Counted> (*static_cast<const int*> (r));
    });
    const auto doneWithin = [] (const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (! done())
        {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::yield();
        }
        return true;
    };
    uint32_t draw = 12345u;
    int submitted = 0, retired = 0, objects = 0;
    for (int round = 0; round < 20000; ++round)
    {
        draw = draw * 1664525u + 1013904223u;
        for (volatile uint32_t spin = (draw >> 8) % 2000u; spin > 0;)
            spin = spin - 1;
        const int what = (int) ((draw >> 24) % 3u);
        bool done = false;
        if (what == 0)
        {
            w.submit (0, &round, sizeof round);
            ++submitted;
            sorbel::JobResult* r = nullptr;
            done = doneWithin ([&] { return (r = w.take (0)) != nullptr; });
            if (done)
            {
                EXPECT_EQ (static_cast<Counted*> (r)->value, round);
                delete r;
            }
        }
        else if (what == 1)
        {
            w.retire (new Counted (round));
            ++retired;
            done = doneWithin ([&] { return live_results.load() == 0; });
        }
        else
        {
            w.retire_object (&destroyed, [] (void* d) { ++*static_cast<std::atomic<int>*> (d); });
            ++objects;
            done = doneWithin ([&] { return destroyed.load() == objects; });
        }
        ASSERT_TRUE (done) << "round " << round << ": what was handed over (" << what << ") waits still";
    }
    EXPECT_EQ (w.prepared_count(), (uint64_t) submitted);
    EXPECT_EQ (w.retired_on_caller_count(), 0u);
    EXPECT_GT (submitted, 0);
    EXPECT_GT (retired, 0);
    EXPECT_GT (objects, 0);
    // Posts only to a sleeping worker: at most one per hand-over.
    EXPECT_LE (w.wake_post_count(), (uint64_t) (submitted + retired + objects));
}
