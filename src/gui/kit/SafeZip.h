// Reading ZIP archives that come from outside (preset packs, updates) without trusting them: every
// entry's name is checked before it is used as a path, links are refused, sizes are counted while
// reading (the sizes an archive declares are not believed) and every entry's data must match its
// CRC. Nothing is written where the caller keeps its files: entries are read into a staging folder
// of the caller's choice, and only an archive read whole may be moved in.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace sorbel::gui::zip
{
struct Limits
{
    juce::int64 entry_bytes = 4 * 1024 * 1024;      // one entry's data
    juce::int64 total_bytes = 256 * 1024 * 1024;    // all entries taken together
    int entries = 20000;                            // entries in the archive, taken or not
};

enum class Fault
{
    none,
    not_an_archive,  // missing, unreadable, or no central directory with entries
    unsafe_name,     // absolute, "..", drive letter, backslash, control character, or outside the target
    link,
    too_many_entries,
    too_big,         // an entry or the total over its bound
    damaged,         // an entry that cannot be opened, ends early, or fails its CRC
    write_failed
};

// Whether an entry name may be used as a relative path: not empty, no backslash, no control
// character, not absolute, no drive letter, no "." or ".." part.
bool isSafeEntryName (const juce::String& name);

// For an entry name (already found safe), the path below the target it is written to, "/"
// separated; empty skips the entry.
using Placement = std::function<juce::String (const juce::String& entryName)>;

struct Result
{
    Fault fault = Fault::none;
    juce::String entry;      // the entry the fault concerns
    juce::StringArray written; // relative paths written into the staging folder, each once
    int taken = 0;             // entries read (an entry that replaced an earlier one counts too)
};

// Reads the archive's entries that `place` takes into `staging` (created when missing) under the
// paths it gives. Folder entries are skipped. Stops at the first fault; the staging folder then
// holds part of the archive and the caller deletes it.
Result extract (const juce::File& archive, const juce::File& staging, const Placement& place, const Limits& limits = {});

// A hidden, empty folder next to `near` for one extraction, named after `purpose`.
juce::File makeStagingFolder (const juce::File& near, const juce::String& purpose);

// Moves every file of `staging` (by the relative paths given) below `target`, replacing files of
// the same path; sub-folders are created. False, with nothing moved, when a path clashes with what
// `target` holds (a folder where a file goes, a file where a folder goes); else false at the first
// file that cannot be moved.
bool moveInto (const juce::File& staging, const juce::StringArray& paths, const juce::File& target);

// The CRC-32 of ZIP archives (polynomial 0xEDB88320), continued from `crc`.
juce::uint32 crc32 (const void* data, size_t bytes, juce::uint32 crc = 0);
}
