// The render core's shared laws: the ratio switches, the gain and crossfade pair behind every
// warped read, the curve bends, the two level mixes and the string loop filter design.
#include "modules/ringmod/core/RenderCoreMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>

using namespace sorbel::ringmod::core;

TEST (RenderCoreMath, RatioSwitchesCombine)
{
    struct Case { int flags; double ratio; };
    for (const auto& c : { Case { 0, 1.0 },
                           Case { kRatio3to2 | kRatio2, 3.0 },
                           Case { kRatio3to2 | kRatio2 | kRatioDiv, 1.0 / 3.0 },
                           Case { kRatio4, 4.0 },
                           Case { kRatio3to2 | kRatio2 | kRatio4 | kRatioAlt, 17.0859375 },
                           Case { kRatio3to2 | kRatio2 | kRatioAlt, 3.375 },
                           Case { kRatio4 | kRatioAlt | kRatioDiv, 1.0 / 5.0625 },
                           Case { kRatioDiv, 0.75 },
                           Case { kRatioAlt, 1.25 },
                           Case { kRatioDiv | kRatioAlt, (double) 1.6666666f } })
        EXPECT_DOUBLE_EQ (ratio_of_flags (c.flags), c.ratio) << c.flags;
}

TEST (RenderCoreMath, GainPairGivesWetAndDryShares)
{
    // The reader blends warped x and plain y as x clamp(2m) + y clamp(2 - 2m) at wet position m;
    // times the gain this must be W x + D y for every level a and wet gain w.
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    for (float a : { 0.0f, 0.1f, 0.25f, 0.5f, 0.7f, 1.0f })
        for (float w : { 0.0f, 0.3f, 1.0f, 1.8f })
        {
            const auto p = gain_crossfade_pair (a, w);
            const float x = u (rng), y = u (rng);
            const float read = x * std::clamp (2.0f * p.crossfade, 0.0f, 1.0f) + y * std::clamp (2.0f - 2.0f * p.crossfade, 0.0f, 1.0f);
            const float W = std::min (1.0f, 2.0f * a) * w, D = std::min (1.0f, 2.0f - 2.0f * a);
            EXPECT_NEAR (p.gain * read, W * x + D * y, 1e-5f) << a << " " << w;
            EXPECT_GE (p.crossfade, 0.0f);
            EXPECT_LE (p.crossfade, 1.0f);
        }
}

TEST (RenderCoreMath, BendsKeepEndsAndCentre)
{
    for (float o : { -1.0f, -0.4f, 0.0f, 0.3f, 1.0f })
    {
        EXPECT_NEAR (curve_bend (0.0f, o), 0.0f, 1e-6f);
        EXPECT_NEAR (curve_bend (0.5f, o), 0.5f, 1e-6f);
        EXPECT_NEAR (curve_bend (1.0f, o), 1.0f, 1e-6f);
        float last = -1.0f;
        for (int i = 0; i <= 100; ++i) // monotonic: the bend reshapes, never folds
        {
            const float v = curve_bend ((float) i / 100.0f, o);
            EXPECT_GE (v, last - 1e-6f);
            last = v;
        }
    }
    EXPECT_NEAR (curve_bend (0.8f, 0.0f), 0.8f, 1e-6f);
    EXPECT_GT (curve_bend (0.8f, 0.5f), 0.8f);  // saturates toward the ends
    EXPECT_LT (curve_bend (0.8f, -0.5f), 0.8f); // pulls toward the centre
    EXPECT_NEAR (triangle_fold (0.3f, 0.0f), 0.3f, 1e-6f);
    EXPECT_NEAR (triangle_fold (1.0f, 1.0f), 0.5f, 1e-6f); // folded six times: full scale lands mid-way
}

TEST (RenderCoreMath, LevelMixesFollowTheDryWetLaw)
{
    struct Case { float a, w, identity, branch; };
    // identity: factor on the tone; branch: wet x W + dry x D for wet 1 and dry 0.5.
    for (const auto& c : { Case { 0.0f, 1.0f, 1.0f, 0.5f }, Case { 0.5f, 1.0f, 2.0f, 1.5f },
                           Case { 1.0f, 0.0f, 0.0f, 0.0f }, Case { 1.0f, 0.5f, 0.5f, 0.5f },
                           Case { 0.25f, 1.0f, 1.5f, 1.0f } })
    {
        float tone[3] = { 1.0f, -1.0f, 0.5f };
        SORBEL_apply_identity_level_mix (tone, 3, &c.w, 0, &c.a, 0, 0, nullptr);
        EXPECT_FLOAT_EQ (tone[0], c.identity);
        EXPECT_FLOAT_EQ (tone[1], -c.identity);
        float dry[2] = { 0.5f, 0.5f };
        const float wet[2] = { 1.0f, 1.0f };
        SORBEL_mix_wet_branch (dry, wet, 2, &c.w, 0, &c.a, 0, 0, nullptr);
        EXPECT_FLOAT_EQ (dry[1], c.branch);
    }

    // The curve level scales a per sample (ramp from 0 toward 1 over 4 samples, offset 2).
    SORBEL_WarpCurveVoiceValues v;
    v.active = v.level_on = v.ramp = true;
    v.ramp_start = 0.0f;
    v.ramp_step = 0.25f;
    v.ramp_end = 1.0f;
    v.ramp_length = 4;
    const float a = 1.0f, w = 0.0f; // the wet side is silent, so the factor is min(1, 2 - 2a')
    float tone[3] = { 1.0f, 1.0f, 1.0f };
    SORBEL_apply_identity_level_mix (tone, 3, &w, 0, &a, 0, 2, &v);
    EXPECT_FLOAT_EQ (tone[0], 0.5f); // index 2: a' = 0.75, so D = 0.5
    EXPECT_FLOAT_EQ (tone[1], 0.0f);                                       // index 3: the end level 1
    float none[1] = { 1.0f };
    SORBEL_apply_identity_level_mix (none, 0, &w, 0, &a, 0, 0, nullptr);   // n = 0: untouched
    EXPECT_EQ (none[0], 1.0f);
}

TEST (RenderCoreMath, StringLoopFilterIsStableLinearPhaseAndCached)
{
    const float in[8] = { 1.0f, 0.9f, 0.7f, 0.5f, 0.3f, 0.2f, 0.1f, 0.0f };
    float h[16];
    StringLoopCache cache;
    SORBEL_make_string_loop_filter (in, h, &cache);
    double peak = 0.0, dc = 0.0, hf = 0.0;
    for (int f = 0; f < 512; ++f)
    {
        const double w = std::numbers::pi * f / 511.0;
        std::complex<double> r {};
        for (int t = 0; t < 16; ++t)
            r += (double) h[t] * std::polar (1.0, -w * t);
        peak = std::max (peak, std::abs (r));
        if (f == 0)
            dc = std::abs (r);
        if (f == 511)
            hf = std::abs (r);
    }
    EXPECT_NEAR (peak, 1.0, 0.01); // the loop never gains
    EXPECT_GT (dc, 0.9);           // a falling response: DC passes...
    EXPECT_LT (hf, 0.05);          // ...Nyquist does not
    for (int t = 0; t < 8; ++t)
        EXPECT_FLOAT_EQ (h[t], h[15 - t]);

    float again[16];
    SORBEL_make_string_loop_filter (in, again, &cache);
    EXPECT_TRUE (std::equal (h, h + 16, again));
    EXPECT_TRUE (cache.entries[0].valid);
    EXPECT_FALSE (cache.entries[1].valid); // the second design came from the cache

    const float flat[8] = { 1, 1, 1, 1, 1, 1, 1, 1 };
    SORBEL_make_string_loop_filter (flat, h, nullptr);
    double sum = 0.0;
    for (float v : h)
        sum += v;
    EXPECT_NEAR (sum, 1.0, 0.1); // flat magnitudes: near unity at DC (the band-edge ripple sets the peak)
}
