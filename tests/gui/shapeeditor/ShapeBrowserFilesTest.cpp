// The browser's files in a temporary HOME: the shape folder read with files written by the
// project's own writer and the bad entries a folder can hold, the morph sets names form, the set
// orders, the sort choice file and a set moved to an injected trash.
#include "gui/kit/SystemActions.h"
#include "gui/shapeeditor/ShapeBrowserFiles.h"
#include "gui/shapeeditor/ShapeFiles.h"
#include "shapes/SG.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <random>
#include <unistd.h>

using namespace sorbel::shapeeditor;

namespace
{
// A fresh, empty LFO folder.
juce::File emptyShapeFolder()
{
    const auto folder = saveFolder (SG_KIND_LFO);
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

// Writes a one-shape file through the node's own writer: one segment from `y1` to 1.
void writeOneShapeFile (const juce::File& file, float y1 = 0.0f, float speed = 1.0f)
{
    SG node;
    node.shapes.clear();
    auto s = std::make_unique<NIRD_SHAPE_Store>();
    s->SP = speed;
    s->push_segment ({ 0.0f, y1, 0.5f, 0.5f, 1.0f, 1.0f });
    node.shapes.push_back (std::move (s));
    auto path = file.getFullPathName();
    node.Save_Shape_to_Path (path, 0);
}

void writeBinaryXmlFile (const juce::File& file, const juce::XmlElement& root)
{
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (root, data);
    file.replaceWithData (data.getData(), data.getSize());
}

std::vector<juce::String> namesOf (const std::vector<UserShapeFile>& files)
{
    std::vector<juce::String> names;
    for (const auto& f : files)
        names.push_back (f.name);
    std::sort (names.begin(), names.end());
    return names;
}

juce::String contentOf (const juce::File& f)
{
    juce::MemoryBlock m;
    f.loadFileAsData (m);
    return m.toString();
}
}

TEST (ShapeBrowserFiles, ScanKeepsEveryReadableShapeAndSkipsBadEntries)
{
    const auto folder = emptyShapeFolder();
    writeOneShapeFile (folder.getChildFile ("Good_0.xml"), 0.25f, 3.0f);
    writeOneShapeFile (folder.getChildFile ("Plain.xml"));
    writeOneShapeFile (folder.getChildFile ("NotListed.txt"));
    folder.getChildFile ("Text.xml").replaceWithText ("<OneShape><Shape nos=\"1\"/></OneShape>");
    folder.getChildFile ("Empty.xml").create();
    writeBinaryXmlFile (folder.getChildFile ("OtherRoot.xml"), juce::XmlElement ("PRESET"));
    {
        juce::XmlElement root ("OneShape");
        root.createNewChildElement ("Shape")->setAttribute ("nos", 0);
        writeBinaryXmlFile (folder.getChildFile ("NoSegment.xml"), root);
    }
    {
        juce::XmlElement root ("OneShape");
        auto* shape = root.createNewChildElement ("Shape");
        shape->setAttribute ("nos", 1);
        shape->setAttribute ("SP", "nan");
        auto* seg = shape->createNewChildElement ("S0");
        for (const char* k : { "a", "b", "c", "d", "e", "f" })
            seg->setAttribute (k, "inf");
        writeBinaryXmlFile (folder.getChildFile ("NonFinite.xml"), root);
    }
    {
        // Claims a million segments, holds three.
        juce::XmlElement root ("OneShape");
        auto* shape = root.createNewChildElement ("Shape");
        shape->setAttribute ("nos", 1000000);
        for (int k = 0; k < 3; ++k)
            shape->createNewChildElement ("S" + juce::String (k));
        writeBinaryXmlFile (folder.getChildFile ("Claims.xml"), root);
    }
    {
        // Thousands of real segments: kept whole.
        SG node;
        node.shapes.clear();
        auto many = std::make_unique<NIRD_SHAPE_Store>();
        for (int k = 0; k < 5000; ++k)
            many->push_segment ({ (float) k / 5000.0f, 0.5f, 0.5f, 0.5f, (float) (k + 1) / 5000.0f, (float) (k % 2) });
        node.shapes.push_back (std::move (many));
        auto path = folder.getChildFile ("Many.xml").getFullPathName();
        node.Save_Shape_to_Path (path, 0);
    }
    folder.getChildFile ("Folder.xml").createDirectory();
    writeOneShapeFile (folder.getChildFile ("Folder.xml").getChildFile ("Inside_0.xml"));
    const auto outside = juce::File::createTempFile ("shape");
    writeOneShapeFile (outside);
    ASSERT_EQ (symlink (outside.getFullPathName().toRawUTF8(), folder.getChildFile ("Linked.xml").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (symlink ("/nonexistent/nowhere.xml", folder.getChildFile ("Dangling.xml").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (symlink (folder.getChildFile ("Folder.xml").getFullPathName().toRawUTF8(),
                        folder.getChildFile ("LinkedFolder.xml").getFullPathName().toRawUTF8()),
               0);

    const auto files = scanUserShapes (folder);
    // The non-finite file reads as a shape with its values made safe (the loader's rule).
    EXPECT_EQ (namesOf (files), (std::vector<juce::String> { "Good_0", "Linked", "Many", "NonFinite", "Plain" }));
    const auto good = std::find_if (files.begin(), files.end(), [] (const auto& f) { return f.name == "Good_0"; });
    ASSERT_NE (good, files.end());
    EXPECT_EQ (good->path, folder.getChildFile ("Good_0.xml").getFullPathName());
    EXPECT_FLOAT_EQ (good->shape->segments()[0].y1, 0.25f);
    EXPECT_FLOAT_EQ (good->shape->SP, 3.0f);
    const auto many = std::find_if (files.begin(), files.end(), [] (const auto& f) { return f.name == "Many"; });
    ASSERT_NE (many, files.end());
    EXPECT_EQ (many->shape->segment_count(), 5000);
    for (const auto& f : files)
        for (const auto& s : f.shape->segments())
            for (float v : { s.x1, s.y1, s.c1, s.c2, s.x2, s.y2 })
                EXPECT_TRUE (std::isfinite (v)) << f.name;

    EXPECT_TRUE (scanUserShapes (folder.getChildFile ("Missing")).empty());
    outside.deleteFile();
}

TEST (ShapeBrowserFiles, ThousandsOfFilesAreAllRead)
{
    const auto folder = emptyShapeFolder();
    constexpr int kFiles = 2000;
    // One file from the writer, its bytes copied: the writer syncs every file to the disk.
    const auto model = folder.getSiblingFile ("model.xml");
    writeOneShapeFile (model, 0.5f);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (model.loadFileAsData (bytes));
    model.deleteFile();
    for (int k = 0; k < kFiles; ++k)
    {
        const auto path = folder.getChildFile ("S" + juce::String (k / 10) + "_" + juce::String (k % 10) + ".xml").getFullPathName();
        std::ofstream (path.toStdString(), std::ios::binary).write (static_cast<const char*> (bytes.getData()), (std::streamsize) bytes.getSize());
    }
    const auto files = scanUserShapes (folder);
    ASSERT_EQ ((int) files.size(), kFiles);
    std::vector<juce::String> names;
    for (const auto& f : files)
        names.push_back (f.name);
    const auto sets = groupMorphSets (names);
    ASSERT_EQ ((int) sets.size(), kFiles / 10);
    for (const auto& set : sets)
        EXPECT_EQ (set.size(), 10u);
}

TEST (ShapeBrowserFiles, NamesFormSetsByStemAndOneDigit)
{
    struct Case
    {
        std::vector<juce::String> names;
        std::vector<std::vector<int>> sets;
    };
    const Case cases[] = {
        // Lead_10 is no member (two digits) and starts nothing; lead_1 differs in case.
        { { "Lead_0", "Lead_2", "Lead_10", "lead_1" }, { { 0, 1 } } },
        // Members in digit order whatever the listing order; gaps allowed.
        { { "A_9", "A_3", "A_0", "B_1" }, { { 2, 1, 0 } } },
        { { "Bass_3", "Bass_1" }, {} },
        { { "X_0", "Y_0", "X_1", "Y_5" }, { { 0, 2 }, { 1, 3 } } },
        // A "_0" member of another set's stem: "S_0_0" has stem "S_0_", so "S_0_1" is its member and
        // "S_0" starts a set whose stem "S_" takes "S_1" only.
        { { "S_0", "S_0_0", "S_0_1", "S_1" }, { { 0, 3 }, { 1, 2 } } },
        { { "_0", "_1", "0", "Curve_0.bak" }, { { 0, 1 } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (groupMorphSets (c.names), c.sets) << c.names.front();
}

TEST (ShapeBrowserFiles, EveryOrderIsAStrictWeakOrder)
{
    // Missing "_0" files have time 0 and so sort as the oldest, never "equal to everything".
    std::mt19937 random (7);
    std::vector<SetSortKey> keys;
    for (int k = 0; k < 60; ++k)
        keys.push_back ({ k % 4 == 0 ? 0 : (juce::int64) (random() % 5) * 1000, (int) (random() % 6), 1 + (int) (random() % 10) });
    for (int order = 0; order < kSetOrderCount; ++order)
    {
        for (const auto& a : keys)
        {
            EXPECT_FALSE (setGoesBefore (order, a, a));
            for (const auto& b : keys)
            {
                if (setGoesBefore (order, a, b))
                {
                    EXPECT_FALSE (setGoesBefore (order, b, a));
                }
                for (const auto& c : keys)
                {
                    const bool ab = setGoesBefore (order, a, b), bc = setGoesBefore (order, b, c);
                    if (ab && bc)
                    {
                        EXPECT_TRUE (setGoesBefore (order, a, c));
                    }
                    // Incomparability is transitive too.
                    const auto eq = [order] (const SetSortKey& x, const SetSortKey& y)
                    { return ! setGoesBefore (order, x, y) && ! setGoesBefore (order, y, x); };
                    if (eq (a, b) && eq (b, c))
                    {
                        EXPECT_TRUE (eq (a, c));
                    }
                }
            }
        }
    }
    const SetSortKey young { 2000, 1, 1 }, old { 1000, 5, 5 }, gone { 0, 3, 3 };
    EXPECT_TRUE (setGoesBefore (0, young, old));
    EXPECT_TRUE (setGoesBefore (0, old, gone));
    EXPECT_TRUE (setGoesBefore (1, gone, old));
    EXPECT_TRUE (setGoesBefore (2, old, young));
    EXPECT_TRUE (setGoesBefore (3, young, gone));
    EXPECT_TRUE (setGoesBefore (4, old, gone));
    EXPECT_FALSE (setGoesBefore (5, young, old));
    EXPECT_EQ (fileCreationMs (juce::File ("/nonexistent/file.xml")), 0);
}

TEST (ShapeBrowserFiles, TheSortFileIsReadByItsLeadingNumber)
{
    const auto dir = juce::File::createTempFile ("texts");
    dir.createDirectory();
    struct Case
    {
        const char* text;
        int value, sort;
    };
    const Case cases[] = {
        { "2 \n", 2, 2 }, { "3", 3, 3 },   { "  +4x", 4, 4 }, { "abc", -100, 0 }, { "", -100, 0 },   { "-3", -3, 0 },
        { "7", 7, 0 },    { "x3", -100, 0 }, { "99999999999999999999", INT_MAX, 0 }, { "-99999999999999999999", INT_MIN, 0 },
    };
    for (const auto& c : cases)
    {
        const auto f = dir.getChildFile ("v.txt");
        f.replaceWithText (c.text, false, false, nullptr);
        EXPECT_EQ (readLeadingInt (f, -100), c.value) << c.text;
        EXPECT_EQ (readSortChoice (f), c.sort) << c.text;
    }
    // A huge file is read from its start only.
    {
        juce::FileOutputStream out (dir.getChildFile ("big.txt"));
        out.writeText ("4", false, false, nullptr);
        for (int k = 0; k < 4096; ++k)
            out.writeRepeatedByte ('9', 1024);
    }
    EXPECT_EQ (readLeadingInt (dir.getChildFile ("big.txt"), 0), INT_MAX);
    // Folders and missing files give the fallback.
    dir.getChildFile ("folder.txt").createDirectory();
    EXPECT_EQ (readLeadingInt (dir.getChildFile ("folder.txt"), -1), -1);
    EXPECT_EQ (readSortChoice (dir.getChildFile ("folder.txt")), 0);
    EXPECT_EQ (readSortChoice (dir.getChildFile ("none.txt")), 0);
    dir.deleteRecursively();
}

TEST (ShapeBrowserFiles, TheSortChoiceIsWrittenAsOneDigitWithoutLineEnd)
{
    const auto sort = sortChoiceFile();
    sort.deleteRecursively();
    EXPECT_TRUE (writeSortChoice (sort, 3));
    EXPECT_EQ (contentOf (sort), "3");
    EXPECT_TRUE (writeSortChoice (sort, 1));
    EXPECT_EQ (contentOf (sort), "1");
    EXPECT_EQ (readSortChoice (sort), 1);
    // No temporary file is left beside it.
    EXPECT_EQ (sort.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*SORT*").size(), 1);
    // A write that cannot be made keeps the old choice (here the temporary's place is taken by a
    // folder that holds something).
    const auto blocker = sort.getSiblingFile ("." + sort.getFileName() + ".tmp");
    blocker.getChildFile ("held").create();
    EXPECT_FALSE (writeSortChoice (sort, 4));
    EXPECT_EQ (contentOf (sort), "1");
    blocker.deleteRecursively();
    sort.deleteFile();
    sort.createDirectory();
    EXPECT_FALSE (writeSortChoice (sort, 2));
    EXPECT_TRUE (sort.isDirectory());
    sort.deleteRecursively();
}

TEST (ShapeBrowserFiles, TrashingASetMovesItsFirstFileAndRatingOnly)
{
    const auto folder = emptyShapeFolder();
    const auto trash = folder.getSiblingFile ("TestTrash");
    trash.deleteRecursively();
    trash.createDirectory();
    const auto saved = sorbel::gui::system_actions::move_to_trash;
    std::vector<juce::String> asked;
    sorbel::gui::system_actions::move_to_trash = [&] (const juce::File& f)
    {
        asked.push_back (f.getFileName());
        return f.moveFileTo (trash.getChildFile (f.getFileName()));
    };
    for (const char* name : { "Pad_0.xml", "Pad_1.xml", "Pad_2.xml" })
        writeOneShapeFile (folder.getChildFile (name));
    folder.getChildFile ("Pad_0.txt").replaceWithText ("4");
    folder.getChildFile ("Pad_1.txt").replaceWithText ("2");

    EXPECT_FALSE (trashMorphSet (folder.getChildFile ("Pad_1.xml").getFullPathName()));
    EXPECT_TRUE (trashMorphSet (folder.getChildFile ("Pad_0.xml").getFullPathName()));
    EXPECT_EQ (asked, (std::vector<juce::String> { "Pad_0.xml", "Pad_0.txt" }));
    EXPECT_TRUE (trash.getChildFile ("Pad_0.xml").existsAsFile());
    EXPECT_TRUE (trash.getChildFile ("Pad_0.txt").existsAsFile());
    for (const char* left : { "Pad_1.xml", "Pad_2.xml", "Pad_1.txt" })
        EXPECT_TRUE (folder.getChildFile (left).existsAsFile()) << left;
    // Gone already: nothing moves, no rescan asked for.
    EXPECT_FALSE (trashMorphSet (folder.getChildFile ("Pad_0.xml").getFullPathName()));
    // A refused move leaves the file and asks for no rescan.
    writeOneShapeFile (folder.getChildFile ("Keep_0.xml"));
    sorbel::gui::system_actions::move_to_trash = [] (const juce::File&) { return false; };
    EXPECT_FALSE (trashMorphSet (folder.getChildFile ("Keep_0.xml").getFullPathName()));
    EXPECT_TRUE (folder.getChildFile ("Keep_0.xml").existsAsFile());
    sorbel::gui::system_actions::move_to_trash = saved;
}

TEST (ShapeBrowserFiles, TheDesktopTrashUnderHomeTakesTheSetsFirstFile)
{
    // The desktop's own trash, in the temporary HOME, on a profile that never trashed anything.
    const juce::File home (sorbel_test::useTemporaryHome());
    const auto trashHome = home.getChildFile (".local/share/Trash");
    const auto trash = trashHome.getChildFile ("files");
    trashHome.deleteRecursively();
    const auto folder = emptyShapeFolder();
    const auto first = folder.getChildFile ("Pad_0.xml");
    writeOneShapeFile (first);
    writeOneShapeFile (folder.getChildFile ("Pad_1.xml"));
    folder.getChildFile ("Pad_0.txt").replaceWithText ("4");

    // The missing trash folders are made; each moved file gets the record a file manager restores by.
    EXPECT_TRUE (trashMorphSet (first.getFullPathName()));
    EXPECT_FALSE (first.exists());
    EXPECT_FALSE (folder.getChildFile ("Pad_0.txt").exists());
    EXPECT_TRUE (folder.getChildFile ("Pad_1.xml").existsAsFile());
    EXPECT_TRUE (trash.getChildFile ("Pad_0.xml").existsAsFile());
    EXPECT_EQ (contentOf (trash.getChildFile ("Pad_0.txt")), "4");
    const auto record = trashHome.getChildFile ("info/Pad_0.xml.trashinfo").loadFileAsString();
    EXPECT_TRUE (record.startsWith ("[Trash Info]\nPath=/")) << record;
    EXPECT_TRUE (record.contains ("/Pad_0.xml\nDeletionDate=")) << record;

    // A later set of the same name lands beside the first in the trash, not over it.
    writeOneShapeFile (first, 0.5f);
    EXPECT_TRUE (trashMorphSet (first.getFullPathName()));
    EXPECT_EQ (trash.findChildFiles (juce::File::findFiles, false, "Pad_0*.xml").size(), 2);
    EXPECT_EQ (trashHome.getChildFile ("info").findChildFiles (juce::File::findFiles, false, "Pad_0*.xml.trashinfo").size(), 2);

    // A trash that cannot be made (a file stands where its folder goes) refuses: everything stays.
    trashHome.deleteRecursively();
    trashHome.getParentDirectory().createDirectory();
    trashHome.replaceWithText ("not a folder");
    writeOneShapeFile (first);
    EXPECT_FALSE (trashMorphSet (first.getFullPathName()));
    EXPECT_TRUE (first.existsAsFile());
    trashHome.deleteFile();
}
