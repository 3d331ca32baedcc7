// The shape editor's tools on a 300-segment shape, on the message thread: each shape function and
// each Randomize level (one press, undo step included), and one block-move drag step. Aim: each
// within a 16 ms frame. The seeds move on with every press, so the mean spans many random shapes;
// "worst_ms" is the slowest single press of the run.
#include "gui/shapeeditor/NIRD_SG_EDITOR_CURVE_GL.h"
#include "shapes/FastBezier.h"
#include "shapes/SG.h"
#include "shapes/ShapeDrawData.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace
{
struct Tools
{
    Tools()
    {
        node.shapes.clear();
        auto shape = std::make_unique<NIRD_SHAPE_Store>();
        constexpr int kSegments = 300;
        const auto v = [] (float x) { return 0.5f + 0.4f * std::sin (x * 23.0f) * std::cos (x * 5.0f); };
        for (int i = 0; i < kSegments; ++i)
        {
            const float x1 = (float) i / kSegments, x2 = (float) (i + 1) / kSegments;
            shape->push_segment (NIRD_SHAPE_SEGMENT_Store { x1, v (x1), 0.3f, 0.7f, x2, v (x2) });
        }
        node.shapes.push_back (std::move (shape));
        surface = std::make_unique<NIRD_SG_EDITOR_CURVE_GL> (&node, &curves);
        surface->stopTimer();
        surface->Draw_Data = &stamp;
        surface->seed_randomizers ({ 1, 2, 3, 4 });
        surface->Grid_X = 16;
        original = std::make_unique<NIRD_SHAPE> (surface->Edit_Shape.get());
    }
    // Back to the authored shape (outside the timed part).
    void reset()
    {
        surface->Edit_Shape = std::make_unique<NIRD_SHAPE> (original.get());
        surface->History.Clear();
        surface->Function_Level = 0;
    }

    fast_Bezier curves;
    SG node;
    SHAPE_DRAW_Data stamp;
    std::unique_ptr<NIRD_SG_EDITOR_CURVE_GL> surface;
    std::unique_ptr<NIRD_SHAPE> original;
};

Tools& tools()
{
    static Tools t;
    return t;
}

// Runs one press per iteration from the authored shape; returns the slowest press in ms.
template <class Press>
double press_each_iteration (benchmark::State& state, Press&& press)
{
    auto& t = tools();
    double worst = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        t.reset();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        press (*t.surface);
        worst = std::max (worst, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count());
        benchmark::DoNotOptimize (t.surface->Edit_Shape->segments.data());
    }
    return worst;
}

void BM_ShapeFunction (benchmark::State& state)
{
    const int id = (int) state.range (0);
    state.counters["worst_ms"] = press_each_iteration (state, [id] (auto& c) { c.Global_Functions (c.Edit_Shape.get(), id); });
    state.counters["segments_after"] = (double) tools().surface->Edit_Shape->segments.size();
}
BENCHMARK (BM_ShapeFunction)->DenseRange (1, 15)->Unit (benchmark::kMillisecond);

void BM_Randomize (benchmark::State& state)
{
    const int level = (int) state.range (0);
    state.counters["worst_ms"] = press_each_iteration (state, [level] (auto& c) { c.Randomize (c.Edit_Shape.get(), level); });
}
BENCHMARK (BM_Randomize)->DenseRange (0, 3)->Unit (benchmark::kMillisecond);

void BM_BlockMoveStep (benchmark::State& state)
{
    auto& t = tools();
    t.reset();
    auto& c = *t.surface;
    c.Mode = 5;
    c.Block_Mode = true;
    c.Block_Start = 0.25f;
    c.Block_End = 0.5f;
    c.Block_Zone = 2;
    c.block_press();
    float dx = 0.0f;
    for (auto _ : state)
    {
        dx = dx > 0.4f * c.Plot_W ? 0.0f : dx + 0.031f * c.Plot_W; // a new place every step
        c.block_drag (0.0f, dx);
        benchmark::DoNotOptimize (c.Edit_Shape->segments.data());
    }
}
BENCHMARK (BM_BlockMoveStep)->Unit (benchmark::kMillisecond);
}
