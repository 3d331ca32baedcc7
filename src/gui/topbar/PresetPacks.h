// Preset packs: ZIP archives "Sorbel_PACK_<pack>.zip" of preset files that users exchange. The
// top bar exports the favourites as one (PresetPacks.cpp) and installs them into a folder of the
// presets folder named after the pack. The rules for names and trailers are here.
#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace sorbel::gui::packs
{
constexpr const char* kPrefix = "Sorbel_PACK_";
constexpr const char* kProduct = "Sorbel";

// The typed pack name with only the characters a pack name may hold, in the order typed: space,
// letters a-z A-Z, digits, and , ; + = - ( ) _ & ' $ % #.
juce::String filterPackName (const juce::String& typed);
// Whether the typed text holds a character that names a path or a pattern (/ \ : * ? ") and would
// make the folder land elsewhere or fail.
bool holdsRefusedCharacter (const juce::String& typed);
// A pack name that can be a folder of the presets folder: not empty, not dots only, no separator,
// drive colon or control character.
bool isUsablePackName (const juce::String& name);

// The trailer a preset gets in pack `prefix`: head (up to and including the last ":END") + prefix
// + "/" + name + "(" + rank + ")", the rank keeping its category letter (and a fourth character)
// with "00" for the user and favourite digits.
juce::String packTrailerText (const juce::String& text, const juce::String& name, const juce::String& prefix);

// A preset file's text, or nothing when it cannot be read whole or is too big to be a preset.
std::optional<juce::String> readPresetText (const juce::File& file);
// The text after its last "/" (all of it without one).
juce::String afterLastSlash (const juce::String& s);

// Writes the preset at `source` with its pack trailer to `target` (through a temporary file that
// replaces the target once written whole) and deletes the source when the target is another file.
// False when the source cannot be read or the target not written; the source then stays.
bool Move_Change_TAGS_remove_User_And_Set_Prefix (const juce::File& source, const juce::File& target,
                                                  const juce::String& prefix);

// Error numbers of an import that went wrong.
enum ImportError
{
    kNoFolder = 2,    // the pack folder cannot be created
    kNoEntry = 3,     // not an archive, or an entry that may not be opened (unsafe name, link)
    kUnreadable = 4,  // an entry empty, damaged, or over a bound
    kNotWritten = 5,  // staging or moving in failed
};
}
