// Start-up cost of one plug-in instance: constructing the processor with the built-in structure
// document (decode, slots, repair, rebuild, host parameters), the time it takes and the resident
// memory it leaves, and the same steps one by one on a bare chain to show where the time goes.
// Run alone (--benchmark_filter=Startup) for memory figures that include the tables every
// process builds once.
#include "engine/chain/DetachedChain.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/slot/Engine_FX.h"
#include "plugin/PluginProcessor.h"
#include "resources/StructureDocument.h"
#include "shapes/FastBezier.h"
#include "shapes/SGProcessor.h"

#include "ResidentMemory.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <memory>

namespace
{
double seconds_since (std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
}

// CPU time of this thread, less disturbed than the wall clock on a busy machine.
double thread_cpu_seconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

// Resident memory and time of the first instance of the process (with the tables built once per
// process) and of a second one beside it. With SORBEL_BENCH_HOME set to a folder an earlier run
// filled, the first instance finds the user folders installed, as on every start but the first.
void BM_StartupMemory (benchmark::State& state)
{
    for (auto _ : state)
    {
        const double before = resident_mb();
        auto t0 = std::chrono::steady_clock::now();
        double c0 = thread_cpu_seconds();
        auto first = std::make_unique<NIRDAudioProcessor>();
        state.counters["first_s"] = seconds_since (t0);
        state.counters["first_cpu_s"] = thread_cpu_seconds() - c0;
        const double afterFirst = resident_mb();
        t0 = std::chrono::steady_clock::now();
        c0 = thread_cpu_seconds();
        auto second = std::make_unique<NIRDAudioProcessor>();
        state.counters["second_s"] = seconds_since (t0);
        state.counters["second_cpu_s"] = thread_cpu_seconds() - c0;
        const double afterSecond = resident_mb();
        state.counters["first_instance_mb"] = afterFirst - before;
        state.counters["second_instance_mb"] = afterSecond - afterFirst;
        state.counters["process_mb"] = afterSecond;
        state.counters["host_params"] = (double) first->getParameters().size();
        state.counters["slots"] = (double) first->chain->numSlots();
    }
}
BENCHMARK (BM_StartupMemory)->Iterations (1)->Unit (benchmark::kMillisecond);

// Constructing and destroying the processor, timed together: a host scanning the plug-in does both.
void BM_StartupProcessor (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto processor = std::make_unique<NIRDAudioProcessor>();
        benchmark::DoNotOptimize (processor.get());
    }
}
BENCHMARK (BM_StartupProcessor)->Unit (benchmark::kMillisecond)->MinTime (2.0);

// The chain's share step by step: decoding the document, reading it (which builds the 12 slots and
// their modules), the rebuild (repair, master list, node processors, host parameters).
void BM_StartupPhases (benchmark::State& state)
{
    double decode = 0.0, load = 0.0, rebuild = 0.0, teardown = 0.0;
    for (auto _ : state)
    {
        fast_Bezier bezier;
        std::vector<SG_Processor*> roles;
        for (int i = 0; i < SG_ROLE_COUNT; ++i)
            roles.push_back (new SG_Processor (nullptr, &bezier));
        auto chain = std::make_unique<Engine_FX_Chain> (0, 0, -1, &bezier, &roles);
        chain->prepareToPlay (44100.0, 0);

        auto t0 = std::chrono::steady_clock::now();
        auto document = sorbel::resources::decodeStructureDocument();
        decode += seconds_since (t0);

        t0 = std::chrono::steady_clock::now();
        chain->load_XML_NIRD_FX (document->getFirstChildElement(), &roles);
        load += seconds_since (t0);

        t0 = std::chrono::steady_clock::now();
        chain->Rebuild_FX_and_send_to_GUI (false, false);
        rebuild += seconds_since (t0);

        t0 = std::chrono::steady_clock::now();
        sorbel::chain::delete_detached_host_params (*chain);
        chain.reset();
        for (auto* r : roles)
            delete r;
        teardown += seconds_since (t0);
    }
    const double n = (double) state.iterations();
    state.counters["decode_ms"] = 1000.0 * decode / n;
    state.counters["load_slots_ms"] = 1000.0 * load / n;
    state.counters["rebuild_ms"] = 1000.0 * rebuild / n;
    state.counters["teardown_ms"] = 1000.0 * teardown / n;
}
BENCHMARK (BM_StartupPhases)->Unit (benchmark::kMillisecond)->MinTime (2.0);
}
