// The user lock table in memory and in "userlock.txt".
#include "engine/chain/UserLockTable.h"

#include "platform/UserFolders.h"

#include <algorithm>
#include <cstring>

namespace sorbel
{
// Keeps the flags as bits in atomic words, so that readers take them without a lock once loaded,
// and mirrors them to a text file of one character each. The first read fills the words through
// load(), from the file or with every flag set; write() replaces the words, then the file. The two
// free functions reach the process-wide table through shared().
UserLockTable::UserLockTable (juce::File file) : path (std::move (file)) {}

UserLockTable& UserLockTable::shared()
{
    static UserLockTable table = []
    {
        juce::String folder;
        _get_path_TOVEK_CURRENT_PLUGIN_Preferences (folder);
        return UserLockTable (juce::File (folder + "userlock.txt"));
    }();
    return table;
}

juce::String UserLockTable::to_text (const bool* flags)
{
    juce::String text;
    text.preallocateBytes (kSize + 1);
    for (int i = 0; i < kSize; ++i)
        text << (flags[i] ? "1" : "0");
    return text;
}

void UserLockTable::from_text (const juce::String& text, bool* out)
{
    const auto* p = text.toRawUTF8();
    const int n = (int) std::strlen (p);
    // A text shorter than the table leaves the rest clear, and only '1' sets a flag: "101" sets
    // flags 0 and 2.
    for (int i = 0; i < kSize; ++i)
        out[i] = i < n && p[i] == '1';
}

void UserLockTable::load()
{
    if (loaded.load (std::memory_order_acquire))
        return;
    const juce::ScopedLock sl (load_lock);
    // A thread that waited for the lock leaves here instead of reading the file again.
    if (loaded.load (std::memory_order_relaxed))
        return;

    bool flags[kSize];
    if (path.existsAsFile())
        from_text (path.loadFileAsString(), flags);
    else
    {
        // First use: everything locked, and the file says so from now on.
        std::fill (std::begin (flags), std::end (flags), true);
        if (! path.isDirectory())
            path.replaceWithText (to_text (flags), false, false, nullptr);
    }
    for (int w = 0; w < kSize / 64; ++w)
    {
        uint64_t bits = 0;
        // Flag i is bit i % 64 of word i / 64: flag 70 is bit 6 of word 1.
        for (int b = 0; b < 64; ++b)
            if (flags[w * 64 + b])
                bits |= (uint64_t) 1 << b;
        words[(size_t) w].store (bits, std::memory_order_relaxed);
    }
    // Stored after the words: whoever reads true with acquire also sees the relaxed stores above.
    loaded.store (true, std::memory_order_release);
}

void UserLockTable::read (bool* out)
{
    load();
    for (int w = 0; w < kSize / 64; ++w)
    {
        const uint64_t bits = words[(size_t) w].load (std::memory_order_relaxed);
        for (int b = 0; b < 64; ++b)
            out[w * 64 + b] = ((bits >> b) & 1u) != 0;
    }
}

bool UserLockTable::write (const bool* flags)
{
    for (int w = 0; w < kSize / 64; ++w)
    {
        uint64_t bits = 0;
        for (int b = 0; b < 64; ++b)
            if (flags[w * 64 + b])
                bits |= (uint64_t) 1 << b;
        words[(size_t) w].store (bits, std::memory_order_relaxed);
    }
    // Set before the file is written, so a later load() does not put the file's flags over these.
    loaded.store (true, std::memory_order_release);
    if (path.isDirectory())
        return false;
    // replaceWithText writes a temporary file beside the target and moves it over the target.
    return path.replaceWithText (to_text (flags), false, false, nullptr);
}
}

void _TOVEK_get_all_lock_user (bool* flags) { sorbel::UserLockTable::shared().read (flags); }

void _TOVEK_set_all_lock_user (bool* flags) { sorbel::UserLockTable::shared().write (flags); }
