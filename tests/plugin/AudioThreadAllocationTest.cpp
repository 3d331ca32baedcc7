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
