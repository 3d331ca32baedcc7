// "DECIMATE" and "RECTIFY": hold clock, quantiser and jitter; rectifier curves, DC blocker and
// the loudness match of both.
#include "modules/multifx/MultiFxHarness.h"
#include "modules/multifx/SORBEL_ZIV_DECIMATE.h"
#include "modules/multifx/SORBEL_ZIV_RECTIFY.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace multifx_test;

namespace
{
constexpr double kRate = 48000.0;

// Runs DECIMATE sample by sample at "FREQ" 1 and reports every hold of the left clock: the
// interval since the previous one and the smoothed value and peak just before it.
struct Hold { size_t at, interval; float smoothedBefore, peakBefore, jitter; };
std::vector<Hold> holds (int selector, const Signal& in)
{
    SORBEL_ZIV_DECIMATE d (kRate);
    std::vector<Hold> out;
    size_t last = 0;
    float heldBefore = d.get_held (0);
    const float x = 1.0f;
    for (size_t i = 0; i < in.size(); ++i)
    {
        const float smoothed = d.get_smoothed (0), peak = d.get_peak();
        float l = in[i], r = in[i];
        d.filter_DECIMATE (&l, &r, &x, 0, selector, false, false, false, 1);
        if (d.get_held (0) != heldBefore || i == 0)
        {
            out.push_back ({ i, i - last, smoothed, peak, d.get_jitter (0) });
            last = i;
        }
        heldBefore = d.get_held (0);
    }
    return out;
}
}

TEST (MultiFxDecimate, HoldsAt120HzAndQuantisesByTheRecipe)
{
    // Selector 3: full rate amount (120 Hz), bits 0.08 (2^21.32 levels: no audible steps).
    const Signal ramp = [] { Signal s (96000); for (size_t i = 0; i < s.size(); ++i) s[i] = -0.5f + (float) i / 96000.0f; return s; }();
    const auto light = holds (3, ramp);
    EXPECT_NEAR ((double) light.size() / 2.0, 120.0, 1.0);
    for (size_t k = 2; k < light.size(); ++k)
        ASSERT_EQ (light[k].interval, 400u) << k;

    // Selector 11: 4 levels relative to the peak, and a clock jittering between 0.25 and 1.75.
    // A spike every 20 samples pins the peak at 0.5, so each step settles on a quarter of it.
    Signal pinned = sine (3.0, 0.45f, 96000, kRate);
    for (size_t i = 0; i < pinned.size(); i += 20)
        pinned[i] = 0.5f;
    const auto coarse = holds (11, pinned);
    float lo = 2.0f, hi = 0.0f;
    size_t shortest = 1u << 30, longest = 0;
    for (size_t k = 3; k < coarse.size(); ++k)
    {
        const Hold& h = coarse[k];
        lo = std::min (lo, h.jitter);
        hi = std::max (hi, h.jitter);
        shortest = std::min (shortest, h.interval);
        longest = std::max (longest, h.interval);
        // Settled on a quarter step of the peak before the next hold.
        const float steps = h.smoothedBefore / h.peakBefore * 4.0f;
        EXPECT_NEAR (steps, std::round (steps), 0.02f) << k;
    }
    EXPECT_GE (lo, 0.25f);
    EXPECT_LE (hi, 1.75f);
    EXPECT_LT (lo, 0.5f);
    EXPECT_GT (hi, 1.5f);
    EXPECT_GE (shortest, 228u);  // 400 / 1.75
    EXPECT_LE (longest, 1601u);  // 400 / 0.25
    EXPECT_GT (longest, 2 * shortest);

    // With light quantisation each step settles on the sample taken at the hold before.
    for (size_t k = 3; k < light.size(); ++k)
        EXPECT_NEAR (light[k].smoothedBefore, ramp[light[k - 1].at], 1e-5f) << k;
}

TEST (MultiFxDecimate, ResetRestartsTheSameJitterSequence)
{
    const Signal in = noise (9600, 0.5f);
    Runner run (kRate);
    run.c = setting (SORBEL_MultiFX::DECIMATE, 0.9f, 10, true, true);
    const Signal first = run.run_mono (in);
    run.fx.Clear_Buffers(); // the on fade stays complete: compare after the first run's fade
    const Signal second = run.run_mono (in);
    for (size_t i = 200; i < in.size(); ++i)
        ASSERT_EQ (first[i], second[i]) << i;
}

TEST (MultiFxLofi, TransparentAtFreqZeroButForTheLimiter)
{
    for (int kind : { SORBEL_MultiFX::DECIMATE, SORBEL_MultiFX::RECTIFY })
        for (int selector : { 0, 5, 11 })
        {
            SCOPED_TRACE (testing::Message() << kind << "/" << selector);
            Runner run (kRate);
            run.c = setting (kind, 0.0f, selector, true, true, true);
            const Signal in = sine (300.0, 0.9f, 4096, kRate);
            const Signal out = run.run_mono (in);
            for (size_t i = 256; i < in.size(); ++i)
                ASSERT_EQ (out[i], in[i]) << i;
            Runner loud (kRate);
            loud.c = run.c;
            const Signal limited = loud.run_mono (Signal (512, 2.0f));
            EXPECT_FLOAT_EQ (limited.back(), 1.2f);
        }
}

TEST (MultiFxRectify, FullWaveRectifierLeavesNoDC)
{
    Runner run (kRate);
    run.c = setting (SORBEL_MultiFX::RECTIFY, 1.0f, 0);
    const Signal out = run.run_mono (sine (200.0, 0.5f, 48000, kRate));
    const size_t start = 24000, length = 24000; // 100 whole periods
    double rms = 0.0;
    for (size_t i = start; i < start + length; ++i)
        rms += out[i] * out[i];
    rms = std::sqrt (rms / (double) length);
    EXPECT_LT (std::fabs (mean (out, start, length)), 0.01 * rms);
    // Rectified: the energy moves to twice the frequency.
    EXPECT_GT (tone (out, start, length, 400.0, kRate), 10.0 * tone (out, start, length, 200.0, kRate));
}

TEST (MultiFxRectify, CurvesKeepTheirShape)
{
    // Each curve over inputs -1..1 at drives 1..11: its range and a property of its shape.
    struct Case { const char* name; int selector; bool var; float lo, hi; std::function<bool (float in, float out)> holds; };
    const std::vector<Case> cases {
        { "full wave", 0, false, 0.0f, 1.0f / 0.72f, [] (float, float) { return true; } },
        { "positive half", 1, false, 0.0f, 1.4142135f / 0.78f, [] (float in, float out) { return in > 0.0f || out == 0.0f; } },
        { "negative half", 2, true, -1.25f / 0.78f, 0.0f, [] (float in, float out) { return in < 0.0f || out == 0.0f; } },
        { "asymmetric", 3, false, -0.23f, 1.0f, [] (float, float) { return true; } },
        { "sine fold", 4, true, -1.0f, 1.0f, [] (float, float) { return true; } },
        { "triangle fold", 5, false, -1.0f, 1.0f, [] (float in, float out) { return in != 0.0f || out == 0.0f; } },
        { "double fold", 7, true, -1.16f, 1.16f, [] (float, float) { return true; } },
        { "tanh", 8, false, -1.0f, 1.0f, [] (float in, float out) { return (in >= 0.0f) == (out >= 0.0f); } },
        { "dead zone", 9, false, -1.0f, 1.0f, [] (float in, float out) { return std::fabs (in) > 0.13f || out == 0.0f; } },
        { "dead zone VAR", 9, true, -1.0f, 1.0f, [] (float in, float out) { return std::fabs (in) > 0.2f || out == 0.0f; } },
        { "hard clip", 10, false, -0.62f, 1.0f, [] (float, float) { return true; } },
        { "hard clip VAR", 10, true, -0.42f, 0.88f, [] (float, float) { return true; } },
        { "soft saturation", 11, false, -1.0f, 1.0f, [] (float in, float out) { return (in >= 0.0f) == (out >= 0.0f); } },
    };
    for (const auto& c : cases)
        for (float drive : { 1.0f, 3.0f, 11.0f })
            for (int k = -100; k <= 100; ++k)
            {
                const float in = (float) k / 100.0f;
                const float out = SORBEL_ZIV_RECTIFY::shape (in, c.selector, drive, c.var);
                ASSERT_GE (out, c.lo - 1e-6f) << c.name << " " << in << " " << drive;
                ASSERT_LE (out, c.hi + 1e-6f) << c.name << " " << in << " " << drive;
                ASSERT_TRUE (c.holds (in, out)) << c.name << " " << in << " " << drive;
            }
    // The triangle fold itself: period 4, corners at +-1.
    struct Fold { float h, v; };
    for (const Fold f : { Fold { 0.0f, -1.0f }, Fold { 0.5f, -0.5f }, Fold { 1.0f, 0.0f }, Fold { 2.0f, 1.0f },
                          Fold { 2.5f, 0.5f }, Fold { 3.0f, 0.0f }, Fold { 5.0f, 0.0f }, Fold { -1.0f, 0.0f },
                          Fold { -2.0f, 1.0f }, Fold { -3.5f, -0.5f } })
        EXPECT_FLOAT_EQ (SORBEL_ZIV_RECTIFY::fold (f.h), f.v) << f.h;
}

TEST (MultiFxLofi, LoudnessMatchStaysWithinItsBounds)
{
    // Quiet, loud and changing signals across every selector: the compensation gains stay in
    // their ranges and the output stays finite and limited.
    Signal in = noise (48000, 0.9f);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] *= (i / 6000) % 2 == 0 ? 1.0f : 0.001f;
    for (int selector = 0; selector < 12; ++selector)
        for (bool var : { false, true })
        {
            SORBEL_ZIV_DECIMATE d (kRate);
            SORBEL_ZIV_RECTIFY r (kRate);
            float dLo = 10.0f, dHi = 0.0f, rLo = 10.0f, rHi = 0.0f;
            for (size_t pos = 0; pos < in.size(); pos += 64)
            {
                Signal a (in.begin() + (long) pos, in.begin() + (long) pos + 64), b = a, c = a, e = a;
                const float x = (float) ((pos / 64) % 7) / 6.0f;
                d.filter_DECIMATE (a.data(), b.data(), &x, 0, selector, var, true, var, 64);
                r.filter_RECTIFY (c.data(), e.data(), &x, 0, selector, var, true, var, 64);
                dLo = std::min (dLo, d.get_loudness_gain());
                dHi = std::max (dHi, d.get_loudness_gain());
                rLo = std::min (rLo, r.get_loudness_gain());
                rHi = std::max (rHi, r.get_loudness_gain());
                for (float v : { a[63], b[63], c[63], e[63] })
                    ASSERT_LT (std::fabs (v), 1.25f);
            }
            EXPECT_GE (dLo, 0.35f) << selector;
            EXPECT_LE (dHi, 2.5f) << selector;
            EXPECT_GE (rLo, 0.3f) << selector;
            EXPECT_LE (rHi, 1.5f) << selector;
        }
}
