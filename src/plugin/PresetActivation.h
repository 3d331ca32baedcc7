// Presets that load from MIDI: files in the presets folder named "=" followed by a note name
// ("=C3 Big Bass.txt") or a program number ("=25.txt").
#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace sorbel
{
struct PresetActivationTable
{
    static constexpr int kMaxEntries = 64;
    static constexpr int kPathBytes = 512;

    std::array<std::array<char, kPathBytes>, kMaxEntries> paths {};
    std::array<juce::String, kMaxEntries> names {}; // file names without extension, for the bar
    std::array<int32_t, kMaxEntries> notes {};
    std::array<int32_t, kMaxEntries> programs {};
    int32_t count = 0;

    void clear() noexcept;

    // Rescans `presetsFolder` (recursively, "=*.txt") and refills the table; a missing folder
    // gives no entries. Runs where files may be touched (construction, after a preset save).
    void scan (const juce::File& presetsFolder);

    // The token of an activation file name mapped to (note, program); -1 where it maps nothing.
    static std::pair<int, int> mapToken (const juce::String& token);
};
}
