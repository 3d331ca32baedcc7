// The chain's MIDI map as a list of (channel, controller, host parameter) entries; a copy of the
// list is the payload the engine hands the interface with the MIDI-learn state.
#pragma once

#include <vector>

namespace sorbel
{
struct MidiMapEntry
{
    int channel, controller, parameter;
    friend bool operator== (const MidiMapEntry&, const MidiMapEntry&) = default;
};

using MidiMapList = std::vector<MidiMapEntry>;
}
