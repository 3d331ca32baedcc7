// Two pieces of work timed alternately in one benchmark loop, so that both see the same machine
// load: counters ours_ns and theirs_ns (per iteration) and ratio (ours / theirs).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

template <typename Ours, typename Theirs>
void side_by_side (benchmark::State& state, Ours&& ours, Theirs&& theirs)
{
    using clk = std::chrono::steady_clock;
    double t_ours = 0.0, t_theirs = 0.0;
    for (auto _ : state)
    {
        const auto t0 = clk::now();
        ours();
        const auto t1 = clk::now();
        theirs();
        const auto t2 = clk::now();
        t_ours += std::chrono::duration<double, std::nano> (t1 - t0).count();
        t_theirs += std::chrono::duration<double, std::nano> (t2 - t1).count();
    }
    const double n = (double) state.iterations();
    state.counters["ours_ns"] = t_ours / n;
    state.counters["theirs_ns"] = t_theirs / n;
    state.counters["ratio"] = t_ours / t_theirs;
}
