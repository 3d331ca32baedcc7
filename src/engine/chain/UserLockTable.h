// The user lock table: 256 flags, one per master index, kept in memory for every reader (the audio
// thread included) and stored in "userlock.txt" in the preferences folder as 256 characters '1'
// (locked) or '0'.
#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace sorbel
{
class UserLockTable
{
public:
    static constexpr int kSize = 256;

    // A table stored in `file`; nothing is read until the first load or read.
    explicit UserLockTable (juce::File file);

    // The process-wide table of the preferences folder.
    static UserLockTable& shared();

    // Reads the file once: a missing file gives every flag set and is written with 256 '1'; later
    // calls do nothing. Call it off the audio thread (construction does).
    void load();

    // Copies the flags into `out` (256 bools). Touches no file once loaded; lock-free.
    void read (bool* out);

    // Stores the flags (256 bools) and writes the file through a temporary file and a rename, so
    // no reader ever sees it half written. False when the file could not be written (the
    // in-memory table still holds the new flags).
    bool write (const bool* flags);

    // The file's text for `flags`, and the flags of a text (characters beyond the end clear).
    static juce::String to_text (const bool* flags);
    static void from_text (const juce::String& text, bool* out);

    const juce::File& file() const noexcept { return path; }

private:
    juce::File path;
    std::array<std::atomic<uint64_t>, kSize / 64> words {};
    std::atomic<bool> loaded { false };
    juce::CriticalSection load_lock; // only the first load takes it
};
}

// The names the rest of the instrument calls the shared table by.
void _TOVEK_get_all_lock_user (bool* flags);
void _TOVEK_set_all_lock_user (bool* flags);
