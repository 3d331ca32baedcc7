// All-pass chain, one-pole, bypass and cascades: measured responses and chain equivalence.
#include "dsp/foundation/dyn/LimiterRms.h"
#include "dsp/foundation/iir/AllPass1pChain.h"
#include "dsp/foundation/iir/Biquad.h"
#include "dsp/foundation/iir/FilterBypass.h"
#include "dsp/foundation/iir/FilterCascade.h"
#include "dsp/foundation/iir/OnePole.h"
#include "dsp/foundation/SineFit.h"

#include <gtest/gtest.h>

using namespace ziv::dsp;
using namespace sorbel_test;

// The response is measured, not read from the code: the fitted output sine is divided by the
// fitted input sine, which leaves gain and phase as one complex number.
TEST (AllPass1pChain, UnityMagnitudeAndAnalyticPhase)
{
    iir::AllPass1pChain ch;
    ch.reserve (8);
    ch.set_length (3);
    const float coefs[3] = { 0.3f, -0.6f, 0.85f };
    for (int i = 0; i < 3; ++i)
        ch.set_coef (i, coefs[i]);
    const int win = 4096;
    for (int k : { 50, 400, 1500 })
    {
        const double f = double (k) / win;
        // The chain is reused for the three frequencies, so the state left by the previous sine
        // has to go.
        ch.clear_buffers ();
        const auto x = make_sine (win * 2, f);
        std::vector<float> y (x.size ());
        ch.process_block (y.data (), x.data (), int (x.size ()));
        // The fit begins at sample 4096, after the start-up transient has died away. The window
        // holds exactly k cycles of the sine.
        const auto c = sine_fit (y.data (), win, win, f) / sine_fit (x.data (), win, win, f);
        std::complex<double> h = 1;
        const auto z1 = std::polar (1.0, -2 * pi * f);
        // Expected response: the product of (a + z^-1) / (1 + a z^-1) over the stages, taken on
        // the unit circle. Each factor has magnitude 1.
        for (float a : coefs)
            h *= (double (a) + z1) / (1.0 + double (a) * z1);
        EXPECT_NEAR (std::abs (c), 1.0, 1e-4);
        // The argument of the quotient stays near 0, whereas a difference of two arguments could
        // be off by a whole turn.
        EXPECT_NEAR (std::arg (c / h), 0.0, 1e-3);
    }
}

TEST (AllPass1pChain, SetLengthKeepsTheFirstStages)
{
    iir::AllPass1pChain ch;
    ch.set_length (2);
    ch.set_coef (0, 0.5f);
    ch.set_coef (1, -0.25f);
    // One sample gives the stages a history, so that the resize below has a memory to keep as well
    // as coefficients.
    ch.process_sample (1.0f);
    const float m0 = ch.stage (0)._mem;
    ch.set_length (4);
    EXPECT_EQ (ch.stage (0)._coef, 0.5f);
    EXPECT_EQ (ch.stage (0)._mem, m0);
    EXPECT_EQ (ch.stage (3)._coef, 0.0f);
    EXPECT_EQ (ch.stage (3)._mem, 0.0f);
    ch.set_length (0);
    EXPECT_EQ (ch.process_sample (0.75f), 0.75f); // empty chain is bypassed
}

TEST (OnePole, HighShelfMeasuredAgainstAnalytic)
{
    // High shelf (W s + 1) / (s + 1) prewarped at f0, as a comb feedback filter uses it.
    const double f0 = 0.05, W = 0.25;
    // Bilinear transform with s = k (1 - z^-1) / (1 + z^-1). For f0 = 0.05, k is about 6.314,
    // which gives b = { 0.3525, -0.0791 } and a[1] = -0.7266.
    const double k  = 1 / std::tan (pi * f0);
    iir::OnePole op;
    const float b[2] = { float ((k * W + 1) / (k + 1)), float ((1 - k * W) / (k + 1)) };
    const float a[2] = { 1, float ((1 - k) / (k + 1)) };
    op.set_z_eq (b, a);
    const int win = 4096;
    // Near DC, close to f0 (205 / 4096 = 0.05005) and near Nyquist, so both plateaus and the slope
    // are covered.
    for (int kk : { 4, 205, 1800 })
    {
        const double f = double (kk) / win;
        op.clear_buffers ();
        const auto x = make_sine (win * 2, f);
        std::vector<float> y (x.size ());
        op.process_block (y.data (), x.data (), int (x.size ()));
        // The input's amplitude is not divided out here, so the comparison counts on make_sine
        // giving amplitude 1 by default.
        const double g = std::abs (sine_fit (y.data (), win, win, f));
        const auto z1 = std::polar (1.0, -2 * pi * f);
        EXPECT_NEAR (g, std::abs ((double (b[0]) + double (b[1]) * z1) / (1.0 + double (a[1]) * z1)), 1e-4);
    }
    // DC gain 1, Nyquist gain W.
    EXPECT_NEAR ((b[0] + b[1]) / (1 + a[1]), 1.0, 1e-6);
    EXPECT_NEAR ((b[0] - b[1]) / (1 - a[1]), W, 1e-6);
}

TEST (FilterCascade, BlockEqualsSampleChainAndBypassPasses)
{
    FilterCascade<iir::Biquad, iir::OnePole, dyn::LimiterRms, FilterBypass> c1, c2;
    const float bb[3] = { 0.3f, 0.2f, 0.1f }, ba[3] = { 1, -0.5f, 0.2f };
    const float ob[2] = { 0.7f, 0.1f }, oa[2] = { 1, -0.2f };
    // Both cascades need identical settings, as one runs by block and the other by sample over the
    // same input.
    for (auto* c : { &c1, &c2 })
    {
        c->get<0> ().set_z_eq (bb, ba);
        c->get<1> ().set_z_eq (ob, oa);
        c->get<2> ().set_thresh (0.01f);
        c->get<2> ().set_level (0.1f);
    }
    const auto x = make_sine (300, 0.01, 2.0);
    std::vector<float> y (x.size ());
    c1.process_block (y.data (), x.data (), int (x.size ()));
    for (size_t i = 0; i < x.size (); ++i)
        ASSERT_NEAR (y[i], c2.process_sample (x[i]), 1e-6f) << i;

    FilterBypass byp;
    std::vector<float> z (x.size ());
    byp.process_block (z.data (), x.data (), int (x.size ()));
    // Exact equality: the bypass may not alter even the last bit.
    EXPECT_EQ (z, x);
}
