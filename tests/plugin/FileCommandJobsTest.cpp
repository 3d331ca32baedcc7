// The commands that write files, carried out on the job worker: a preference set (1005) stores and
// announces what the write made in place stored, the commands after it find it stored, and the
// factory presets installed again (1099) are the files the install writes in place, announced
// once they are all there.
#include "engine/chain/RandomizeJob.h"
#include "platform/Preferences.h"
#include "platform/UserFilesFixture.h"
#include "plugin/FactoryPresetInstall.h"
#include "plugin/FileCommandHost.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
namespace cmd = sorbel::cmd;

// Every file below `folder`, by its path inside it.
std::map<juce::String, juce::String> files_below (const juce::File& folder)
{
    std::map<juce::String, juce::String> files;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
        files[f.getRelativePathFrom (folder)] = f.loadFileAsString();
    return files;
}

juce::File presets_folder()
{
    juce::String presets, unused;
    _get_path_TOVEK_CURRENT_PLUGIN_Presets (presets, unused);
    return juce::File (presets);
}
}

class FileCommandJobs : public UserFiles
{
};

// Each row as the in-place write stored and announced it: the file's text, the value announced,
// the flag the processor keeps. Real time and offline, with a slow worker: offline, the block after
// the command's has applied it however slow the worker.
TEST_F (FileCommandJobs, APreferenceIsStoredAnnouncedAndKeptAsTheInPlaceWriteDid)
{
    const auto folder = sorbel::userApplicationDataRoot().getChildFile ("exports");
    const auto desktop = sorbel::desktopFolder().getFullPathName();
    const struct Row
    {
        const char* name;
        int index;
        bool on;
        juce::String text;
        const char* file;
        juce::String stored;
        int announced;
        std::function<bool (NIRDAudioProcessor&)> flag;
    } rows[] = {
        { "animation off", 13, false, {}, "fastanimation.txt", "OFF", 0, [] (NIRDAudioProcessor& p) { return ! p.fastanimation; } },
        { "second preset change on", 4, true, {}, "use_PRESETCH2.txt", "ON", 1, [] (NIRDAudioProcessor& p) { return p.use_PRESETCH2; } },
        { "velocity on load on", 25, true, {}, "velocityOnLoad.txt", "ON", 1,
          [] (NIRDAudioProcessor& p) { return p.velocityOnLoad && p.chain->preset_bar.velocity_on_load; } },
        { "grid exit off", 15, false, {}, "AutoOpt.txt", "OFF", 0, [] (NIRDAudioProcessor& p) { return ! p.optimizeOnGridExit; } },
        { "export folder, not a folder", 11, true, "/no/such/folder", "OSRexportpath.txt", desktop, 0, [] (NIRDAudioProcessor&) { return true; } },
        { "export folder, a folder", 11, true, folder.getFullPathName(), "OSRexportpath.txt", folder.getFullPathName(), 1,
          [] (NIRDAudioProcessor&) { return true; } },
    };
    for (const bool offline : { false, true })
        for (const auto& row : rows)
        {
            SCOPED_TRACE (juce::String (row.name) + (offline ? ", offline" : ", real time"));
            maker().deleteRecursively();
            folder.createDirectory();
            sorbel_test::FileCommandHost h (offline);
            h.p.command_job_delay_us = 20000;
            h.post (cmd::set_preference, row.index, row.on ? 1 : 0, row.text.isNotEmpty() ? row.text.toRawUTF8() : nullptr);
            if (offline)
            {
                h.play();
                h.play();
            }
            else
                h.play_until_replies (1);
            ASSERT_EQ (h.replies.size(), 1u);
            EXPECT_EQ (h.replies[0].id, cmd::preference_changed);
            EXPECT_EQ (h.replies[0].e, row.index);
            EXPECT_EQ (h.replies[0].f, row.announced);
            EXPECT_EQ (juce::File (h.p.preferences_path + row.file).loadFileAsString(), row.stored);
            EXPECT_TRUE (row.flag (h.p));
        }
    folder.deleteRecursively();
}

// Commands placed together: each write waits for the one before, so every one is announced, in
// order, and the last one's value is the one stored.
TEST_F (FileCommandJobs, WritesPlacedTogetherAreEachAnnouncedInTheirOrder)
{
    sorbel_test::FileCommandHost h;
    h.p.command_job_delay_us = 5000;
    h.post (cmd::set_preference, 13, 0);
    h.post (cmd::set_preference, 13, 1);
    h.post (cmd::set_preference, 4, 1);
    h.post (cmd::install_factory_presets, 0, 0);
    h.post (cmd::set_preference, 4, 0);
    ASSERT_TRUE (h.play_until_replies (5));
    const std::vector<std::array<int, 3>> expected { { cmd::preference_changed, 13, 0 },
                                                     { cmd::preference_changed, 13, 1 },
                                                     { cmd::preference_changed, 4, 1 },
                                                     { cmd::preset_list_rebuild, 0, 0 },
                                                     { cmd::preference_changed, 4, 0 } };
    ASSERT_EQ (h.replies.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (h.replies[i].id, expected[i][0]) << i;
        EXPECT_EQ (h.replies[i].e, expected[i][1]) << i;
        EXPECT_EQ (h.replies[i].f, expected[i][2]) << i;
    }
    EXPECT_EQ (juce::File (h.p.preferences_path + "fastanimation.txt").loadFileAsString(), "ON");
    EXPECT_EQ (juce::File (h.p.preferences_path + "use_PRESETCH2.txt").loadFileAsString(), "OFF");
    EXPECT_TRUE (h.p.fastanimation);
    EXPECT_FALSE (h.p.use_PRESETCH2);
}

// A preset folder with a factory preset changed by hand and one of the user's own saves under a
// factory name: installed again over the old ones, the changed one is a factory preset again and
// the user's stays; beside them, both stay. The folder the reply finds is the one the install
// writes in place, whole, and every install adds its marker line.
TEST_F (FileCommandJobs, TheFactoryPresetsAgainAreTheInPlaceInstallsFilesWhenAnnounced)
{
    const auto reference = sorbel::userApplicationDataRoot().getChildFile ("factory-reference");
    for (const bool overwrite : { true, false })
    {
        SCOPED_TRACE (overwrite ? "over the old ones" : "beside the old ones");
        maker().deleteRecursively();
        reference.deleteRecursively();
        sorbel_test::FileCommandHost h;
        const auto presets = presets_folder();
        ASSERT_TRUE (presets.getChildFile ("INIT.txt").existsAsFile());
        const auto table = sorbel::resources::factoryPresets();
        sorbel::installFactoryPresets (reference, juce::File(), true, false, table);
        const auto factory = files_below (reference);
        ASSERT_EQ (factory.size(), 17u); // as the command installed them in place

        // A factory preset changed by hand, and a factory name the user saved over (user digit 1).
        const auto changed = presets.getChildFile ("INIT.txt");
        ASSERT_TRUE (changed.replaceWithText ("changed by hand"));
        const auto& [ownName, ownText] = *std::next (factory.begin());
        const auto own = presets.getChildFile (ownName);
        const auto ownSave = ownText.upToLastOccurrenceOf ("(", true, false) + "A10)";
        ASSERT_TRUE (own.replaceWithText (ownSave));
        const auto markerBefore = juce::File (h.p.preferences_path + "is_version_117.txt").loadFileAsString();

        h.post (cmd::install_factory_presets, overwrite ? 1 : 0, 0);
        ASSERT_TRUE (h.play_until_replies (1));
        EXPECT_EQ (h.replies[0].id, cmd::preset_list_rebuild);

        auto expected = factory;
        expected[own.getRelativePathFrom (presets)] = ownSave;
        if (! overwrite)
            expected["INIT.txt"] = "changed by hand";
        EXPECT_EQ (files_below (presets), expected);
        EXPECT_EQ (juce::File (h.p.preferences_path + "is_version_117.txt").loadFileAsString(), markerBefore + "Installed");
    }
    reference.deleteRecursively();
}

// A write still on the worker when the host prepares again (which drops the work in progress) is
// made in place there: the file holds it and it is announced once.
TEST_F (FileCommandJobs, AWriteTheHostsPrepareDropsIsMadeInPlace)
{
    sorbel_test::FileCommandHost h;
    h.p.command_job_delay_us = 50000;
    h.post (cmd::set_preference, 13, 0);
    h.play();
    ASSERT_TRUE (h.p.jobs->pending (NIRDAudioProcessor::kPreferenceJob));
    h.p.prepareToPlay (48000.0, sorbel_test::FileCommandHost::kBlock);
    h.p.command_job_delay_us = 0;
    EXPECT_EQ (juce::File (h.p.preferences_path + "fastanimation.txt").loadFileAsString(), "OFF");
    EXPECT_FALSE (h.p.fastanimation);
    for (int b = 0; b < 8; ++b)
        h.play();
    ASSERT_EQ (h.replies.size(), 1u);
    EXPECT_EQ (h.replies[0].id, cmd::preference_changed);
    EXPECT_EQ (h.replies[0].e, 13);
    EXPECT_EQ (h.replies[0].f, 0);
}

// A write the worker has not reached when the instance goes (it is held in a slot clear, which
// the going gives up) is written as the instance goes.
TEST_F (FileCommandJobs, AWriteTheWorkerHasNotReachedIsWrittenAsTheInstanceGoes)
{
    juce::String folder;
    {
        sorbel_test::FileCommandHost h;
        folder = h.p.preferences_path;
        h.p.slot_clear_held = true;
        const char any = 0;
        ASSERT_NE (h.p.jobs->submit (sorbel::job::slot_clear, &any, 1), 0u);
        ASSERT_TRUE (h.p.place_preference (13, false, nullptr));
    }
    EXPECT_EQ (juce::File (folder + "fastanimation.txt").loadFileAsString(), "OFF");
}
