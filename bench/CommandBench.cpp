// The cost of the shape commands the dispatcher runs inside the audio callback, against the
// real-time budget of a 256-sample block at 48 kHz (5333 us): one exchange pass that executes
// one command on a node of the built-in chain.
#include "plugin/PluginProcessor.h"
#include "randomizer/SORBEL_RSG.h"
#include "shapes/SG.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
SG* first_node (NIRDAudioProcessor& p)
{
    for (SG* n : p.chain->modulationChain())
        if (p.COMMAND_find_node (n->rec->ID_RK, n->rec->ID_LV, n->rec->ID_FX, n->rec->ID_SG) == n)
            return n;
    return nullptr;
}

void shapeCommand (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    NIRDAudioProcessor p;
    SG* node = first_node (p);
    if (node == nullptr)
    {
        state.SkipWithError ("no node");
        return;
    }
    const int id = (int) state.range (0);
    int e = 0;
    for (auto _ : state)
    {
        auto* r = new COMMAND_POST();
        r->id = id;
        r->a = node->rec->ID_RK; r->b = node->rec->ID_LV; r->c = node->rec->ID_FX; r->d = node->rec->ID_SG;
        r->e = id == 1031 || id == 1030 ? e++ % 312 : (id == 1032 ? e++ % 7 : 0);
        p.rings.toEngine.push (r);
        p.COMMAND_RING_Main_POST_Routine_ENGINE (true);
    }
    state.counters["budget_us"] = 1e6 * 256 / 48000.0;
}

void generator (benchmark::State& state)
{
    SORBEL_RSG::OPTIONS o;
    o.type = (int32_t) state.range (0);
    o.point_count = (int32_t) state.range (1);
    o.curved = true;
    o.vary = 1;
    int64_t seed = 0;
    for (auto _ : state)
    {
        auto shapes = SORBEL_RSG::generate (o, ++seed, nullptr);
        benchmark::DoNotOptimize (shapes.data());
        for (auto* s : shapes)
            delete s;
    }
}
}

// 1023 envelope set, 1024 wobble set, 1029 math cascade, 1030 built-in wave, 1031 pulse-width morph,
// 1032 basic morph.
BENCHMARK (shapeCommand)->Arg (1023)->Arg (1024)->Arg (1029)->Arg (1030)->Arg (1031)->Arg (1032)
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (generator)->Args ({ 4, 65 })->Args ({ 19, 65 })->Args ({ 16, 4096 })->Unit (benchmark::kMicrosecond);
