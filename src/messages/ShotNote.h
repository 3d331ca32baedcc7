// The MIDI-shot note record: a held note and its place in the order of strikes (a later note has
// a larger number; the order comes from the MIDI, never from a clock). The processor tracks them,
// the chain hands the list on to the oscillator engine.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace sorbel
{
struct ShotNote
{
    int32_t note;
    juce::uint32 struck;
};
}
