// A processor driven as a host drives it, each block's allocations and frees on this thread
// counted: the allocation tests of the commands share it.
#pragma once

#include "gui/PluginEditor.h"
#include "platform/EngineClock.h"
#include "plugin/PluginProcessor.h"
#include "plugin/commands/CommandTestSupport.h"
#include "shapes/SG.h"
#include "support/WaitWhile.h"
#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace sorbel_test
{
// The processor at 64-sample blocks, a chord struck every 200 blocks, its interface taking and
// freeing what the engine posts after each block. `node` and `other` are modulation nodes of rack
// and effect 0 the commands reach by their numbers. Its clock moves with the blocks (4 ms every three
// blocks, as they last when played), so what the engine posts on its display's timetable comes at
// the same blocks however fast the machine runs them.
struct CountedHost
{
    static constexpr int kBlock = 64;

    sorbel::ManualClock clock;
    NIRDAudioProcessor p;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;
    SG* node = nullptr;
    SG* other = nullptr;
    int b = 0;
    std::function<void (const COMMAND_POST&)> on_post; // shown each post before it is freed, when set

    CountedHost()
    {
        p.setClock (clock);
        p.editor_open = true;
        p.prepareToPlay (48000.0, kBlock);
        midi.ensureSize (1024);
        find_command_nodes (p, node, other);
        play (60);
    }

    bool worker_owes() const
    {
        for (int kind = 0; kind < sorbel::JobWorker::kKinds; ++kind)
            if (p.jobs->busy (kind))
                return true;
        return false;
    }

    // One block; its allocations and frees on this thread added to the counts.
    void block (long& allocations, long& frees)
    {
        // The job worker is on time: a block waits while it prepares.
        waitWhile ([this] { return worker_owes(); }, [] {});
        if (b % 200 == 0)
            for (int n : { 48, 55, 60 })
                midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 3);
        ++b;
        clock.advance (b % 3 == 0 ? 2 : 1);
        buffer.clear();
        {
            const AllocationCounter counter;
            p.processBlock (buffer, midi);
            allocations += counter.count();
            frees += counter.frees();
        }
        midi.clear();
        take_posts();
    }

    void play (int blocks)
    {
        long a = 0, f = 0;
        for (int k = 0; k < blocks; ++k)
            block (a, f);
    }

    // Whatever the interface gets, taken and freed on this (the message) thread by the
    // interface's record end (a node copy the engine lent goes back to it).
    void take_posts()
    {
        COMMAND_POST* r = nullptr;
        while (p.rings.toInterface.pop (r))
        {
            if (on_post)
                on_post (*r);
            NIRDAudioProcessorEditor::COMMAND_POST_delete (&r);
        }
    }

    // The command placed before a block, then that block and those after it until whatever it
    // placed with the job worker is prepared and applied (and four more): their allocations and frees.
    std::pair<long, long> run_counted (COMMAND_POST* r)
    {
        long a = 0, f = 0;
        EXPECT_TRUE (p.rings.toEngine.push (r));
        for (int k = 0; k < 4 || ((p.jobs_hold_chain() || p.command_jobs_busy() || p.preset_load_pending) && k < 4000); ++k)
            block (a, f);
        return { a, f };
    }
};
} // namespace sorbel_test
