// The list of randomizer results the user kept: "SAVED_BEST_RANDOMIZE.txt" in the preferences
// folder, entries "code(YYYY_MM_DD)" separated by ",", never beyond 5 MiB.
#pragma once

#include <juce_core/juce_core.h>

namespace sorbel
{
inline constexpr juce::int64 kSavedRandomizeMaxBytes = 5242880;

// Appends one entry dated `date` (local date); drops it silently when anything fails or the
// list would grow beyond its limit.
void appendSavedRandomize (const juce::File& folder, const juce::String& line, juce::Time date);
}
