// The processor's preference setter: the files it writes, the flags it keeps and what it announces.
#include "platform/Preferences.h"
#include "platform/UserFilesFixture.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

TEST_F (UserFiles, SettingWritesExactlyAndAnnouncesWhatWasStored)
{
    NIRDAudioProcessor p;
    sorbel::CommandExchange::deleteAll (*p.pending);
    p.set_TOVEK_Preference (13, false, nullptr);
    p.set_TOVEK_Preference (13, false, nullptr);
    EXPECT_EQ (juce::File (p.preferences_path + "fastanimation.txt").loadFileAsString(), "OFF");
    EXPECT_FALSE (p.fastanimation);
    p.set_TOVEK_Preference (4, true, nullptr);
    EXPECT_TRUE (p.use_PRESETCH2);
    EXPECT_TRUE (p.get_TOVEK_Preference (4));

    ASSERT_EQ (p.pending->size(), 3u);
    EXPECT_EQ ((*p.pending)[2]->id, 584);
    EXPECT_EQ ((*p.pending)[2]->e, 4);
    EXPECT_EQ ((*p.pending)[2]->f, 1);

    p.set_TOVEK_Preference (26, true, nullptr);
    p.set_TOVEK_Preference (-1, true, nullptr);
    EXPECT_EQ (p.pending->size(), 3u);
}

TEST_F (UserFiles, ExportFolderPreference)
{
    NIRDAudioProcessor p;
    sorbel::CommandExchange::deleteAll (*p.pending);
    const auto desktop = sorbel::desktopFolder().getFullPathName();

    // Not a folder: the desktop is stored and the flag is 0.
    p.set_TOVEK_Preference (11, true, "/no/such/folder");
    EXPECT_EQ ((*p.pending)[0]->f, 0);
    EXPECT_FALSE (p.get_TOVEK_Preference (11));
    EXPECT_EQ (_get_TOVEK_Preference_text (11), desktop);

    const auto target = sorbel::userApplicationDataRoot().getChildFile ("exports");
    target.createDirectory();
    p.set_TOVEK_Preference (11, true, target.getFullPathName().toRawUTF8());
    EXPECT_EQ ((*p.pending)[1]->f, 1);
    EXPECT_TRUE (p.get_TOVEK_Preference (11));
    EXPECT_EQ (_get_TOVEK_Preference_text (11), target.getFullPathName());
    EXPECT_EQ (_get_TOVEK_Preference_text (3), juce::String());

    // The desktop path in other letter case still reads as off; a vanished folder falls back.
    juce::File (p.preferences_path + "OSRexportpath.txt").replaceWithText (desktop.toUpperCase());
    EXPECT_FALSE (p.get_TOVEK_Preference (11));
    target.deleteRecursively();
    juce::File (p.preferences_path + "OSRexportpath.txt").replaceWithText (target.getFullPathName());
    EXPECT_EQ (_get_TOVEK_Preference_text (11), desktop);
    target.deleteRecursively();
}

TEST_F (UserFiles, AFailedWriteIsReportedAsWhatTheFileHolds)
{
    NIRDAudioProcessor p;
    sorbel::CommandExchange::deleteAll (*p.pending);
    // A folder with content in the file's place cannot be replaced: the write fails, the folder
    // stays, and the announcement carries the value in effect (the default, off) instead of "on".
    const juce::File shadow (p.preferences_path + "MouseWheel.txt");
    shadow.createDirectory();
    shadow.getChildFile ("keep").replaceWithText ("x");
    p.set_TOVEK_Preference (7, true, nullptr);
    ASSERT_EQ (p.pending->size(), 1u);
    EXPECT_EQ ((*p.pending)[0]->f, 0);
    EXPECT_TRUE (shadow.getChildFile ("keep").existsAsFile());
}
