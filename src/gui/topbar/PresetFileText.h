// What the top bar reads of a preset file without loading it: the trailer after the last ":END"
// (stored name and rank), the category a rank names, and, for a load by name, the decoded preset
// element. Damaged or huge files are read only as far as the bounds below.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace sorbel::gui::preset_text
{
// The trailer and the rank sit at a file's end; only this many bytes from the end are read.
constexpr juce::int64 kTailBytes = 64 * 1024;

// The last kTailBytes of the file as text (the whole file when smaller), from after the last zero
// byte among them; empty when unreadable.
juce::String readTail (const juce::File& file);

// Name and rank of a trailer: "Unknown" and "F00" when the text holds no ":END" or the part after
// its last ":END" lacks "(" or ")".
struct Trailer
{
    juce::String name { "Unknown" }, rank { "F00" };
};
Trailer parseTrailer (const juce::String& text);

// The section of a category (3 .. 10) from a rank's first letter; 3 for any other letter.
int categoryCode (const juce::String& rank);

// The category code of a preset file as a load reads it: the rank after the last ":END", from
// after its first "(" to its last ")"; 3 when the file is missing, shorter than 10 characters or
// the text after its last ":" does not begin with "END".
int categoryCodeOfFile (const juce::File& file);

// The preset element of a preset file whose header is `title` + "_PRESET" (ignoring case), decoded
// as the engine's loader does, within its bounds (a file larger than they allow is not read at
// all). Null when the file is missing or any step fails.
std::unique_ptr<juce::XmlElement> decodePresetFile (const juce::File& file, const juce::String& title);

// Rewrites a preset file's trailer (the text after its last ":END", the whole text without one)
// as `edit` returns it, keeping every byte before it. Only a file no larger than a preset may be,
// read whole as UTF-8 text without zero bytes, is rewritten, and only through a temporary file
// that replaces it once written whole; false when the file was left as it was for any of these
// reasons (an edit that changes nothing writes nothing and is true).
bool rewriteTrailer (const juce::File& file, const std::function<juce::String (const juce::String&)>& edit);

// The file for a preset key (a name, or a pack folder, "/" and a name) in the presets folder with
// ".txt" appended; a key that would lead outside the folder (".." parts, a leading "/" or "\")
// gives a file inside it with those parts dropped.
juce::File presetFileFor (const juce::File& presetsFolder, const juce::String& key);
}
