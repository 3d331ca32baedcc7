// The checked ZIP reader: which entry names may become paths, the CRC, and the bounds counted while
// reading (the archive's own sizes are not believed).
#include "gui/kit/SafeZip.h"
#include "gui/kit/ArchiveFiles.h"

#include <gtest/gtest.h>

namespace
{
namespace zip = sorbel::gui::zip;
using sorbel_test::ArchiveEntry;

struct Scratch
{
    Scratch() { root.createDirectory(); }
    ~Scratch() { root.deleteRecursively(); }
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("safezip", "", false);
};

juce::String keepPath (const juce::String& entry) { return entry; }
}

TEST (SafeZip, EntryNamesThatCouldLeaveTheTargetAreRefused)
{
    struct Case
    {
        const char* name;
        bool safe;
    };
    const Case cases[] = {
        { "preset.txt", true },   { "Folder/Sub/preset.txt", true }, { "Folder/", true },  { "a..b.txt", true },
        { "", false },            { "/etc/passwd", false },          { "../up.txt", false }, { "a/../../up.txt", false },
        { "a/./b.txt", false },   { "C:/Windows/x.txt", false },     { "c:x.txt", false },   { "a\\b.txt", false },
        { "a//b.txt", false },    { "tab\there.txt", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (zip::isSafeEntryName (c.name), c.safe) << c.name;
}

TEST (SafeZip, CrcIsTheArchiveCrc)
{
    EXPECT_EQ (zip::crc32 ("123456789", 9), 0xCBF43926u);
    // Continued over two runs of bytes, the same value.
    EXPECT_EQ (zip::crc32 ("6789", 4, zip::crc32 ("12345", 5)), 0xCBF43926u);
}

TEST (SafeZip, ReadsEntriesToTheirPlacesAndCountsTheBoundsWhileReading)
{
    Scratch s;
    const auto archive = sorbel_test::writeArchive (s.root.getChildFile ("a.zip"),
                                                    { { "top.txt", "one" }, { "Dir/inner.txt", "two", 0 }, { "Dir/", "" } });
    const auto staging = s.root.getChildFile ("staging");
    auto r = zip::extract (archive, staging, keepPath);
    ASSERT_EQ (r.fault, zip::Fault::none);
    EXPECT_EQ (r.written, juce::StringArray ({ "top.txt", "Dir/inner.txt" }));
    EXPECT_EQ (staging.getChildFile ("Dir/inner.txt").loadFileAsString(), "two");

    // A placement that leads out of the staging folder is refused like a bad name.
    r = zip::extract (archive, s.root.getChildFile ("other"), [] (const juce::String&) { return juce::String ("../out.txt"); });
    EXPECT_EQ (r.fault, zip::Fault::unsafe_name);
    EXPECT_FALSE (s.root.getChildFile ("out.txt").exists());

    // 3 + 3 bytes: an entry bound of 2, a total bound of 5, an entry count of 1.
    struct Case
    {
        zip::Limits limits;
        zip::Fault fault;
    };
    const Case cases[] = {
        { { 2, 100, 10 }, zip::Fault::too_big },
        { { 100, 5, 10 }, zip::Fault::too_big },
        { { 100, 100, 2 }, zip::Fault::too_many_entries },
    };
    for (const auto& c : cases)
        EXPECT_EQ (zip::extract (archive, s.root.getChildFile ("bounded"), keepPath, c.limits).fault, c.fault);

    // An archive that declares a smaller size than its data inflates to is read as far as the data
    // goes, and refused.
    const auto big = sorbel_test::writeArchive (s.root.getChildFile ("big.zip"), { { "big.txt", juce::String::repeatedString ("x", 100000) } });
    sorbel_test::declareSize (big, 10);
    EXPECT_EQ (zip::extract (big, s.root.getChildFile ("declared"), keepPath).fault, zip::Fault::damaged);
}
