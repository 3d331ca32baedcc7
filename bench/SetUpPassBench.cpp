// The node processors' full set-up pass of the built-in instrument (64-sample blocks at 48 kHz, a
// chord held): a sub-block that carries a MIDI event (a controller nothing is mapped to) makes
// one, as a note, a tempo change, a re-sync pulse and every 500th sub-block do. Counters: the
// node stage of such a block ("full_us"), the node stage of a block without the event
// ("light_us"), the smallest of each over the iterations and, for the full one, the median.
#include "CommandEpisode.h"
#include "PluginChord.h"
#include "engine/chain/Engine_FX_Chain.h"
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

// The CPU time of the block's node stage.
struct NodeStage : Engine_FX_Chain::Tracer
{
    double since = 0.0, nodes = 0.0;
    bool in_nodes = false;

    void on_stage (Stage stage, int) noexcept override
    {
        const double now = thread_cpu_seconds();
        if (in_nodes)
            nodes += now - since;
        in_nodes = stage == Stage::nodes;
        since = now;
    }
};

void fullSetUpPass (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    NIRDAudioProcessor p;
    p.prepareToPlay (kRate, kBlock);
    NodeStage stage;
    p.chain->tracer = &stage;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;
    int b = 0;
    const int kind = (int) state.range (0);
    std::vector<char> flush (64 << 20);
    const auto block = [&] (bool event)
    {
        if (event && kind >= 2)
            for (size_t i = 0; i < flush.size(); i += 64)
                flush[i] = (char) (flush[i] + 1); // every cache level filled with something else
        stage = NodeStage {};
        sorbel_bench::held_chord_block (p, buffer, midi, b++, [&] {
            if (event && (kind == 0 || kind == 2))
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 3, b & 127), 0);
            else if (event)
                p.chain->request_node_refresh();
            p.processBlock (buffer, midi);
        });
        return stage.nodes;
    };
    for (int k = 0; k < 750; ++k)
        block (false);
    std::vector<double> full;
    double light = 1.0;
    for (auto _ : state)
    {
        full.push_back (block (true));
        light = std::min (light, block (false));
        block (false);
    }
    p.chain->tracer = nullptr;
    std::sort (full.begin(), full.end());
    state.counters["full_us"] = full.empty() ? 0.0 : 1e6 * full.front();
    state.counters["full_median_us"] = full.empty() ? 0.0 : 1e6 * full[full.size() / 2];
    state.counters["light_us"] = 1e6 * light;
    state.counters["processors"] = (double) p.chain->nodeProcessors()->size();
}
}

// Argument: 0 a MIDI event, 1 a refresh of every node (what a load or a changed knob asks for), 2 a
// MIDI event and 3 a refresh, each with the caches filled with other data first.
BENCHMARK (fullSetUpPass)->Arg (0)->Arg (1)->Arg (2)->Arg (3)->Iterations (200)->Unit (benchmark::kMicrosecond);
