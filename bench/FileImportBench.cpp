// The cost of the two file imports the dispatcher runs in the engine's command step, against the
// real-time budget of a 256-sample block at 48 kHz (5333 us): ten oscillator shapes from a
// wavetable of 256 frames, one from a WAV frame, and a groove from a MIDI file.
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cmath>

namespace
{
juce::File scratch (const juce::String& name)
{
    auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sorbel-import-bench");
    dir.createDirectory();
    return dir.getChildFile (name);
}

// 256 frames of 2048 floats: a sine whose second harmonic grows from frame to frame.
juce::File wavetable()
{
    const auto file = scratch ("table.wt");
    juce::MemoryOutputStream out;
    out.write ("vawt", 4);
    out.writeInt (2048);
    out.writeShort (256);
    out.writeShort (0);
    for (int f = 0; f < 256; ++f)
        for (int i = 0; i < 2048; ++i)
        {
            const double x = 2.0 * juce::MathConstants<double>::pi * i / 2048.0;
            out.writeFloat ((float) (0.5 * std::sin (x) + 0.4 * (f / 255.0) * std::sin (2.0 * x)));
        }
    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}

juce::File wav()
{
    const auto file = scratch ("frame.wav");
    file.deleteFile();
    juce::AudioBuffer<float> buffer (1, 3000);
    for (int i = 0; i < 3000; ++i)
        buffer.setSample (0, i, (float) std::sin (2.0 * juce::MathConstants<double>::pi * i / 3000.0));
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, 3000);
    return file;
}

juce::File midi()
{
    const auto file = scratch ("groove.mid");
    file.deleteFile();
    juce::MidiMessageSequence notes;
    for (int i = 1; i < 32; ++i)
        notes.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), i * 240.0 + (i % 2) * 40.0);
    notes.addEvent (juce::MidiMessage::noteOff (1, 60), 32 * 240.0);
    juce::MidiFile m;
    m.setTicksPerQuarterNote (960);
    m.addTrack (notes);
    juce::FileOutputStream out (file);
    m.writeTo (out);
    return file;
}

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
