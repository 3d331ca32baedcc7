// What the oscillator engine's shapers cost to give room for shapes of n segments: the resident
// memory a prepare reserves and the worker's time to make the spare rooms a larger shape brings.
// The engine as it is (the voice shapers' lean curves and their shared set beside the output
// shaper), and, for comparison, every one of its 111 shapers holding two full curves of its own.
#include "modules/distortion/SharedCurves.h"
#include "modules/ringmod/Vorlo_FX_RingMod.h"
#include "shapes/FastBezier.h"

#include "ResidentMemory.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
fast_Bezier& curve_tables()
{
    static fast_Bezier t;
    return t;
}

double ms_since (std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count();
}

void BM_RingModShaperRoom (benchmark::State& state)
{
    const size_t segments = (size_t) state.range (0);
    const bool own_curves = state.range (1) != 0;
    double reserved = 0.0, make_ms = 0.0;
    for (auto _ : state)
    {
        Vorlo_FX_RingMod engine (48000.0, 64, &curve_tables(), 1);
        std::vector<Vorlo_FX_Distortion*> shapers { engine.main_shaper.get() };
        for (auto& v : engine.voice_shapers)
            shapers.push_back (v.get());
        const double before = resident_mb();
        std::vector<std::unique_ptr<sorbel::distortion::PreparedCurve>> held;
        if (own_curves)
            for (size_t k = 0; k < 2 * shapers.size(); ++k)
                held.push_back (sorbel::distortion::SharedCurves::make_room (segments));
        else
        {
            for (auto* s : shapers)
                s->reserve_curve_room (segments);
            engine.voice_curves->reserve (segments);
        }
        reserved = resident_mb() - before;

        // The worker's part of a swap to shapes of `segments` segments: two spares per shaper
        // (and the set's rooms), made and freed.
        const auto t0 = std::chrono::steady_clock::now();
        std::vector<std::unique_ptr<sorbel::distortion::PreparedCurve>> rooms;
        for (auto* s : shapers)
            for (int k = 0; k < 2; ++k)
                rooms.push_back (own_curves ? sorbel::distortion::SharedCurves::make_room (segments) : s->make_room (segments));
        if (! own_curves)
            for (int k = 0; k < sorbel::distortion::SharedCurves::kCurves; ++k)
                rooms.push_back (sorbel::distortion::SharedCurves::make_room (segments));
        make_ms = ms_since (t0);
        benchmark::DoNotOptimize (rooms.data());
    }
    state.counters["reserved_mb"] = reserved;
    state.counters["make_room_ms"] = make_ms;
}
BENCHMARK (BM_RingModShaperRoom)->ArgsProduct ({ { 1, 32, 96 }, { 0, 1 } })->Iterations (1)->Unit (benchmark::kMillisecond);
}
