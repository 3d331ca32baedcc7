// Preset packs: the favourites exported as a pack on the desktop and read back, a pack installed
// into its folder, and the archives and names that must change nothing.
#include "gui/kit/ArchiveFiles.h"
#include "gui/topbar/PresetPacks.h"
#include "gui/topbar/TopBarFixture.h"

namespace
{
using namespace sorbel_test;
namespace packs = sorbel::gui::packs;

// The export writes to the user's real desktop, so a test that makes an archive there has to
// delete it itself.
juce::File desktop() { return juce::File::getSpecialLocation (juce::File::userDesktopDirectory); }

// Every file below `folder` with its content, to see that nothing changed.
std::map<juce::String, juce::String> snapshot (const juce::File& folder)
{
    // The map sorts by relative path, so two snapshots compare equal whatever order the iterator
    // returns. Folders are recorded as "<dir>", which makes a stray empty folder show up as a
    // difference too.
    std::map<juce::String, juce::String> files;
    for (const auto& e : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        files[e.getFile().getRelativePathFrom (folder)] = e.isDirectory() ? juce::String ("<dir>") : e.getFile().loadFileAsString();
    return files;
}

// The walk runs backwards and skips text prompts, so the latest message box is returned, or null
// if there was none. The pointer refers into prompts.asked, so use it before further prompts are
// recorded, and check it before reading through it.
const ScriptedPrompts::Asked* lastMessage (const ScriptedPrompts& prompts)
{
    for (auto it = prompts.asked.rbegin(); it != prompts.asked.rend(); ++it)
        if (it->kind == "message")
            return &*it;
    return nullptr;
}
}

TEST (PresetPacks, NamesAndTrailers)
{
    // Filtering drops characters and keeps the rest: the exclamation mark and the accented letters
    // go, while the hyphen, digit, space and parentheses stay.
    EXPECT_EQ (packs::filterPackName ("Night Drive!"), "Night Drive");
    EXPECT_EQ (packs::filterPackName ("Été-2 (x)"), "t-2 (x)");
    EXPECT_TRUE (packs::holdsRefusedCharacter ("Night:Drive"));
    // Blank names and names made only of dots would not give the pack a folder of its own: ".."
    // for example is the parent of the presets folder. A dot inside a name is accepted, as "Bass
    // 2.0" shows.
    for (const char* bad : { "", "  ", ".", "..", "...", "a/b", "a\\b", "C:", "tab\tx" })
        EXPECT_FALSE (packs::isUsablePackName (bad)) << bad;
    EXPECT_TRUE (packs::isUsablePackName ("Bass 2.0"));

    // Everything up to :END must survive unchanged. Behind it the old folder and name give way to
    // pack and preset name, the rank letter stays and the two digits after it become 00: B11 turns
    // into B00, a bare A into A00, and C01x into C00x with its tail kept. Without a rank the
    // parentheses come out empty.
    const auto head = juce::String ("Sorbel_PRESET:QUJD:END");
    EXPECT_EQ (packs::packTrailerText (head + "Old/Name(B11)", "Deep", "Night"), head + "Night/Deep(B00)");
    EXPECT_EQ (packs::packTrailerText (head + "Name(A)", "Deep", "Night"), head + "Night/Deep(A00)");
    EXPECT_EQ (packs::packTrailerText (head + "Name(C01x)", "Deep", "Night"), head + "Night/Deep(C00x)");
    EXPECT_EQ (packs::packTrailerText (head + "Name", "Deep", "Night"), head + "Night/Deep()");
}

TEST (PresetPacks, ExportMovesTheFavouritesIntoThePackAndZipsItOnTheDesktop)
{
    // The last rank digit marks a favourite, so A01, D11 and F01 are exported and B10 stays.
    // Old/Pad lies in a subfolder to show that its old folder is dropped on the way into the pack.
    TopBarRig rig;
    writePreset (rig.preset ("Acid"), "Acid", "A01");
    writePreset (rig.preset ("Deep"), "Deep", "D11");
    writePreset (rig.preset ("Old/Pad"), "Old/Pad", "F01");
    writePreset (rig.preset ("Plain"), "Plain", "B10");
    auto& bar = rig.openWithList();
    // The answers are used in order: "!!!" filters down to nothing, "Night/Drive" holds a
    // separator, and the third becomes "Night Drive". The second is asked again, not quietly
    // shortened to "NightDrive".
    ScriptedPrompts prompts;
    // An empty name and one with a separator are refused and asked again.
    prompts.text_answers = { juce::String ("!!!"), juce::String ("Night/Drive"), juce::String ("Night Drive!") };

    // The checks below follow without running the message loop, so the export must be complete
    // when this call returns.
    bar.handleCommandMessage (5129);

    // Message boxes are recorded in the same list, so exactly three entries also means that a
    // successful export shows no box at the end.
    ASSERT_EQ (prompts.asked.size(), 3u);
    for (const auto& a : prompts.asked)
        EXPECT_EQ (a.title, "Set PACK Name...");
    const auto folder = rig.presets.getChildFile ("Night Drive");
    // Both digits are cleared, not just the favourite one: Deep goes from D11 to D00.
    const std::pair<const char*, const char*> moved[] = { { "Acid", "A00" }, { "Deep", "D00" }, { "Pad", "F00" } };
    for (const auto& [name, rank] : moved)
    {
        const auto file = folder.getChildFile (juce::String (name) + ".txt");
        ASSERT_TRUE (file.existsAsFile()) << name;
        // The trailer inside the file has to agree with its new place, for example ":ENDNight
        // Drive/Deep(D00)".
        EXPECT_TRUE (file.loadFileAsString().endsWith (juce::String (":ENDNight Drive/") + name + "(" + rank + ")")) << name;
    }
    EXPECT_FALSE (rig.preset ("Acid").exists());
    EXPECT_FALSE (rig.preset ("Old/Pad").exists());
    EXPECT_TRUE (rig.preset ("Plain").existsAsFile());
    // The bar shows no favourite any more.
    for (auto text : bar.preset_bar.entries)
        EXPECT_FALSE (NIRD_SG_SELECTOR::check_if_tagged (text, 2, false)) << text;

    // The archive holds the pack folder, flat, each entry as the folder holds it.
    const auto archive = desktop().getChildFile ("Sorbel_PACK_Night Drive.zip");
    juce::ZipFile zip (archive);
    ASSERT_EQ (zip.getNumEntries(), 3);
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);
        EXPECT_FALSE (entry->filename.containsChar ('/'));
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
        EXPECT_EQ (in->readEntireStreamAsString(), folder.getChildFile (entry->filename).loadFileAsString());
    }
    // The cache lists the moved presets where they now are.
    int inPack = 0;
    // The test asks for no rescan before this point, so the export itself must have brought the
    // cache up to date.
    for (const auto& p : bar.cache.presets)
        inPack += p.path.contains ("/Night Drive/") ? 1 : 0;
    EXPECT_EQ (inPack, 3);
    // Deleting the archive clears the desktop and also prepares the next part: otherwise the final
    // check could not tell whether the cancelled export had written one.
    archive.deleteFile();

    // Cancelled: nothing happens.
    writePreset (rig.preset ("Fav"), "Fav", "A01");
    // Fav was written without the bar knowing. The cache is rebuilt first and the list refreshed
    // from it, so that there is a favourite to export; without one, the cancelled case would prove
    // nothing.
    bar.cache.rebuildCacheFromDisk();
    bar.refresh_preset_list (nullptr);
    // All three scripted answers are used up, so this name prompt gets none.
    bar.handleCommandMessage (5129);
    EXPECT_TRUE (rig.preset ("Fav").existsAsFile());
    EXPECT_FALSE (archive.exists());
}

TEST (PresetPacks, ImportUnpacksThePresetFilesFlatIntoThePackFolder)
{
    TopBarRig rig;
    auto& bar = rig.openWithList();
    ScriptedPrompts prompts;
    // Only two entries are presets, one inside a folder and one at the top level. The others stand
    // for what archiving tools and users add: macOS metadata, a dot file and a file that is not
    // .txt.
    const auto file = writeArchive (rig.root.getChildFile ("Sorbel_PACK_Bass.zip"),
                                    { { "Bass/One.txt", "Sorbel_PRESET:QUJD:ENDBass/One(A00)" },
                                      { "Two.txt", "Sorbel_PRESET:QUJD:ENDBass/Two(B00)", 0 },
                                      { "__MACOSX/Bass/._One.txt", "junk" },
                                      { "._Hidden.txt", "junk" },
                                      { "notes.md", "junk" } });

    bar.import_PRESET_Pack (file.getFullPathName());

    const auto folder = rig.presets.getChildFile ("Bass");
    // The snapshot counts folders as well, so two entries rule out both an ignored file and a
    // nested Bass folder.
    EXPECT_EQ (snapshot (folder).size(), 2u);
    EXPECT_TRUE (folder.getChildFile ("Two.txt").loadFileAsString().endsWith ("Bass/Two(B00)"));
    const auto* box = lastMessage (prompts);
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->title, "Bass PACK added !");
    EXPECT_EQ (box->text, "2 presets added to Sorbel.");
    // The bar shows the pack as a group of its own.
    ASSERT_EQ (bar.preset_bar.packs.size(), 1u);
    EXPECT_EQ (bar.preset_bar.packs[0]->name, "Bass");
    // Nothing of the reading is left behind.
    EXPECT_EQ (rig.root.findChildFiles (juce::File::findDirectories, false, ".*").size(), 0);
}

TEST (PresetPacks, DamagedOrUnsafeArchivesChangeNothing)
{
    TopBarRig rig;
    // With one preset already present, the comparison can also catch a loss or an overwrite, not
    // just an addition.
    writePreset (rig.preset ("Kept"), "Kept", "A00");
    auto& bar = rig.openWithList();
    const auto before = snapshot (rig.presets);
    const juce::String good = "Sorbel_PRESET:QUJD:ENDBass/Good(A00)";
    // This is where "../outside.txt" would land if it were unpacked from a folder directly below
    // the rig's root. The same step out of the pack folder would end inside the presets folder,
    // which the snapshot covers.
    const auto outside = rig.root.getChildFile ("outside.txt");

    // The damage function runs on the finished archive and may be null. In these cases code 3 goes
    // with an archive that cannot be opened or has an entry name or link that is refused, and code
    // 4 with an entry whose content fails: checksum, declared size, emptiness or excess size.
    struct Case
    {
        const char* what;
        std::vector<ArchiveEntry> entries;
        std::function<void (const juce::File&)> damage;
        int error;
    };
    // Apart from the plain text file, each archive starts with a valid Good.txt. An import that
    // installed entries as it went would leave that file behind and fail the snapshot check.
    const std::vector<Case> cases = {
        { "not a zip", {}, [] (const juce::File& f) { f.replaceWithText ("plain text"); }, 3 },
        { "truncated", { { "Good.txt", good }, { "More.txt", good } },
          [] (const juce::File& f) {
              // A zip keeps its directory at the end, so cutting off the second half removes what
              // is needed to list the entries.
              auto m = bytesOf (f);
              m.setSize (m.getSize() / 2);
              writeBytes (f, m);
          },
          3 },
        { "bad CRC", { { "Good.txt", good }, { "Bad.txt", "Sorbel_PRESET:damaged", 0 } },
          [] (const juce::File& f) { damageContent (f, "damaged"); }, 4 },
        { "parent step", { { "Good.txt", good }, { "../outside.txt", good } }, nullptr, 3 },
        { "absolute", { { "Good.txt", good }, { "/tmp/abs.txt", good } }, nullptr, 3 },
        { "drive letter", { { "Good.txt", good }, { "C:/x.txt", good } }, nullptr, 3 },
        { "backslash", { { "Good.txt", good }, { "..\\outside.txt", good } }, nullptr, 3 },
        { "link", { { "Good.txt", good }, { "Link.txt", {}, 0, "/etc/hostname" } }, nullptr, 3 },
        { "false size", { { "Good.txt", good } }, [] (const juce::File& f) { declareSize (f, 3); }, 4 },
        { "empty entry", { { "Good.txt", good }, { "Empty.txt", "" } }, nullptr, 4 },
        { "over the entry bound", { { "Good.txt", good }, { "Huge.txt", juce::String::repeatedString ("0", 17 * 1024 * 1024) } },
          nullptr, 4 },
    };
    for (const auto& c : cases)
    {
        // A fresh recorder for each case keeps a box from an earlier case from satisfying the
        // checks.
        ScriptedPrompts prompts;
        const auto file = rig.root.getChildFile ("Sorbel_PACK_Bass.zip");
        writeArchive (file, c.entries);
        // Calling an empty std::function throws, so cases without damage have to be skipped here.
        if (c.damage)
            c.damage (file);
        bar.import_PRESET_Pack (file.getFullPathName());

        EXPECT_EQ (snapshot (rig.presets), before) << c.what;
        EXPECT_FALSE (outside.exists()) << c.what;
        const auto* box = lastMessage (prompts);
        ASSERT_NE (box, nullptr) << c.what;
        EXPECT_EQ (box->title, "Something went wrong when extracting.") << c.what;
        EXPECT_TRUE (box->text.endsWith ("Error Code:" + juce::String (c.error))) << c.what << ": " << box->text;
        // Folders directly below the root whose names start with a dot are counted; a failed
        // import must not leave such a working folder either.
        EXPECT_EQ (rig.root.findChildFiles (juce::File::findDirectories, false, ".*").size(), 0) << c.what;
    }

    // Names that are no folder of the presets folder, and files that are no pack.
    for (const char* name : { "Sorbel_PACK_...zip", "Sorbel_PACK_ .zip", "Other.zip" })
    {
        // Without the marker and ".zip", the first name leaves ".." and the second a single space,
        // neither usable as a folder. "Other.zip" lacks the marker altogether. The archive content
        // is valid, so only the name can cause the refusal.
        ScriptedPrompts prompts;
        const auto file = writeArchive (rig.root.getChildFile (name), { { "Good.txt", good } });
        bar.import_PRESET_Pack (file.getFullPathName());
        EXPECT_EQ (snapshot (rig.presets), before) << name;
        ASSERT_NE (lastMessage (prompts), nullptr);
        EXPECT_EQ (lastMessage (prompts)->title, "Not a Preset PACK") << name;
    }
}

TEST (PresetPacks, ExportStopsAtAFavouriteItCannotRead)
{
    TopBarRig rig;
    writePreset (rig.preset ("Acid"), "Acid", "A01");
    // Bigger than any preset: it is not read, so it is neither rewritten nor moved.
    const auto huge = rig.preset ("Huge");
    // The trailer ends in B01, which makes the oversized file a favourite that the export has to
    // deal with.
    huge.replaceWithText (juce::String::repeatedString ("0", 17 * 1024 * 1024) + ":ENDHuge(B01)");
    auto& bar = rig.openWithList();
    ScriptedPrompts prompts;
    prompts.text_answers = { juce::String ("Night") };

    bar.handleCommandMessage (5129);

    // The size is enough to detect a rewrite: a trailer of "Night/Huge(B00)" would make the file
    // six bytes longer.
    EXPECT_EQ (huge.getSize(), 17 * 1024 * 1024 + (juce::int64) juce::String (":ENDHuge(B01)").length());
    EXPECT_FALSE (rig.presets.getChildFile ("Night/Huge.txt").exists());
    // Nothing is moved into the pack and no archive is made once the export stopped.
    EXPECT_TRUE (rig.preset ("Acid").existsAsFile());
    EXPECT_FALSE (desktop().getChildFile ("Sorbel_PACK_Night.zip").exists());
    const auto* box = lastMessage (prompts);
    ASSERT_NE (box, nullptr);
    // The box must name the full path, so the user can find the file that stopped the export.
    EXPECT_TRUE (box->text.contains (huge.getFullPathName())) << box->text;
}

TEST (PresetPacks, ImportTakesAPackNameFromAnywhereInTheFileName)
{
    TopBarRig rig;
    auto& bar = rig.openWithList();
    ScriptedPrompts prompts;
    // Taking "Sorbel_PACK_" and ".zip" out of the file name leaves "my x". The folder follows that
    // name even though the preset's own trailer says "x".
    const auto file = writeArchive (rig.root.getChildFile ("my Sorbel_PACK_x.zip"), { { "One.txt", "Sorbel_PRESET:QUJD:ENDx/One(A00)" } });
    bar.import_PRESET_Pack (file.getFullPathName());
    EXPECT_TRUE (rig.presets.getChildFile ("my x/One.txt").existsAsFile());
    ASSERT_NE (lastMessage (prompts), nullptr);
    EXPECT_EQ (lastMessage (prompts)->title, "my x PACK added !");
}

TEST (PresetPacks, WhatThePresetsFolderHoldsInTheWayIsReportedAndNothingMovesIn)
{
    TopBarRig rig;
    auto& bar = rig.openWithList();
    const juce::String good = "Sorbel_PRESET:QUJD:ENDBass/Good(A00)";
    struct Case
    {
        const char* what;
        std::function<void (const juce::File& presets)> obstacle;
        int error;
    };
    const Case cases[] = {
        // The pack folder's name is taken by a file.
        { "file named like the pack", [] (const juce::File& p) { p.getChildFile ("Bass").replaceWithText ("x"); }, 2 },
        // A folder stands where the second preset goes: the first must not be moved in alone.
        { "folder named like a preset",
          [] (const juce::File& p) { p.getChildFile ("Bass/Two.txt/kept.txt").create(); }, 5 },
    };
    for (const auto& c : cases)
    {
        ScriptedPrompts prompts;
        // This removes the previous case's obstacle, be it a file or a folder, and has to come
        // before the next one is set up.
        rig.presets.getChildFile ("Bass").deleteRecursively();
        c.obstacle (rig.presets);
        // Taken after the obstacle is in place, so the obstacle counts as part of the state to
        // preserve. In the second case a lone Bass/One.txt would break the equality.
        const auto before = snapshot (rig.presets);
        const auto file = writeArchive (rig.root.getChildFile ("Sorbel_PACK_Bass.zip"), { { "One.txt", good }, { "Two.txt", good } });
        bar.import_PRESET_Pack (file.getFullPathName());
        EXPECT_EQ (snapshot (rig.presets), before) << c.what;
        const auto* box = lastMessage (prompts);
        ASSERT_NE (box, nullptr) << c.what;
        EXPECT_TRUE (box->text.endsWith ("Error Code:" + juce::String (c.error))) << c.what << ": " << box->text;
        EXPECT_EQ (rig.root.findChildFiles (juce::File::findDirectories, false, ".*").size(), 0) << c.what;
    }
}
