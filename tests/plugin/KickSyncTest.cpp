// The kick-sync capture in the processor: completion across blocks from the trigger note.
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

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
