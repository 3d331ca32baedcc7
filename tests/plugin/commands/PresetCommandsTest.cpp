// The processor's preset work: the factory install on a fresh or damaged user tree, the preset
// commands of the interface, and MIDI-activated presets switching through the preset fade.
#include "support/WaitWhile.h"
#include "engine/chain/PresetTestSupport.h"
#include "platform/UserFolders.h"
#include "plugin/FactoryPresetInstall.h"
#include "plugin/PluginProcessor.h"

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace sorbel_test;

namespace
{
juce::File presets_folder()
{
    juce::String folder, unused;
    _get_path_TOVEK_CURRENT_PLUGIN_Presets (folder, unused);
    return juce::File (folder);
}

juce::File preferences_folder()
{
    juce::String folder;
    _get_path_TOVEK_CURRENT_PLUGIN_Preferences (folder);
    return juce::File (folder);
}

COMMAND_POST* command (int id, const juce::String& text = {})
{
    auto* r = new COMMAND_POST();
    r->id = id;
    if (text.isNotEmpty())
        r->text = sorbel::makeCommandText (text.toRawUTF8());
    return r;
}

// Runs the records through the dispatcher and frees them as the ring routine would.
void dispatch (NIRDAudioProcessor& p, std::vector<COMMAND_POST*> records)
{
    p.COMMAND_Process_Messages_ENGINE_POST_To_ENGINE (records);
    for (auto*& r : records)
        COMMAND_POST_delete (r);
}

// A save (1017) run through the dispatcher: the job worker writes the file, and its replies are
// posted once the result is taken, as the next block takes it.
void dispatch_save (NIRDAudioProcessor& p, COMMAND_POST* save)
{
    dispatch (p, { save });
    ASSERT_TRUE (sorbel_test::waitWhile ([&] { return p.jobs->busy (NIRDAudioProcessor::kPresetSaveJob); }, [] {}));
    p.apply_finished_jobs();
}

struct Posted
{
    int id;
    int f;
    juce::String text;
};

std::vector<Posted> posted (NIRDAudioProcessor& p)
{
    std::vector<COMMAND_POST*> out;
    p.COMMAND_get_ENGINE_POST_To_GUI (&out, false);
    std::vector<Posted> list;
    for (auto* r : out)
    {
        list.push_back ({ r->id, r->f, r->text != nullptr ? juce::String::fromUTF8 (r->text) : juce::String() });
        COMMAND_POST_delete (r);
    }
    return list;
}

const Posted* find (const std::vector<Posted>& list, int id)
{
    for (const auto& r : list)
        if (r.id == id)
            return &r;
    return nullptr;
}

void render (NIRDAudioProcessor& p, int blocks, juce::MidiBuffer midi = {})
{
    juce::AudioBuffer<float> buffer (2, 512);
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        p.processBlock (buffer, midi);
        midi.clear();
    }
}

// Blocks until the load the job worker prepares is in and a switch's fade is over (bounded: a
// worker that never ends fails the test).
void settle (NIRDAudioProcessor& p)
{
    sorbel_test::waitWhile ([&] { return p.jobs->pending (sorbel::job::preset_now) || p.isPresetSwitchInProgress(); },
                            [&] { render (p, 1); });
    ASSERT_FALSE (p.jobs->pending (sorbel::job::preset_now));
}
}

TEST (FactoryPresets, FreshUserTreeGetsTheSetAndAMissingInitComesBack)
{
    const auto table = sorbel::resources::factoryPresets();
    ASSERT_GE (table.count, 1);
    presets_folder().deleteRecursively();
    preferences_folder().getChildFile ("is_version_117.txt").deleteFile();
    {
        NIRDAudioProcessor p;
    }
    const auto folder = presets_folder();
    for (int i = 0; i < table.count; ++i)
    {
        const auto [name, rank] = sorbel::factoryPresetName (table.texts[i]);
        const auto file = folder.getChildFile (name + ".txt");
        ASSERT_TRUE (file.existsAsFile()) << name;
        EXPECT_TRUE (file.loadFileAsString().endsWith (":END" + name + "(" + rank.substring (0, 1) + "00)")) << name;
    }
    EXPECT_TRUE (preferences_folder().getChildFile ("is_version_117.txt").loadFileAsString().startsWith ("Installed"));

    // A changed preset stays; a missing "INIT.txt" alone is written again and becomes the sound.
    const auto init = folder.getChildFile ("INIT.txt");
    const auto other = folder.getChildFile (sorbel::factoryPresetName (table.texts[table.count - 1]).name + ".txt");
    other.replaceWithText ("changed by the user");
    init.deleteFile();
    {
        NIRDAudioProcessor p;
        EXPECT_TRUE (init.existsAsFile());
        EXPECT_EQ (other.loadFileAsString(), table.count > 1 ? "changed by the user" : other.loadFileAsString());
        EXPECT_EQ (p.chain->preset_bar.preset_name, "INIT");
    }
    if (table.count > 1)
        other.replaceWithText (table.texts[table.count - 1]);
}

TEST (FactoryPresets, InstallRulesForRanksOverwriteAndNames)
{
    const auto scratch = sorbel::userApplicationDataRoot().getChildFile ("scratch-factory");
    scratch.deleteRecursively();
    scratch.createDirectory();
    const std::string xml = "<PRESET><Preset_Data SHO=\"1\"/></PRESET>";
    const std::string texts[] = {
        independent::preset_text (xml, "INIT", "A00"), independent::preset_text (xml, "Favourite", "A10"),
        independent::preset_text (xml, "Pads/Soft Air", "F00"), independent::preset_text (xml, "../Escape", "B00"),
    };
    const char* pointers[] = { texts[0].c_str(), texts[1].c_str(), texts[2].c_str(), texts[3].c_str(), nullptr };
    const sorbel::resources::FactoryPresetTable table { pointers, 4 };
    const auto folder = scratch.getChildFile ("Presets");
    folder.createDirectory();

    EXPECT_EQ (sorbel::installFactoryPresets (folder, scratch, false, true, table), 1);
    EXPECT_TRUE (folder.getChildFile ("INIT.txt").existsAsFile());
    EXPECT_FALSE (folder.getChildFile ("Favourite.txt").exists());

    EXPECT_EQ (sorbel::installFactoryPresets (folder, scratch, false, false, table), 2);
    EXPECT_TRUE (folder.getChildFile ("Favourite.txt").loadFileAsString().endsWith (":ENDFavourite(A00)"));
    EXPECT_TRUE (folder.getChildFile ("Pads").getChildFile ("Soft Air.txt").existsAsFile());
    EXPECT_FALSE (scratch.getChildFile ("Escape.txt").exists());
    EXPECT_EQ (scratch.getChildFile ("is_version_117.txt").loadFileAsString(), "InstalledInstalled");

    // Without overwrite a changed file stays; with it every factory file is written again.
    folder.getChildFile ("INIT.txt").replaceWithText ("mine");
    sorbel::installFactoryPresets (folder, scratch, false, false, table);
    EXPECT_EQ (folder.getChildFile ("INIT.txt").loadFileAsString(), "mine");
    sorbel::installFactoryPresets (folder, scratch, true, false, table);
    EXPECT_EQ (folder.getChildFile ("INIT.txt").loadFileAsString(), juce::String (texts[0]));

    // The user's own save under a factory name (user digit 1) survives an overwriting install.
    const auto users = juce::String (independent::preset_text (xml, "Favourite", "C11"));
    folder.getChildFile ("Favourite.txt").replaceWithText (users);
    sorbel::installFactoryPresets (folder, scratch, true, false, table);
    EXPECT_EQ (folder.getChildFile ("Favourite.txt").loadFileAsString(), users);
    scratch.deleteRecursively();
}

TEST (PresetCommands, SaveIntoACategoryFolderReportsTheNames)
{
    NIRDAudioProcessor p;
    posted (p);
    const auto file = presets_folder().getChildFile ("Bass Low").getChildFile ("My Bass.txt");
    file.deleteFile();

    auto* save = command (1017, file.getFullPathName());
    save->x = 1.0f;
    save->e = 1;
    dispatch_save (p, save);
    EXPECT_TRUE (file.loadFileAsString().endsWith (":ENDBass Low/My Bass(A10)"));
    const auto list = posted (p);
    ASSERT_NE (find (list, 510), nullptr);
    EXPECT_EQ (find (list, 510)->text, file.getFullPathName());
    ASSERT_NE (find (list, 509), nullptr);
    EXPECT_EQ (find (list, 509)->text, "Bass Low/My Bass");

    // g = 1 posts nothing; a save that cannot be written reports it.
    auto* quiet = command (1017, file.getFullPathName());
    quiet->g = 1;
    dispatch_save (p, quiet);
    EXPECT_TRUE (posted (p).empty());
    dispatch_save (p, command (1017, presets_folder().getFullPathName()));
    EXPECT_NE (find (posted (p), 539), nullptr);
    file.getParentDirectory().deleteRecursively();
}

TEST (PresetCommands, LoadCommandsSwitchThroughTheFadeOrAtOnceWithALockMode)
{
    NIRDAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    auto& c = *p.chain;
    const auto file = presets_folder().getChildFile ("Command Test.txt");
    set_knob (c, "Reso", 0.66f);
    ASSERT_TRUE (c.Save_TOVEK_Preset (file.getFullPathName(), true, nullptr, false));
    set_knob (c, "Reso", 0.1f);
    posted (p);

    // 1010 with random mode on: the mode ends, the seeds go out with the category, the load waits
    // for the fade.
    c.random_sequence.random_mode = true;
    auto* load = command (1010, file.getFullPathName());
    load->e = 5;
    dispatch (p, { load });
    const auto list = posted (p);
    ASSERT_NE (find (list, 585), nullptr);
    EXPECT_EQ (find (list, 585)->f, 2);
    EXPECT_NE (find (list, 525), nullptr);
    EXPECT_FALSE (c.random_sequence.random_mode);
    EXPECT_TRUE (p.preset_switch_pending);
    EXPECT_FLOAT_EQ (knob (c, "Reso"), 0.1f);
    render (p, 40);
    settle (p); // the load waits in the silence until the worker has it ready
    EXPECT_FALSE (p.isPresetSwitchInProgress());
    EXPECT_FLOAT_EQ (knob (c, "Reso"), 0.66f);

    // Without a path only the mode, random mode and seed code change.
    c.random_sequence.current_seed_code = "SORBEL_01_02_0000000ABC";
    auto* none = command (1010);
    none->e = 7;
    dispatch (p, { none });
    EXPECT_EQ (c.preset_bar.preset_load_mode, 7);
    EXPECT_TRUE (c.random_sequence.current_seed_code.isEmpty());
    EXPECT_FALSE (p.preset_switch_pending);

    // 1011 loads at once and leaves no lock mode behind.
    set_knob (c, "Reso", 0.2f);
    dispatch (p, { command (1011, file.getFullPathName()) });
    settle (p);
    EXPECT_FLOAT_EQ (knob (c, "Reso"), 0.66f);
    EXPECT_EQ (c.preset_bar.lock_mode, -1);
    EXPECT_EQ (c.preset_bar.preset_load_mode, 3);
    file.deleteFile();
}

TEST (PresetCommands, PresetListIsKeptUnlessEmpty)
{
    NIRDAudioProcessor p;
    auto send = [&] (sorbel::PresetInfoList list)
    {
        auto* r = command (1034);
        r->payload = new sorbel::PresetInfoHolder (std::make_shared<sorbel::PresetInfoList> (list));
        dispatch (p, { r });
    };
    sorbel::PresetInfoList two;
    two.add ({ "Deep", "A00", "/p/Deep.txt" });
    two.add ({ "Air", "F00", "/p/Air.txt" });
    send (two);
    ASSERT_EQ (p.preset_infos.size(), 2);
    send (sorbel::PresetInfoList());
    EXPECT_EQ (p.preset_infos.size(), 2);
    EXPECT_EQ (p.preset_infos[1].name, "Air");
}

TEST (PresetCommands, MidiActivatedPresetSwitchesThroughTheFade)
{
    const auto file = presets_folder().getChildFile ("=C3 Activated.txt");
    NIRDAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    auto& c = *p.chain;
    set_knob (c, "Reso", 0.44f);
    ASSERT_TRUE (c.Save_TOVEK_Preset (file.getFullPathName(), true, nullptr, false));
    set_knob (c, "Reso", 0.12f);
    p.ACTIVATOR_STORE_ALL_TEXTS();
    p.use_PRESETCH2 = true;

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100), 0);
    render (p, 1, midi);
    EXPECT_TRUE (p.isPresetSwitchInProgress());
    EXPECT_NE (knob (c, "Reso"), 0.44f); // not before the fade-out
    render (p, 40);
    settle (p); // the load waits in the silence until the worker has it ready
    EXPECT_FALSE (p.isPresetSwitchInProgress());
    EXPECT_FLOAT_EQ (knob (c, "Reso"), 0.44f);
    file.deleteFile();
    p.ACTIVATOR_STORE_ALL_TEXTS();
}

TEST (PresetCommands, SavedAndLoadedAgainTheStateChunkIsTheSame)
{
    NIRDAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    render (p, 2);
    auto& c = *p.chain;
    const auto file = presets_folder().getChildFile ("Chunk Test.txt");
    c.preset_bar.preset_name = c.preset_bar.lp_text = "Chunk Test";
    set_knob (c, "Filter Cutoff", 0.37f);
    set_knob (c, "Delay", 1.0f);
    c.random_sequence.current_seed_code = "SORBEL_01_02_0000000ABC";
    const auto saved = juce::File (p.preferences_path + "SAVED_BEST_RANDOMIZE.txt");
    saved.deleteFile();

    auto* save = command (1017, file.getFullPathName());
    save->e = 1;
    dispatch_save (p, save);
    // The kept randomizer result went to the saved list with the save.
    EXPECT_TRUE (saved.loadFileAsString().startsWith ("SORBEL_01_02_0000000ABC("));
    EXPECT_TRUE (c.random_sequence.current_seed_code.isEmpty());
    juce::MemoryBlock before;
    p.getStateInformation (before);

    set_knob (c, "Filter Cutoff", 0.9f);
    set_knob (c, "Delay", 0.0f);
    dispatch (p, { command (1011, file.getFullPathName()) });
    settle (p);
    juce::MemoryBlock after;
    p.getStateInformation (after);
    EXPECT_EQ (before, after);
    file.deleteFile();
    saved.deleteFile();
}
