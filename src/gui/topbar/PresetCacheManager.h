// The preset cache: the list of preset files ("presets_cache.json" in the preferences folder, an
// array of objects with "name", "rank" and "path"), kept sorted by name ignoring case.
#pragma once

#include "messages/PresetInfoList.h"

class PresetCacheManager
{
public:
    explicit PresetCacheManager (juce::File preferencesFolder) : folder (std::move (preferencesFolder)) {}

    // Fills the list from the cache file; a missing or unreadable file leaves it empty. Entries
    // without a name are skipped.
    void loadCache();

    juce::File cacheFile() const { return folder.getChildFile ("presets_cache.json"); }

    sorbel::PresetInfoList presets;

private:
    juce::File folder;
};
