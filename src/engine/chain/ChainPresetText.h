// The preset text: one line "<header>:" + Base64 of a ZIP holding "<name>.xml" (the "PRESET"
// element in the framework's binary XML form) + ":END" + name + "(" + rank + ")". Built and read
// wholly in memory; ZIP entry names are never used as paths.
#pragma once

#include "messages/CommandIds.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace sorbel::preset
{
// Failure reports of a preset load, as engine-to-interface command ids (error number = id - 527).
enum LoadReport
{
    kLoadOk = 0,
    kWrongHeader = 528,     // the text before the first ':' is not "<product title>_PRESET"
    kNoEnd = 529,           // no "END" right after the last ':'
    kBadBase64 = 530,
    kNoEntry = 531,         // the archive has no entry (or is no archive)
    kFirstEntryMissing = 532,
    kEntryUnreadable = 533,
    kEntrySize = 534,       // the first entry is empty or larger than kMaxEntryBytes
    kNotBinaryXml = 535,
    kNotPreset = 536,       // the root element is not "PRESET"
    kNoFile = 537,
    kTooShort = 538,
};
// They are the ids of that range of the command table.
static_assert ((int) kWrongHeader == cmd::preset_load_failed_first && (int) kTooShort == cmd::preset_load_failed_last);

// Bounds for outside files: a factory preset is at most a few tens of kilobytes.
constexpr juce::int64 kMaxEntryBytes = 4 * 1024 * 1024;
constexpr juce::int64 kMaxTextBytes = 16 * 1024 * 1024;

struct Decoded
{
    int report = kLoadOk;
    std::unique_ptr<juce::XmlElement> root; // the decoded element when report is kLoadOk
    juce::String rank;                      // the text inside the rank tag's parentheses
    juce::String name;                      // the text after ":END" up to the rank tag
};

// Reads a preset text. `expectedHeader` (e.g. "TOVEK Sorbel_PRESET") is compared ignoring case
// when it is not empty. The root element's name is not checked here.
Decoded decode (const juce::String& text, const juce::String& expectedHeader);

// The whole line for `preset`; empty when the archive could not be built.
juce::String encode (const juce::XmlElement& preset, const juce::String& header, const juce::String& name,
                     const juce::String& rank);

// A name that a reader can find again: readers cut the line at its last ':', so a ':' becomes '-'.
juce::String safe_name (const juce::String& name);

// The rank tag text: category letter 'A' + code - 3 (codes 3..10; others give 'A'), then "1"/"0"
// for the user-saved flag and for the favourite flag.
juce::String rank_tag (int categoryCode, bool userSaved, bool favourite);

// The category code (3..10) a rank text names, or -1 when its first character is not 'A'..'H'.
int category_of_rank (const juce::String& rank);

// The framework's binary XML form ("VC2!", 32-bit little-endian length, UTF-8 text, zero byte).
juce::MemoryBlock to_binary_xml (const juce::XmlElement& element);
std::unique_ptr<juce::XmlElement> from_binary_xml (const void* data, size_t size);

// Writes `text` as UTF-8 without byte-order mark next to `target`, then renames it over `target`;
// the old file is replaced only when the new one was written whole. False on any failure.
bool replace_file_with_text (const juce::File& target, const juce::String& text);
}
