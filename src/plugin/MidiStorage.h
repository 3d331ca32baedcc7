// MIDI buffers filled on the audio thread within storage they are known to have: an event that
// could make a buffer grow (and so allocate) is left out and counted instead. A buffer's storage
// cannot be read from it, so the caller names the room: the size reserved for the engine's own
// buffers, or for the host's buffer what its host reserves or the bytes it held when it was handed
// over, whichever is more (emptying a buffer keeps its storage).
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace sorbel
{
// Bytes a MIDI buffer keeps for one event beside the event's own: its sample position and size.
constexpr int kMidiEventHeaderBytes = (int) (sizeof (int32_t) + sizeof (uint16_t));

// Whether an event of `numBytes` keeps `into` within `room` bytes.
inline bool midi_event_fits (const juce::MidiBuffer& into, int numBytes, int room) noexcept
{
    return into.data.size() + kMidiEventHeaderBytes + numBytes <= room;
}

// Appends one event if it fits; false (nothing added) when it does not.
inline bool add_midi_within (juce::MidiBuffer& into, const juce::MidiMessageMetadata& event, int at, int room) noexcept
{
    if (! midi_event_fits (into, event.numBytes, room))
        return false;
    into.addEvent (event.data, event.numBytes, at);
    return true;
}

// Appends the events of `from` at positions [start, start + length) (every one from `start` on
// when `length` is negative), moved by `shift`, while they fit. Returns how many did not.
inline int add_midi_events_within (juce::MidiBuffer& into, const juce::MidiBuffer& from, int start, int length, int shift,
                                   int room) noexcept
{
    int left_out = 0;
    for (const auto event : from)
    {
        const int at = event.samplePosition;
        if (at < start || (length >= 0 && at >= start + length))
            continue;
        if (! add_midi_within (into, event, at + shift, room))
            ++left_out;
    }
    return left_out;
}
}
