/*
 * Turns a folder of shape files into morph sets and handles the small text files and trash moves
 * that go with them. Scanning yields named shapes, and grouping works on the names alone,
 * returning indices into the list it was given, so that list must keep its order while the indices
 * are in use. The comparison then orders sets by creation time, rating or shape count. The
 * functions keep no state between calls and report trouble through an empty list, zero, a fallback
 * or false.
 */
#include "gui/shapeeditor/ShapeBrowserFiles.h"
#include "gui/kit/SystemActions.h"
#include "platform/Preferences.h"
#include "platform/UserFolders.h"
#include "shapes/SG.h"

#include <sys/stat.h>
#include <fcntl.h>

#include <climits>
#include <unordered_map>

namespace sorbel::shapeeditor
{
std::vector<UserShapeFile> scanUserShapes (const juce::File& folder)
{
    std::vector<UserShapeFile> found;
    if (! folder.isDirectory())
        return found;
    // Subfolders are not entered, and the iterator promises no particular order, so callers must
    // not rely on the order of the result.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.xml", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::yes))
    {
        const auto file = entry.getFile();
        if (! file.existsAsFile())
            continue;
        auto path = file.getFullPathName();
        std::unique_ptr<NIRD_SHAPE_Store> shape (SG::Load_Current_Shape_from_Path (path));
        // A shape without segments would reach the node as an empty curve: no tile for it.
        if (shape == nullptr || shape->segment_count() == 0)
            continue;
        UserShapeFile f;
        f.name = file.getFileNameWithoutExtension();
        f.path = path;
        f.shape = std::move (shape);
        found.push_back (std::move (f));
    }
    return found;
}

// Each name ending in "_0" starts a set, and "_1" to "_9" of the same stem join by digit, with
// gaps skipped. For Pad_1, Pad_0, Pad_3 the result is one set, {1, 0, 2}. Names without a matching
// "_0" end up in no set.
std::vector<std::vector<int>> groupMorphSets (const std::vector<juce::String>& names)
{
    std::vector<std::vector<int>> sets;
    std::vector<bool> used (names.size(), false);
    // Names by text, so a set finds its members without walking every file nine times.
    std::unordered_map<juce::String, std::vector<int>> byName;
    for (int k = 0; k < (int) names.size(); ++k)
        byName[names[(size_t) k]].push_back (k);

    for (int k = 0; k < (int) names.size(); ++k)
    {
        const auto& name = names[(size_t) k];
        if (used[(size_t) k] || ! name.endsWith ("_0"))
            continue;
        used[(size_t) k] = true;
        std::vector<int> set { k };
        const auto stem = name.dropLastCharacters (1);
        for (int d = 1; d <= 9; ++d)
        {
            const auto it = byName.find (stem + juce::String (d));
            if (it == byName.end())
                continue;
            // Names can repeat. Files of the same name all join the first set that asks for them,
            // and `used` keeps a second "_0" of that stem from taking them again.
            for (int member : it->second)
                if (! used[(size_t) member])
                {
                    used[(size_t) member] = true;
                    set.push_back (member);
                }
        }
        sets.push_back (std::move (set));
    }
    return sets;
}

// The position in this table is the order number that setGoesBefore switches on, so the two must
// change together.
const char* setOrderName (int order) noexcept
{
    static const char* const names[kSetOrderCount] = { "NEWEST", "OLDEST", "FAVORITE", "LESS SHAPES", "MORE SHAPES" };
    return order >= 0 && order < kSetOrderCount ? names[order] : "";
}

juce::int64 fileCreationMs (const juce::File& file)
{
    if (! file.existsAsFile())
        return 0;
    const auto path = file.getFullPathName().toRawUTF8();
#ifdef STATX_BTIME
    struct statx sx {};
    if (statx (AT_FDCWD, path, 0, STATX_BTIME | STATX_CTIME, &sx) == 0)
    {
        // The mask tells whether the file system supplied a birth time. Without one the change
        // time stands in, which also moves when the file's metadata changes.
        const auto& t = (sx.stx_mask & STATX_BTIME) != 0 ? sx.stx_btime : sx.stx_ctime;
        return (juce::int64) t.tv_sec * 1000 + (juce::int64) t.tv_nsec / 1000000;
    }
#endif
    struct stat st {};
    if (stat (path, &st) != 0)
        return 0;
    // Seconds and nanoseconds become whole milliseconds: 5 s and 250000000 ns give 5250.
    return (juce::int64) st.st_ctim.tv_sec * 1000 + (juce::int64) st.st_ctim.tv_nsec / 1000000;
}

// The comparisons are strict, as a sort requires: equal keys come before each other in neither
// direction. An unknown order treats all sets as equal.
bool setGoesBefore (int order, const SetSortKey& a, const SetSortKey& b) noexcept
{
    switch (order)
    {
        case 0: return a.created_ms > b.created_ms;
        case 1: return a.created_ms < b.created_ms;
        case 2: return a.rating > b.rating;
        case 3: return a.shape_count < b.shape_count;
        case 4: return a.shape_count > b.shape_count;
        default: return false;
    }
}

// Reads an optional sign and digits after leading white space and ignores what follows: " 4 stars"
// gives 4, while "abc" or a lone "-" gives the fallback.
int readLeadingInt (const juce::File& file, int fallback)
{
    if (! file.existsAsFile())
        return fallback;
    // Only the start matters; a huge file is not read whole.
    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return fallback;
    char buffer[64] {};
    const int n = in.read (buffer, (int) sizeof (buffer) - 1);
    if (n <= 0)
        return fallback;
    int i = 0;
    while (i < n && (buffer[i] == ' ' || buffer[i] == '\t' || buffer[i] == '\n' || buffer[i] == '\r' || buffer[i] == '\v' || buffer[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < n && (buffer[i] == '+' || buffer[i] == '-'))
        negative = buffer[i++] == '-';
    if (i >= n || buffer[i] < '0' || buffer[i] > '9')
        return fallback;
    juce::int64 value = 0;
    // The cap of INT_MAX + 1 stops a long run of digits from overflowing, yet still lets
    // -2147483648 through exactly. 99999999999 ends as 2147483647 after the final limit.
    for (; i < n && buffer[i] >= '0' && buffer[i] <= '9'; ++i)
        value = juce::jmin<juce::int64> (value * 10 + (buffer[i] - '0'), (juce::int64) INT_MAX + 1);
    value = negative ? -value : value;
    return (int) juce::jlimit<juce::int64> (INT_MIN, INT_MAX, value);
}

juce::File sortChoiceFile()
{
    juce::String path;
    _get_path_TOVEK_CURRENT_PLUGIN_Preferences (path);
    // No separator is added between the two parts, so the folder path has to bring its own.
    return juce::File (path + "SORT.txt");
}

int readSortChoice (const juce::File& file)
{
    const int v = readLeadingInt (file, 0);
    // The selector can show only its five entries; anything else would list the sets in one order
    // under the name of another.
    return v >= 0 && v < kSetOrderCount ? v : 0;
}

bool writeSortChoice (const juce::File& file, int choice)
{
    return ! file.isDirectory() && sorbel::replaceFileAtomically (file, juce::String (choice));
}

bool trashMorphSet (const juce::String& firstFilePath)
{
    if (firstFilePath.isEmpty() || ! juce::File::isAbsolutePath (firstFilePath))
        return false;
    const juce::File first (firstFilePath);
    const auto name = first.getFileName();
    const int cut = name.indexOfIgnoreCase (".xml");
    const auto stem = cut >= 0 ? name.substring (0, cut) : name;
    if (! stem.endsWith ("_0"))
        return false;
    bool moved = false;
    if (first.existsAsFile())
        moved = gui::system_actions::move_to_trash (first);
    if (const auto rating = first.getSiblingFile (stem + ".txt"); rating.existsAsFile())
        gui::system_actions::move_to_trash (rating);
    return moved;
}
}
