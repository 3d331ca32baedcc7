// A MIDI event of a MidiBuffer read straight from its bytes. Making a juce::MidiMessage of it
// copies an event longer than 8 bytes (a SysEx) to the heap, which the audio thread must not do.
// The tests read as juce::MidiMessage reads them.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace sorbel
{
struct MidiBytes
{
    const juce::uint8* data = nullptr;
    int size = 0;
    int position = 0; // sample position in the buffer

    explicit MidiBytes (const juce::MidiMessageMetadata& m) noexcept
        : data (m.data), size (m.numBytes), position (m.samplePosition)
    {
    }

    int kind() const noexcept { return size > 0 ? (data[0] & 0xf0) : 0; }
    int byte (int i) const noexcept { return i < size ? data[i] : 0; }

    // 1..16; 0 for system messages (and an empty event).
    int channel() const noexcept { return size > 0 && kind() != 0xf0 ? (data[0] & 0x0f) + 1 : 0; }
    bool isNoteOn (bool velocityZeroCounts) const noexcept { return kind() == 0x90 && (velocityZeroCounts || byte (2) != 0); }
    bool isNoteOff (bool noteOnVelocityZeroCounts) const noexcept
    {
        return kind() == 0x80 || (noteOnVelocityZeroCounts && kind() == 0x90 && byte (2) == 0);
    }
    bool isController() const noexcept { return kind() == 0xb0; }
    bool isProgramChange() const noexcept { return kind() == 0xc0; }
    int noteNumber() const noexcept { return byte (1); }
    int velocity() const noexcept { return kind() == 0x90 || kind() == 0x80 ? byte (2) : 0; }
    int controllerNumber() const noexcept { return byte (1); }
    int controllerValue() const noexcept { return byte (2); }
    int programNumber() const noexcept { return byte (1); }

    // Adds the event as it came to `out` at `at`.
    void addTo (juce::MidiBuffer& out, int at) const { out.addEvent (data, size, at); }
};
}
