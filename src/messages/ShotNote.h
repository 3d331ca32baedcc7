// The MIDI-shot note record: a held note and the millisecond counter at which it was struck. The
// processor tracks them, the chain hands the list on to the oscillator engine.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace sorbel
{
struct ShotNote
{
    int32_t note;
    juce::uint32 struck_ms;
};
}
