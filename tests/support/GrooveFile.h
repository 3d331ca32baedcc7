// A groove file for the import tests: `notes` note-ons `step` ticks apart, every second one
// `swing` ticks late, at `ticks_per_quarter`, written into the temporary folder as `name`.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace sorbel_test
{
inline juce::File groove_file (const juce::String& name, int notes, double step, double swing, int ticks_per_quarter)
{
    juce::MidiMessageSequence events;
    for (int k = 1; k <= notes; ++k)
        events.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), k * step + (k % 2) * swing);
    events.addEvent (juce::MidiMessage::noteOff (1, 60), (notes + 1) * step);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticks_per_quarter);
    midi.addTrack (events);
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    midi.writeTo (out);
    return file;
}
}
