// Preset loads through the processor's job worker at 64-sample blocks: the file is read and the
// patch prepared on the worker, then swapped in between blocks without allocating; the same file
// gives the same patch as a load on the spot; a preset that cannot be used changes nothing and is
// reported; the commands after a load at once wait for it; a preset MIDI picks is placed without
// allocating on the audio thread.
#include "support/WaitWhile.h"
#include "engine/chain/ChainPresetText.h"
#include "engine/chain/PresetJob.h"
#include "platform/UserFolders.h"
#include "plugin/PluginProcessor.h"
#include "randomizer/SeedCode.h"
#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace
{
constexpr int kBlock = 64;

juce::File presets_folder()
{
    juce::String folder, unused;
    _get_path_TOVEK_CURRENT_PLUGIN_Presets (folder, unused);
    return juce::File (folder);
}

struct Host
{
    NIRDAudioProcessor p;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;
    std::vector<int> posted; // ids the engine posted since the last look

    Host()
    {
        p.editor_open = true; // the engine keeps its posts for an interface
        p.prepareToPlay (48000.0, kBlock);
        midi.ensureSize (1024);
        play (4);
    }

    void play (int blocks, const juce::MidiBuffer* first = nullptr)
    {
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            midi.clear();
            if (b == 0 && first != nullptr)
                midi.addEvents (*first, 0, kBlock, 0);
            p.processBlock (buffer, midi);
            COMMAND_POST* r = nullptr;
            while (p.rings.toInterface.pop (r))
            {
                posted.push_back (r->id);
                COMMAND_POST_delete (r);
            }
        }
    }

    void command (int id, const juce::String& path = {}, int e = 0)
    {
        auto* r = new COMMAND_POST();
        r->id = id;
        r->e = e;
        if (path.isNotEmpty())
            r->text = sorbel::makeCommandText (path.toRawUTF8());
        ASSERT_TRUE (p.rings.toEngine.push (r));
    }

    // Blocks until no load is pending and no switch is under way (bounded).
    void settle()
    {
        play (1);
        auto busy = [this] {
            return p.jobs->pending (sorbel::job::preset_now) || p.jobs->pending (sorbel::job::preset_switch)
                   || p.isPresetSwitchInProgress() || p.chain->slots_clearing();
        };
        sorbel_test::waitWhile (busy, [this] { play (1); }, std::chrono::microseconds (100), 8);
        ASSERT_FALSE (busy());
        play (2); // the commands held behind a load run in the pass after it
    }

    bool saw (int id) const { return std::find (posted.begin(), posted.end(), id) != posted.end(); }

    // The patch as a preset file would hold it: every control's value and every shape.
    juce::String patch() { return p.chain->make_preset_text ("patch", false, false); }
};

// A preset unlike the built-in patch: a randomized one, saved under `name`.
juce::File saved_random_preset (const juce::String& name, uint64_t seed)
{
    Host source;
    auto& c = *source.p.chain;
    c.random_sequence.seed_category = 2;
    c.random_sequence.seeds[2] = seed;
    c.SORBEL_Randomize_V1 (false, true, -1, false);
    const auto file = presets_folder().getChildFile (name + ".txt");
    EXPECT_TRUE (c.Save_TOVEK_Preset (file.getFullPathName(), true, nullptr, false));
    return file;
}
}

TEST (PresetJobs, ALoadThroughTheWorkerGivesThePatchOfALoadOnTheSpotAndKeepsCommandOrder)
{
    const auto file = saved_random_preset ("Job Load", 4242);
    // Both sides play on after the load: the host values the load set come back into the nodes.
    Host direct;
    direct.p.chain->preset_bar.lock_mode = 0;
    direct.p.chain->Load_TOVEK_Preset (file.getFullPathName(), {}, nullptr, 3);
    direct.p.chain->preset_bar.lock_mode = -1;
    direct.p.chain->preset_bar.preset_category = 9;
    direct.play (16);

    // At once (lock mode 0), then a command that must run after the load: the load sets the
    // preset's category, the command another.
    Host now;
    const auto before = now.patch();
    now.command (sorbel::cmd::load_preset_lock_0, file.getFullPathName());
    now.command (sorbel::cmd::preset_category, {}, 9);
    now.settle();
    EXPECT_NE (now.patch(), before);
    EXPECT_EQ (now.patch(), direct.patch());
    EXPECT_EQ (now.p.chain->preset_bar.preset_category, 9);
    EXPECT_EQ (now.p.chain->preset_bar.preset_name, "Job Load");
    EXPECT_EQ (now.p.chain->preset_bar.lock_mode, -1);

    // Through the fade: the load waits for the silence, then the same patch (no lock mode).
    Host faded, spot;
    spot.p.chain->Load_TOVEK_Preset (file.getFullPathName(), {}, nullptr, 3);
    spot.play (16);
    faded.command (sorbel::cmd::load_preset, file.getFullPathName(), 3);
    faded.play (2);
    EXPECT_NE (faded.patch(), spot.patch()); // not before the fade-out and its silence
    faded.settle();
    EXPECT_EQ (faded.patch(), spot.patch());
    EXPECT_TRUE (faded.saw (sorbel::cmd::loaded_preset_text));
    file.deleteFile();
}

TEST (PresetJobs, TheApplyAllocatesNothing)
{
    const auto file = saved_random_preset ("Job Alloc", 777);
    Host h;
    auto& c = *h.p.chain;
    auto text = sorbel::preset::decode (file.loadFileAsString(), c.preset_header());
    ASSERT_NE (text.root, nullptr);

    struct Case
    {
        const char* what;
        bool document, keepMidiLearn;
    } cases[] = { { "file", false, false }, { "document", true, false }, { "file, learned map kept", false, true } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        c.midi_learn.keep_midi_learn = k.keepMidiLearn;
        sorbel::PresetRequest request;
        c.preset_request (request, 5);
        if (k.document)
            request.document = text.root.get();
        else
            ASSERT_TRUE (request.set_path (file.getFullPathName().toRawUTF8()));
        auto result = c.prepare_preset_load (request);
        ASSERT_NE (result, nullptr);
        ASSERT_EQ (result->report, sorbel::preset::kLoadOk);
        ASSERT_FALSE (result->plan.nodes.empty());
        long allocations = -1;
        {
            sorbel_test::AllocationCounter counter;
            EXPECT_GE (c.apply_preset_load (*result), 3);
            allocations = counter.count();
        }
        EXPECT_EQ (allocations, 0);
        h.play (1);
    }
    c.midi_learn.keep_midi_learn = false;

    // A result prepared before the structure was rebuilt is not applied.
    sorbel::PresetRequest request;
    c.preset_request (request, 3);
    ASSERT_TRUE (request.set_path (file.getFullPathName().toRawUTF8()));
    auto late = c.prepare_preset_load (request);
    c.structure_revision++;
    EXPECT_EQ (c.apply_preset_load (*late), -1);
    file.deleteFile();
}

TEST (PresetJobs, APresetThatCannotBeUsedChangesNothingAndIsReported)
{
    const auto garbage = presets_folder().getChildFile ("Job Garbage.txt");
    garbage.replaceWithText ("TOVEK Sorbel_PRESET:this is not base64 at all:ENDJob Garbage(A10)");
    const auto empty = presets_folder().getChildFile ("Job Empty.txt");
    empty.replaceWithText ({});
    const auto header = presets_folder().getChildFile ("Job Header.txt");
    header.replaceWithText ("Somebody Else_PRESET:QUJD:ENDJob Header(A10)");
    const struct
    {
        juce::String path;
        int report;
    } cases[] = {
        { presets_folder().getChildFile ("Job Gone.txt").getFullPathName(), sorbel::preset::kNoFile },
        { garbage.getFullPathName(), sorbel::preset::kBadBase64 },
        { empty.getFullPathName(), sorbel::preset::kTooShort },
        { header.getFullPathName(), sorbel::preset::kWrongHeader },
        { juce::String::repeatedString ("/x", 2000), sorbel::preset::kNoFile },
    };
    Host h;
    for (const int id : { (int) sorbel::cmd::load_preset_lock_0, (int) sorbel::cmd::load_preset })
        for (const auto& k : cases)
        {
            SCOPED_TRACE (juce::String (id) + " " + k.path.substring (0, 80));
            const auto before = h.patch();
            const int category = h.p.chain->preset_bar.preset_category;
            h.posted.clear();
            h.command (id, k.path, 3);
            h.command (sorbel::cmd::keep_retime_rate, {}, 0); // runs once the load is over
            h.settle();
            EXPECT_TRUE (h.saw (k.report));
            EXPECT_EQ (h.patch(), before);
            EXPECT_EQ (h.p.chain->preset_bar.preset_category, category);
            EXPECT_FALSE (h.p.chain->preset_bar.keep_retime_rate);
            h.p.chain->preset_bar.keep_retime_rate = true;
        }
    garbage.deleteFile();
    empty.deleteFile();
    header.deleteFile();
}

TEST (PresetJobs, APresetPickedByMidiIsPlacedWithoutAllocatingAndLoadsAfterTheFade)
{
    const auto file = saved_random_preset ("=25 Job Program", 99);
    Host spot;
    spot.p.chain->Load_TOVEK_Preset (file.getFullPathName(), {}, nullptr, 3);
    spot.play (16);

    Host h;
    h.p.ACTIVATOR_STORE_ALL_TEXTS();
    h.p.use_PRESETCH2 = true;
    h.play (200); // warm
    juce::MidiBuffer change;
    change.addEvent (juce::MidiMessage::programChange (2, 25), 10);
    long allocations = -1;
    h.posted.reserve (h.posted.size() + 4096); // the test's own list of posts grows outside the count
    {
        sorbel_test::AllocationCounter counter;
        h.play (1, &change);
        allocations = counter.count();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_TRUE (h.p.isPresetSwitchInProgress());
    EXPECT_EQ (h.p.chain->preset_bar.lp_text, "=25 Job Program"); // the bar shows it at once
    h.settle();
    EXPECT_TRUE (h.saw (sorbel::cmd::preset_bar_select));
    EXPECT_EQ (h.patch(), spot.patch());
    EXPECT_EQ (h.p.chain->preset_bar.lp_text, "=25 Job Program");
    file.deleteFile();
    h.p.ACTIVATOR_STORE_ALL_TEXTS();
}

TEST (PresetJobs, ADocumentReplacedBeforeItsLoadAppliesIsFreedOnTheWorker)
{
    const auto first = saved_random_preset ("Job Doc One", 31), second = saved_random_preset ("Job Doc Two", 32);
    Host spot;
    spot.p.chain->Load_TOVEK_Preset (second.getFullPathName(), {}, nullptr, 3);
    spot.play (16);

    Host h;
    h.play (200); // warm
    // A load through the fade that carries its parsed document, as the interface sends one.
    int documentParts = 0; // elements and attributes of the last document sent: each its own allocation
    const auto load = [&h, &documentParts] (const juce::File& file) {
        auto text = sorbel::preset::decode (file.loadFileAsString(), h.p.chain->preset_header());
        EXPECT_NE (text.root, nullptr);
        documentParts = 0;
        std::function<void (const juce::XmlElement&)> count = [&] (const juce::XmlElement& e) {
            documentParts += 1 + e.getNumAttributes();
            for (auto* c : e.getChildIterator())
                count (*c);
        };
        if (text.root != nullptr)
            count (*text.root);
        auto* r = new COMMAND_POST();
        r->id = sorbel::cmd::load_preset;
        r->e = 3;
        r->text = sorbel::makeCommandText (file.getFullPathName().toRawUTF8());
        r->payload2 = text.root.release();
        EXPECT_TRUE (h.p.rings.toEngine.push (r));
        sorbel_test::AllocationCounter counter;
        h.play (1);
        return counter.frees();
    };
    // The second load, placed while the first is still pending, replaces the first's document.
    // Freed on the audio thread that would be one free per element and attribute; the frees a
    // block makes otherwise (its command record, whatever the worker finished meanwhile) are a
    // handful, however fast the worker runs.
    const long firstFrees = load (first);
    const int firstDocumentParts = documentParts;
    ASSERT_TRUE (h.p.isPresetSwitchInProgress());
    const long secondFrees = load (second);
    ASSERT_GT (firstDocumentParts, 100);
    EXPECT_LT (secondFrees, firstFrees + firstDocumentParts / 4);
    h.settle();
    EXPECT_EQ (h.patch(), spot.patch());
    EXPECT_EQ (h.p.jobs->retired_on_caller_count(), 0u);
    first.deleteFile();
    second.deleteFile();
}
