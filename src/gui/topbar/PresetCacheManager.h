// The preset cache: one record (name, rank, path) per preset file of the presets folder, kept in
// "presets_cache.json" in the preferences folder so that opening the editor reads one file instead
// of every preset. The list is kept sorted by name ignoring case; `listChanged` tells the top bar
// to hand a copy to the engine.
#pragma once

#include "messages/PresetInfoList.h"

#include <juce_core/juce_core.h>

class PresetCacheManager
{
public:
    PresetCacheManager (juce::File preferencesFolder, juce::File presetsFolder);

    // The record as a JSON object ("name", "rank", "path" in that order) and back; a missing
    // property reads as an empty string.
    static juce::var toVar (const sorbel::PresetInfo& info);
    static sorbel::PresetInfo fromVar (const juce::var& value);

    // At start: rebuild when the cache file is missing, or its entry count (0 when it is not a
    // JSON array) differs from the number of ".txt" presets on disk; load it otherwise.
    void startupCheck();
    // Replaces the list by the file's records; a missing, unreadable or non-array file leaves the
    // list as it is.
    void loadCache();
    // Writes the list (in its present order) beside the cache file and moves it over the old one
    // only when written whole; then sorts the list and sets listChanged, also when writing failed.
    void saveCache();
    // The list from every ".txt" file under the presets folder, in the rebuild order; saved.
    void rebuildCacheFromDisk();
    // Adds a file unless its path is listed already (then nothing is written).
    void addNewPreset (const juce::File& file);
    // Removes the last record with the file's path and saves; nothing is written when none matches.
    void removePreset (const juce::File& file);
    // Name and rank from the file's trailer; path = the file's full path.
    static sorbel::PresetInfo parsePresetMetadata (const juce::File& file);
    void sortPresetsByName();

    // The rebuild order of two full paths: by file name without ".txt", ignoring case, with " 0"
    // appended to a name that ends in no number (or in 0).
    static bool rebuildOrder (const juce::String& a, const juce::String& b);
    // The ".txt" files (extension exactly, hidden ones too) found under the presets folder.
    int countPresetFiles() const;
    // The JSON text the cache file holds for the list.
    juce::String cacheText() const;

    bool listChanged = false;
    juce::File cacheFile;
    juce::File presetsFolder;
    sorbel::PresetInfoList presets;
};
