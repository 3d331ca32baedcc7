// The pattern grid's costs: one curve per style on the curve thread, the audio block's part of the
// take of a finished curve (placed, then swapped in once the job worker has made it; at most once
// per 100 ms, against the 5333 us of a 256-sample block at 48 kHz), the tidy-up of ten
// 256-segment shapes, in place and the block's part of it made on the worker, and the shape
// editor closed with the grid open (its tidy on leaving on the worker, or in place).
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

// Entering the grid with the node's shapes put aside (the undo copy, the work shape, the recall
// record and the node copy posted) and leaving it with the shapes brought back (their morph pairs
// made again), on a node of 1, 3 or 10 shapes, as the command pass carries them out; the
// interface's end outside the timing.
void gridEnterLeave (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    NIRDAudioProcessor p;
    SG* node = grid_node (state, p);
    if (node == nullptr)
        return;
    node->shapes.resize (1);
    for (int k = 1; k < (int) state.range (0); ++k)
    {
        auto s = std::make_unique<NIRD_SHAPE_Store>();
        const int segments = 1 + (5 * k) % 32;
        for (int i = 0; i < segments; ++i)
            s->push_segment ({ (float) i / (float) segments, 0.03f * (float) (k + i % 7), 0.3f, 0.6f,
                               (float) (i + 1) / (float) segments, 0.05f * (float) (k % 9) });
        node->shapes.push_back (std::move (s));
    }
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

// Shape k of the tidy's ten: `segments` curved segments of a sine of its own.
std::unique_ptr<NIRD_SHAPE_Store> wave_shape (int k, int segments)
{
    auto s = std::make_unique<NIRD_SHAPE_Store>();
    for (int i = 0; i < segments; ++i)
    {
        const float x0 = (float) i / (float) segments, x1 = (float) (i + 1) / (float) segments;
        const auto y = [k] (float x) { return 0.5f + 0.45f * std::sin (6.2831853f * x * (float) (k + 2) + (float) k); };
        s->push_segment ({ x0, y (x0), 0.3f, 0.6f, x1, y (x1) });
    }
    return s;
}

// Ten curved shapes of `segments` segments each, tidied (simplified and cut on their neighbours'
// positions) per iteration.
void tidy_shapes (benchmark::State& state, int segments)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    NIRDAudioProcessor p;
    SG* node = grid_node (state, p);
    if (node == nullptr)
        return;
    for (auto _ : state)
    {
        state.PauseTiming();
        node->shapes.clear();
        for (int k = 0; k < 10; ++k)
            node->shapes.push_back (wave_shape (k, segments));
        state.ResumeTiming();
        p.ZEPH_CHOP_OPTIMIZE (node, false, false, false);
    }
}

void chopOptimize (benchmark::State& state) { tidy_shapes (state, 256); }

// The block's part of a finished tidy: taken and swapped in, the node copy posted (its own function,
// so an instruction count can be made of it alone: callgrind's --toggle-collect='*tidy_taken_in_block*').
[[gnu::noinline]] void tidy_taken_in_block (NIRDAudioProcessor& p) { p.apply_finished_jobs(); }

// The audio block's part of the tidy command on ten shapes of 128 to 245 segments (cut on their
// neighbours' positions, they stay of different lengths, so their pairs align): placing it, then,
// once the job worker has tidied them and made their pairs, swapping them in and posting the
// node copy the shape editor is shown (lent, its pairs taken from the node's); the interface's
// end outside the timing.
void tidyApply (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    NIRDAudioProcessor p;
    SG* node = grid_node (state, p);
    if (node == nullptr)
        return;
    takePosts (p);
    for (auto _ : state)
    {
        node->shapes.clear();
        for (int k = 0; k < 10; ++k)
            node->shapes.push_back (wave_shape (k, 128 + 13 * k));
        p.COMMAND_morph_refresh (node);
        const auto t0 = std::chrono::steady_clock::now();
        p.ZEPH_place_tidy (node, false, false);
        const auto t1 = std::chrono::steady_clock::now();
        while (p.jobs->busy (sorbel::job::pattern_tidy))
            std::this_thread::yield();
        const auto t2 = std::chrono::steady_clock::now();
        tidy_taken_in_block (p);
        const auto t3 = std::chrono::steady_clock::now();
        state.SetIterationTime (std::chrono::duration<double> ((t1 - t0) + (t3 - t2)).count());
        takePosts (p);
    }
    state.counters["budget_us"] = 1e6 * 256 / 48000.0;
}
// The shape editor closed with the grid open on the first of ten shapes of 128 to 245 segments,
// tidied on leaving: the audio block's part with the job worker (0: the close's command pass,
// which places the tidy, then, once the worker has made it, the apply with the close's later
// steps) and without one (1: the tidy and the close made in the command pass). Entering the grid
// and opening the editor, and the interface's end, outside the timing.
void gridClose (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    NIRDAudioProcessor p;
    SG* node = grid_node (state, p);
    if (node == nullptr)
        return;
    const bool inPlace = state.range (0) == 1;
    if (inPlace)
    {
        p.rings.retire_to (nullptr);
        p.jobs->stop();
        p.chain->jobs = nullptr;
        p.jobs.reset();
    }
    p.optimizeOnGridExit = true;
    takePosts (p);
    const auto command = [&] (int id, int e) {
        COMMAND_POST r;
        r.id = id;
        r.a = node->rec->ID_RK;
        r.b = node->rec->ID_LV;
        r.c = node->rec->ID_FX;
        r.d = node->rec->ID_SG;
        r.e = e;
        r.y = 1.0f;
        if (id == sorbel::cmd::open_shape_editor)
            sorbel::commands::editor_open (p, r, false);
        else
            sorbel::commands::pattern_grid_command (p, r);
    };
    for (auto _ : state)
    {
        state.PauseTiming();
        node->shapes.clear();
        for (int k = 0; k < 10; ++k)
        {
            node->shapes.push_back (wave_shape (k, 128 + 13 * k));
            node->shapes.back()->eS[0] = 3 * H; // no random hive
        }
        node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = 0.0f;
        p.COMMAND_morph_refresh (node);
        command (sorbel::cmd::open_shape_editor, 0);
        command (sorbel::cmd::pattern_grid_mode, 1);
        takePosts (p);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        sorbel::commands::editor_close (p);
        const auto t1 = std::chrono::steady_clock::now();
        auto applied = t1 - t1;
        if (! inPlace)
        {
            while (p.jobs->busy (sorbel::job::pattern_tidy))
                std::this_thread::yield();
            const auto t2 = std::chrono::steady_clock::now();
            tidy_taken_in_block (p);
            applied = std::chrono::steady_clock::now() - t2;
        }
        state.SetIterationTime (std::chrono::duration<double> ((t1 - t0) + applied).count());
        state.PauseTiming();
        if (p.shape_editor_open)
            state.SkipWithError ("the close did not finish");
        takePosts (p);
        state.ResumeTiming();
    }
    state.counters["budget_us"] = 1e6 * 256 / 48000.0;
}

// The same tidy of ten shapes of 16, 32 and 64 segments: where its work outgrows a block's share.
void chopOptimizeSegments (benchmark::State& state) { tidy_shapes (state, (int) state.range (0)); }
}

BENCHMARK (curveBuild)->DenseRange (0, 8)->Unit (benchmark::kMillisecond);
BENCHMARK (resultTake)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (chopOptimize)->Unit (benchmark::kMillisecond);
BENCHMARK (tidyApply)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (chopOptimizeSegments)->Arg (16)->Arg (32)->Arg (64)->Unit (benchmark::kMillisecond);
BENCHMARK (gridEnterLeave)->Arg (1)->Arg (3)->Arg (10)->Unit (benchmark::kMicrosecond);
BENCHMARK (gridClose)->Arg (0)->Arg (1)->UseManualTime()->Unit (benchmark::kMicrosecond);
