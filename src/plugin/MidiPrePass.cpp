// The MIDI pre-pass: sustain pedal and note-off deferral.
#include "plugin/MidiPrePass.h"

namespace sorbel
{
// Held-back note-offs live only as counts: a reset drops them silently, while a release writes
// them out.
void MidiPrePass::reset() noexcept
{
    sustain.fill (false);
    for (auto& channel : deferred)
        channel.fill (0);
}

void MidiPrePass::releaseDeferred (juce::MidiBuffer& out, int channel, int note, int position)
{
    // With a count of 3, three note-offs go out and 0 remains, so a second call adds nothing.
    auto& count = deferred[(size_t) (channel - 1)][(size_t) note];
    for (; count > 0; --count)
        out.addEvent (juce::MidiMessage::noteOff (channel, note, (juce::uint8) 0), position);
}

void MidiPrePass::releaseAllDeferred (juce::MidiBuffer& out, int channel, int position)
{
    for (int note = 0; note < 128; ++note)
        releaseDeferred (out, channel, note, position);
}
}
