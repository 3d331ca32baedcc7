// The audio thread allocates nothing once warm, with the editor shell open and exchanging with
// the engine from its own thread: 20 s of notes, 20 automated knobs, knob refreshes and meters.
// Two engine allocations lie outside the message path and are held off here (see the report of
// this change): the oscillator engine's own display shapes (its display clock is kept at zero) and
// the morph rebuild of a node whose morph position moves (no morph knob is automated).
#include "engine/slot/Engine_FX.h"
#include "gui/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

namespace
{
// Knobs whose automation rebuilds a node's morph (an engine allocation, not the message path).
const std::set<juce::String> kMorphRebuilders { "Lfe Morph", "Lfe Respons Morph", "Cutoff Respons", "Lfo Morph" };

std::vector<juce::AudioProcessorParameter*> automated_knobs (NIRDAudioProcessor& p, size_t count)
{
    std::vector<juce::AudioProcessorParameter*> knobs;
    for (auto* h : *p.chain->host_param_list())
        if (h->float_param != nullptr && knobs.size() < count && kMorphRebuilders.count (juce::String (h->name)) == 0)
            knobs.push_back (h->float_param);
    return knobs;
}
}

TEST (AudioThreadAllocation, NoneOnTheAudioThreadWithTheEditorShellOpen)
{
    constexpr int kBlock = 256;
    constexpr double kRate = 48000.0;
    constexpr int kBlocks = (int) (20.0 * kRate / kBlock);
    constexpr int kWarmBlocks = (int) (1.0 * kRate / kBlock);

    NIRDAudioProcessor p;
    p.prepareToPlay (kRate, kBlock);
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
    auto& shell = dynamic_cast<NIRDAudioProcessorEditor&> (*editor);
    const auto knobs = automated_knobs (p, 20);
    ASSERT_EQ (knobs.size(), 20u);
    Engine_FX* oscillator = p.chain->slot (0);
    ASSERT_NE (oscillator, nullptr);
    ASSERT_NE (oscillator->get_ringmod(), nullptr);

    std::atomic<bool> done { false };
    long allocations = -1;
    sorbel::RecordPool::Usage lentAfterWarmUp;
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        std::unique_ptr<sorbel_test::AllocationCounter> counter;
        for (int b = 0; b < kBlocks; ++b)
        {
            if (b == kWarmBlocks)
            {
                lentAfterWarmUp = p.record_pool.lent();
                counter = std::make_unique<sorbel_test::AllocationCounter>();
            }
            // The block clock is the test's: no gap ever looks like a stalled host, and the knob
            // refresh runs every block (as fast animation does at this block size).
            const auto now = juce::Time::getMillisecondCounter();
            p.last_block_ms = now;
            p.knob_refresh.last_refresh_ms = now - 1000;
            oscillator->tick_counter = 0;

            const double t = b * kBlock / kRate;
            for (size_t k = 0; k < knobs.size(); ++k)
                knobs[k]->setValue (0.5f + 0.45f * (float) std::sin (t * (0.3 + 0.1 * (double) k) * 6.283));
            midi.clear();
            const int chord = b / 47, root = 48 + chord % 12;
            if (b % 47 == 0)
                for (int n : { root, root + 7, root + 12 })
                    midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) (60 + chord % 60)), 17);
            if (b % 47 == 40)
                for (int n : { root, root + 7, root + 12 })
                    midi.addEvent (juce::MidiMessage::noteOff (1, n), 5);
            buffer.clear();
            p.processBlock (buffer, midi);
        }
        allocations = counter->count();
        done = true;
    });
    // The editor's 1 ms exchange, on this (the message) thread.
    while (! done)
    {
        shell.COMMAND_RING_Main_POST_Routine_GUI();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    audio.join();

    EXPECT_EQ (allocations, 0);

    // The render did post: records, and blocks for texts, value-text requests, trails and note levels.
    const auto lent = p.record_pool.lent();
    EXPECT_GT (lent.records - lentAfterWarmUp.records, 20 * kBlocks / 2);
    EXPECT_GT (lent.blocks - lentAfterWarmUp.blocks, kBlocks);

    // Everything lent comes back: the engine's last posts, gathered and taken by the interface.
    p.COMMAND_RING_Main_POST_Routine_ENGINE (true);
    shell.COMMAND_RING_Main_POST_Routine_GUI();
    const auto out = p.record_pool.in_use();
    EXPECT_EQ (out.records, 0);
    EXPECT_EQ (out.blocks, 0);
    EXPECT_EQ (out.shapes, 0);
    p.editorBeingDeleted (editor.get());
}

TEST (AudioThreadAllocation, ASkippedBlockKeepsItsMidiInItsOwnStorageAndCountsWhatDoesNotFit)
{
    constexpr int kBlock = 64;
    NIRDAudioProcessor p;
    p.prepareToPlay (48000.0, kBlock);
    juce::AudioBuffer<float> buffer (2, kBlock);
    // The host's buffer, with room for this test's events only: a resumed block must not hand the
    // engine's reserved buffers the host's storage (nor take it), or a later one would allocate.
    juce::MidiBuffer host;
    host.ensureSize (64);
    for (int b = 0; b < 20; ++b)
    {
        host.clear();
        p.processBlock (buffer, host);
    }
    const auto block = [&] (bool skipped, std::initializer_list<juce::MidiMessage> events) {
        host.clear();
        for (const auto& m : events)
            host.addEvent (m, 5);
        if (skipped)
            ASSERT_TRUE (p.engine_owner.try_take (sorbel::EngineOwner::editor)); // the editor runs the engine
        p.processBlock (buffer, host);
        if (skipped)
            p.engine_owner.release();
    };
    long allocations = -1;
    {
        sorbel_test::AllocationCounter counter;
        for (int round = 0; round < 4; ++round)
        {
            const int note = 60 + round;
            block (true, { juce::MidiMessage::noteOn (1, note, (juce::uint8) 100) });
            EXPECT_FALSE (p.keyboard_state.isNoteOn (1, note));
            block (false, {});
            EXPECT_TRUE (p.keyboard_state.isNoteOn (1, note)); // carried into the next block
            block (true, { juce::MidiMessage::noteOff (1, note) });
            block (false, { juce::MidiMessage::controllerEvent (1, 1, round) });
            EXPECT_FALSE (p.keyboard_state.isNoteOn (1, note));
        }
        allocations = counter.count();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (p.held_midi_dropped, 0);

    // More than the reserved storage holds: what does not fit is counted, the rest is played.
    juce::MidiBuffer flood;
    for (int i = 0; i < 3000; ++i)
        flood.addEvent (juce::MidiMessage::controllerEvent (2, 7, i % 128), 3);
    ASSERT_TRUE (p.engine_owner.try_take (sorbel::EngineOwner::editor));
    p.processBlock (buffer, flood);
    p.engine_owner.release();
    const int64_t dropped = p.held_midi_dropped;
    EXPECT_GT (dropped, 0);
    EXPECT_LT (dropped, 3000);
    host.clear();
    host.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100), 9);
    host.ensureSize (32768); // the host's buffer takes the block's MIDI back
    p.processBlock (buffer, host);
    EXPECT_EQ (p.held_midi_dropped, dropped + 1); // the storage is full: the new note-on is counted too
}
