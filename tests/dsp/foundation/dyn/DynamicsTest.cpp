// Envelope follower and RMS limiter: time constants and levels measured on test signals.
#include "dsp/foundation/dyn/EnvFollowerARHelper.h"
#include "dsp/foundation/dyn/LimiterRms.h"
#include "dsp/foundation/SineFit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace ziv::dsp::dyn;

TEST (EnvFollowerARHelper, AttackAndReleaseFollowTheirOwnTimeConstants)
{
    EnvFollowerARHelper<1> env;
    EXPECT_EQ (env.get_atk_coef (), 1.0f); // follows at once until set
    const float atk = 0.1f, rls = 0.01f;
    env.set_atk_coef (atk);
    env.set_rls_coef (rls);
    // A rising step approaches 1 as 1 - (1 - atk)^n, a falling one decays as (1 - rls)^n.
    float y = 0;
    for (int n = 1; n <= 20; ++n)
        y = env.process_sample (1.0f);
    EXPECT_NEAR (y, 1 - std::pow (1 - atk, 20), 1e-5);
    std::vector<float> zeros (50, 0.0f), out (50);
    env.process_block (out.data (), zeros.data (), 50);
    EXPECT_NEAR (out[49], y * std::pow (1 - rls, 50), 1e-5);
    // Release is slower than attack here: after a 20-sample burst of 1, 20 samples of 0 leave
    // more than half.
    EXPECT_GT (out[19], 0.5f * y);
    env.clear_buffers ();
    EXPECT_EQ (env.get_state (), 0.0f);
}

// The block loop against the per-sample step on random power-like inputs (bursts and silences,
// so both coefficients take turns): the same samples and state to the bit, into another buffer
// and in place, over blocks of several lengths in a row.
TEST (EnvFollowerARHelper, BlocksEqualTheSampleStepToTheBitInPlaceOrNot)
{
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    for (const bool in_place : { false, true })
    {
        EnvFollowerARHelper<1> blocks, steps;
        for (auto* e : { &blocks, &steps })
        {
            e->set_atk_coef (0.37f);
            e->set_rls_coef (0.0031f);
        }
        for (const int n : { 1, 64, 7, 33, 64, 2 })
        {
            std::vector<float> in ((size_t) n), out ((size_t) n), ref ((size_t) n);
            for (int i = 0; i < n; ++i)
                in[(size_t) i] = (i / 5) % 2 == 0 ? u (rng) * u (rng) : 1e-30f;
            for (int i = 0; i < n; ++i)
                ref[(size_t) i] = steps.process_sample (in[(size_t) i]);
            if (in_place)
            {
                out = in;
                blocks.process_block (out.data (), out.data (), n);
            }
            else
                blocks.process_block (out.data (), in.data (), n);
            ASSERT_EQ (std::memcmp (out.data (), ref.data (), sizeof (float) * (size_t) n), 0) << in_place << " " << n;
            const float a = blocks.get_state (), b = steps.get_state ();
            ASSERT_EQ (std::memcmp (&a, &b, sizeof (a)), 0) << in_place << " " << n;
        }
    }
}

TEST (LimiterRms, PassesQuietSignalsBitForBitAndHoldsLoudOnesAtTheLevel)
{
    LimiterRms lim;
    lim.set_sample_freq (44100);
    lim.set_time (0.001f);
    EXPECT_NEAR (lim.get_coef (), 0.0224210210f, 1e-7f);

    auto quiet = sorbel_test::make_sine (1000, 0.01, 0.9); // mean square 0.405 < 1
    std::vector<float> y (quiet.size ());
    lim.process_block (y.data (), quiet.data (), int (quiet.size ()));
    EXPECT_EQ (y, quiet);

    lim.clear_buffers ();
    auto loud = sorbel_test::make_sine (4096, 0.05, 8.0);
    std::vector<float> z (loud.size ());
    lim.process_block (z.data (), loud.data (), int (loud.size ()));
    double ms = 0;
    for (int i = 2048; i < 4096; ++i)
        ms += double (z[static_cast<size_t> (i)]) * z[static_cast<size_t> (i)];
    EXPECT_NEAR (std::sqrt (ms / 2048), 1.0, 0.05);
}
