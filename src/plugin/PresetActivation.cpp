// MIDI-activated preset table.
#include "plugin/PresetActivation.h"
#include "engine/texts/UnitHelpers.h"
#include "platform/Preferences.h"

#include <cstring>

namespace sorbel
{
namespace
{
// `text` cut to whole UTF-8 characters that fit the slot.
void copy_cut (const juce::String& text, std::array<char, PresetActivationTable::kPathBytes>& slot)
{
    const auto* utf8 = text.toRawUTF8();
    size_t length = std::strlen (utf8);
    if (length > slot.size() - 1)
    {
        length = slot.size() - 1;
        while (length > 0 && (static_cast<unsigned char> (utf8[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy (slot.data(), utf8, length);
    slot[length] = 0;
}
}

void PresetActivationTable::clear() noexcept
{
    count = 0;
    for (auto& p : paths)
        p.fill (0);
    for (auto& n : names)
        n = {};
    notes.fill (-1);
    programs.fill (-1);
}

std::pair<int, int> PresetActivationTable::mapToken (const juce::String& token)
{
    for (int n = 0; n < 128; ++n)
    {
        juce::String name;
        UNIT_note_to_string (name, n);
        if (name.equalsIgnoreCase (token))
            return { n, -1 };
    }
    // A program number only when the whole token is one: a name that is neither ("Db3", "Bass")
    // must not quietly answer to program 0.
    if (token.isEmpty() || token.length() > 3 || ! token.containsOnly ("0123456789"))
        return { -1, -1 };
    const int value = token.getIntValue();
    if (value >= 0 && value <= 127)
        return { -1, value };
    return { -1, -1 };
}

void PresetActivationTable::scan (const juce::File& presetsFolder)
{
    note_file_work();
    clear();
    if (! presetsFolder.isDirectory())
        return;

    const juce::String marker = juce::File::getSeparatorString() + "Presets" + juce::File::getSeparatorString() + "=";
    for (const auto& entry : juce::RangedDirectoryIterator (presetsFolder, true, "=*.txt", juce::File::findFiles))
    {
        if (count >= kMaxEntries)
            break;
        const auto file = entry.getFile();
        if (! file.getFileNameWithoutExtension().startsWith ("="))
            continue;

        const int i = count++;
        const auto path = file.getFullPathName();
        copy_cut (path, paths[(size_t) i]);
        // The name the preset bar shows when MIDI picks it, made here: the audio thread only shares it.
        names[(size_t) i] = juce::File (juce::String::fromUTF8 (paths[(size_t) i].data())).getFileNameWithoutExtension();

        const int at = path.indexOfIgnoreCase (marker);
        juce::String rest = at >= 0 ? path.substring (at + marker.length()) : juce::String();
        juce::String token = rest.upToFirstOccurrenceOf (" ", false, false);
        token = token.upToFirstOccurrenceOf (".txt", false, true);
        const auto [note, program] = mapToken (token);
        notes[(size_t) i] = note;
        programs[(size_t) i] = program;
    }
}
}
