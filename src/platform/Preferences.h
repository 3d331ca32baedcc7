// The 26 on/off user preferences, one small text file each in the preferences folder.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace sorbel
{
struct PreferenceInfo
{
    const char* fileName;
    bool defaultOn;
};

inline constexpr int kNumPreferences = 26;
inline constexpr int kExportFolderPreference = 11;

// Index 0..25 → file name and default; nullptr for any other index.
const PreferenceInfo* preferenceInfo (int index) noexcept;

// Reads preference `index` from `folder` (a path ending with the separator). On only when the file
// holds exactly "ON"; a missing file or a folder in its place gives the default. Preference 11 is
// on when its stored path differs (ignoring case) from the desktop folder's path.
bool readPreference (const juce::String& folder, int index);

// Replaces the file atomically (temporary file, then rename). For preference 11 `text` is the
// export folder: stored when it names an existing directory, else the desktop path is stored.
// Returns the value the file holds afterwards (for 11: whether a real folder was stored), so a
// failed write is reported as what is really in effect.
bool writePreference (const juce::String& folder, int index, bool on, const char* text);

// The export folder of the recorder and the volume capture: the stored folder when it exists,
// else the desktop. Any id other than 11 gives the empty text.
juce::String exportFolderFromPreference (const juce::String& folder);

juce::File desktopFolder();

// Tests: called on the thread that reads or writes a preference file, installs the factory
// presets, writes a preset file or the saved randomize list, or scans the presets folder, so that
// a test can tell which thread did the file work.
inline std::atomic<void (*)()> file_work_probe { nullptr };
inline void note_file_work() noexcept
{
    if (auto* probe = file_work_probe.load (std::memory_order_relaxed))
        probe();
}

// Writes a sibling temporary file and renames it over `target`, so a reader sees either the old
// content or the new one, and a failed write leaves the old file in place. False when it failed.
bool replaceFileAtomically (const juce::File& target, const juce::String& content);
}

// The export folder for id 11, the empty text for other ids; needs no processor.
juce::String _get_TOVEK_Preference_text (int id);
