// The built-in wave-shape archive: every set it holds loads as the wave-shape set command reads it,
// a new processor installs it beside itself and the folder appears whole, and unpacking writes
// nothing outside the target folder.
#include "CommandTestSupport.h"
#include "platform/UserFolders.h"
#include "resources/WaveShapeArchive.h"

namespace
{
// A ZIP of (name, content) entries.
juce::MemoryBlock zip_of (const std::vector<std::pair<juce::String, juce::String>>& entries)
{
    juce::ZipFile::Builder builder;
    for (const auto& [name, content] : entries)
        builder.addEntry (new juce::MemoryInputStream (content.toRawUTF8(), content.getNumBytesAsUTF8(), true), 0,
                          name, juce::Time());
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

struct TempFolder
{
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("sorbel_waveshapes_" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    ~TempFolder() { root.deleteRecursively(); }
};
}

TEST (WaveShapeArchive, EverySetLoadsAndANewProcessorInstallsIt)
{
    const TempFolder temp;
    const auto target = temp.root.getChildFile ("sets");
    const int written = sorbel::resources::unpackWaveShapes (sorbel::resources::decodeWaveShapeArchive(), target);
    EXPECT_GT (written, 2000);

    int sets = 0;
    for (int n = 1;; ++n)
    {
        juce::String path = target.getChildFile ("DP_" + juce::String (n) + "_0.xml").getFullPathName();
        if (! juce::File (path).existsAsFile())
            break;
        ++sets;
        for (int k = 0;; ++k)
        {
            path = target.getChildFile ("DP_" + juce::String (n) + "_" + juce::String (k) + ".xml").getFullPathName();
            if (! juce::File (path).existsAsFile())
            {
                EXPECT_GE (k, 2) << n; // a set is a morph of at least two shapes
                break;
            }
            std::unique_ptr<NIRD_SHAPE_Store> shape (SG::Load_Current_Shape_from_Path (path));
            ASSERT_NE (shape, nullptr) << path;
            EXPECT_GE (shape->segment_count(), 16) << path;
            EXPECT_EQ (shape->segments().back().x2, 1.0f);
        }
    }
    EXPECT_EQ (sets, 505); // the sets the shape menu offers

    // The unit-test home got its folder when the first processor was built (the install runs
    // beside it; readers wait for it).
    NIRDAudioProcessor p;
    sorbel::resources::awaitWaveShapeInstalls();
    juce::String product;
    _get_path_TOVEK_CURRENT_PLUGIN (product);
    EXPECT_TRUE (juce::File (product + sorbel::kWaveShapeFolderName).getChildFile ("DP_505_0.xml").existsAsFile());
}

TEST (WaveShapeArchive, TheInstallBesideAnInstancePutsTheWholeFolderInPlaceAndClearsDeadParts)
{
    const TempFolder temp;
    const auto target = temp.root.getChildFile ("sets");
    // An install killed two hours ago left a part; one of another process may be running now.
    const auto dead = temp.root.getChildFile ("sets.installing-dead");
    const auto live = temp.root.getChildFile ("sets.installing-live");
    ASSERT_TRUE (dead.getChildFile ("DP_1_0.xml").create() && live.createDirectory());
    dead.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (2.0));

    {
        auto install = sorbel::resources::startWaveShapeInstall (target);
        ASSERT_NE (install, nullptr);
        // A second instance joins the running install instead of starting another.
        EXPECT_EQ (sorbel::resources::startWaveShapeInstall (target), install);
        sorbel::resources::awaitWaveShapeInstalls();
        // Once the install is done every set is in the folder: the last set's files are there.
        EXPECT_TRUE (target.getChildFile ("DP_505_1.xml").existsAsFile());
    }
    EXPECT_FALSE (dead.exists());
    EXPECT_TRUE (live.isDirectory());
    juce::Array<juce::File> folders;
    temp.root.findChildFiles (folders, juce::File::findDirectories, false);
    EXPECT_EQ (folders.size(), 2); // the sets and the live part, no part of this install

    // A folder that is there is left alone, even an empty one a user made.
    const auto own = temp.root.getChildFile ("own");
    ASSERT_TRUE (own.createDirectory());
    EXPECT_EQ (sorbel::resources::startWaveShapeInstall (own), nullptr);
    EXPECT_EQ (own.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (WaveShapeArchive, UnpackingWritesOnlySetFilesInsideTheFolder)
{
    const TempFolder temp;
    const auto target = temp.root.getChildFile ("a").getChildFile ("sets");
    const auto zip = zip_of ({ { "../escaped.xml", "x" }, { "../../DP_1_0.xml", "x" }, { "sub/DP_2_0.xml", "x" },
                               { "/tmp/DP_3_0.xml", "x" }, { "DP_4_0.xml/../DP_5_0.xml", "x" }, { "C:\\DP_6_0.xml", "x" },
                               { "DP_7_0.xml", "kept" }, { "DP_x_0.xml", "x" }, { "DP_8_.xml", "x" }, { "readme.txt", "x" } });
    EXPECT_EQ (sorbel::resources::unpackWaveShapes (zip, target), 1);
    EXPECT_EQ (target.getChildFile ("DP_7_0.xml").loadFileAsString(), "kept");
    juce::Array<juce::File> everything;
    temp.root.findChildFiles (everything, juce::File::findFiles, true);
    EXPECT_EQ (everything.size(), 1);

    // A damaged archive writes nothing and does not fail loudly.
    juce::MemoryBlock damaged (zip);
    for (size_t i = 0; i < damaged.getSize(); i += 7)
        damaged[i] = (char) (damaged[i] ^ 0x5A);
    sorbel::resources::unpackWaveShapes (damaged, target);
    sorbel::resources::unpackWaveShapes ({}, target);
}

TEST (WaveShapeArchive, EntryNames)
{
    struct Case { const char* name; bool ok; } cases[] = {
        { "DP_1_0.xml", true }, { "DP_505_9.xml", true }, { "DP_1_0.XML", false }, { "DP__0.xml", false },
        { "DP_1_.xml", false }, { "DP_1_0.xml.txt", false }, { "dp_1_0.xml", false }, { "DP_1_0_1.xml", false },
        { "DP_-1_0.xml", false }, { "DP_1/0.xml", false }, { "DP_99999999999999999999999_0.xml", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (sorbel::resources::isWaveShapeEntryName (c.name), c.ok) << c.name;
}
