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
