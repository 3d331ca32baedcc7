// The pattern grid's costs: one curve per style on the curve thread, the audio block's part of the
// take of a finished curve (placed, then swapped in once the job worker has made it; at most once
// per 100 ms, against the 5333 us of a 256-sample block at 48 kHz), and the tidy-up of ten
// 256-segment shapes.
#include "engine/chain/RandomizeJob.h"
#include "plugin/PluginProcessor.h"
#include "plugin/commands/CommandDispatch.h"
#include "plugin/patterngrid/MOTIFLOOM_Shape_Create_Thread.h"
#include "shapes/SG.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace
{
constexpr int H = 1075;

// One curve of a style (0..8) per iteration, over eight numbers of that style.
void curveBuild (benchmark::State& state)
{
    fast_Bezier tables;
    MOTIFLOOM_Shape_Create_Thread builder (tables);
    const int style = (int) state.range (0);
    int k = 0;
    for (auto _ : state)
    {
        const int A = (1000 + 7919 * (k % 8)) * H + std::min (style * 129 + 11 + k % 8, 1074);
        ++k;
        auto* s = builder.build ({ A, 0, 0, 0, 0 });
        benchmark::DoNotOptimize (s);
        delete s;
    }
}

// The built-in chain's first node (its LFE envelope), or null after a failed start.
SG* grid_node (benchmark::State& state, NIRDAudioProcessor& p)
{
    SG* node = p.COMMAND_find_node (0, 0, 0, 0);
    if (node == nullptr)
        state.SkipWithError ("no node");
    return node;
}

void dropPosts (NIRDAudioProcessor& p)
{
    std::vector<COMMAND_POST*> out;
    p.COMMAND_get_ENGINE_POST_To_GUI (&out, false);
    for (auto*& r : out)
        COMMAND_POST_delete (r);
}

// The take of one finished curve into the node's work shape, its reports included.
void resultTake (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    NIRDAudioProcessor p;
    SG* node = grid_node (state, p);
    if (node == nullptr)
        return;
    MOTIFLOOM_Shape_Create_Thread builder (*p.bezier);
    const std::unique_ptr<NIRD_SHAPE_Store> curve (builder.build ({ 77 * H + 300, 0, 0, 0, 0 }));
    // The bench thread is the ring's producer: the processor's curve thread is never started.
    p.ZEPH_Activate (node, 0, true, true, false, false, false);
    const auto& id = *node->rec;
    const int target[4] = { id.ID_RK, id.ID_LV, id.ID_FX, id.ID_SG };
    std::copy (target, target + 4, p.zeph_target);
    p.zeph_has_target = true;
    p.zeph_notify = true;
    dropPosts (p);

    juce::uint32 now = 1000;
    for (auto _ : state)
    {
        p.zeph_thread->results().push (new NIRD_SHAPE_Store (curve.get()));
        now += 100;
        // The audio thread's two parts: placing the take, and swapping in what the worker made.
        const auto t0 = std::chrono::steady_clock::now();
        p.ZEPH_take_curve_result (now);
        const auto t1 = std::chrono::steady_clock::now();
        while (p.jobs->busy (sorbel::job::composer_take))
            std::this_thread::yield();
        const auto t2 = std::chrono::steady_clock::now();
        p.apply_finished_jobs();
        const auto t3 = std::chrono::steady_clock::now();
        state.SetIterationTime (std::chrono::duration<double> ((t1 - t0) + (t3 - t2)).count());
        dropPosts (p);
    }
    state.counters["segments"] = curve->segment_count();
    state.counters["budget_us"] = 1e6 * 256 / 48000.0;
}

// The interface's end of the posts: the node copies lent go back to their lender, the rest is freed.
void takePosts (NIRDAudioProcessor& p)
{
    std::vector<COMMAND_POST*> out;
    p.COMMAND_get_ENGINE_POST_To_GUI (&out, false);
    for (auto*& r : out)
    {
        if (auto* lender = static_cast<sorbel::NodeCopyLoans*> (r->payload2); lender != nullptr
            && (r->id == sorbel::cmd::pattern_grid_node || r->id == sorbel::cmd::shape_editor_node))
        {
            lender->give_back (static_cast<SG*> (r->payload));
            r->payload = r->payload2 = nullptr;
        }
        COMMAND_POST_delete (r);
    }
}

// Entering the grid with the node's shape put aside (the undo copy, the work shape, the recall
// record and the node copy posted) and leaving it with the shape brought back, on a node of one
// shape, as the command pass carries them out; the interface's end outside the timing.
void gridEnterLeave (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    NIRDAudioProcessor p;
    SG* node = grid_node (state, p);
    if (node == nullptr)
        return;
    node->shapes.resize (1);
    node->shapes[0]->eS[0] = 3 * H;
    node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = 0.0f;
    p.COMMAND_morph_refresh (node);
    takePosts (p);
    const auto command = [&] (int e, int f) {
        COMMAND_POST r;
        r.id = sorbel::cmd::pattern_grid_mode;
        r.a = r.b = r.c = r.d = 0;
        r.e = e;
        r.f = f;
        sorbel::commands::pattern_grid_command (p, r);
    };
    for (auto _ : state)
    {
        command (1, 1);
        command (0, 1);
        state.PauseTiming();
        takePosts (p);
        state.ResumeTiming();
    }
    state.counters["shapes"] = (double) node->shapes.size();
}

// Ten curved shapes of 256 segments each, tidied (simplified and cut on their neighbours'
// positions) per iteration.
void chopOptimize (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    NIRDAudioProcessor p;
    SG* node = grid_node (state, p);
    if (node == nullptr)
        return;
    const auto shape = [] (int k) {
        auto s = std::make_unique<NIRD_SHAPE_Store>();
        for (int i = 0; i < 256; ++i)
        {
            const float x0 = (float) i / 256.0f, x1 = (float) (i + 1) / 256.0f;
            const auto y = [k] (float x) { return 0.5f + 0.45f * std::sin (6.2831853f * x * (float) (k + 2) + (float) k); };
            s->push_segment ({ x0, y (x0), 0.3f, 0.6f, x1, y (x1) });
        }
        return s;
    };
    for (auto _ : state)
    {
        state.PauseTiming();
        node->shapes.clear();
        for (int k = 0; k < 10; ++k)
            node->shapes.push_back (shape (k));
        state.ResumeTiming();
        p.ZEPH_CHOP_OPTIMIZE (node, false, false, false);
    }
}
}

BENCHMARK (curveBuild)->DenseRange (0, 8)->Unit (benchmark::kMillisecond);
BENCHMARK (resultTake)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (chopOptimize)->Unit (benchmark::kMillisecond);
BENCHMARK (gridEnterLeave)->Unit (benchmark::kMicrosecond);
