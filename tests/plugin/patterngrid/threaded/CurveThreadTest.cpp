// The pattern grid's curve thread with the engine side and the audio side running on threads of
// their own: bursts of requests, a request arriving just as a pass ends, the result ring between
// two threads, and destruction while a pass runs. Built into its own runner with ThreadSanitizer.
#include "plugin/patterngrid/MOTIFLOOM_Shape_Create_Thread.h"
#include "shapes/ShapeStore.h"
#include "shapes/ShapeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace
{
constexpr int H = 1075;
using Store = std::unique_ptr<NIRD_SHAPE_Store>;

// Waits until the thread has nothing pending and nothing building. A minute is a bound no
// working thread comes near; the outcome never depends on the machine's speed.
bool wait_idle (const MOTIFLOOM_Shape_Create_Thread& t)
{
    for (int i = 0; i < 600000; ++i)
    {
        if (t.idle())
            return true;
        std::this_thread::sleep_for (std::chrono::microseconds (100));
    }
    return false;
}

bool same (const NIRD_SHAPE_Store* a, const NIRD_SHAPE_Store* b)
{
    return a == nullptr || b == nullptr ? a == b : shape_test::same_segments (*a, *b);
}

// A quick request: style 1, 4, 6 or 7 patterns, alone or with a second number.
ZEPH_CurveRequest quick (int k)
{
    static const int cells[] = { 140, 530, 800, 920 };
    return { (100 + k) * H + cells[k % 4], (200 + k) * H + cells[(k + 1) % 4], 0, k % 2, 0 };
}
}

TEST (CurveThread, BurstsLeaveTheNewestCurveLast)
{
    fast_Bezier tables;
    MOTIFLOOM_Shape_Create_Thread thread (tables);
    MOTIFLOOM_Shape_Create_Thread reference (tables); // never started: builds on this thread

    // The audio side takes results all along, as the audio block does.
    std::atomic<bool> stop { false };
    std::atomic<int> taken { 0 };
    std::thread audio ([&] {
        while (! stop.load())
        {
            Store s;
            if (thread.results().take_newest (s))
                ++taken;
            std::this_thread::yield();
        }
    });

    for (int k = 0; k < 40; ++k)
        thread.hand_over (quick (k));
    const auto last = quick (39);
    // A style-3 request in the middle of a burst keeps a pass busy while more requests arrive.
    thread.hand_over ({ 42 * H + 400, 0, 0, 0, 2 });
    for (int k = 40; k < 60; ++k)
        thread.hand_over (quick (k));
    ASSERT_TRUE (wait_idle (thread));
    stop = true;
    audio.join();

    // Fewer passes than requests (only the newest waiting request is built), the newest last.
    const uint64_t passes = thread.passes();
    EXPECT_GE (passes, 1u);
    EXPECT_LE (passes, 61u);
    thread.hand_over (last); // differs from the last request handed over: built again
    ASSERT_TRUE (wait_idle (thread));
    Store newest;
    ASSERT_TRUE (thread.results().take_newest (newest));
    const Store want (reference.build (last));
    EXPECT_TRUE (same (newest.get(), want.get()));
    EXPECT_EQ (thread.passes(), passes + 1);

    // The same request again is not built again.
    thread.hand_over (last);
    ASSERT_TRUE (wait_idle (thread));
    EXPECT_EQ (thread.passes(), passes + 1);
    EXPECT_FALSE (thread.results().take_newest (newest));
}

TEST (CurveThread, ARequestArrivingAsAPassEndsIsStillBuilt)
{
    fast_Bezier tables;
    MOTIFLOOM_Shape_Create_Thread thread (tables);
    constexpr int kRounds = 300;
    for (int k = 0; k < kRounds; ++k)
    {
        thread.hand_over (quick (k));
        // The next request goes in the moment this pass has counted itself done, while the loop
        // turns to look for work or to wait.
        for (int i = 0; i < 600000 && thread.passes() < (uint64_t) k + 1; ++i)
            std::this_thread::yield();
        Store s;
        thread.results().take_newest (s);
    }
    ASSERT_TRUE (wait_idle (thread));
    EXPECT_EQ (thread.passes(), (uint64_t) kRounds);
}

TEST (CurveThread, DestructionWaitsForTheRunningPass)
{
    fast_Bezier tables;
    for (int round = 0; round < 3; ++round)
    {
        auto thread = std::make_unique<MOTIFLOOM_Shape_Create_Thread> (tables);
        thread->hand_over ({ (42 + round) * H + 400, (43 + round) * H + 300, 0, 1, 2 });
        for (int i = 0; i < 600000 && thread->passes() == 0 && ! thread->building(); ++i)
            std::this_thread::yield();
        thread.reset(); // stops after the pass; the ring and its result are freed
    }
    SUCCEED();
}

TEST (CurveThread, TheRingBetweenTwoThreads)
{
    // A full ring drops: with 126 unread the next result is deleted, not stored.
    {
        ZEPH_CurveResultRing ring;
        for (int i = 0; i < 125; ++i)
            ASSERT_TRUE (ring.push (new NIRD_SHAPE_Store()));
        EXPECT_TRUE (ring.push (nullptr));          // 126 unread
        EXPECT_FALSE (ring.push (new NIRD_SHAPE_Store())); // would leave 1 free
        Store s;
        EXPECT_TRUE (ring.take_newest (s));
        EXPECT_EQ (s, nullptr); // the newest was the null result
        EXPECT_EQ (ring.unread(), 0u);
    }

    // One producer, one consumer: every store is either taken newest or deleted by the take.
    ZEPH_CurveResultRing ring;
    constexpr int kCount = 20000;
    std::atomic<bool> done { false };
    std::thread producer ([&] {
        for (int i = 0; i < kCount; ++i)
        {
            auto* s = new NIRD_SHAPE_Store();
            s->push_segment ({ 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, (float) i / kCount });
            while (ring.unread() > 100)
                std::this_thread::yield();
            ring.push (s);
        }
        done = true;
    });
    float last = -1.0f;
    while (! done.load() || ring.unread() > 0)
    {
        Store s;
        if (ring.take_newest (s))
        {
            ASSERT_NE (s, nullptr);
            const float v = s->segments()[0].y2;
            ASSERT_GT (v, last); // always newer than the one before
            last = v;
        }
    }
    producer.join();
    EXPECT_EQ (last, (float) (kCount - 1) / kCount);
}
