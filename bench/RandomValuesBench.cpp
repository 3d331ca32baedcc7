// The blocks right after plain random values (what command 1053 does), drawn from a seeded
// generator so a draw can be played again: 64-sample blocks at 48 kHz, a chord held from the
// first block on. Counters: the longest of the first 8 blocks after the draw ("first_us", its
// position in "first_block"), the same block's oscillator-engine slot ("first_osc_us"), and the
// longest block from 0.1 s to 0.5 s after it ("later_us", the new patch's own sound). The audio
// thread's CPU time of one run.
#include "CommandEpisode.h"
#include "PluginChord.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/slot/Engine_FX.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <vector>

namespace
{
constexpr int kBlock = 64;
constexpr double kRate = 48000.0;

using Stage = Engine_FX_Chain::Stage;

// The CPU time of the oscillator engine's slot (the first slot with the engine) in a block.
struct OscSlot : Engine_FX_Chain::Tracer
{
    int osc_slot = -1;
    double since = 0.0, osc = 0.0;
    bool in_osc = false;

    void on_stage (Stage stage, int index) noexcept override
    {
        const double now = thread_cpu_seconds();
        if (in_osc)
            osc += now - since;
        in_osc = stage == Stage::slot && index == osc_slot;
        since = now;
    }
};

void firstBlocksAfterRandomValues (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const int seed = (int) state.range (0);
    double first = 0.0, firstOsc = 0.0, later = 0.0;
    int firstBlock = -1;
    for (auto _ : state)
    {
        NIRDAudioProcessor p;
        p.prepareToPlay (kRate, kBlock);
        OscSlot tracer;
        for (size_t i = 0; i < p.chain->numSlots() && tracer.osc_slot < 0; ++i)
            if (const Engine_FX* slot = p.chain->slot (i); slot != nullptr && slot->get_ringmod() != nullptr)
                tracer.osc_slot = (int) i;
        p.chain->tracer = &tracer;
        juce::AudioBuffer<float> buffer { 2, kBlock };
        juce::MidiBuffer midi;
        int b = 0;
        const auto block = [&]
        {
            tracer.osc = 0.0;
            tracer.in_osc = false;
            double t = 0.0;
            sorbel_bench::held_chord_block (p, buffer, midi, b++, [&] {
                const double t0 = thread_cpu_seconds();
                p.processBlock (buffer, midi);
                t = thread_cpu_seconds() - t0;
            });
            return t;
        };
        for (int k = 0; k < 750; ++k)
            block();
        juce::Random random (seed);
        p.chain->set_PRESET_direct_parameter_random (random);
        for (int k = 0; k < 375; ++k)
        {
            const double t = block();
            if (k < 8 && t > first)
            {
                first = t;
                firstBlock = k;
                firstOsc = tracer.osc;
            }
            else if (k >= 75)
                later = std::max (later, t);
        }
        p.chain->tracer = nullptr;
    }
    state.counters["first_us"] = 1e6 * first;
    state.counters["first_block"] = firstBlock;
    state.counters["first_osc_us"] = 1e6 * firstOsc;
    state.counters["later_us"] = 1e6 * later;
}
}

// Argument: the seed of the draw.
BENCHMARK (firstBlocksAfterRandomValues)->DenseRange (1, 10)->Iterations (1)->Unit (benchmark::kMillisecond);
