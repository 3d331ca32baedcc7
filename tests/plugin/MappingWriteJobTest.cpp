// The MIDI map written as the user's default mapping file (command 1046). In a real-time block the
// audio thread only copies the map into reserved room: the worker writes the file, and the file it
// writes holds what a write made in place (offline) holds.
#include "plugin/PluginProcessor.h"
#include "support/EngineCommands.h"
#include "support/WaitWhile.h"
#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
struct MappingHost
{
    static constexpr int kBlock = 64;
    NIRDAudioProcessor p;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;

    explicit MappingHost (bool offline)
    {
        p.setNonRealtime (offline);
        p.prepareToPlay (48000.0, kBlock);
    }

    // One block; returns the allocations it made.
    long play()
    {
        buffer.clear();
        long allocations = 0;
        {
            const sorbel_test::AllocationCounter counter;
            p.processBlock (buffer, midi);
            allocations = counter.count();
        }
        COMMAND_POST* r = nullptr;
        while (p.rings.toInterface.pop (r))
            COMMAND_POST_delete (r);
        return allocations;
    }

    // The file the command leaves, for a map read from a user's file `text` (the file is gone when
    // the command runs).
    juce::String mapping_after_command (const juce::String& text, long& allocations)
    {
        const juce::File file = Engine_FX_Chain::default_midi_mapping_file();
        sorbel_test::post_command (p, sorbel::cmd::midi_learn_clear_all, 0);
        EXPECT_TRUE (file.replaceWithText (text));
        play();
        sorbel_test::post_command (p, sorbel::cmd::host_values_after_load, 0);
        play();
        EXPECT_TRUE (sorbel_test::waitWhile ([&] { return p.chain->midimap_reset_pending(); }, [&] { play(); }));
        EXPECT_TRUE (file.deleteFile());
        sorbel_test::post_command (p, sorbel::cmd::write_default_midi_mapping, 0);
        allocations = play();
        EXPECT_TRUE (sorbel_test::waitWhile ([&] { return p.mapping_write_waiting(); }, [] {}));
        const auto written = file.loadFileAsString();
        file.deleteFile();
        return written;
    }
};

// A user's file of more lines than the room the write keeps from the start: its map is read on the
// worker, which makes the larger room with it.
juce::String long_mapping_file (int lines)
{
    juce::String text = "# a long one\n";
    for (int i = 0; i < lines; ++i)
        text << (1 + i % 16) << " " << (i % 128) << " " << (i % 140) << "\n";
    return text;
}
}

// The map read from a user's file with comments, a duplicate, a short line and an index past the
// host parameters, and one read from a file longer than the room kept from the start.
TEST (MappingWriteJob, ARealTimeWriteLeavesTheFileToTheWorkerAndWritesWhatAnInPlaceWriteDoes)
{
    const struct
    {
        const char* name;
        juce::String text;
        const char* starts;
    } cases[] = {
        { "a few lines", "# mine\n1 7 5\n2\t10   12 extra\n3 20\n1 7 5\n4 21 99999\n",
          "# MIDI Mapping\r\n# channel control param_h\r\n1 7 5\r\n" },
        { "more lines than the room", long_mapping_file (1500), "# MIDI Mapping\r\n# channel control param_h\r\n1 0 0\r\n2 1 1\r\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        long offlineAllocations = 0, realtimeAllocations = 0;
        MappingHost offline (true);
        const juce::String inPlace = offline.mapping_after_command (c.text, offlineAllocations);
        EXPECT_EQ (offline.p.mapping_write.written_on.load(), std::this_thread::get_id());

        MappingHost realtime (false);
        if (c.text.length() > 10000)
        {
            ASSERT_LT (realtime.p.mapping_write.entries.capacity(), 1500u);
        }
        const juce::String onWorker = realtime.mapping_after_command (c.text, realtimeAllocations);
        EXPECT_EQ (realtimeAllocations, 0);
        const auto writer = realtime.p.mapping_write.written_on.load();
        EXPECT_NE (writer, std::this_thread::get_id());
        EXPECT_NE (writer, std::thread::id {});

        EXPECT_TRUE (inPlace.startsWith (c.starts));
        EXPECT_EQ (onWorker, inPlace);
    }
}

// The instance's own map, and one read from a file longer than the room kept from the start.
TEST (MappingWriteJob, TheCommandsAfterAHandedWriteRunOnceItIsWritten)
{
    for (const bool longMap : { false, true })
    {
        SCOPED_TRACE (longMap ? "a long map" : "the instance's map");
        MappingHost h (false);
        const juce::File file = Engine_FX_Chain::default_midi_mapping_file();
        if (longMap)
        {
            sorbel_test::post_command (h.p, sorbel::cmd::midi_learn_clear_all, 0);
            EXPECT_TRUE (file.replaceWithText (long_mapping_file (1500)));
            h.play();
            sorbel_test::post_command (h.p, sorbel::cmd::host_values_after_load, 0);
            h.play();
            EXPECT_TRUE (sorbel_test::waitWhile ([&] { return h.p.chain->midimap_reset_pending(); }, [&] { h.play(); }));
            ASSERT_EQ (h.p.chain->midi_map()->size(), 1500u);
        }
        file.deleteFile();
        const int category = h.p.chain->preset_bar.preset_category;
        sorbel_test::post_command (h.p, sorbel::cmd::write_default_midi_mapping, 0);
        sorbel_test::post_command (h.p, sorbel::cmd::preset_category, category == 9 ? 8 : 9);
        h.play();
        // However soon the worker writes, the command after the write waits for a later pass.
        EXPECT_EQ (h.p.chain->preset_bar.preset_category, category);
        EXPECT_NE (h.p.mapping_write.written_on.load(), std::this_thread::get_id());
        EXPECT_TRUE (sorbel_test::waitWhile ([&] { return h.p.chain->preset_bar.preset_category == category; }, [&] { h.play(); }));
        EXPECT_FALSE (h.p.mapping_write_waiting());
        EXPECT_TRUE (file.existsAsFile());
        file.deleteFile();
    }
}
