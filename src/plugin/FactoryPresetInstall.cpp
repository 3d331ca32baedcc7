// Factory preset install: on the first start, when "INIT.txt" went missing, and on request.
#include "plugin/FactoryPresetInstall.h"
#include "engine/chain/ChainPresetText.h"
#include "platform/Preferences.h"
#include "platform/UserFolders.h"
#include "plugin/PluginProcessor.h"

namespace sorbel
{
FactoryPresetName factoryPresetName (const juce::String& text)
{
    const auto tail = text.fromLastOccurrenceOf (":END", false, false);
    return { tail.upToLastOccurrenceOf ("(", false, false),
             tail.fromLastOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false) };
}

namespace
{
bool savedByUser (const juce::File& file)
{
    // The rank sits at the file's end; a file too big to be a preset is not read.
    if (file.getSize() > preset::kMaxTextBytes)
        return false;
    const auto rank = factoryPresetName (file.loadFileAsString()).rank;
    return rank.length() == 3 && rank[1] == '1';
}
}

int installFactoryPresets (const juce::File& presetsFolder, const juce::File& preferencesFolder, bool overwrite,
                           bool onlyInit, resources::FactoryPresetTable table)
{
    note_file_work();
    int written = 0;
    for (int i = 0; i < table.count && table.texts != nullptr && table.texts[i] != nullptr; ++i)
    {
        juce::String text (table.texts[i]);
        const auto [name, rank] = factoryPresetName (text);
        if (name.isEmpty() || (onlyInit && name != "INIT"))
            continue;

        // A rank such as "A10" is installed as "A00": factory presets are neither user-saved nor
        // favourites.
        if (rank.length() == 3 && ! rank.substring (1).equalsIgnoreCase ("00"))
        {
            const auto tail = text.fromLastOccurrenceOf (":END", false, false);
            text = text.replace (":END" + tail, ":END" + tail.upToFirstOccurrenceOf ("(", false, false) + "("
                                                    + rank.substring (0, 1) + "00)");
        }

        // A name may hold one folder level ("Bass Low/Deep"); nothing may lead out of the folder.
        const auto file = presetsFolder.getChildFile (name + ".txt");
        if (! file.isAChildOf (presetsFolder))
            continue;
        // A user's own save under a factory name (user digit "1") stays: the install promises
        // to leave user presets alone.
        if (overwrite && file.existsAsFile() && ! savedByUser (file))
            file.deleteFile();
        if (file.exists())
            continue;
        if (preset::replace_file_with_text (file, text))
            ++written;
    }

    // The marker is appended to, as every install adds its line; readers test only that it exists.
    if (preferencesFolder.isDirectory())
    {
        juce::FileOutputStream marker (preferencesFolder.getChildFile ("is_version_117.txt"));
        if (marker.openedOk())
            marker.writeText ("Installed", false, false, nullptr);
    }
    return written;
}
}

void NIRDAudioProcessor::Create_factory_presets_from_bundle (bool overwrite, bool onlyInit)
{
    juce::String presets, unused, preferences;
    _get_path_TOVEK_CURRENT_PLUGIN_Presets (presets, unused);
    _get_path_TOVEK_CURRENT_PLUGIN_Preferences (preferences);
    sorbel::installFactoryPresets (juce::File (presets), juce::File (preferences), overwrite, onlyInit,
                                   sorbel::resources::factoryPresets());
}
