// The loads without a silence of their own (a load at once, the host values after a load, plain
// random values applied) clear the slots' memory. In real time the audio thread leaves that clear
// to the job worker: the block that executes the command returns with the clear still to do and
// blocks rest (silent, no slot run) until it is done, the commands after it waiting. Offline the
// block clears in place, so a render never depends on the worker's speed. Either way the command
// gives the same replies in the same order and the same patch.
#include "plugin/PluginProcessor.h"
#include "support/EngineCommands.h"
#include "support/WaitWhile.h"
#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>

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
    // Ids posted by the last block, but for the meters' and the knob refresh's reports (which
    // follow the clock, not the commands).
    std::vector<int> posted;
    float peak = 0.0f;       // of the last block

    explicit Host (bool offline)
    {
        p.editor_open = true; // the engine keeps its posts for an interface
        p.setNonRealtime (offline);
        p.prepareToPlay (48000.0, kBlock);
        midi.ensureSize (1024);
    }

    // One block; a chord is struck in the first.
    void play()
    {
        midi.clear();
        if (block++ == 0)
            for (int n : { 48, 55, 60 })
                midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 5);
        buffer.clear();
        p.processBlock (buffer, midi);
        peak = buffer.getMagnitude (0, kBlock);
        posted.clear();
        COMMAND_POST* r = nullptr;
        while (p.rings.toInterface.pop (r))
        {
            if (r->id != sorbel::cmd::input_meter && r->id != sorbel::cmd::output_meter
                && r->id != sorbel::cmd::knob_display && r->id != sorbel::cmd::knob_value_text)
                posted.push_back (r->id);
            COMMAND_POST_delete (r);
        }
    }

    juce::String patch() { return p.chain->make_preset_text ("patch", false, false); }
};

}

TEST (LoadClearJob, ALoadWithoutASilenceLeavesTheClearToTheWorkerAndKeepsItsReplies)
{
    using load_clear::Host;
    const juce::File file (slot_clear::saved_preset (false));
    struct Case
    {
        const char* name;
        int id;
        bool with_file;
        bool deterministic; // plain random values differ between instances
        bool reads_map;     // the MIDI map is read again from its file in the block (allocates)
    };
    const Case cases[] = {
        { "load at once", sorbel::cmd::load_preset_lock_0, true, true, false },
        { "host values after a load", sorbel::cmd::host_values_after_load, false, true, true },
        { "plain random values applied", sorbel::cmd::random_parameters_applied, false, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<int> replies[2];
        juce::String patches[2];
        for (const bool offline : { true, false })
        {
            SCOPED_TRACE (offline ? "offline" : "real time");
            Host h (offline);
            // A slow worker: its clear starts well after the block that places it has returned.
            h.p.slot_clear_delay_us = offline ? 0u : 100000u;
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
            sorbel_test::waitWhile ([&] { return ! executed; }, [&] {
                {
                    const sorbel_test::AllocationCounter counter;
                    h.play();
                    allocations = counter.count();
                }
                executed = ! c.with_file || h.p.chain->preset_bar.preset_name == file.getFileNameWithoutExtension();
            });
            ASSERT_TRUE (executed);
            replies[offline ? 0 : 1] = h.posted;
            if (offline)
                EXPECT_FALSE (h.p.chain->slots_clearing()) << "cleared in the block";
            else
            {
                ASSERT_TRUE (h.p.chain->slots_clearing()) << "left to the worker";
                if (! c.reads_map)
                    EXPECT_EQ (allocations, 0) << "placing the clear allocates nothing";
                // Until the worker has cleared, blocks rest silent and the next command waits.
                EXPECT_NE (h.p.chain->preset_bar.preset_category, 9);
                h.play();
                ASSERT_TRUE (h.p.chain->slots_clearing()) << "the worker starts 100 ms late";
                EXPECT_EQ (h.peak, 0.0f);
                EXPECT_NE (h.p.chain->preset_bar.preset_category, 9);
                ASSERT_TRUE (sorbel_test::waitWhile ([&] { return h.p.chain->slots_clearing(); }, [] {}));
            }
            h.play();
            h.play();
            EXPECT_EQ (h.p.chain->preset_bar.preset_category, 9);
            if (c.with_file || ! c.deterministic)
                EXPECT_NE (h.patch(), before) << "the command changed the patch";
            patches[offline ? 0 : 1] = h.patch();
        }
        EXPECT_EQ (replies[0], replies[1]);
        if (c.deterministic)
            EXPECT_EQ (patches[0], patches[1]);
    }
    file.deleteFile();
}
