// What placing a job costs the thread that places it (the audio thread's side of the job worker):
// the submit's own time, from the call until it returns, as the placing block sees it.
//   jobWorkerSubmit/<cores>/<awake>: cores 1, the worker shares the placing thread's core (the
//   first of the run's affinity); 2, it has the next one. awake 0: the worker has gone to sleep
//   before each submit; 1: it is inside a preparation (another kind's, spinning) when the submit
//   comes. The job itself takes 30 us, so a wake that hands the core to the worker at once shows.
//   "median_us" and "max_us" over the iterations, "posts" the semaphore posts made, "preempted" the
//   placing thread's involuntary switches within its submits (a worker woken onto its core).
// Run pinned to two cores (taskset -c a,b); with one core in the affinity both rows share it.
#include "messages/JobWorker.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

namespace
{
int nth_core (int n)
{
    cpu_set_t set;
    CPU_ZERO (&set);
    if (pthread_getaffinity_np (pthread_self(), sizeof (set), &set) != 0)
        return -1;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET ((size_t) c, &set) && n-- == 0)
            return c;
    return -1;
}

void pin_to (int core)
{
    if (core < 0)
        return;
    cpu_set_t one;
    CPU_ZERO (&one);
    CPU_SET ((size_t) core, &one);
    pthread_setaffinity_np (pthread_self(), sizeof (one), &one);
}

void jobWorkerSubmit (benchmark::State& state)
{
    const bool twoCores = state.range (0) == 2;
    const bool awake = state.range (1) == 1;
    cpu_set_t original;
    pthread_getaffinity_np (pthread_self(), sizeof (original), &original);
    const int placing = nth_core (0);
    const int other = twoCores ? nth_core (1) : placing;

    constexpr int kTimed = 0, kHold = 1;
    std::atomic<bool> holding { false }, release { false };
    // The worker is made on the core it is to run on (a thread starts with its maker's affinity).
    pin_to (other);
    sorbel::JobWorker worker ([&] (int kind, const void*) -> std::unique_ptr<sorbel::JobResult> {
        if (kind == kHold)
        {
            holding.store (true);
            while (! release.load())
                std::this_thread::yield();
            holding.store (false);
        }
        else
        {
            // Work of its own, so that a worker that takes the core at its wake shows in the time.
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds (30);
            while (std::chrono::steady_clock::now() < until) {}
        }
        return nullptr;
    });
    pin_to (placing);

    std::vector<double> us;
    double preempted = 0.0;
    const auto idle = [&] {
        while (worker.busy (kTimed) || worker.busy (kHold))
            std::this_thread::sleep_for (std::chrono::microseconds (100));
    };
    for (auto _ : state)
    {
        idle();
        if (awake)
        {
            release.store (false);
            worker.submit (kHold, nullptr, 0);
            while (! holding.load())
                std::this_thread::yield();
        }
        else
            std::this_thread::sleep_for (std::chrono::microseconds (500)); // it goes to sleep
        rusage r0 {}, r1 {};
        getrusage (RUSAGE_THREAD, &r0);
        const auto t0 = std::chrono::steady_clock::now();
        worker.submit (kTimed, nullptr, 0);
        const auto t1 = std::chrono::steady_clock::now();
        getrusage (RUSAGE_THREAD, &r1);
        preempted += (double) (r1.ru_nivcsw - r0.ru_nivcsw);
        us.push_back (std::chrono::duration<double, std::micro> (t1 - t0).count());
        state.SetIterationTime (std::chrono::duration<double> (t1 - t0).count());
        release.store (true);
    }
    idle();
    std::sort (us.begin(), us.end());
    state.counters["median_us"] = us.empty() ? 0.0 : us[us.size() / 2];
    state.counters["max_us"] = us.empty() ? 0.0 : us.back();
    state.counters["preempted"] = preempted;
    [&state] (const auto& w) {
        if constexpr (requires { w.wake_post_count(); })
            state.counters["posts"] = (double) w.wake_post_count();
    }(worker);
    pthread_setaffinity_np (pthread_self(), sizeof (original), &original);
}
}

BENCHMARK (jobWorkerSubmit)->ArgsProduct ({ { 1, 2 }, { 0, 1 } })->UseManualTime()->Iterations (400)->Unit (benchmark::kMicrosecond);
