// Shape evaluation speed: per-sample reads through the curve tables against solving each segment's
// cubic directly, and the one-time table build.
#include "shapes/FactoryShapes.h"
#include "shapes/FastBezier.h"
#include "shapes/ShapeStore.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace
{
// Samples per pass over the shape: a 10.8 Hz and a 1 Hz cycle at 44.1 kHz. The slow one reads the
// same table interval for several samples, which the index cache turns into a short path.

// A shape of curved segments: the factory sine plus a few bent ramps.
std::unique_ptr<NIRD_SHAPE_Store> bench_shape()
{
    auto s = std::make_unique<NIRD_SHAPE_Store>();
    _fill_factory_shape (s.get(), 2, false, false);
    for (auto& g : s->segments_for_edit())
        g.c1 = 0.2f + 0.6f * g.x1; // controls off the diagonal so no segment is a straight line
    return s;
}

// Reference evaluation: find the segment, then solve x(u) = 3 c1 (1-u) u + u^3 by Newton steps.
struct DirectCubic
{
    const NIRD_SHAPE_Store& shape;
    int cached = 0;

    float value (float x)
    {
        const auto& segs = shape.segments();
        const int n = static_cast<int> (segs.size());
        int i = cached;
        for (int c = 0; c < n; ++c, i = (i + 1) % n)
            if (segs[static_cast<size_t> (i)].x1 <= x && x < segs[static_cast<size_t> (i)].x2)
                break;
        cached = i;
        const auto& g = segs[static_cast<size_t> (i)];
        const float t = (x - g.x1) / (g.x2 - g.x1);
        float u = t;
        for (int k = 0; k < 8; ++k)
        {
            const float fx = 3.0f * g.c1 * (1.0f - u) * u + u * u * u - t;
            const float dx = 3.0f * g.c1 * (1.0f - 2.0f * u) + 3.0f * u * u;
            if (std::fabs (fx) < 1e-7f || dx == 0.0f)
                break;
            u = std::fmin (1.0f, std::fmax (0.0f, u - fx / dx));
        }
        const float y = 3.0f * g.c2 * (1.0f - u) * u + u * u * u;
        return g.y1 + (g.y2 - g.y1) * y;
    }
};

template <typename Eval>
float sweep (int samples, Eval&& eval)
{
    float sum = 0.0f;
    const float step = 1.0f / static_cast<float> (samples);
    for (int i = 0; i < samples; ++i)
        sum += eval (static_cast<float> (i) * step);
    return sum;
}

void BM_ShapeThroughTables (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    fast_Bezier tables;
    auto shape = bench_shape();
    for (auto _ : state)
        benchmark::DoNotOptimize (sweep (n, [&] (float x) { return shape->get_value_at_X_Position (x, &tables); }));
    state.SetItemsProcessed (state.iterations() * n);
}

void BM_ShapeDirectCubic (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    auto shape = bench_shape();
    DirectCubic direct { *shape };
    for (auto _ : state)
        benchmark::DoNotOptimize (sweep (n, [&] (float x) { return direct.value (x); }));
    state.SetItemsProcessed (state.iterations() * n);
}

// Both evaluations in the same run, interleaved, so the ratio is not skewed by the machine's state.
void BM_ShapeTablesVsDirectRatio (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    fast_Bezier tables;
    auto shape = bench_shape();
    DirectCubic direct { *shape };
    using clock = std::chrono::steady_clock;
    double table_ns = 0.0, direct_ns = 0.0;
    for (auto _ : state)
    {
        const auto a = clock::now();
        benchmark::DoNotOptimize (sweep (n, [&] (float x) { return shape->get_value_at_X_Position (x, &tables); }));
        const auto b = clock::now();
        benchmark::DoNotOptimize (sweep (n, [&] (float x) { return direct.value (x); }));
        const auto c = clock::now();
        table_ns += std::chrono::duration<double, std::nano> (b - a).count();
        direct_ns += std::chrono::duration<double, std::nano> (c - b).count();
    }
    const double samples = static_cast<double> (state.iterations()) * n;
    state.counters["tables_ns_per_sample"] = table_ns / samples;
    state.counters["direct_ns_per_sample"] = direct_ns / samples;
    state.counters["direct_over_tables"] = table_ns > 0.0 ? direct_ns / table_ns : 0.0;
}

void BM_CurveTableBuild (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto tables = std::make_unique<fast_Bezier>();
        benchmark::DoNotOptimize (tables->table (15, 15));
    }
}

void BM_CurveTableCopy (benchmark::State& state)
{
    fast_Bezier source;
    for (auto _ : state)
    {
        auto copy = std::make_unique<fast_Bezier> (source);
        benchmark::DoNotOptimize (copy->table (15, 15));
    }
}
}

BENCHMARK (BM_ShapeThroughTables)->Arg (4096)->Arg (44100);
BENCHMARK (BM_ShapeDirectCubic)->Arg (4096)->Arg (44100);
BENCHMARK (BM_ShapeTablesVsDirectRatio)->Arg (4096)->Arg (44100);
BENCHMARK (BM_CurveTableBuild)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_CurveTableCopy)->Unit (benchmark::kMicrosecond);
