// The cost of one whole patch randomize, as random mode runs it inside the audio callback: the
// reset, the values of every host parameter, the wave-shape set and detune shapes for the two
// displays, the level estimator's render and the host update, at 48 kHz against the real-time
// budget of the 64-sample sub-block it runs in (1333 us); and the level estimator's resident memory.
#include "engine/chain/Engine_FX_Chain.h"
#include "platform/UserFolders.h"
#include "plugin/PluginProcessor.h"
#include "randomizer/SORBEL_RandomLevelEstimator.h"
#include "resources/WaveShapeArchive.h"
#include "shapes/FastBezier.h"
#include "shapes/SG.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kSubBlock = Engine_FX_Chain::kSubBlock;

double resident_mb()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double (resident) * double (sysconf (_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void drain_posts (Engine_FX_Chain& c)
{
    std::vector<COMMAND_POST*> records;
    c.COMMAND_get_ENGINE_POST_To_GUI (&records);
    for (auto* r : records)
        COMMAND_POST_delete (r);
}

// One randomize per iteration, each from the next seed of the category (the Next button).
void BM_RandomizeWholePatch (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::String product;
    _get_path_TOVEK_CURRENT_PLUGIN (product);
    // The sets in place before anything is timed (a first start installs them beside the instance).
    sorbel::resources::startWaveShapeInstall (juce::File (product + sorbel::kWaveShapeFolderName));
    sorbel::resources::awaitWaveShapeInstalls();

    NIRDAudioProcessor p;
    p.prepareToPlay (kRate, 512);
    auto& c = *p.chain;
    // The LFO and the groove timer labelled as the displays the randomizer fills, so the set loads
    // and the generated detune shapes are part of the cost.
    if (SG* dyna = c.get_SG (0, 4, 0, 0))
        std::strcpy (dyna->rec->SG_FINAL_LABEL, "LFO:MORPHMENUDST6:ISDYNA:NOBACK::Dyna");
    if (SG* unison = c.get_SG (0, 0, 0, 3))
        std::strcpy (unison->rec->SG_FINAL_LABEL, "*UNISON:SLAVE3:ISUNISON:MORPHMENUDST4::Unison curve");

    const int category = (int) state.range (0);
    c.random_sequence.seed_category = category;
    c.random_sequence.seeds[(size_t) category] = 0x51ED0000ull;
    double seconds = 0.0, worst = 0.0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        c.SORBEL_Randomize_V1 (false, false, -1, false);
        const double s = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        seconds += s;
        worst = std::max (worst, s);
        state.PauseTiming();
        drain_posts (c);
        state.ResumeTiming();
    }
    const double budget = kSubBlock / kRate;
    const double mean = state.iterations() > 0 ? seconds / (double) state.iterations() : 0.0;
    state.counters["mean_us"] = 1e6 * mean;
    state.counters["worst_us"] = 1e6 * worst;
    state.counters["budget_us"] = 1e6 * budget;
    state.counters["budget_fraction"] = mean / budget;
    state.counters["estimator_valid"] = p.level_estimator.isValid() ? 1.0 : 0.0;
}
BENCHMARK (BM_RandomizeWholePatch)->Arg (0)->Arg (3)->Arg (5)->Arg (7)->Iterations (40)->Unit (benchmark::kMillisecond);

// One estimate alone (the render of the calibration record).
void BM_LevelEstimate (benchmark::State& state)
{
    fast_Bezier tables;
    SORBEL_RandomLevelEstimator e;
    e.prepare (kRate, &tables);
    std::unique_ptr<NIRD_SHAPE_Store> line (SORBEL_RandomLevelEstimator::makeLinearShape (0.0f, 1.0f));
    auto record = SORBEL_RandomLevelEstimator::calibration_record();
    for (auto _ : state)
    {
        float db = 0.0f;
        benchmark::DoNotOptimize (e.estimate_db (record, line.get(), nullptr, db));
        ++record.seed;
    }
    state.counters["budget_us"] = 1e6 * kSubBlock / kRate;
}
BENCHMARK (BM_LevelEstimate)->Unit (benchmark::kMillisecond);

// The estimator's own engine, built at 48 kHz with its block of 128 (the curve tables are the
// processor's and not counted).
void BM_LevelEstimatorMemory (benchmark::State& state)
{
    for (auto _ : state)
    {
        fast_Bezier tables;
        // The shared wave tables come with the first engine of the process; count one built after.
        SORBEL_RandomLevelEstimator first;
        first.prepare (kRate, &tables);
        const double before = resident_mb();
        auto e = std::make_unique<SORBEL_RandomLevelEstimator>();
        e->prepare (kRate, &tables);
        state.counters["estimator_mb"] = resident_mb() - before;
        state.counters["valid"] = e->isValid() ? 1.0 : 0.0;
    }
}
BENCHMARK (BM_LevelEstimatorMemory)->Iterations (1)->Unit (benchmark::kMillisecond);
}
