// The heavy commands through the processor at 64-sample blocks: a randomize keeps its sequence in
// samples (its swap allocates nothing: see the chain's tests), the patch a seed gives does not depend on
// the worker, the newest request wins, a section randomize keeps the commands after it in order,
// and an instance destroyed while its worker prepares goes cleanly.
#include "engine/chain/RandomizeJob.h"
#include "plugin/PluginProcessor.h"
#include "randomizer/RandomRules.h"
#include "randomizer/SeedCode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
constexpr int kBlock = 64;
constexpr double kRate = 48000.0;

struct Host
{
    NIRDAudioProcessor p;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;
    int block = 0;

    Host()
    {
        p.prepareToPlay (kRate, kBlock);
        midi.ensureSize (1024);
    }

    // One block of the note held from the first block on; the left channel of the output.
    const float* play()
    {
        midi.clear();
        if (block++ == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 0);
        buffer.clear();
        p.last_block_ms = juce::Time::getMillisecondCounter();
        p.processBlock (buffer, midi);
        COMMAND_POST* r = nullptr;
        while (p.rings.toInterface.pop (r))
            COMMAND_POST_delete (r);
        return buffer.getReadPointer (0);
    }

    void command (int id, int e = 0, int f = 0)
    {
        auto* r = new COMMAND_POST();
        r->id = id;
        r->e = e;
        r->f = f;
        r->a = r->b = r->c = r->d = -1;
        ASSERT_TRUE (p.rings.toEngine.push (r));
    }

    // The worker is on time: the audio thread never reaches the end of the silence before the
    // prepared randomize is in, nor a block while the slots are being cleared (the case where it
    // is late has a test of its own on the chain).
    void wait_for_worker()
    {
        while (p.jobs->busy (sorbel::job::randomize) || p.jobs->busy (sorbel::job::randomize_section)
               || p.jobs->busy (sorbel::job::slot_clear))
            std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    juce::MemoryBlock state()
    {
        juce::MemoryBlock m;
        p.getStateInformation (m);
        return m;
    }
};

// Where the sequence stood: the block in which the ramp reached silence, the block the randomize
// went in, the block the fade-in began.
struct Timeline
{
    long ramp_silent = -1, randomized = -1, fade_in = -1;
};

// Runs blocks from a randomize command (placed before the first) until the fade-in begins.
Timeline run_sequence (Host& h, int maxBlocks = 2000)
{
    Timeline t;
    auto& r = h.p.chain->random_sequence;
    for (int b = 0; b < maxBlocks && t.fade_in < 0; ++b)
    {
        h.wait_for_worker();
        h.play();
        if (t.ramp_silent < 0 && r.random_silence_before > 0)
            t.ramp_silent = b;
        if (t.randomized < 0 && r.random_silence_after > 0)
            t.randomized = b;
        if (t.fade_in < 0 && r.random_fade_in)
            t.fade_in = b;
    }
    return t;
}
}

TEST (HeavyJobs, RandomizeAt64SampleBlocksKeepsItsSamples)
{
    Host h;
    for (int b = 0; b < (int) (0.5 * kRate / kBlock); ++b)
        h.play();
    ASSERT_NE (h.p.jobs, nullptr);

    // Every category once, on the same instance.
    for (int category = 0; category < sorbel::random::kCategories; ++category)
    {
        SCOPED_TRACE (category);
        h.p.chain->random_sequence.seeds[(size_t) category] = uint64_t { 0x1234567 } * (uint64_t) (category + 1);
        const auto prepared = h.p.jobs->prepared_count();
        h.command (sorbel::cmd::random_category, category);
        const Timeline t = run_sequence (h);
        EXPECT_EQ (h.p.jobs->prepared_count(), prepared + 1);

        // A 50 ms ramp (2400 samples: silent from the block holding its last sample), the rest of
        // that block, 8192 silent samples, the randomize, 2048 more.
        EXPECT_EQ (t.ramp_silent, 2399 / kBlock);
        EXPECT_EQ ((t.randomized + 1) * kBlock, (t.ramp_silent + 1) * kBlock + 8192);
        EXPECT_EQ ((t.fade_in - t.randomized) * kBlock, 2048);
        EXPECT_EQ (h.p.chain->random_sequence.seed_category, category);
    }
}

TEST (HeavyJobs, ASeedGivesOnePatchWithOrWithoutTheWorkerAndTheNewestRequestWins)
{
    auto patch_after = [] (std::initializer_list<std::pair<int, uint64_t>> requests)
    {
        Host h;
        for (int b = 0; b < 20; ++b)
            h.play();
        for (const auto& [category, seed] : { std::pair<int, uint64_t> { 2, 31 }, { 7, 99 }, { 5, 777 } })
            h.p.chain->random_sequence.seeds[(size_t) category] = seed;
        // Each request replaces the one before it while the sequence fades out; the last one
        // comes at the same block in every run (the requests before it in its place are none).
        for (size_t k = requests.size(); k < 3; ++k)
            for (int b = 0; b < 3; ++b)
                h.play();
        for (const auto& [category, seed] : requests)
        {
            h.p.chain->random_sequence.seeds[(size_t) category] = seed;
            h.command (sorbel::cmd::random_category, category);
            for (int b = 0; b < 3; ++b)
            {
                h.wait_for_worker();
                h.play();
            }
        }
        const Timeline t = run_sequence (h);
        EXPECT_GT (t.randomized, 0);
        return h.state();
    };
    const auto alone = patch_after ({ { 5, 777 } });
    EXPECT_EQ (patch_after ({ { 5, 777 } }), alone);
    EXPECT_EQ (patch_after ({ { 2, 31 }, { 7, 99 }, { 5, 777 } }), alone);
    EXPECT_NE (patch_after ({ { 5, 778 } }), alone);
}

TEST (HeavyJobs, ASectionRandomizeKeepsTheCommandsAfterItInOrder)
{
    Host h;
    for (int b = 0; b < 20; ++b)
        h.play();
    auto& c = *h.p.chain;
    c.preset_bar.preset_category = 3 + 4;
    c.random_sequence.current_seed_code.clear();
    // Section 0, then a category change: the section is drawn in category 4 (the preset's), and
    // the change comes after it.
    h.command (sorbel::cmd::randomize_section, 0, 0);
    h.command (sorbel::cmd::random_category, 6);
    h.play();
    EXPECT_EQ (c.random_sequence.seed_category, 4);
    for (int b = 0; b < 200 && c.random_sequence.current_seed_code.isEmpty(); ++b)
    {
        h.wait_for_worker();
        h.play();
    }
    h.play();
    EXPECT_EQ (c.random_sequence.seed_category, 6);

    int byte = -1, category = -1;
    uint64_t seed = 0;
    ASSERT_TRUE (SORBEL_RANDOM_decode_seed (c.random_sequence.current_seed_code, &byte, &category, &seed));
    EXPECT_EQ (byte, 1); // section 0
    EXPECT_EQ (category, 4);
}

TEST (HeavyJobs, AnInstanceDestroyedWhileItsWorkerPreparesGoesCleanly)
{
    for (int wait = 0; wait < 3; ++wait)
    {
        auto h = std::make_unique<Host>();
        h->play();
        h->command (sorbel::cmd::randomize_section, 3, 0);
        h->play();
        EXPECT_TRUE (h->p.jobs->pending (sorbel::job::randomize_section));
        std::this_thread::sleep_for (std::chrono::milliseconds (wait));
        h.reset();
    }
}
