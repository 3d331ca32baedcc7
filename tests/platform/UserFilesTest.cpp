// The per-user folder tree and the preference files.
#include "platform/Preferences.h"
#include "platform/UserFilesFixture.h"
#include "platform/UserFolders.h"

#include <gtest/gtest.h>

// `SetUp` has removed the maker folder, so this single call has to create every level above
// MOTIFLOOM, along with the marker file in Preferences.
TEST_F (UserFiles, OneCallBuildsTheTreeDownToTheFolderWithTheHelpMarker)
{
    juce::String path;
    _get_path_TOVEK_SHAPES_MOTIFLOOM (path);
    const auto prefs = maker().getChildFile ("Sorbel").getChildFile ("Preferences");
    // The returned path ends in a slash, which `getFullPathName` leaves off, so it is added for
    // the comparison. Callers append file names directly to such paths.
    EXPECT_EQ (path, prefs.getChildFile ("MOTIFLOOM").getFullPathName() + "/");
    EXPECT_TRUE (prefs.getChildFile ("MOTIFLOOM").isDirectory());
    EXPECT_EQ (prefs.getChildFile ("helpactive.txt").loadFileAsString(),
               prefs.getChildFile ("helpactive.txt").getFullPathName());

    // The marker comes back only with a new preferences folder.
    prefs.getChildFile ("helpactive.txt").deleteFile();
    // The folder still exists, so this call must not write the deleted marker again.
    _get_path_TOVEK_CURRENT_PLUGIN_Preferences (path);
    EXPECT_FALSE (prefs.getChildFile ("helpactive.txt").exists());
    prefs.deleteRecursively();
    _get_path_TOVEK_CURRENT_PLUGIN_Preferences (path);
    EXPECT_TRUE (prefs.getChildFile ("helpactive.txt").existsAsFile());
}

// Each function both reports its path and creates the folder. The grooves folder lies under
// Sorbel, not under Shapes like the other shape folders.
TEST_F (UserFiles, FolderPathsAndTheirPlaceInTheTree)
{
    juce::String path, unused;
    const juce::String root = maker().getFullPathName() + "/";
    struct Case { void (*fn) (juce::String&); const char* rel; };
    const Case cases[] = {
        { _get_path_TOVEK, "" },
        { _get_path_TOVEK_CURRENT_PLUGIN, "Sorbel/" },
        { _get_path_TOVEK_SHAPES, "Shapes/" },
        { _get_path_TOVEK_SHAPES_LFO, "Shapes/LFO/" },
        { _get_path_TOVEK_SHAPES_SEQ, "Shapes/SEQ/" },
        { _get_path_TOVEK_SHAPES_ENV, "Shapes/ENV/" },
        { _get_path_TOVEK_SHAPES_GROOVES, "Sorbel/Grooves/" },
    };
    for (const auto& c : cases)
    {
        // Shows that the function replaces the string and does not append to it.
        path = "stale";
        c.fn (path);
        EXPECT_EQ (path, root + c.rel);
        EXPECT_TRUE (juce::File (path).isDirectory()) << c.rel;
    }

    // The result tells whether the folder was there before the call: false the first time, when it
    // is created, and true the second.
    EXPECT_FALSE (_get_path_TOVEK_CURRENT_PLUGIN_Presets (path, unused));
    EXPECT_TRUE (_get_path_TOVEK_CURRENT_PLUGIN_Presets (path, unused));
    EXPECT_EQ (path, root + "Sorbel/Presets/");
    EXPECT_FALSE (_get_path_TOVEK_CURRENT_PLUGIN_Updates (path, unused));
    EXPECT_TRUE (_get_path_TOVEK_CURRENT_PLUGIN_Updates (path, unused));
}

// The first call creates the parent folder so that the file can be written. An ordinary second
// call would return true, but here the file blocks the folder and the answer stays false.
TEST_F (UserFiles, APlainFileWherePresetsShouldBeNeverCountsAsTheFolder)
{
    juce::String path, unused;
    _get_path_TOVEK_CURRENT_PLUGIN (path);
    juce::File (path + "Presets").replaceWithText ("not a folder");
    EXPECT_FALSE (_get_path_TOVEK_CURRENT_PLUGIN_Presets (path, unused));
    EXPECT_FALSE (_get_path_TOVEK_CURRENT_PLUGIN_Presets (path, unused));
}

// The position in this table is the index that `readPreference` takes, so the order matters as
// much as the names. The folder is new and holds no preference files, so each read gives the
// default.
TEST_F (UserFiles, PreferenceTableNamesAndDefaults)
{
    const std::pair<const char*, bool> expected[] = {
        { "Allow_ESC_Key.txt", true },      { "OpenGLFast.txt", false },      { "use_MIDIINNOTE.txt", true },
        { "show_clicksforOBS.txt", false }, { "use_PRESETCH2.txt", false },   { "show_Animation.txt", true },
        { "openglactive.txt", false },      { "MouseWheel.txt", false },      { "Latency.txt", true },
        { "Waveform.txt", true },           { "MouseHide.txt", false },       { "OSRexportpath.txt", false },
        { "Hideglow.txt", true },           { "fastanimation.txt", true },    { "Halfglow.txt", false },
        { "AutoOpt.txt", true },            { "MWheelZoom.txt", false },      { "qv7routing.txt", true },
        { "contrastedlabels.txt", false },  { "rclickmenu.txt", true },       { "notetohost.txt", true },
        { "midiout777.txt", false },        { "mwheelopen.txt", false },      { "vfrevealrec.txt", false },
        { "forcex16render.txt", false },    { "velocityOnLoad.txt", false },
    };
    const auto folder = preferencesFolder();
    // `expected` has 26 entries, so `kNumPreferences` must not exceed 26 or the loop reads past
    // its end.
    for (int i = 0; i < sorbel::kNumPreferences; ++i)
    {
        ASSERT_NE (sorbel::preferenceInfo (i), nullptr);
        EXPECT_STREQ (sorbel::preferenceInfo (i)->fileName, expected[i].first);
        EXPECT_EQ (sorbel::readPreference (folder, i), expected[i].second) << i;
    }
    // Index 26 is one past the last entry; out-of-range indexes give null or false.
    EXPECT_EQ (sorbel::preferenceInfo (26), nullptr);
    EXPECT_FALSE (sorbel::readPreference (folder, 26));
    EXPECT_FALSE (sorbel::readPreference (folder, -1));
}

TEST_F (UserFiles, OnlyExactlyOnReadsAsOn)
{
    const auto folder = preferencesFolder();
    const juce::File file (folder + "MouseWheel.txt");
    struct Case { const char* content; bool on; };
    for (const auto c : { Case { "ON", true }, Case { "ON\n", false }, Case { "on", false },
                          Case { "ON ", false }, Case { "OFF", false } })
    {
        // The null line ending makes JUCE write the text unconverted, so "ON\n" reaches the file
        // with its single newline.
        file.replaceWithText (c.content, false, false, nullptr);
        // Index 7 is MouseWheel.txt, which is off by default, so a true result can only come from
        // the file's content.
        EXPECT_EQ (sorbel::readPreference (folder, 7), c.on) << c.content;
    }

    // A folder in the file's place reads as the default.
    file.deleteFile();
    // Index 0 is on by default, so true here shows the default being used; a failed read taken as
    // off would give false.
    juce::File (folder + "Allow_ESC_Key.txt").createDirectory();
    EXPECT_TRUE (sorbel::readPreference (folder, 0));
}
