// The preset cache.
#include "gui/topbar/PresetCacheManager.h"
#include "gui/topbar/PresetFileText.h"

#include <algorithm>
#include <string>

namespace
{
// Hidden files count too.
juce::Array<juce::File> findPresetFiles (const juce::File& folder)
{
    // The search goes into sub-folders and follows links, but not round in circles.
    return folder.findChildFiles (juce::File::findFiles, true, "*.txt",
                                  juce::File::FollowSymlinks::noCycles);
}

// The file name without the last ".txt" (ignoring case), with " 0" appended when it ends in no
// number or in the number 0.
juce::String orderKey (const juce::String& path)
{
    auto name = path.fromLastOccurrenceOf ("/", false, false);
    const int dot = name.toLowerCase().lastIndexOf (".txt");
    if (dot >= 0)
        name = name.substring (0, dot);
    int digits = name.length();
    while (digits > 0 && juce::CharacterFunctions::isDigit (name[digits - 1]))
        --digits;
    // No digits at all also read as 0: "Bass" becomes "Bass 0", while "Bass 12" stays as it is.
    // The keys are later compared as text, so "Bass 10" sorts before "Bass 2".
    if (name.substring (digits).getLargeIntValue() == 0)
        name << " 0";
    return name;
}
}

// Nothing is read from disk yet; startupCheck fills the list.
PresetCacheManager::PresetCacheManager (juce::File preferencesFolder, juce::File presets_)
    : cacheFile (preferencesFolder.getChildFile ("presets_cache.json")), presetsFolder (std::move (presets_))
{
}

// The object is reference counted and the returned var owns it. The three keys must match those in
// fromVar.
juce::var PresetCacheManager::toVar (const sorbel::PresetInfo& info)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("name", info.name);
    object->setProperty ("rank", info.rank);
    object->setProperty ("path", info.path);
    return juce::var (object);
}

// A missing key, or an item that is no object, yields empty texts instead of an error.
sorbel::PresetInfo PresetCacheManager::fromVar (const juce::var& value)
{
    auto read = [&] (const char* key) {
        const auto* object = value.getDynamicObject();
        return object != nullptr && object->hasProperty (key) ? object->getProperty (key).toString() : juce::String();
    };
    return { read ("name"), read ("rank"), read ("path") };
}

int PresetCacheManager::countPresetFiles() const
{
    int n = 0;
    for (const auto& f : findPresetFiles (presetsFolder))
        if (f.getFileExtension() == ".txt")
            ++n;
    return n;
}

// Only the numbers are compared: 40 entries and 40 files load the cache, a 41st file causes a
// rebuild. Text that does not parse to an array counts as 0 entries.
void PresetCacheManager::startupCheck()
{
    if (! cacheFile.existsAsFile())
    {
        rebuildCacheFromDisk();
        return;
    }
    const auto parsed = juce::JSON::parse (cacheFile.loadFileAsString());
    const int entries = parsed.isArray() ? parsed.getArray()->size() : 0;
    if (entries == countPresetFiles())
        loadCache();
    else
        rebuildCacheFromDisk();
}

void PresetCacheManager::loadCache()
{
    if (! cacheFile.existsAsFile())
        return;
    juce::FileInputStream in (cacheFile);
    if (! in.openedOk())
        return;
    const auto parsed = juce::JSON::parse (in.readEntireStreamAsString());
    const auto* array = parsed.getArray();
    if (array == nullptr)
        return;
    // The old list is dropped only once an array has been parsed; each earlier return leaves it
    // untouched.
    presets.clearQuick();
    for (const auto& item : *array)
        presets.add (fromVar (item));
    sortPresetsByName();
}

juce::String PresetCacheManager::cacheText() const
{
    juce::Array<juce::var> array;
    for (const auto& p : presets)
        array.add (toVar (p));
    if (array.isEmpty())
        return "[]";
    // The writer ends lines with CR LF; dropping every CR in one pass keeps this linear (a
    // replace per line would copy the whole text each time).
    const auto text = juce::JSON::toString (juce::var (array), false);
    // Working on bytes is sound because no part of a multi-byte UTF-8 character equals CR, and a
    // CR inside a name is written as an escape.
    std::string lf;
    lf.reserve (text.getNumBytesAsUTF8());
    for (const char* c = text.toRawUTF8(); *c != 0; ++c)
        if (*c != '\r')
            lf.push_back (*c);
    return juce::String::fromUTF8 (lf.data(), (int) lf.size());
}

// The file receives the list in its present order; the list in memory is sorted by name
// afterwards. listChanged is set even when writing fails.
void PresetCacheManager::saveCache()
{
    const auto text = cacheText();
    // A new sibling first, so a failed write never spoils the cache that is there.
    const auto target = cacheFile.exists() ? cacheFile.getNonexistentSibling (true) : cacheFile;
    // Stays false unless the file opened and both write and flush succeeded. The inner scope
    // closes the stream before the file is renamed or deleted.
    bool written = false;
    {
        juce::FileOutputStream out (target);
        if (out.openedOk())
        {
            // A file stream opens at the end of an existing file, so it is moved to the start and
            // cut there.
            out.setPosition (0);
            out.truncate();
            written = out.writeText (text, false, false, "\n");
            out.flush();
            // Output is buffered, so an error may show only after the flush.
            written = written && out.getStatus().wasOk();
        }
    }
    // A rename over the old file, so there is never a moment without a cache file.
    if (target != cacheFile && ! (written && target.replaceFileIn (cacheFile)))
        target.deleteFile();
    sortPresetsByName();
    listChanged = true;
}

// Must stay a strict "less than", as std::sort requires. Files of the same name in different
// folders count as equal, in no fixed order.
bool PresetCacheManager::rebuildOrder (const juce::String& a, const juce::String& b)
{
    return orderKey (a).compareIgnoreCase (orderKey (b)) < 0;
}

void PresetCacheManager::rebuildCacheFromDisk()
{
    presets.clearQuick();
    juce::StringArray paths;
    for (const auto& f : findPresetFiles (presetsFolder))
        paths.add (f.getFullPathName());
    std::sort (paths.begin(), paths.end(), rebuildOrder);
    for (const auto& path : paths)
    {
        const juce::File file (path);
        // A file may have vanished since the folder was listed.
        if (file.existsAsFile())
            presets.add (parsePresetMetadata (file));
    }
    saveCache();
    listChanged = true;
}

// The full path identifies a preset. A known path returns without reading the file again, so to
// refresh its name or rank, call removePreset first.
void PresetCacheManager::addNewPreset (const juce::File& file)
{
    const auto path = file.getFullPathName();
    for (const auto& p : presets)
        if (p.path == path)
            return;
    presets.add (parsePresetMetadata (file));
    saveCache();
}

// Only the path is compared, so this also works after the file has been deleted. One match is
// enough, since addNewPreset refuses duplicates.
void PresetCacheManager::removePreset (const juce::File& file)
{
    const auto path = file.getFullPathName();
    for (int i = presets.size(); --i >= 0;)
        if (presets.getReference (i).path == path)
        {
            presets.remove (i);
            saveCache();
            return;
        }
}

// Name and rank come from the file's text, not its file name, so the two names may differ.
sorbel::PresetInfo PresetCacheManager::parsePresetMetadata (const juce::File& file)
{
    const auto trailer = sorbel::gui::preset_text::parseTrailer (sorbel::gui::preset_text::readTail (file));
    return { trailer.name, trailer.rank, file.getFullPathName() };
}

// This orders by the stored name, unlike rebuildOrder, which uses file names. Presets whose names
// differ only in case have no fixed order.
void PresetCacheManager::sortPresetsByName()
{
    std::sort (presets.begin(), presets.end(), [] (const sorbel::PresetInfo& a, const sorbel::PresetInfo& b) {
        return a.name.compareIgnoreCase (b.name) < 0;
    });
}
