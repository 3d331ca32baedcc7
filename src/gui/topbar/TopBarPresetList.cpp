// The preset cache's link to the preset bar: the bar's entries and packs from the list, a saved
// preset added, a deleted one removed, a rewritten rank read again.
#include "gui/topbar/NIRD_GUI_PRESET.h"

// Rebuilds the bar's entries and packs from the cache. A given name is selected afterwards; with
// null, the pending display name is used, but only if the bar had no entries yet. That test must
// therefore run before the lists are cleared.
void NIRD_GUI_PRESET::refresh_preset_list (const char* name)
{
    auto& bar = preset_bar;
    juce::String reselect;
    bool reselecting = false;
    if (name != nullptr)
    {
        reselect = juce::String::fromUTF8 (name, (int) strnlen (name, 511));
        reselecting = true;
    }
    else if (bar.entries.isEmpty() && bar.pending_display_name.isNotEmpty())
    {
        reselect = juce::String::fromUTF8 (bar.pending_display_name.toRawUTF8(),
                                           (int) juce::jmin<size_t> (511, bar.pending_display_name.getNumBytesAsUTF8()));
        reselecting = true;
    }

    bar.entries.clearQuick();
    bar.packs.clear();
    const auto folderPath = presets_folder.getFullPathName() + "/";
    // Records are compared by file name alone, so a folder in front is dropped: "Bass/Deep" looks
    // for "Deep".
    const auto target = reselect.containsChar ('/') ? reselect.fromLastOccurrenceOf ("/", false, true) : reselect;
    int match = -1;
    for (int i = 0; i < cache.presets.size(); ++i)
    {
        const auto& record = cache.presets.getReference (i);
        const auto rel = record.path.replace (folderPath, "");
        const auto fileName = juce::File (record.path).getFileNameWithoutExtension();
        juce::String prefix;
        if (rel.containsChar ('/'))
        {
            // For "Bass/Deep.txt" the folder is "Bass" and the entry becomes "Bass/Deep". The
            // first pack that accepts the preset keeps it.
            const auto folder = rel.upToFirstOccurrenceOf ("/", false, false);
            bool accepted = false;
            for (auto& pack : bar.packs)
                if (pack->blind_add_preset (folder, folderPath + folder + "/", fileName))
                {
                    accepted = true;
                    break;
                }
            if (! accepted)
            {
                // A new pack joins the bar only if it accepts the preset; otherwise it is freed at
                // the end of this block.
                auto pack = std::make_unique<PRESET_PACK>();
                if (pack->blind_add_preset (folder, folderPath + folder + "/", fileName))
                    bar.packs.push_back (std::move (pack));
            }
            prefix = folder + "/";
        }
        // This runs for every record, even one no pack accepted, so entries follow the cache's
        // order and i can serve as the selection index.
        bar.add_selection (prefix + fileName, "(" + record.rank + ")");
        if (reselecting && fileName == target)
            match = i;
    }
    if (match >= 0)
        bar.set_current_selection (match);
}

// Adding needs the file on disk and refreshes the bar. Deleting does neither: the file may already
// be in the trash, and the caller refreshes the list.
void NIRD_GUI_PRESET::preset_cache_add_or_delete (const juce::String& path, bool add)
{
    const auto file = juce::File (path).withFileExtension (".txt");
    if (! add)
    {
        cache.removePreset (file);
        return;
    }
    if (! file.existsAsFile())
        return;
    cache.addNewPreset (file);
    // The four characters are ".txt", which withFileExtension guaranteed above.
    auto name = file.getFullPathName().dropLastCharacters (4);
    const auto folderPath = presets_folder.getFullPathName() + "/";
    if (name.startsWith (folderPath))
        name = name.substring (folderPath.length());
    char buffer[512] {};
    name.copyToUTF8 (buffer, sizeof (buffer) - 1);
    refresh_preset_list (buffer);
}

void NIRD_GUI_PRESET::resave_cache_when_changing_rank (const juce::String& path)
{
    const auto file = juce::File (path).withFileExtension (".txt");
    if (! file.existsAsFile())
        return;
    // The old record goes first, so the file is not listed twice; adding it again reads it afresh,
    // and the sort restores the order by name.
    cache.removePreset (file);
    cache.addNewPreset (file);
    cache.sortPresetsByName();
}
