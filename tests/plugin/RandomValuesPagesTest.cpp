// Plain random values (what command 1053 does) that switch the oscillator's bow on and grow its
// voice count: the pages the sounding voices' strings first write are committed by the worker that
// draws the values, before they apply, and those the new layout's strings write while the old
// groups fade out, so the blocks after the draw, its first included, meet (almost) no page faults
// on the audio thread, and the same draw gives the same state bytes and the same samples with the
// committer as without it. The draw's result is waited for before the block that applies it, each
// block waits for the committer, and faults are counted on the rendering thread: the counts follow
// the code, not the machine's load.
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/chain/RandomizeJob.h"
#include "engine/slot/Engine_FX.h"
#include "modules/ringmod/Vorlo_FX_RingMod.h"
#include "platform/PageCommitter.h"
#include "plugin/PluginProcessor.h"
#include "support/ThreadFaults.h"
#include "support/WaitWhile.h"

#include <gtest/gtest.h>

#include <vector>

namespace random_values_pages
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 64;

using sorbel_test::thread_minor_faults;

struct DrawRun
{
    std::vector<float> out;   // the blocks after the draw, both channels
    juce::MemoryBlock state;
    long first_faults = 0;    // in the block that applies the draw and the next, the bow's first
    long faults = 0;          // in the blocks after them (where the new layout starts)
    uint64_t committed = 0;
    bool drawn = false;       // the draw's result was ready before its block
};

DrawRun draw (int seed, bool commit)
{
    sorbel::PageCommitter::set_enabled (commit);
    NIRDAudioProcessor p;
    p.prepareToPlay (kRate, kBlock);
    Vorlo_FX_RingMod* engine = nullptr;
    for (size_t i = 0; i < p.chain->numSlots() && engine == nullptr; ++i)
        if (const Engine_FX* slot = p.chain->slot (i); slot != nullptr)
            engine = slot->get_ringmod();
    DrawRun r;
    if (engine == nullptr)
        return r;
    engine->twister.seed (777); // the voices' random pitches and phases repeat run to run
    juce::AudioBuffer<float> buffer (2, kBlock);
    for (int b = 0; b < 400; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 0)
            for (int note : { 48, 55, 60 })
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 3);
        buffer.clear();
        p.processBlock (buffer, midi);
    }
    p.place_random_values (true, seed);
    r.drawn = sorbel_test::waitWhile ([&] { return p.jobs->busy (sorbel::job::random_values); }, [] {});
    for (int b = 0; b < 60; ++b)
    {
        juce::MidiBuffer none;
        buffer.clear();
        const long before = thread_minor_faults();
        p.processBlock (buffer, none);
        (b < 2 ? r.first_faults : r.faults) += thread_minor_faults() - before;
        if (engine->string_pages != nullptr)
            engine->string_pages->wait_idle();
        for (int ch = 0; ch < 2; ++ch)
            r.out.insert (r.out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + kBlock);
    }
    p.getStateInformation (r.state);
    r.committed = engine->string_pages != nullptr ? engine->string_pages->requested_pages() : 0;
    sorbel::PageCommitter::set_enabled (true);
    return r;
}
}

using namespace random_values_pages;

TEST (RandomValuesPages, ADrawThatGrowsTheBowedLayoutMeetsNoFaultsAndSoundsAsWithout)
{
    if (! sorbel::PageCommitter::supported())
        GTEST_SKIP() << "the kernel does not populate pages on request";
    // Draws that switch the bow on and grow the voice count from 2 to 35..54 voices a note.
    for (int seed : { 4, 10 })
    {
        const auto without = draw (seed, false);
        const auto with = draw (seed, true);
        ASSERT_TRUE (without.drawn && with.drawn) << seed;
        EXPECT_GT (without.first_faults, 30) << seed;
        EXPECT_GT (without.faults, 150) << seed;
        EXPECT_GT (with.committed, 0u) << seed;
#if ! defined(__SANITIZE_THREAD__) && ! defined(__SANITIZE_ADDRESS__) // a sanitizer's own shadow pages fault in beside the engine's
        EXPECT_LE (with.first_faults, 8) << seed << " (without: " << without.first_faults << ")";
        EXPECT_LE (with.faults, 32) << seed << " (without: " << without.faults << ")";
#endif
        EXPECT_TRUE (with.state == without.state) << seed;
        ASSERT_EQ (with.out.size(), without.out.size());
        EXPECT_TRUE (with.out == without.out) << seed;
    }
}
