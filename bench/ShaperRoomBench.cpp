// What the oscillator engine's shapers cost to give room for shapes of n segments: the resident
// memory a prepare reserves and the worker's time to make the spare rooms a larger shape brings.
// The engine as it is (the voice shapers' lean curves and their shared set beside the output
// shaper), and, for comparison, every one of its 111 shapers holding two full curves of its own.
// And what a moving morph costs the 110 voice shapers: each block a new shape for all of them,
// with their one shared set or each building its own curve.
#include "modules/distortion/SharedCurves.h"
#include "modules/ringmod/Vorlo_FX_RingMod.h"
#include "shapes/FastBezier.h"
#include "shapes/ShapeStore.h"

#include "ResidentMemory.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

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

void BM_VoiceShapersMorphMove (benchmark::State& state)
{
    // range (1): 0 a curve each, 1 the shared set, 2 the shared set without room (every shaper
    // on its lean curves: the set's fallback).
    const int segments = (int) state.range (0);
    const bool share = state.range (1) != 0;
    constexpr int kShapers = 2 * Vorlo_FX_RingMod::kVoiceSlots;
    sorbel::distortion::SharedCurves set;
    if (state.range (1) == 1)
        set.reserve ((size_t) segments);
    std::vector<std::unique_ptr<Vorlo_FX_Distortion>> shapers;
    for (int v = 0; v < kShapers; ++v)
    {
        shapers.push_back (std::make_unique<Vorlo_FX_Distortion> (48000.0f, 0.0f, &curve_tables(), 64));
        if (share)
            shapers.back()->share_curves (&set);
        shapers.back()->reserve_curve_room ((size_t) segments);
    }
    NIRD_SHAPE_Store shape;
    for (int k = 0; k < segments; ++k)
        shape.push_segment ({ (float) k / (float) segments, 0.9f * (float) k / (float) segments, 0.2f, 0.7f,
                              (float) (k + 1) / (float) segments, 0.9f * (float) (k + 1) / (float) segments });
    const float one = 1.0f;
    float buffer[64];
    int block = 0;
    for (auto _ : state)
    {
        // The morph moved: the shape's controls are new and every voice shaper crossfades to it.
        ++block;
        for (auto& s : shape.segments_for_edit())
            s.c1 = 0.5f + 0.4f * std::sin (0.1f * (float) block + s.x1);
        for (auto& shaper : shapers)
        {
            for (int i = 0; i < 64; ++i)
                buffer[i] = 0.8f * std::sin (0.07f * (float) i);
            Vorlo_FX_Distortion::set_changed_mark (&shape, 1.0f);
            shaper->filter_MONO (buffer, &shape, 0.8f, false, 1.0, &one, 0, 1.0f, &one, 0, true, 64, 0.0f);
        }
        benchmark::DoNotOptimize (buffer[0]);
    }
}
BENCHMARK (BM_VoiceShapersMorphMove)->ArgsProduct ({ { 1, 32, 96 }, { 0, 1, 2 } })->Unit (benchmark::kMicrosecond);
}
