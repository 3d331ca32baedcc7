// The kick reference through the job worker at 64-sample blocks: the audio thread neither
// allocates nor frees for the largest reference or the one replacing it, the commands after it
// wait until it is in, the capture it feeds is the one a reference copied in place gives, and a
// reference given up by a prepare or left by the instance's end is neither lost nor leaked.
#include "engine/chain/RandomizeJob.h"
#include "plugin/PluginProcessor.h"
#include "plugin/commands/CommandDispatch.h"
#include "support/WaitWhile.h"
#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace kick_reference_test
{
constexpr int kBlock = 64;
constexpr double kRate = 48000.0;

// `n` samples per side: a decaying 60 Hz sine on the left, its negative half as loud on the
// right, with a few samples that are not numbers.
std::vector<float> reference_samples (int n)
{
    std::vector<float> s (2 * (size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const float v = (float) (std::exp (-i / 4000.0) * std::sin (2.0 * 3.14159265358979 * 60.0 * i / kRate));
        s[(size_t) i] = v;
        s[(size_t) (n + i)] = -0.5f * v;
    }
    for (int i : { 7, 300, n / 2 })
        if (i < n)
        {
            s[(size_t) i] = std::numeric_limits<float>::quiet_NaN();
            s[(size_t) (n + i + 1 < 2 * n ? n + i + 1 : n + i)] = std::numeric_limits<float>::infinity();
        }
    return s;
}

struct Host
{
    NIRDAudioProcessor p;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;
    int blocks = 0; // played since the prepare

    Host()
    {
        p.prepareToPlay (kRate, kBlock);
        midi.ensureSize (1024);
        play (8);
    }

    // One block, with a note-on at sample 5 when `note`; any capture it completes is copied out.
    void block (bool note = false, std::vector<float>* capture = nullptr)
    {
        buffer.clear();
        midi.clear();
        if (note)
            midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 5);
        p.processBlock (buffer, midi);
        ++blocks;
        for (auto* r : *p.pending)
            if (r != nullptr && r->id == sorbel::cmd::kick_sync_capture && capture != nullptr)
            {
                const auto& c = *static_cast<const KICK_SYNC_str*> (r->payload);
                for (const float* side : { c.kick_l, c.kick_r, c.output_l, c.output_r })
                    capture->insert (capture->end(), side, side + c.capacity);
            }
        sorbel::CommandExchange::deleteAll (*p.pending);
        COMMAND_POST* r = nullptr;
        while (p.rings.toInterface.pop (r))
            COMMAND_POST_delete (r);
    }

    void play (int count)
    {
        for (int b = 0; b < count; ++b)
            block();
    }

    // The editor's command: `samples` holds n left then n right samples (copied into the record's
    // own buffer, as the editor makes it).
    void send_reference (const std::vector<float>& samples, const char* name)
    {
        auto* r = new COMMAND_POST();
        r->id = sorbel::cmd::kick_reference;
        r->e = (int) (samples.size() / 2);
        auto* payload = static_cast<float*> (std::malloc (std::max<size_t> (1, samples.size()) * sizeof (float)));
        std::copy (samples.begin(), samples.end(), payload);
        r->payload = payload;
        r->text = sorbel::makeCommandText (name);
        ASSERT_TRUE (p.rings.toEngine.push (r));
    }

    void send (int id)
    {
        auto* r = new COMMAND_POST();
        r->id = id;
        ASSERT_TRUE (p.rings.toEngine.push (r));
    }

    // Blocks until what was sent is in (bounded: a worker that never ends fails the test).
    bool settled()
    {
        block();
        return sorbel_test::waitWhile ([this] { return p.jobs_hold_chain() || p.kick_inbox.waiting; }, [this] { block(); });
    }
};
}

using kick_reference_test::Host;
using kick_reference_test::kRate;
using kick_reference_test::reference_samples;

// The largest reference the capture takes (and more), then a short one replacing it: made and
// freed on the worker. The kick-sync switch sent after each lands only once its reference is in.
TEST (KickReferenceJob, TheAudioThreadNeitherAllocatesNorFreesAndTheCommandsAfterItWait)
{
    Host h;
    const int most = sorbel::commands::kMaxKickSamples;
    const auto large = reference_samples (most + 3);
    const auto small = reference_samples (900);
    struct Step
    {
        const std::vector<float>* samples;
        const char* name;
        int switch_id;
        int length;
    } steps[] = { { &large, "/kicks/long.wav", sorbel::cmd::kick_sync_on, most },
                  { &small, "/kicks/short.wav", sorbel::cmd::kick_sync_off, 900 } };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        h.send_reference (*step.samples, step.name);
        h.send (step.switch_id);
        const bool on = step.switch_id == sorbel::cmd::kick_sync_on;
        long allocations = 0, frees = 0;
        ASSERT_TRUE (sorbel_test::waitWhile (
            [&] { return h.p.jobs_hold_chain() || h.p.kick_inbox.waiting || h.p.chain->block_state.kick_sync_on != on; },
            [&] {
                {
                    sorbel_test::AllocationCounter counter;
                    h.block();
                    allocations += counter.count();
                    frees += counter.frees();
                }
                // The switch never lands before its reference.
                if (h.p.chain->block_state.kick_sync_on == on)
                {
                    ASSERT_EQ (h.p.kick_length, step.length);
                }
            }));
        ASSERT_EQ (h.p.chain->block_state.kick_sync_on, on);
        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (frees, 0);
        EXPECT_EQ (h.p.kick_length, step.length);
        EXPECT_EQ (h.p.chain->block_state.icki_text, step.name);
        // Every sample of both sides to the bit (the sides' first `length` of the command's n
        // samples; what is not a number silence).
        const int n = (int) step.samples->size() / 2;
        int wrong = 0, first_wrong = -1;
        for (int i = 0; i < step.length; ++i)
        {
            const float l = (*step.samples)[(size_t) i], r = (*step.samples)[(size_t) (n + i)];
            const float want[2] = { std::isfinite (l) ? l : 0.0f, std::isfinite (r) ? r : 0.0f };
            const float got[2] = { h.p.kick_left[(size_t) i], h.p.kick_right[(size_t) i] };
            if (std::memcmp (want, got, sizeof (want)) != 0 && wrong++ == 0)
                first_wrong = i;
        }
        EXPECT_EQ (wrong, 0) << "first at " << first_wrong;
    }
}

// What a reference made on the worker feeds the capture is what the copies made in place feed
// it: the capture (reference and output halves) and the output, bit for bit.
TEST (KickReferenceJob, TheCaptureIsTheOneAReferenceCopiedInPlaceGives)
{
    const auto samples = reference_samples (30000); // longer than the 0.3 s capture
    const int n = 30000;
    Host worker, in_place;
    worker.send_reference (samples, "/kicks/k.wav");
    ASSERT_TRUE (worker.settled());
    // In place, as the command copied it before: each side cut, what is not a number silence.
    in_place.p.kick_left.reset (new float[(size_t) n]);
    in_place.p.kick_right.reset (new float[(size_t) n]);
    for (int i = 0; i < n; ++i)
    {
        const float l = samples[(size_t) i], r = samples[(size_t) (n + i)];
        in_place.p.kick_left[(size_t) i] = std::isfinite (l) ? l : 0.0f;
        in_place.p.kick_right[(size_t) i] = std::isfinite (r) ? r : 0.0f;
    }
    in_place.p.kick_length = n;
    ASSERT_EQ (worker.p.kick_length, n);
    // Both from the same point of their sound.
    in_place.play (worker.blocks - in_place.blocks);

    std::vector<float> captures[2], outputs[2];
    Host* hosts[2] = { &worker, &in_place };
    for (int k = 0; k < 2; ++k)
    {
        auto& h = *hosts[k];
        h.p.chain->block_state.kick_sync_on = true;
        for (int b = 0; b < 300; ++b)
        {
            h.block (b == 2, &captures[k]);
            for (int ch = 0; ch < 2; ++ch)
                outputs[k].insert (outputs[k].end(), h.buffer.getReadPointer (ch), h.buffer.getReadPointer (ch) + kick_reference_test::kBlock);
        }
    }
    ASSERT_FALSE (captures[0].empty());
    ASSERT_EQ (captures[0].size(), captures[1].size());
    for (size_t i = 0; i < captures[0].size(); ++i)
        ASSERT_EQ (captures[0][i], captures[1][i]) << i;
    EXPECT_NE (captures[0][100], 0.0f); // the reference is in the capture
    EXPECT_GT (*std::max_element (outputs[0].begin(), outputs[0].end()), 0.01f); // the note sounds
    ASSERT_EQ (outputs[0].size(), outputs[1].size());
    for (size_t i = 0; i < outputs[0].size(); ++i)
        ASSERT_EQ (outputs[0][i], outputs[1][i]) << i;
}

// A prepare (or a state restore) cancels the worker's jobs: a reference placed before it, made
// or not, is in after it. An instance that ends with one on its way frees its samples.
TEST (KickReferenceJob, AReferenceGivenUpByAPrepareIsMadeThereAndOneLeftAtTheEndIsFreed)
{
    const auto samples = reference_samples (5000);
    for (int round = 0; round < 4; ++round)
    {
        Host h;
        h.send_reference (samples, "/kicks/late.wav");
        h.block(); // places it
        ASSERT_TRUE (h.p.kick_inbox.waiting);
        h.p.prepareToPlay (kRate, kick_reference_test::kBlock);
        EXPECT_FALSE (h.p.kick_inbox.waiting);
        EXPECT_EQ (h.p.kick_inbox.record.payload, nullptr);
        EXPECT_EQ (h.p.kick_length, 5000);
        EXPECT_EQ (h.p.kick_left[4999], samples[4999]);
        EXPECT_EQ (h.p.chain->block_state.icki_text, "/kicks/late.wav");
        EXPECT_FALSE (h.p.jobs_hold_chain());
    }
    for (int round = 0; round < 4; ++round)
    {
        auto h = std::make_unique<Host>();
        h->send_reference (samples, "/kicks/left.wav");
        h->block();
        h.reset(); // the worker is joined, the samples freed (the leak and thread checkers see it)
    }
}

// Offline, the block after the one that placed the reference applies it, however late the worker.
TEST (KickReferenceJob, AnOfflineBlockWaitsForTheReferenceOnTheWorker)
{
    Host h;
    h.p.setNonRealtime (true);
    h.p.command_job_delay_us = 30000;
    h.send_reference (reference_samples (5000), "/kicks/late.wav");
    h.block();
    h.block();
    EXPECT_EQ (h.p.kick_length, 5000);
    EXPECT_EQ (h.p.chain->block_state.icki_text, "/kicks/late.wav");
}
