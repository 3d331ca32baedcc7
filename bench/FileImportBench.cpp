// The cost of the two file imports the dispatcher runs in the engine's command step, against the
// real-time budget of a 256-sample block at 48 kHz (5333 us): ten oscillator shapes from a
// wavetable of 256 frames, one from a WAV frame, and a groove from a MIDI file.
#include "ImportFiles.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cmath>

namespace
{
using namespace sorbel_bench;

void oscillatorShapes (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    NIRDAudioProcessor p;
    SG* node = p.chain->modulationChain().front();
    const auto file = state.range (0) == 0 ? wavetable() : wav();
    for (auto _ : state)
    {
        if (state.range (0) != 0)
        {
            state.PauseTiming();
            node->shapes.clear(); // one frame is added to the shapes, so start from none each time
            state.ResumeTiming();
        }
        p.chain->SORBEL_Load_Oscillator_Shape (node, file.getFullPathName());
    }
    state.counters["shapes"] = (double) node->shapes.size();
    state.counters["budget_us"] = 1e6 * 256 / 48000.0;
}

void grooveImport (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    NIRDAudioProcessor p;
    const auto file = midi();
    for (auto _ : state)
        benchmark::DoNotOptimize (p.chain->IMPORT_GROOVE_AND_LOCK (file.getFullPathName().toRawUTF8(), 4));
    state.counters["budget_us"] = 1e6 * 256 / 48000.0;
}
}

// 0: a wavetable of 256 frames (ten shapes replace the node's); 1: one WAV frame of 3000 samples.
BENCHMARK (oscillatorShapes)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (grooveImport)->Unit (benchmark::kMicrosecond);
