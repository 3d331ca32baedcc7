// Files the import benchmarks read: a wavetable of 256 frames, a WAV frame and a groove MIDI file,
// written once into a scratch folder.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace sorbel_bench
{
// The folder is made on each call and an existing one is kept. The returned path need not exist
// yet; writing it is left to the callers.
inline juce::File scratch (const juce::String& name)
{
    auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sorbel-import-bench");
    dir.createDirectory();
    return dir.getChildFile (name);
}

// 256 frames of 2048 floats: a sine whose second harmonic grows from frame to frame.
inline juce::File wavetable()
{
    const auto file = scratch ("table.wt");
    juce::MemoryOutputStream out;
    // The header takes 12 bytes: the tag, a 4-byte integer and two 2-byte ones, little-endian.
    // With 256 * 2048 * 4 bytes of samples the file comes to 2097164 bytes.
    out.write ("vawt", 4);
    out.writeInt (2048);
    out.writeShort (256);
    out.writeShort (0);
    for (int f = 0; f < 256; ++f)
        for (int i = 0; i < 2048; ++i)
        {
            const double x = 2.0 * juce::MathConstants<double>::pi * i / 2048.0;
            // Frame 0 is the bare sine and frame 255 adds the full 0.4 of second harmonic, so no
            // sample exceeds 0.9.
            out.writeFloat ((float) (0.5 * std::sin (x) + 0.4 * (f / 255.0) * std::sin (2.0 * x)));
        }
    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}

inline juce::File wav()
{
    const auto file = scratch ("frame.wav");
    // A FileOutputStream on an existing file appends to it, so a file left by an earlier run must
    // go first.
    file.deleteFile();
    juce::AudioBuffer<float> buffer (1, 3000);
    for (int i = 0; i < 3000; ++i)
        buffer.setSample (0, i, (float) std::sin (2.0 * juce::MathConstants<double>::pi * i / 3000.0));
    juce::WavAudioFormat format;
    // The writer owns the stream. Its destruction at the return completes the WAV header and
    // closes the file, before the caller can read it.
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, 3000);
    return file;
}

inline juce::File midi()
{
    const auto file = scratch ("groove.mid");
    file.deleteFile();
    juce::MidiMessageSequence notes;
    // Odd steps come 40 ticks late: the notes fall at 280, 480, 760, 960 and so on, at 960 ticks
    // to the quarter.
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
}
