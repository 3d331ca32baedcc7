// The preset cache: its file, the start-up check, the rebuild and its order, trailers of damaged
// and huge files, adding and removing, and the copy the top bar hands the engine.
#include "gui/topbar/PresetCacheManager.h"
#include "gui/topbar/PresetFileText.h"
#include "gui/topbar/TopBarFixture.h"
#include "messages/CommandIds.h"

#include <gtest/gtest.h>

using namespace sorbel_test;

namespace
{
PresetCacheManager cacheOf (const TopBarRig& rig) { return PresetCacheManager (rig.prefs, rig.presets); }

// Keeps the order of the list, so comparing the joined names checks the sorting along with the
// content.
juce::StringArray names (const PresetCacheManager& c)
{
    juce::StringArray n;
    for (const auto& p : c.presets)
        n.add (p.name);
    return n;
}
}

TEST (PresetCache, FileIsAnArrayOfThreeMembersTwoSpaceIndentedWithLineFeeds)
{
    TopBarRig rig;
    auto cache = cacheOf (rig);
    // With no presets at all the rebuild still writes a file, holding an empty array, and still
    // reports a changed list.
    cache.rebuildCacheFromDisk();
    EXPECT_EQ (rig.prefs.getChildFile ("presets_cache.json").loadFileAsString(), "[]");
    EXPECT_TRUE (cache.listChanged);

    writePreset (rig.preset ("Deep Bass"), "Deep Bass", "A01");
    cache.rebuildCacheFromDisk();
    const auto text = cache.cacheFile.loadFileAsString();
    EXPECT_FALSE (text.contains ("\r"));
    // The comparison stops before the path's value, which depends on the temporary folder and is
    // escaped in the text; the path is checked after parsing instead.
    EXPECT_TRUE (text.startsWith ("[\n  {\n    \"name\": \"Deep Bass\",\n    \"rank\": \"A01\",\n    \"path\": ")) << text;
    const auto parsed = juce::JSON::parse (text);
    ASSERT_TRUE (parsed.isArray());
    EXPECT_EQ (PresetCacheManager::fromVar (parsed[0]).path, rig.preset ("Deep Bass").getFullPathName());
    // Only the rebuilt file is left: no numbered sibling stays behind.
    EXPECT_EQ (rig.prefs.findChildFiles (juce::File::findFiles, false).size(), 1);
}

TEST (PresetCache, StartUpCheckComparesCountsOnly)
{
    struct Case
    {
        const char* what;
        const char* cacheText; // null: no cache file
        int files;
        bool upperCaseExtra;
        bool rebuilt;
    };
    // No preset file has one of these names, so the list itself shows what happened: x1 to x5 mean
    // the cache was kept, P0 means the folder was read. The string must outlive the table below,
    // which holds raw pointers into it.
    const auto fiveEntries = juce::String (R"([{"name":"x1","rank":"A00","path":"p"},{"name":"x2","rank":"A00","path":"p"},)"
                                           R"({"name":"x3","rank":"A00","path":"p"},{"name":"x4","rank":"A00","path":"p"},)"
                                           R"({"name":"x5","rank":"A00","path":"p"}])");
    const Case cases[] = {
        { "no cache file", nullptr, 2, false, true },
        { "an object, not an array", R"({"name":"a"})", 1, false, true },
        { "5 entries, 6 files", fiveEntries.toRawUTF8(), 6, false, true },
        { "5 entries, 5 files with other names", fiveEntries.toRawUTF8(), 5, false, false },
        // Where names keep their case, an upper-case extension is neither found nor counted.
        { "5 entries, 5 files and one .TXT", fiveEntries.toRawUTF8(), 5, true, false },
    };
    for (const auto& c : cases)
    {
        TopBarRig rig;
        // One of the files lies in a pack folder: sub-folders count.
        for (int i = 0; i < c.files; ++i)
            writePreset (rig.presets.getChildFile (i == 0 ? "Pack/P0.txt" : "P" + juce::String (i) + ".txt"),
                         "P" + juce::String (i), "B00");
        if (c.upperCaseExtra)
            writePreset (rig.presets.getChildFile ("Loud.TXT"), "Loud", "B00");
        auto cache = cacheOf (rig);
        // A null text leaves the cache file missing, which is a different case from an empty or
        // malformed file.
        if (c.cacheText != nullptr)
            cache.cacheFile.replaceWithText (c.cacheText);
        cache.startupCheck();
        EXPECT_EQ (cache.listChanged, c.rebuilt) << c.what;
        if (c.rebuilt)
            EXPECT_TRUE (names (cache).contains ("P0")) << c.what;
        else
            EXPECT_EQ (names (cache).joinIntoString (","), "x1,x2,x3,x4,x5") << c.what;
    }
}

TEST (PresetCache, LoadLeavesTheListAloneForAnythingButAnArray)
{
    TopBarRig rig;
    auto cache = cacheOf (rig);
    cache.presets.add ({ "Kept", "A00", "p" });
    // An object, broken text and an empty file must each leave the earlier entry in place, so a
    // failed load does not wipe a list that is already in use.
    for (const char* text : { R"({"name":"a"})", "not json", "" })
    {
        cache.cacheFile.replaceWithText (text);
        cache.loadCache();
        EXPECT_EQ (names (cache).joinIntoString (","), "Kept") << text;
    }
    cache.cacheFile.replaceWithText (R"([{"name":"b","rank":"C01","path":"q"}, 7, {"name":"a"}])");
    cache.loadCache();
    // Sorted by name; an element that is no object gives an empty record.
    EXPECT_EQ (names (cache).joinIntoString (","), ",a,b");
    // After sorting, index 1 is the record named a, which had no rank in the file; a missing
    // member is read as an empty string. Loading replaces the list but does not count as a change,
    // so the flag stays false.
    EXPECT_EQ (cache.presets[1].rank, "");
    EXPECT_FALSE (cache.listChanged);
}

TEST (PresetCache, RebuildOrderIgnoresFoldersAndAppendsZeroToUnnumberedNames)
{
    TopBarRig rig;
    // The file is written in the rebuild order; only the list is sorted by name afterwards.
    const char* files[] = { "Bass 2", "Sub/Bass 10", "Bass", "Bass 1", "Bass (2)", "Sub/Acid" };
    // Each file holds the same preset name, so the order found below can come from the file names
    // alone.
    for (auto* f : files)
        writePreset (rig.presets.getChildFile (juce::String (f) + ".txt"), "n", "A00");
    auto cache = cacheOf (rig);
    cache.rebuildCacheFromDisk();
    juce::StringArray order;
    const auto parsed = juce::JSON::parse (cache.cacheFile.loadFileAsString());
    ASSERT_TRUE (parsed.isArray());
    for (const auto& record : *parsed.getArray())
        order.add (juce::File (record["path"].toString()).getFileNameWithoutExtension());
    // Plain Bass is ordered as if it were "Bass 0": after "Bass (2)", because an opening bracket
    // sorts before digits, and before "Bass 1". Numbers compare as text, so 10 stands before 2,
    // and Acid comes first although it lies in a sub-folder.
    EXPECT_EQ (order.joinIntoString ("|"), "Acid|Bass (2)|Bass|Bass 1|Bass 10|Bass 2");
}

TEST (PresetCache, TrailersOfGoodDamagedAndHugeFiles)
{
    struct Case
    {
        juce::String text, name, rank;
    };
    const juce::String junk = juce::String::repeatedString ("x", 100 * 1024);
    // The last end marker counts, so the new name wins over the old one. The name ends at the
    // first opening bracket and the rank runs to the last closing one, which turns "a (b) (A00)"
    // into the name "a" and the rank "b) (A00". Without brackets or without a marker the result is
    // Unknown and F00.
    const Case cases[] = {
        { "H:QUJD:ENDDeep Bass(A01)", "Deep Bass", "A01" },
        { "H:QUJD:ENDPad", "Unknown", "F00" },
        { "H:QUJD:ENDa (b) (A00)", "a", "b) (A00" },
        { "no end marker at all (A00)", "Unknown", "F00" },
        { "H:QUJD:END  MyPack/Lead(D10)  \n", "MyPack/Lead", "D10" },
        { "H:A:ENDold(A00):ENDnew(C01)", "new", "C01" },
        { "H:" + junk + ":ENDFar(G00)", "Far", "G00" },                // the trailer lies in the last 64 kB
        { "H:QUJD:ENDLost(B00)" + junk, "Unknown", "F00" },            // its ":END" lies before them
    };
    TopBarRig rig;
    for (const auto& c : cases)
    {
        const auto file = rig.preset ("t");
        file.replaceWithText (c.text);
        const auto info = PresetCacheManager::parsePresetMetadata (file);
        EXPECT_EQ (info.name, c.name) << c.text.substring (0, 40);
        EXPECT_EQ (info.rank, c.rank) << c.text.substring (0, 40);
        EXPECT_EQ (info.path, file.getFullPathName());
    }
    EXPECT_EQ (PresetCacheManager::parsePresetMetadata (rig.preset ("missing")).name, "Unknown");
    // Zero bytes of a damaged file before its trailer do not hide it.
    const char damaged[] = "H:QU\0\0JD:ENDDeep(A01)";
    // Written as raw data with an explicit size, since a C string would end at the first zero
    // byte. One is taken off the size to leave out the literal's own terminator.
    rig.preset ("t").replaceWithData (damaged, sizeof (damaged) - 1);
    EXPECT_EQ (PresetCacheManager::parsePresetMetadata (rig.preset ("t")).rank, "A01");
}

TEST (PresetCache, AddingAListedPathOrRemovingAnUnlistedOneWritesNothing)
{
    TopBarRig rig;
    const auto a = writePreset (rig.preset ("A"), "A", "A00");
    auto cache = cacheOf (rig);
    cache.rebuildCacheFromDisk();
    // With the file gone and the flag cleared, any write or change made by the two calls below
    // would show up.
    cache.cacheFile.deleteFile();
    cache.listChanged = false;

    cache.addNewPreset (a);
    cache.removePreset (rig.preset ("Other"));
    EXPECT_FALSE (cache.cacheFile.exists());
    EXPECT_FALSE (cache.listChanged);
    EXPECT_EQ (cache.presets.size(), 1);

    const auto b = writePreset (rig.preset ("B"), "B", "C01");
    cache.addNewPreset (b);
    EXPECT_TRUE (cache.cacheFile.existsAsFile());
    EXPECT_EQ (names (cache).joinIntoString (","), "A,B");
    cache.removePreset (a);
    EXPECT_EQ (juce::JSON::parse (cache.cacheFile.loadFileAsString()).size(), 1);
}

TEST (PresetCache, TopBarHandsTheEngineACopyAfterEveryChange)
{
    TopBarRig rig;
    writePreset (rig.preset ("A"), "A", "A00");
    auto& bar = rig.open(); // no cache file: rebuilt
    bar.timerCallback();
    auto posted = rig.posts();
    ASSERT_EQ (TopBarRig::ids (posted), std::vector<int> { sorbel::cmd::preset_list });
    EXPECT_FALSE (bar.cache.listChanged);
    // The first tick posted the list and cleared the flag, so a second tick without a change must
    // post nothing; otherwise the engine would get a new copy on each tick.
    bar.timerCallback();
    EXPECT_TRUE (rig.posts().empty());

    bar.preset_cache_add_or_delete (writePreset (rig.preset ("B"), "B", "A00").getFullPathName(), true);
    std::vector<COMMAND_POST*> out;
    // The posts are taken out raw here because the list has to be read through the payload before
    // the post is deleted. The payload is a pointer to a holder that itself points to the list,
    // hence the double dereference.
    bar.timerCallback();
    bar.fill_all_posts (&out);
    ASSERT_EQ (out.size(), 1u);
    const auto& list = **static_cast<sorbel::PresetInfoHolder*> (out[0]->payload);
    EXPECT_EQ (list.size(), 2);
    EXPECT_EQ (list[1].name, "B");
    COMMAND_POST_delete (out[0]);
}

TEST (PresetFileText, KeysNeverLeaveThePresetsFolder)
{
    const juce::File folder ("/tmp/p/Presets");
    struct Case
    {
        const char* key;
        const char* relative;
    };
    // Parent steps are dropped, not resolved: the last key gives abs/y.txt, where resolving would
    // give y.txt. Its backslashes are treated as separators and its leading slash is removed, so
    // an absolute key also ends up below the folder.
    const Case cases[] = { { "Deep Bass", "Deep Bass.txt" }, { "MyPack/Pad", "MyPack/Pad.txt" },
                           { "../../etc/x", "etc/x.txt" },   { "/abs\\..\\y", "abs/y.txt" } };
    for (const auto& c : cases)
    {
        const auto f = sorbel::gui::preset_text::presetFileFor (folder, c.key);
        EXPECT_TRUE (f.isAChildOf (folder)) << c.key;
        EXPECT_EQ (f.getRelativePathFrom (folder), c.relative) << c.key;
    }
}

TEST (PresetFileText, TrailerRewriteKeepsEveryByteBeforeItOrLeavesTheFileAlone)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock before;
        const char* after; // null: the file stays as it was
    };
    // Takes the literal by reference so that sizeof sees the whole array, embedded zero byte
    // included; passed as a pointer it would give the size of the pointer.
    auto bytes = [] (const auto& text) { return juce::MemoryBlock (text, sizeof (text) - 1); };
    const Case cases[] = {
        { "trailer only", bytes ("H(A00):QUJD:ENDX(A00)"), "H(A00):QUJD:ENDX(A01)" },
        { "no end marker: the whole text", bytes ("Pad(A00)"), "Pad(A01)" },
        { "a zero byte before the trailer", bytes ("H\0:QUJD:ENDX(A00)"), nullptr },
        { "not UTF-8", bytes ("H\xff:QUJD:ENDX(A00)"), nullptr },
    };
    TopBarRig rig;
    const auto edit = [] (const juce::String& t) { return t.replace ("(A00)", "(A01)"); };
    for (const auto& c : cases)
    {
        const auto file = rig.preset ("t");
        file.replaceWithData (c.before.getData(), c.before.getSize());
        EXPECT_EQ (sorbel::gui::preset_text::rewriteTrailer (file, edit), c.after != nullptr) << c.what;
        juce::MemoryBlock now;
        file.loadFileAsData (now);
        if (c.after != nullptr)
            EXPECT_EQ (now.toString(), c.after) << c.what;
        else
            EXPECT_EQ (now, c.before) << c.what;
    }
    // A missing file is not made, and one larger than any preset is not read.
    EXPECT_FALSE (sorbel::gui::preset_text::rewriteTrailer (rig.preset ("missing"), edit));
    EXPECT_FALSE (rig.preset ("missing").exists());
    const auto huge = rig.preset ("huge");
    {
        juce::FileOutputStream out (huge);
        // Moving past the end before writing makes a file of the limit plus the ten characters of
        // the trailer without writing the filler. The enclosing block closes the stream, so the
        // file is complete before it is read.
        out.setPosition (sorbel::preset::kMaxTextBytes);
        out.writeText (":ENDX(A00)", false, false, nullptr);
    }
    EXPECT_FALSE (sorbel::gui::preset_text::rewriteTrailer (huge, edit));
    EXPECT_EQ (huge.getSize(), sorbel::preset::kMaxTextBytes + 10);
}
