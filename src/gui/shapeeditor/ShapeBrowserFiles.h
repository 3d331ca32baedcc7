// The files behind the shape browser: the user shapes of a folder, the morph sets they form, the
// five orders of the sets, the sort choice kept between sessions and moving a set to the trash. Nothing here touches a component, so the browser and
// its tests share one reading of the folder.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

class NIRD_SHAPE_Store;

namespace sorbel::shapeeditor
{
// One user shape file that yielded a shape.
struct UserShapeFile
{
    juce::String name; // the file name without ".xml"
    juce::String path;
    std::unique_ptr<NIRD_SHAPE_Store> shape;
};

// The "*.xml" files of `folder` (not its sub-folders; links followed) in listing order, each read
// as a one-shape file. An entry that is not a file, cannot be read or holds no segment is left
// out: a scan never fails.
std::vector<UserShapeFile> scanUserShapes (const juce::File& folder);

// Morph sets by name: a name ending in "_0" starts one; its stem (the name without the "0") plus
// one digit 1..9 names the further members, compared case-sensitively, each file joining at most
// one set. Each set lists positions in `names`, its "_0" first, then by digit.
std::vector<std::vector<int>> groupMorphSets (const std::vector<juce::String>& names);

// The five orders of the sort selector, in its order.
enum class SetOrder
{
    newest = 0,
    oldest = 1,
    favourite = 2,
    fewer_shapes = 3,
    more_shapes = 4
};
constexpr int kSetOrderCount = 5;
const char* setOrderName (int order) noexcept;

// What the orders compare of one set.
struct SetSortKey
{
    juce::int64 created_ms = 0; // creation time of the set's "_0" file; 0 when it is not a file now
    int rating = 0;
    int shape_count = 1;
};

// The creation time of a file in milliseconds (birth time where the file system keeps one, else the
// time of its last status change); 0 when `file` is not a file.
juce::int64 fileCreationMs (const juce::File& file);

// Whether set `a` goes before set `b` in `order`; a strict weak order for every order, so a set
// whose file vanished has a defined place (its time counts as 0). Other orders put nothing first.
bool setGoesBefore (int order, const SetSortKey& a, const SetSortKey& b) noexcept;

// The leading decimal integer of a small text file, as a person would read "2 \n": optional white
// space and sign, then digits. `fallback` when the file is missing, a folder, unreadable, or starts
// with anything else; values beyond the int range are cut to it.
int readLeadingInt (const juce::File& file, int fallback);

// "SORT.txt" in the preferences folder, and the choice it holds: 0 unless it holds 0..4.
juce::File sortChoiceFile();
int readSortChoice (const juce::File& file);
// Writes the choice as one digit without line end through a temporary file, so a failed write
// keeps the old choice; a folder of that name is left alone (false).
bool writeSortChoice (const juce::File& file, int choice);

// Moves the set's "_0" file and its rating file to the trash (the desktop's, replaceable in tests).
// Nothing for a path whose name (up to its first ".xml", in any case) does not end in "_0". True
// when the "_0" file went: the folder must be scanned again.
bool trashMorphSet (const juce::String& firstFilePath);
}
