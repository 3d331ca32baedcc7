// Waits for another thread (the job worker, the curve thread) by stepping the test's own loop until
// a condition clears. The worker's speed decides only how many steps the wait takes, never the
// result; the deadline only guards against a hang and lies far beyond any load a test machine sees.
#pragma once

#include <chrono>
#include <thread>

namespace sorbel_test
{
// Runs `step` while `busy` holds, pausing `pause` every `stepsPerPause` steps. Returns whether
// `busy` cleared before the hang guard.
template <typename Busy, typename Step>
bool waitWhile (Busy&& busy, Step&& step, std::chrono::microseconds pause = std::chrono::microseconds (200),
                int stepsPerPause = 1)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (120);
    for (int k = 0; busy(); ++k)
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (k % stepsPerPause == 0)
            std::this_thread::sleep_for (pause);
        step();
    }
    return true;
}
}
