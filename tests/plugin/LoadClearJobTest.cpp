// The loads without a silence of their own (a load at once, the host values after a load, plain
// random values applied) clear the slots' memory, and the last two reset the MIDI map, reading the
// user's mapping file when the nodes map nothing. In real time the audio thread leaves that work
// to the job worker: the block that executes the command returns with it still to do and blocks
// rest (silent, no slot run) until it is done, the commands after it waiting. Offline the block
// does it in place, so a render never depends on the worker's speed. Either way the command gives
// the same replies in the same order, the same patch and the same MIDI map.
#include "plugin/PluginProcessor.h"
#include "support/EngineCommands.h"
#include "support/WaitWhile.h"
#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace slot_clear
{
// The slot clear tests' preset (SlotClearJobTest.cpp): with `randomized` false, the built-in patch
// with other values, which two instances load to the same patch.
juce::String saved_preset (bool randomized);
}

namespace load_clear
{
constexpr int kBlock = 64;

struct Host
{
    NIRDAudioProcessor p;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;
    int block = 0;
    // Ids posted by the last block, but for the meters', the key levels' and the knob refresh's
    // reports: they follow the sample clock, not the commands, and in real time the number of
    // blocks before the worker's result lands moves them from one run to the next.
    std::vector<int> posted;
    float peak = 0.0f;       // of the last block
    std::vector<std::array<int, 3>> reported_map; // the last learn report's map

    explicit Host (bool offline)
    {
        p.editor_open = true; // the engine keeps its posts for an interface
        p.setNonRealtime (offline);
        p.prepareToPlay (48000.0, kBlock);
        midi.ensureSize (1024);
    }

    // One block; a chord is struck in the first. Returns the allocations the block made.
    long play()
    {
        midi.clear();
        if (block++ == 0)
            for (int n : { 48, 55, 60 })
                midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 5);
        buffer.clear();
        long allocations = 0;
        {
            const sorbel_test::AllocationCounter counter;
            p.processBlock (buffer, midi);
            allocations = counter.count();
        }
        peak = buffer.getMagnitude (0, kBlock);
        posted.clear();
        COMMAND_POST* r = nullptr;
        while (p.rings.toInterface.pop (r))
        {
            if (r->id != sorbel::cmd::input_meter && r->id != sorbel::cmd::output_meter
                && r->id != sorbel::cmd::note_levels && r->id != sorbel::cmd::knob_display
                && r->id != sorbel::cmd::knob_value_text)
                posted.push_back (r->id);
            if (r->id == sorbel::cmd::midi_learn_state && r->payload != nullptr)
                reported_map = entries (*static_cast<const sorbel::MidiMapList*> (r->payload));
            COMMAND_POST_delete (r);
        }
        return allocations;
    }

    juce::String patch() { return p.chain->make_preset_text ("patch", false, false); }

    static std::vector<std::array<int, 3>> entries (const sorbel::MidiMapList& list)
    {
        std::vector<std::array<int, 3>> out;
        for (const auto& e : list)
            out.push_back ({ e.channel, e.controller, e.parameter });
        return out;
    }

    // The live map, then every host parameter's assignment.
    std::vector<std::array<int, 3>> map_state()
    {
        auto out = p.chain->midi_map() != nullptr ? entries (*p.chain->midi_map()) : std::vector<std::array<int, 3>> {};
        out.push_back ({ -1, -1, -1 });
        const auto* hosts = p.chain->host_param_list();
        for (size_t k = 0; hosts != nullptr && k < hosts->size(); ++k)
            if (const auto* h = (*hosts)[k])
                out.push_back ({ h->midi_channel, h->midi_controller, (int) k });
        return out;
    }
};

// The user's default mapping file as the command finds it (null: none), once the instance's own
// assignments are cleared so that the reset reads it.
const char* const kFewEntries = "# a map of its own\r\n  # indented comment\n1 7 5\n2\t10   12 extra\n3 20\n"
                                "1 7 5\n4 21 99999\n";

}

TEST (LoadClearJob, ALoadWithoutASilenceLeavesTheClearToTheWorkerAndKeepsItsReplies)
{
    using load_clear::Host;
    using Map = std::vector<std::array<int, 3>>;
    const juce::File file (slot_clear::saved_preset (false));
    const juce::File mapFile = Engine_FX_Chain::default_midi_mapping_file();
    struct Case
    {
        const char* name;
        int id;
        bool with_file;
        bool deterministic;  // plain random values differ between instances
        const char* map_text; // the mapping file the command finds (null: none; ignored by a load)
        Map map;              // the live map it leaves
    };
    const Map fewEntries { { 1, 7, 5 }, { 2, 10, 12 }, { 1, 7, 5 }, { 4, 21, 99999 } };
    const Map defaults { { 1, 131, 0 }, { 1, 130, 38 } };
    const Case cases[] = {
        { "load at once", sorbel::cmd::load_preset_lock_0, true, true, nullptr, {} },
        { "host values after a load", sorbel::cmd::host_values_after_load, false, true, load_clear::kFewEntries, fewEntries },
        { "host values after a load, no mapping file", sorbel::cmd::host_values_after_load, false, true, nullptr, defaults },
        { "host values after a load, a mapping file of garbage", sorbel::cmd::host_values_after_load, false, true,
          "# only\r\n1 2\r\nnot a line\r\n\x01\x02\xff\r\n", { { 0, 0, 0 } } }, // words read as 0
        { "plain random values applied", sorbel::cmd::random_parameters_applied, false, false, load_clear::kFewEntries,
          fewEntries },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<int> replies[2];
        juce::String patches[2];
        Map maps[2], reported[2];
        for (const bool offline : { true, false })
        {
            SCOPED_TRACE (offline ? "offline" : "real time");
            Host h (offline);
            // A late worker, held back without the wall clock: its clear starts only once the
            // test lets it go, after the blocks that must find it still to do.
            h.p.slot_clear_held = ! offline;
            if (! c.with_file)
            {
                // The nodes map nothing now, so the reset reads the file.
                sorbel_test::post_command (h.p, sorbel::cmd::midi_learn_clear_all, 0);
                mapFile.deleteFile();
                if (c.map_text != nullptr)
                {
                    ASSERT_TRUE (mapFile.replaceWithData (c.map_text, std::strlen (c.map_text)));
                }
            }
            for (int b = 0; b < 40; ++b)
                h.play();
            ASSERT_GT (h.peak, 0.0f) << "the chord sounds before the command";
            sorbel_test::post_command (h.p, c.id, 0, c.with_file ? file.getFullPathName() : juce::String());
            sorbel_test::post_command (h.p, sorbel::cmd::preset_category, 9); // must run after it

            // The block that executes the command: a load at once is prepared on the worker
            // first and applied by a later block.
            const auto before = h.patch();
            long allocations = 0;
            bool executed = false;
            auto& posted = replies[offline ? 0 : 1];
            sorbel_test::waitWhile ([&] { return ! executed; }, [&] {
                allocations = h.play();
                executed = ! c.with_file || h.p.chain->preset_bar.preset_name == file.getFileNameWithoutExtension();
            });
            ASSERT_TRUE (executed);
            posted = h.posted;
            if (offline)
                EXPECT_FALSE (h.p.chain->slots_clearing() || h.p.chain->midimap_reset_pending()) << "done in the block";
            else
            {
                ASSERT_TRUE (h.p.chain->slots_clearing()) << "left to the worker";
                EXPECT_EQ (h.p.chain->midimap_reset_pending(), ! c.with_file) << "the map's reset left to the worker";
                EXPECT_EQ (allocations, 0) << "placing the work allocates nothing";
                // Until the worker is done, blocks rest silent and the next command waits.
                EXPECT_NE (h.p.chain->preset_bar.preset_category, 9);
                h.play();
                ASSERT_TRUE (h.p.chain->slots_clearing()) << "the worker is held back";
                EXPECT_EQ (h.peak, 0.0f);
                EXPECT_NE (h.p.chain->preset_bar.preset_category, 9);
                posted.insert (posted.end(), h.posted.begin(), h.posted.end());
                h.p.slot_clear_held = false;
                ASSERT_TRUE (sorbel_test::waitWhile ([&] { return h.p.load_work_resting(); }, [] {}));
            }
            // The block that takes the worker's map in allocates nothing either.
            allocations = h.play();
            if (! offline)
            {
                EXPECT_EQ (allocations, 0) << "the worker's results applied without allocating";
            }
            posted.insert (posted.end(), h.posted.begin(), h.posted.end());
            EXPECT_FALSE (h.p.chain->midimap_reset_pending());
            h.play();
            posted.insert (posted.end(), h.posted.begin(), h.posted.end());
            EXPECT_EQ (h.p.chain->preset_bar.preset_category, 9);
            if (c.with_file || ! c.deterministic)
            {
                EXPECT_NE (h.patch(), before) << "the command changed the patch";
            }
            patches[offline ? 0 : 1] = h.patch();
            maps[offline ? 0 : 1] = h.map_state();
            reported[offline ? 0 : 1] = h.reported_map;
            if (! c.with_file)
            {
                const Map live (maps[offline ? 0 : 1].begin(), std::find (maps[offline ? 0 : 1].begin(),
                                                                            maps[offline ? 0 : 1].end(), std::array { -1, -1, -1 }));
                EXPECT_EQ (live, c.map) << "the map the file gives";
                if (c.map_text == nullptr)
                {
                    EXPECT_TRUE (mapFile.existsAsFile()) << "the default mapping file written";
                }
            }
        }
        EXPECT_EQ (replies[0], replies[1]);
        EXPECT_EQ (maps[0], maps[1]);
        EXPECT_EQ (reported[0], reported[1]);
        if (c.deterministic)
        {
            EXPECT_EQ (patches[0], patches[1]);
        }
    }
    file.deleteFile();
    mapFile.deleteFile(); // the next instance writes the default again
}

// A prepare that cancels the worker's jobs while the reset waits behind a held clear: the reset
// is made in place, the map the file gives, and the command after it runs.
TEST (LoadClearJob, AMapResetGivenUpByACancelIsMadeInPlace)
{
    using load_clear::Host;
    const juce::File mapFile = Engine_FX_Chain::default_midi_mapping_file();
    Host h (false);
    sorbel_test::post_command (h.p, sorbel::cmd::midi_learn_clear_all, 0);
    ASSERT_TRUE (mapFile.replaceWithText ("1 7 5\n2 10 12\n"));
    h.play();
    h.p.slot_clear_held = true;
    sorbel_test::post_command (h.p, sorbel::cmd::host_values_after_load, 0);
    sorbel_test::post_command (h.p, sorbel::cmd::preset_category, 9);
    h.play();
    ASSERT_TRUE (h.p.chain->midimap_reset_pending());
    h.p.prepareToPlay (48000.0, load_clear::kBlock);
    h.p.slot_clear_held = false;
    EXPECT_FALSE (h.p.chain->midimap_reset_pending());
    ASSERT_NE (h.p.chain->midi_map(), nullptr);
    const auto live = Host::entries (*h.p.chain->midi_map());
    EXPECT_EQ (live, (std::vector<std::array<int, 3>> { { 1, 7, 5 }, { 2, 10, 12 } }));
    h.play();
    EXPECT_EQ (h.p.chain->preset_bar.preset_category, 9);
    h.play(); // the report follows the first sub-block the block after the prepare renders
    EXPECT_EQ (h.reported_map, live);
    mapFile.deleteFile();
}

// A load's learn report tells the map the load left; when the map changes again before the report
// goes out (here every assignment cleared by the command after the load, in the same pass), the
// report tells the map as it then stands, offline and in real time.
TEST (LoadClearJob, TheLearnReportAfterALoadTellsTheMapAsItStandsWhenItGoesOut)
{
    using load_clear::Host;
    const juce::File file (slot_clear::saved_preset (false));
    const juce::File mapFile = Engine_FX_Chain::default_midi_mapping_file();
    for (const bool offline : { true, false })
    {
        SCOPED_TRACE (offline ? "offline" : "real time");
        Host h (offline);
        ASSERT_TRUE (mapFile.replaceWithText ("1 7 5\n2 10 12\n"));
        for (int b = 0; b < 10; ++b)
            h.play();
        sorbel_test::post_command (h.p, sorbel::cmd::load_preset_lock_0, 0, file.getFullPathName());
        sorbel_test::post_command (h.p, sorbel::cmd::midi_learn_clear_all, 0);
        // Every learn report, in order.
        std::vector<std::vector<std::array<int, 3>>> reports;
        const auto play = [&] {
            h.reported_map = { { -1, -1, -1 } };
            h.play();
            if (h.reported_map != std::vector<std::array<int, 3>> { { -1, -1, -1 } })
                reports.push_back (h.reported_map);
        };
        ASSERT_TRUE (sorbel_test::waitWhile ([&] { return h.p.chain->preset_bar.preset_name != file.getFileNameWithoutExtension()
                                                          || h.p.chain->midi_map() == nullptr || ! h.p.chain->midi_map()->empty(); },
                                             play));
        for (int b = 0; b < 3; ++b)
            play();
        ASSERT_FALSE (reports.empty());
        EXPECT_TRUE (reports.back().empty()) << "the last report tells the cleared map";
        // Offline the load and the clear run in one pass: one report, of the cleared map. In real
        // time the clear waits for the load's slot clear, and the load's own map is told first.
        if (offline)
            EXPECT_EQ (reports.size(), 1u);
        else
            EXPECT_EQ (reports.size(), 2u);
    }
    file.deleteFile();
    mapFile.deleteFile();
}
