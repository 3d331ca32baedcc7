// Changes that switch the oscillator's bow on: plain random values (what command 1053 does) that
// also grow its voice count, and the random-mode sequence's randomize to a patch that bows. The
// worker that prepares the change commits the pages the strings will first write before the
// change applies (the sounding voices' strings for the values, those of the chord struck again
// on the cleared strings for the randomize), and the new layout's pages are committed while the
// old groups fade out, so the blocks after the change, the bow's first included, meet (almost)
// no page faults on the audio thread, and the same change gives the same state bytes and the
// same samples with the committer as without it. The change's result is waited for before the
// block that applies it, each block waits for the committer, and faults are counted on the
// rendering thread: the counts follow the code, not the machine's load.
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
    std::vector<float> out;   // the blocks from the change on, both channels
    juce::MemoryBlock state;
    long first_faults = 0;    // in the bow's first block (with the one before it)
    long faults = 0;          // in the blocks after them (where a new layout starts)
    uint64_t committed = 0;
    bool ready = false;       // the change was ready before the block that applies it
};

// What is drawn: plain random values at `seed`, or the random-mode sequence's randomize of
// category 5 at `seed` (played offline, so its silence ends with its result, however late; the
// chord, which its clearing silences, is struck again as the silence ends).
enum class Change
{
    values,
    randomize
};

Vorlo_FX_RingMod* oscillator_of (NIRDAudioProcessor& p)
{
    for (size_t i = 0; i < p.chain->numSlots(); ++i)
        if (const Engine_FX* slot = p.chain->slot (i); slot != nullptr && slot->get_ringmod() != nullptr)
            return slot->get_ringmod();
    return nullptr;
}

DrawRun draw (Change change, int seed, bool commit)
{
    sorbel::PageCommitter::set_enabled (commit);
    NIRDAudioProcessor p;
    p.setNonRealtime (change == Change::randomize);
    p.prepareToPlay (kRate, kBlock);
    Vorlo_FX_RingMod* engine = oscillator_of (p);
    DrawRun r;
    if (engine == nullptr)
        return r;
    engine->twister.seed (777); // the voices' random pitches and phases repeat run to run
    juce::AudioBuffer<float> buffer (2, kBlock);
    const auto play = [&] (bool strike)
    {
        juce::MidiBuffer midi;
        if (strike)
            for (int note : { 48, 55, 60 })
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 3);
        buffer.clear();
        const long before = thread_minor_faults();
        p.processBlock (buffer, midi);
        const long faults = thread_minor_faults() - before;
        if (engine->string_pages != nullptr)
            engine->string_pages->wait_idle();
        for (int ch = 0; ch < 2; ++ch)
            r.out.insert (r.out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + kBlock);
        return faults;
    };
    for (int b = 0; b < 400; ++b)
        play (b == 0);
    r.out.clear();
    if (change == Change::values)
    {
        // The values apply in the first block; the bow comes on in the next.
        p.place_random_values (true, seed);
        r.ready = sorbel_test::waitWhile ([&] { return p.jobs->busy (sorbel::job::random_values); }, [] {});
    }
    else
    {
        p.chain->random_sequence.seed_category = 5;
        p.chain->random_sequence.seeds[5] = (uint64_t) seed;
        p.chain->request_randomize (false, true);
        for (int b = 0; b < 600 && p.chain->random_sequence.random_silence_after <= 0; ++b)
            play (false);
        r.ready = p.chain->random_sequence.random_silence_after > 0;
    }
    for (int b = 0; b < 60; ++b)
        (b < 2 ? r.first_faults : r.faults) += play (change == Change::randomize && b == 1);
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
    // Plain values that switch the bow on and grow the voice count from 2 to 35..54 voices a
    // note; randomizes whose patch bows 11 and 14 voices a note.
    const struct
    {
        Change change;
        int seed;
        long relayout_faults; // at least, without the committer, after the bow's first block (0: no bound)
    } rows[] = { { Change::values, 4, 150 }, { Change::values, 10, 150 }, { Change::randomize, 777, 0 },
                 { Change::randomize, 12345, 0 } };
    for (const auto& row : rows)
    {
        const auto without = draw (row.change, row.seed, false);
        const auto with = draw (row.change, row.seed, true);
        ASSERT_TRUE (without.ready && with.ready) << row.seed;
        EXPECT_GT (without.first_faults, 30) << row.seed;
        if (row.relayout_faults > 0)
        {
            EXPECT_GE (without.faults, row.relayout_faults) << row.seed;
        }
        EXPECT_GT (with.committed, 0u) << row.seed;
#if ! defined(__SANITIZE_THREAD__) && ! defined(__SANITIZE_ADDRESS__) // a sanitizer's own shadow pages fault in beside the engine's
        EXPECT_LE (with.first_faults, 8) << row.seed << " (without: " << without.first_faults << ")";
        EXPECT_LE (with.faults, 32) << row.seed << " (without: " << without.faults << ")";
#endif
        EXPECT_TRUE (with.state == without.state) << row.seed;
        ASSERT_EQ (with.out.size(), without.out.size());
        EXPECT_TRUE (with.out == without.out) << row.seed;
    }
}

TEST (RandomValuesPages, ARandomizeDrawnAtOnceLeavesThePagesAloneAndTheWorkersDrawCommitsThem)
{
    if (! sorbel::PageCommitter::supported())
        GTEST_SKIP() << "the kernel does not populate pages on request";
    // Without a worker the randomize is drawn on the audio thread and applies straight away:
    // committing its strings' pages there would only move the faults into the same block.
    NIRDAudioProcessor p;
    p.prepareToPlay (random_values_pages::kRate, random_values_pages::kBlock);
    Vorlo_FX_RingMod* engine = oscillator_of (p);
    ASSERT_TRUE (engine != nullptr && engine->string_pages != nullptr);
    juce::AudioBuffer<float> buffer (2, random_values_pages::kBlock);
    for (int b = 0; b < 40; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 0)
            for (int note : { 48, 55, 60 })
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 3);
        buffer.clear();
        p.processBlock (buffer, midi);
    }
    engine->string_pages->wait_idle();
    p.chain->random_sequence.seed_category = 5;
    p.chain->random_sequence.seeds[5] = 777; // a patch that bows
    sorbel::RandomizeRequest request;
    ASSERT_TRUE (p.chain->randomize_request (request, false, true, -1));
    ASSERT_GT (request.note_count, 0);
    const uint64_t before = engine->string_pages->requested_pages();
    ASSERT_NE (p.chain->prepare_randomize (request), nullptr);
    EXPECT_EQ (engine->string_pages->requested_pages(), before);
    ASSERT_NE (p.chain->prepare_randomize (request, true), nullptr);
    EXPECT_GT (engine->string_pages->requested_pages(), before);
}
