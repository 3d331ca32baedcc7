// Presets that load from MIDI on channel 2, and the saved randomize list.
#include "platform/UserFolders.h"
#include "plugin/PluginProcessor.h"
#include "plugin/PresetActivation.h"
#include "plugin/SavedRandomize.h"

#include <gtest/gtest.h>

namespace
{
// Empties the folder before handing it out, so files left by an earlier run can't change a count
// or a size in the tests that use it.
juce::File scratch (const char* name)
{
    auto dir = sorbel::userApplicationDataRoot().getChildFile ("scratch").getChildFile (name);
    dir.deleteRecursively();
    dir.createDirectory();
    return dir;
}
}

TEST (PresetActivation, TokensMapToNotesOrPrograms)
{
    struct Case { const char* token; int note, program; };
    // The expected values put C-2 at note 0 with twelve notes to an octave: C3 is (3 + 2) * 12 =
    // 60, and G8 is 10 * 12 + 7 = 127, the highest MIDI note. At most one of the pair is set; -1
    // marks the other, and both are -1 for a token that names nothing, such as 128.
    const Case cases[] = {
        { "C3", 60, -1 }, { "c#3", 61, -1 }, { "G8", 127, -1 }, { "C-2", 0, -1 },
        { "127", -1, 127 }, { "128", -1, -1 }, { "12", -1, 12 }, { "0", -1, 0 }, { "007", -1, 7 },
        // Only a token that is wholly a number names a program.
        { "Db3", -1, -1 }, { "-1", -1, -1 }, { "", -1, -1 }, { "12b", -1, -1 }, { "+5", -1, -1 }, { "1000", -1, -1 },
    };
    for (const auto& c : cases)
    {
        const auto [note, program] = sorbel::PresetActivationTable::mapToken (c.token);
        EXPECT_EQ (note, c.note) << c.token;
        EXPECT_EQ (program, c.program) << c.token;
    }
}

TEST (PresetActivation, ScanFindsActivationFilesUpToSixtyFour)
{
    auto presets = scratch ("Presets");
    presets.getChildFile ("=C3 Big Bass.txt").replaceWithText ("x");
    presets.getChildFile ("=25.txt").replaceWithText ("x");
    presets.getChildFile ("Plain.txt").replaceWithText ("x");
    sorbel::PresetActivationTable table;
    table.scan (presets);
    ASSERT_EQ (table.count, 2);
    // The order of the scan is not relied on: each entry is recognised by its path, then checked
    // for its program or its note.
    for (int i = 0; i < 2; ++i)
    {
        const auto path = juce::String::fromUTF8 (table.paths[(size_t) i].data());
        if (path.endsWith ("=25.txt"))
            EXPECT_EQ (table.programs[(size_t) i], 25);
        else
            EXPECT_EQ (table.notes[(size_t) i], 60);
    }

    // "=25.txt" is written over, so the folder now holds 71 activation files: 70 numbered ones and
    // the C3 one. The table stops at 64.
    for (int i = 0; i < 70; ++i)
        presets.getChildFile ("=" + juce::String (i) + ".txt").replaceWithText ("x");
    table.scan (presets);
    EXPECT_EQ (table.count, 64);

    // A missing folder must empty the table, not leave the 64 entries of the scan before.
    table.scan (presets.getChildFile ("missing"));
    EXPECT_EQ (table.count, 0);
}

TEST (SavedRandomize, AppendsDatedEntriesWithinTheLimit)
{
    auto folder = scratch ("prefs");
    const auto date = juce::Time (2026, 2, 7, 12, 0); // months count from 0
    // An empty code adds no entry and doesn't even create the file.
    sorbel::appendSavedRandomize (folder, "", date);
    EXPECT_FALSE (folder.getChildFile ("SAVED_BEST_RANDOMIZE.txt").exists());

    sorbel::appendSavedRandomize (folder, "SORBEL_01_02_0000000ABC", date);
    sorbel::appendSavedRandomize (folder, "SORBEL_01_03_0000000DEF", date);
    const auto file = folder.getChildFile ("SAVED_BEST_RANDOMIZE.txt");
    EXPECT_EQ (file.loadFileAsString(), "SORBEL_01_02_0000000ABC(2026_03_07),SORBEL_01_03_0000000DEF(2026_03_07)");

    // Near the limit: an entry that would pass 5 MiB is dropped, a shorter one still fits.
    juce::MemoryBlock filler ((size_t) (sorbel::kSavedRandomizeMaxBytes - 10), true);
    file.replaceWithData (filler.getData(), filler.getSize());
    // Only 10 bytes are free and the entry with its comma and date needs 23, so the file keeps its
    // size.
    sorbel::appendSavedRandomize (folder, "0123456789", date); // 1 + 10 + 12 bytes
    EXPECT_EQ (file.getSize(), sorbel::kSavedRandomizeMaxBytes - 10);
    // Now 30 bytes are free, so the same 23 fit and 7 remain.
    file.replaceWithData (filler.getData(), filler.getSize() - 20);
    sorbel::appendSavedRandomize (folder, "0123456789", date);
    EXPECT_EQ (file.getSize(), sorbel::kSavedRandomizeMaxBytes - 30 + 23);
}

TEST (SavedRandomize, SavingTheStateKeepsTheSeedCode)
{
    NIRDAudioProcessor p;
    // The check below looks at the start of the list, so entries from earlier saves have to go
    // first.
    juce::File (p.preferences_path + "SAVED_BEST_RANDOMIZE.txt").deleteFile();
    p.chain->random_sequence.current_seed_code = "SORBEL_0A_01_0000012345";
    juce::MemoryBlock chunk;
    p.getStateInformation (chunk);
    EXPECT_TRUE (p.chain->random_sequence.current_seed_code.isEmpty());
    // The date is that of the run, so the comparison ends at its opening bracket.
    EXPECT_TRUE (juce::File (p.preferences_path + "SAVED_BEST_RANDOMIZE.txt").loadFileAsString()
                     .startsWith ("SORBEL_0A_01_0000012345("));
}

TEST (PresetActivation, ANoteOnChannelTwoLoadsTheMatchingPreset)
{
    // Both files must be in place before the processor is set up: the test never calls the scan
    // itself, yet expects one entry after prepareToPlay.
    juce::String presets, unused;
    _get_path_TOVEK_CURRENT_PLUGIN_Presets (presets, unused);
    juce::File (presets + "=C3 Big Bass.txt").replaceWithText ("x");
    juce::String prefs;
    _get_path_TOVEK_CURRENT_PLUGIN_Preferences (prefs);
    juce::File (prefs + "use_PRESETCH2.txt").replaceWithText ("ON");

    NIRDAudioProcessor p;
    p.prepareToPlay (48000.0, 64);
    ASSERT_EQ (p.activation.count, 1);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    const auto startName = p.chain->preset_bar.lp_text;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0); // channel 1: no load
    p.NIRD_processBlock (p.position, buffer, midi);
    EXPECT_EQ (p.chain->preset_bar.lp_text, startName);
    EXPECT_FALSE (p.isPresetSwitchInProgress());

    midi.clear();
    // Velocity 0, which MIDI treats as a note-off, still picks the preset.
    midi.addEvent (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 0), 0);
    p.NIRD_processBlock (p.position, buffer, midi);
    // The name is shown within the same block, while the switch itself is still under way.
    EXPECT_EQ (p.chain->preset_bar.lp_text, "=C3 Big Bass");
    EXPECT_EQ (p.pending->back()->id, 513);
    EXPECT_TRUE (p.isPresetSwitchInProgress());

    // A leftover "=" preset would raise the count of one expected above on the next run.
    juce::File (presets + "=C3 Big Bass.txt").deleteFile();
    juce::File (prefs + "use_PRESETCH2.txt").deleteFile();
}
