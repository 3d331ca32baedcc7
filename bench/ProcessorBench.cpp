// The block road of the processor at 48 kHz for common host block sizes, with and without MIDI.
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
void processBlockRoad (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const int blockSize = (int) state.range (0);
    const bool withMidi = state.range (1) != 0;

    NIRDAudioProcessor processor;
    processor.prepareToPlay (48000.0, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    int note = 0;

    for (auto _ : state)
    {
        midi.clear();
        if (withMidi)
        {
            midi.addEvent (juce::MidiMessage::noteOn (1, 40 + note, (juce::uint8) 100), blockSize / 3);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, note), blockSize / 2);
            midi.addEvent (juce::MidiMessage::noteOff (1, 40 + note), blockSize - 1);
            note = (note + 1) % 24;
        }
        buffer.clear();
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    // Real-time budget of one block, for reading the result as a fraction of it.
    state.counters["budget_us"] = 1e6 * blockSize / 48000.0;
    state.SetItemsProcessed (state.iterations() * blockSize);
}
}

BENCHMARK (processBlockRoad)->ArgsProduct ({ { 64, 512, 2048 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);

namespace
{
// CPU per 64-sample sub-block of a silent instance with its editor open (every block runs the
// road): before any note (0), and 3 s after a released note (1). The two should match: once the
// output is silent the chains rest again.
void silentInstance (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    constexpr int kBlock = 64;
    NIRDAudioProcessor processor;
    processor.prepareToPlay (48000.0, kBlock);
    processor.editor_open = true;
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    auto run = [&] (double seconds) {
        for (int b = 0; b < (int) (seconds * 48000.0) / kBlock; ++b)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
            midi.clear();
        }
    };
    run (2.0);
    if (state.range (0) != 0)
    {
        midi.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 0);
        run (0.2);
        midi.addEvent (juce::MidiMessage::noteOff (1, 57), 0);
        run (3.0);
    }
    for (auto _ : state)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * kBlock);
}
}

BENCHMARK (silentInstance)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
