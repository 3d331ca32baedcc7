// The user lock table: reading "userlock.txt", writing it whole, and keeping the user's table when
// the file goes missing while the instrument runs.
#include "engine/chain/UserLockTable.h"

#include <gtest/gtest.h>

namespace
{
struct TempFolder
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("sorbel-locks-" + juce::String::toHexString (juce::Random().nextInt64()));
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File file() const { return folder.getChildFile ("userlock.txt"); }
};

std::array<bool, 256> read (sorbel::UserLockTable& table)
{
    std::array<bool, 256> flags {};
    table.read (flags.data());
    return flags;
}

std::vector<int> set_flags (const std::array<bool, 256>& flags)
{
    std::vector<int> v;
    for (int i = 0; i < 256; ++i)
        if (flags[(size_t) i])
            v.push_back (i);
    return v;
}
}

TEST (UserLockTable, ReadsTheFlagsOfItsFile)
{
    const juce::String zeros = juce::String::repeatedString ("0", 256);
    struct Case { juce::String text; std::vector<int> set; };
    const Case cases[] = {
        { "1011", { 0, 2, 3 } },
        { zeros.replaceSection (255, 1, "1"), { 255 } },
        { zeros + "\n", {} },
        { zeros.replaceSection (0, 1, "x").replaceSection (7, 1, "1") + "1111", { 7 } }, // longer: read to 255
        { "", {} },
    };
    for (const auto& k : cases)
    {
        TempFolder t;
        ASSERT_TRUE (t.file().replaceWithText (k.text, false, false, nullptr));
        sorbel::UserLockTable table (t.file());
        EXPECT_EQ (set_flags (read (table)), k.set) << k.text;
    }
}

TEST (UserLockTable, AMissingFileIsCreatedAllLockedOnce)
{
    TempFolder t;
    sorbel::UserLockTable table (t.file());
    EXPECT_EQ (set_flags (read (table)).size(), 256u);
    EXPECT_EQ (t.file().loadFileAsString(), juce::String::repeatedString ("1", 256));

    // Gone while running (a sync tool, the user tidying up): the table in memory stands and the
    // file is not recreated behind the user's back.
    bool flags[256] = {};
    flags[4] = true;
    ASSERT_TRUE (table.write (flags));
    ASSERT_TRUE (t.file().deleteFile());
    EXPECT_EQ (set_flags (read (table)), std::vector<int> { 4 });
    EXPECT_FALSE (t.file().exists());
}

TEST (UserLockTable, WritesTheWholeFileThroughAReplacement)
{
    TempFolder t;
    ASSERT_TRUE (t.file().replaceWithText (juce::String::repeatedString ("1", 300), false, false, nullptr));
    sorbel::UserLockTable table (t.file());
    bool flags[256] = {};
    flags[0] = flags[255] = true;
    ASSERT_TRUE (table.write (flags));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (t.file().loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), "1" + juce::String::repeatedString ("0", 254) + "1");
    EXPECT_EQ (set_flags (read (table)), (std::vector<int> { 0, 255 }));
    // Nothing is left beside it.
    EXPECT_EQ (t.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    // A second table on the same file (another instance) reads what was written.
    sorbel::UserLockTable other (t.file());
    EXPECT_EQ (set_flags (read (other)), (std::vector<int> { 0, 255 }));

    // A folder where the file should be: the write fails and says so, the table still changes.
    TempFolder u;
    ASSERT_TRUE (u.file().createDirectory());
    sorbel::UserLockTable blocked (u.file());
    flags[9] = true;
    EXPECT_FALSE (blocked.write (flags));
    EXPECT_EQ (set_flags (read (blocked)), (std::vector<int> { 0, 9, 255 }));
}
