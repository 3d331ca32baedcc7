// The MIDI pre-pass of each audio block: sustain pedal handling with deferred note-offs, the
// all-sound/all-notes/reset controllers, and a plain copy of everything else.
#pragma once

#include "plugin/MidiBytes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace sorbel
{
// Passes a block's events on in order, but withholds note-offs while their channel's pedal is
// down. They are kept as counts per channel and note, and come out at the position of the event
// that frees them: pedal up, controller 121 or a new strike of the same note. Flags and counts
// outlast the call, so a pedal pressed in one block still holds in the next.
class MidiPrePass
{
public:
    MidiPrePass() { reset(); }

    // Clears every sustain flag and every held-back note-off.
    void reset() noexcept;

    // Rewrites `in` into `out` (which is emptied first). `onAllNotesOff` runs for controllers
    // 120 and 123 before the held-back note-offs are dropped.
    template <typename AllNotesOff>
    void process (const juce::MidiBuffer& in, juce::MidiBuffer& out, AllNotesOff&& onAllNotesOff);

    bool isSustained (int channel) const noexcept { return sustain[(size_t) (channel - 1)]; }
    int deferredCount (int channel, int note) const noexcept { return deferred[(size_t) (channel - 1)][(size_t) note]; }

private:
    void releaseDeferred (juce::MidiBuffer& out, int channel, int note, int position);
    void releaseAllDeferred (juce::MidiBuffer& out, int channel, int position);

    std::array<bool, 16> sustain {};
    std::array<std::array<int32_t, 128>, 16> deferred {};
};

template <typename AllNotesOff>
void MidiPrePass::process (const juce::MidiBuffer& in, juce::MidiBuffer& out, AllNotesOff&& onAllNotesOff)
{
    // `in` and `out` must be different buffers, or this would empty the input.
    out.clear();
    for (const auto metadata : in)
    {
        const MidiBytes message (metadata);
        const int position = message.position;
        const int channel = message.channel(); // 0 for system messages

        // Has to leave before the index below, where channel 0 would wrap to a huge value.
        if (channel == 0)
        {
            message.addTo (out, position);
            continue;
        }

        const auto ch = (size_t) (channel - 1);
        if (message.isController())
        {
            const int number = message.controllerNumber();
            if (number == 64)
            {
                // 64 presses and 63 lifts; the pedal event itself is not passed on.
                if (message.controllerValue() >= 64)
                    sustain[ch] = true;
                else if (sustain[ch])
                {
                    releaseAllDeferred (out, channel, position);
                    sustain[ch] = false;
                }
                continue;
            }
            if (number == 120 || number == 123)
            {
                onAllNotesOff();
                // Clears all 16 channels, not just this one.
                reset();
                continue;
            }
            if (number == 121)
            {
                sustain[ch] = false;
                releaseAllDeferred (out, channel, position);
                message.addTo (out, position);
                continue;
            }
            message.addTo (out, position);
            continue;
        }

        if (message.isNoteOn (false))
        {
            // The old note-offs go out before the new strike; left counted, they would cut it off
            // at pedal up.
            releaseDeferred (out, channel, message.noteNumber(), position);
            message.addTo (out, position);
            continue;
        }

        if (message.isNoteOff (true))
        {
            // Two note-offs under the pedal count 2 and later come out as two.
            if (sustain[ch])
                ++deferred[ch][(size_t) message.noteNumber()];
            else
                message.addTo (out, position);
            continue;
        }

        message.addTo (out, position);
    }
}
}
