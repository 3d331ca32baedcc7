// The kick-sync capture in the processor: completion across blocks from the trigger note, and the
// hand-over to the next capture.
#include "engine/chain/RandomizeJob.h"
#include "plugin/PluginProcessor.h"
#include "support/WaitWhile.h"
#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
int countPosts (const NIRDAudioProcessor& p, int id)
{
    int n = 0;
    for (auto* r : *p.pending)
        n += (r != nullptr && r->id == id) ? 1 : 0;
    return n;
}
}

TEST (KickSync, ACaptureSpansBlocksFromTheTriggerNote)
{
    NIRDAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    p.chain->block_state.kick_sync_on = true;
    p.kick_length = 20000;
    p.kick_left.reset (new float[20000]);
    p.kick_right.reset (new float[20000]);
    std::fill_n (p.kick_left.get(), 20000, 0.5f);
    std::fill_n (p.kick_right.get(), 20000, -0.5f);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 0), 10); // velocity 0: no trigger
    p.processBlock (buffer, midi);
    EXPECT_FALSE (p.kick_capture->started);

    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 100);
    sorbel::CommandExchange::deleteAll (*p.pending);
    p.processBlock (buffer, midi);
    auto* capture = p.kick_capture.get();
    EXPECT_EQ (capture->write_position, 412);
    EXPECT_FLOAT_EQ (capture->kick_l[0], 0.5f);
    EXPECT_FLOAT_EQ (capture->kick_r_peak, 0.5f);

    for (int block = 1; block <= 25; ++block)
    {
        midi.clear();
        p.processBlock (buffer, midi);
    }
    EXPECT_EQ (capture->write_position, 13212);
    EXPECT_EQ (countPosts (p, 540), 0);

    midi.clear();
    p.processBlock (buffer, midi);
    ASSERT_EQ (countPosts (p, 540), 1);
    EXPECT_EQ (p.pending->back()->payload, capture);
    EXPECT_NE (p.kick_capture.get(), capture);
    EXPECT_FALSE (p.kick_capture->started);
}

// A completed capture hands over to the spare made ahead; the worker makes the next spare. The
// audio thread neither allocates nor frees for it, round after round, and a capture that completes
// before its successor is made leaves capturing paused until the worker has made it.
TEST (KickSync, ACompletedCaptureHandsOverToASpareMadeOffTheAudioThread)
{
    constexpr int kBlock = 512;
    NIRDAudioProcessor p;
    p.prepareToPlay (44100.0, kBlock);
    p.chain->block_state.kick_sync_on = true;
    p.kick_length = 20000;
    p.kick_left.reset (new float[20000]);
    p.kick_right.reset (new float[20000]);
    std::fill_n (p.kick_left.get(), 20000, 0.25f);
    std::fill_n (p.kick_right.get(), 20000, 0.25f);
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    const auto block = [&] (bool noteOn) {
        midi.clear();
        if (noteOn)
            midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 3);
        buffer.clear();
        p.processBlock (buffer, midi);
    };
    const auto spareMade = [&] {
        return sorbel_test::waitWhile ([&] { return p.kick_capture == nullptr || p.kick_spare == nullptr; }, [&] { block (false); });
    };
    for (int b = 0; b < 20; ++b)
        block (false);
    ASSERT_NE (p.kick_spare, nullptr);

    std::vector<const void*> posted;
    for (int round = 0; round < 3; ++round)
    {
        const KICK_SYNC_str* spare = p.kick_spare.get();
        long allocations = -1, frees = -1;
        {
            sorbel_test::AllocationCounter counter;
            block (true);
            for (int b = 0; b < 40 && p.kick_capture.get() != spare; ++b)
                block (false);
            allocations = counter.count();
            frees = counter.frees();
        }
        ASSERT_EQ (p.kick_capture.get(), spare) << round;
        EXPECT_FALSE (p.kick_capture->started);
        EXPECT_EQ (allocations, 0) << round;
        EXPECT_EQ (frees, 0) << round;
        ASSERT_FALSE (p.pending->empty());
        EXPECT_EQ (p.pending->back()->id, sorbel::cmd::kick_sync_capture);
        posted.push_back (p.pending->back()->payload);
        sorbel::CommandExchange::deleteAll (*p.pending);

        ASSERT_TRUE (spareMade());
        ASSERT_NE (p.kick_spare, nullptr);
        EXPECT_EQ (p.kick_spare->capacity, (int) (0.3 * 44100.0));
    }
    EXPECT_NE (posted[0], posted[1]);
    EXPECT_NE (posted[1], posted[2]);

    // No spare when the capture completes (the one being made was dropped by a cancel): notes
    // capture nothing until the worker has made both again.
    block (true);
    while (p.kick_capture->write_position + kBlock < p.kick_capture->capacity)
        block (false);
    p.cancel_jobs();
    p.kick_spare.reset();
    block (false);
    ASSERT_EQ (p.kick_capture, nullptr);
    block (true); // its exchange pass asks the worker; the note finds no capture
    ASSERT_TRUE (spareMade());
    EXPECT_FALSE (p.kick_capture->started);
    EXPECT_NE (p.kick_capture, p.kick_spare);
}
