// A wave change's bind of a lane (its 110 readers take the new wave, the pitch they held and the
// loudest lane's phases), timed where it happens in a host: on readers nothing has touched since
// the lane was last bound, so every line it reads or writes comes from far memory. Before each
// bind the caches are flushed of the lanes (several megabytes are read past them); manual time of
// the bind alone.
#include "modules/ringmod/WaveLanes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace
{
using sorbel::ringmod::WaveLanes;
using sorbel::ringmod::WaveTableSet;

void waveLaneBindCold (benchmark::State& state)
{
    const auto& set = WaveTableSet::builtin (true);
    WaveLanes lanes (set, set.count(), true);
    const bool cold = state.range (0) != 0;
    // Readers at pitches and phases of their own, as voices leave them.
    for (int slot = 0; slot < sorbel::ringmod::kVoiceSlots; ++slot)
        for (int side = 0; side < 2; ++side)
            for (int lane = 0; lane < sorbel::ringmod::kLanes; ++lane)
            {
                auto& r = lanes.reader (side, slot, lane);
                r.set_pitch ((int64_t) (slot * 977 + side * 131) % 65536 + 2 * 65536);
                r.set_playback_pos ((int64_t) (slot * 37 + lane) << 30);
            }
    std::vector<uint64_t> flush (cold ? (size_t) 48 << 17 : 0, 1); // 48 MB: past the caches
    uint64_t sink = 0;
    int wave = 1;
    if (lanes.wave_count() < 8)
    {
        state.SkipWithError ("too few waves");
        return;
    }
    lanes.select (0);
    for (auto _ : state)
    {
        // A wave no lane carries: every select binds a lane anew.
        lanes.lanes[(size_t) lanes.selected].level = 1.0f;
        for (auto& v : flush)
            sink += v;
        benchmark::DoNotOptimize (sink);
        const auto t0 = std::chrono::steady_clock::now();
        lanes.select (wave);
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime (std::chrono::duration<double> (t1 - t0).count());
        for (auto& l : lanes.lanes)
            if (&l != &lanes.lanes[(size_t) lanes.selected])
                l.level = 0.0f;
        wave = wave + 1 < lanes.wave_count() ? wave + 1 : 0;
    }
}
}

// 0: warm (straight after the bind before), 1: cold.
BENCHMARK (waveLaneBindCold)->Arg (0)->Arg (1)->UseManualTime()->Iterations (200)->Unit (benchmark::kMicrosecond);
