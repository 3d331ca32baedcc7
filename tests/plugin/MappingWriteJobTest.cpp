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

    // The file the command leaves, for a map read from a user's file with comments, a duplicate,
    // a short line and an index past the host parameters (the file is gone when the command runs).
    juce::String mapping_after_command (long& allocations)
    {
        const juce::File file = Engine_FX_Chain::default_midi_mapping_file();
        sorbel_test::post_command (p, sorbel::cmd::midi_learn_clear_all, 0);
        EXPECT_TRUE (file.replaceWithText ("# mine\n1 7 5\n2\t10   12 extra\n3 20\n1 7 5\n4 21 99999\n"));
        play();
        sorbel_test::post_command (p, sorbel::cmd::host_values_after_load, 0);
        play();
        EXPECT_TRUE (sorbel_test::waitWhile ([&] { return p.chain->midimap_reset_pending(); }, [&] { play(); }));
        EXPECT_TRUE (file.deleteFile());
        sorbel_test::post_command (p, sorbel::cmd::write_default_midi_mapping, 0);
        allocations = play();
        EXPECT_TRUE (sorbel_test::waitWhile ([&] { return p.mapping_write_waiting(); }, [] {}));
        const auto text = file.loadFileAsString();
        file.deleteFile();
        return text;
    }
};
}

TEST (MappingWriteJob, ARealTimeWriteLeavesTheFileToTheWorkerAndWritesWhatAnInPlaceWriteDoes)
{
    long offlineAllocations = 0, realtimeAllocations = 0;
    MappingHost offline (true);
    const juce::String inPlace = offline.mapping_after_command (offlineAllocations);
    EXPECT_EQ (offline.p.mapping_write.written_on.load(), std::this_thread::get_id());

    MappingHost realtime (false);
    const juce::String onWorker = realtime.mapping_after_command (realtimeAllocations);
    EXPECT_EQ (realtimeAllocations, 0);
    const auto writer = realtime.p.mapping_write.written_on.load();
    EXPECT_NE (writer, std::this_thread::get_id());
    EXPECT_NE (writer, std::thread::id {});

    EXPECT_TRUE (inPlace.startsWith ("# MIDI Mapping\r\n# channel control param_h\r\n1 7 5\r\n"));
    EXPECT_EQ (onWorker, inPlace);
}

TEST (MappingWriteJob, TheCommandsAfterAHandedWriteRunOnceItIsWritten)
{
    MappingHost h (false);
    const juce::File file = Engine_FX_Chain::default_midi_mapping_file();
    file.deleteFile();
    const int category = h.p.chain->preset_bar.preset_category;
    sorbel_test::post_command (h.p, sorbel::cmd::write_default_midi_mapping, 0);
    sorbel_test::post_command (h.p, sorbel::cmd::preset_category, category == 9 ? 8 : 9);
    h.play();
    // However soon the worker writes, the command after the write waits for a later pass.
    EXPECT_EQ (h.p.chain->preset_bar.preset_category, category);
    EXPECT_TRUE (sorbel_test::waitWhile ([&] { return h.p.chain->preset_bar.preset_category == category; }, [&] { h.play(); }));
    EXPECT_FALSE (h.p.mapping_write_waiting());
    EXPECT_TRUE (file.existsAsFile());
    file.deleteFile();
}
