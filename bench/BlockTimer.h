// The time a benchmark spends in its blocks alone: `blocks` calls of `block` per iteration, timed
// without the benchmark's own loop, summed over the run in seconds.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

template <class Block>
double time_blocks (benchmark::State& state, int blocks, Block&& block)
{
    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        for (int b = 0; b < blocks; ++b)
            block();
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    }
    return seconds;
}
