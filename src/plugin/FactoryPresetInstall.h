// Writes the built-in factory presets into the user's presets folder as ordinary preset files.
#pragma once

#include "resources/FactoryPresets.h"

#include <juce_core/juce_core.h>

namespace sorbel
{
struct FactoryPresetName
{
    juce::String name; // the text after ":END" up to the rank tag
    juce::String rank; // inside the rank tag's parentheses
};

// The name and rank a preset text carries in its tail.
FactoryPresetName factoryPresetName (const juce::String& text);

// Writes every preset of `table` (only "INIT" with onlyInit) as "<name>.txt" below
// `presetsFolder`, replacing existing files only with `overwrite` (never a
// file whose rank marks it as the user's own save); ranks are written as their
// category letter followed by "00". Afterwards appends "Installed" to "is_version_117.txt" in
// `preferencesFolder`. Returns the number of files written; failures are skipped silently.
int installFactoryPresets (const juce::File& presetsFolder, const juce::File& preferencesFolder, bool overwrite,
                           bool onlyInit, resources::FactoryPresetTable table);
}
