// Tests of the RC envelope: stage lengths and levels, stage skipping, re-planning on parameter
// changes, and the endless sustain.
#include "dsp/foundation/ctrl/env/AdsrRc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using ziv::dsp::ctrl::env::AdsrRc;

namespace
{
// Renders one sample at a time until the stage changes; returns the samples rendered.
int samples_until_stage_change (AdsrRc& env, int limit = 10000000)
{
    const uint32_t stage = env.get_stage();
    float v = 0.0f;
    for (int i = 1; i <= limit; ++i)
    {
        env.process_block (&v, 1);
        if (env.get_stage() != stage)
            return i;
    }
    return -1;
}

std::vector<float> render (AdsrRc& env, int count)
{
    std::vector<float> out (static_cast<size_t> (count));
    env.process_block (out.data(), count);
    return out;
}
}

TEST (AdsrRc, DefaultAttackFromSilenceLasts221SamplesAndEndsJustAboveOne)
{
    AdsrRc env;
    env.note_on();
    EXPECT_EQ (env.get_stage(), AdsrRc::Stage_ATTACK);
    EXPECT_EQ (env.get_remaining(), 221);
    EXPECT_EQ (samples_until_stage_change (env), 221);
    EXPECT_EQ (env.get_stage(), AdsrRc::Stage_DECAY);
    EXPECT_NEAR (env.get_val(), 1.0012f, 0.0005f);
}

TEST (AdsrRc, FullCycleLevelsAndTimes)
{
    AdsrRc env;
    env.set_attack_time (0.01f);
    env.set_decay_time (0.1f);
    env.set_sus_lvl (0.5f);
    env.set_release_time (0.2f);
    env.note_on();
    const int attack = samples_until_stage_change (env);
    EXPECT_NEAR (attack, 441, 2);
    // The decay aims 0.01 past the level and stops on it: from the attack's end (about 1.0012)
    // that is the time to shrink 0.5112 to 0.01, at 1 % per decay time.
    const double start = env.get_val();
    const int decay = samples_until_stage_change (env);
    EXPECT_NEAR (decay, 4410.0 * std::log ((start - 0.49) / 0.01) / std::log (100.0), 2.0);
    EXPECT_EQ (env.get_stage(), AdsrRc::Stage_SUSTAIN);
    EXPECT_NEAR (env.get_val(), 0.5f, 0.01f);

    const auto held = render (env, 1000);
    EXPECT_EQ (held.front(), held.back());
    env.note_off();
    EXPECT_EQ (env.get_stage(), AdsrRc::Stage_RELEASE);
    const int release = samples_until_stage_change (env);
    EXPECT_NEAR (release, 44100 * 0.2 * std::log (0.51 / 0.01) / std::log (100.0), 3.0);
    EXPECT_EQ (env.get_stage(), AdsrRc::Stage_OFF);
    for (float v : render (env, 16))
        EXPECT_EQ (v, 0.0f);
}

TEST (AdsrRc, NoteOnNearOneSkipsTheAttack)
{
    AdsrRc env;
    env.set_sus_lvl (1.0f);
    env.note_on();
    samples_until_stage_change (env); // attack
    samples_until_stage_change (env); // decay into sustain at 1
    ASSERT_EQ (env.get_stage(), AdsrRc::Stage_SUSTAIN);
    ASSERT_NEAR (env.get_val(), 1.0f, 0.05f);
    env.note_on();
    EXPECT_NE (env.get_stage(), AdsrRc::Stage_ATTACK);
}

TEST (AdsrRc, NoteOffOnlyActsInStagesOneToThree)
{
    AdsrRc env;
    env.note_off();
    EXPECT_EQ (env.get_stage(), AdsrRc::Stage_OFF);

    env.note_on();
    render (env, 10000);
    env.note_off();
    ASSERT_EQ (env.get_stage(), AdsrRc::Stage_RELEASE);
    const int before = env.get_remaining();
    render (env, 10);
    env.note_off(); // during the release: nothing restarts
    EXPECT_EQ (env.get_remaining(), before - 10);

    // From a value within 0.01 of 0 the release is empty: off at once.
    AdsrRc quiet;
    quiet.set_sus_lvl (0.005f);
    quiet.note_on();
    render (quiet, 20000);
    ASSERT_EQ (quiet.get_stage(), AdsrRc::Stage_SUSTAIN);
    quiet.note_off();
    EXPECT_EQ (quiet.get_stage(), AdsrRc::Stage_OFF);
}

TEST (AdsrRc, EndlessSustainNeverCountsDown)
{
    AdsrRc env;
    env.note_on();
    render (env, 5000);
    ASSERT_EQ (env.get_stage(), AdsrRc::Stage_SUSTAIN);
    EXPECT_EQ (env.get_remaining(), AdsrRc::kEndless);
    std::vector<float> block (4096);
    for (int k = 0; k < 100; ++k)
        env.process_block (block.data(), 4096);
    EXPECT_EQ (env.get_stage(), AdsrRc::Stage_SUSTAIN);
    EXPECT_EQ (env.get_remaining(), AdsrRc::kEndless);
    EXPECT_NEAR (block.back(), 0.75f, 0.01f);
}

TEST (AdsrRc, SustainLevelChangeGlidesThroughADecayAndHolds)
{
    AdsrRc env;
    env.note_on();
    render (env, 5000);
    ASSERT_EQ (env.get_stage(), AdsrRc::Stage_SUSTAIN);
    env.set_sus_lvl (0.25f);
    EXPECT_EQ (env.get_stage(), AdsrRc::Stage_DECAY);
    EXPECT_EQ (env.get_remaining(), static_cast<int> (std::nearbyint (0.05f * 44100.0f)));
    const auto glide = render (env, 3000);
    EXPECT_GT (glide[10], 0.5f);  // no jump
    EXPECT_LT (glide[10], 0.76f);
    EXPECT_EQ (env.get_stage(), AdsrRc::Stage_SUSTAIN);
    EXPECT_NEAR (glide.back(), 0.25f, 0.01f);
}

TEST (AdsrRc, DecayTimeChangeRestartsTheCountFromTheValueReached)
{
    AdsrRc env;
    env.note_on();
    samples_until_stage_change (env);
    render (env, 100);
    ASSERT_EQ (env.get_stage(), AdsrRc::Stage_DECAY);
    const float reached = env.get_val();
    env.set_decay_time (1.0f);
    EXPECT_EQ (env.get_remaining(), 44100);
    EXPECT_NEAR (env.get_val(), reached, 1.0e-6f);
    float next = 0.0f;
    env.process_block (&next, 1);
    EXPECT_NEAR (next, reached, 0.001f);
}

TEST (AdsrRc, SustainLevelZeroHoldsExactlyZero)
{
    AdsrRc env;
    env.set_sus_lvl (0.0f);
    env.note_on();
    render (env, 10000);
    EXPECT_EQ (env.get_stage(), AdsrRc::Stage_SUSTAIN);
    for (float v : render (env, 64))
        EXPECT_EQ (v, 0.0f);
}

TEST (AdsrRc, SampleRateChangeReplansTheRunningStage)
{
    AdsrRc env;
    env.set_attack_time (0.1f);
    env.note_on();
    render (env, 100);
    const int left = env.get_remaining();
    env.set_sample_freq (88200.0f);
    EXPECT_NEAR (env.get_remaining(), 2 * left, 4);
    EXPECT_EQ (env.get_stage(), AdsrRc::Stage_ATTACK);
}

TEST (AdsrRc, RetriggerStartsTheAttackFromThePresentValue)
{
    AdsrRc env;
    env.note_on();
    render (env, 5000);
    env.note_off();
    render (env, 500);
    const float now = env.get_val();
    ASSERT_GT (now, 0.05f);
    env.note_on();
    float first = 0.0f;
    env.process_block (&first, 1);
    EXPECT_NEAR (first, now, 1.0e-5f);
}

// A segment whose offset cannot move (a held sustain, or an offset that reached zero) renders
// one value: every sample of a block equals the value before it, and the value after it is the
// same, bit for bit, whatever the block's length and however the sustain was reached (level on
// the decay's margin or not, a glide to a new level, level zero).
TEST (AdsrRc, HeldSegmentsRenderTheValueTheyHoldInEverySample)
{
    struct Case
    {
        float sustain, glide_to; // glide_to < 0: no glide
        int block;
    };
    const Case cases[] = { { 0.75f, -1.0f, 1 }, { 0.75f, -1.0f, 64 }, { 0.5f, -1.0f, 7 }, { 0.0f, -1.0f, 64 },
                           { 1.0f, -1.0f, 4096 }, { 0.75f, 0.3f, 64 }, { 0.3f, 0.9f, 33 }, { 0.5f, 0.0f, 64 } };
    for (const auto& c : cases)
    {
        AdsrRc env;
        env.set_sus_lvl (c.sustain);
        env.note_on();
        render (env, 20000);
        if (c.glide_to >= 0.0f)
        {
            env.set_sus_lvl (c.glide_to);
            render (env, 200000);
        }
        ASSERT_EQ (env.get_stage(), AdsrRc::Stage_SUSTAIN) << c.sustain << " " << c.block;
        for (int b = 0; b < 5; ++b)
        {
            const float before = env.get_val();
            const auto out = render (env, c.block);
            for (const float v : out)
                ASSERT_EQ (std::memcmp (&v, &before, sizeof (v)), 0) << c.sustain << " " << c.glide_to << " " << c.block;
            const float after = env.get_val();
            ASSERT_EQ (std::memcmp (&after, &before, sizeof (after)), 0) << c.sustain << " " << c.block;
        }
    }
}
