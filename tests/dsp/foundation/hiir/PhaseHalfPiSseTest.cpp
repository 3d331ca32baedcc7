// Two-bank 90-degree phase splitter: coefficient lanes, pipeline delays and quadrature.
#include "dsp/foundation/hiir/PhaseHalfPiSse.h"
#include "dsp/foundation/hiir/PolyphaseIir2Designer.h"
#include "dsp/foundation/SineFit.h"

#include <gtest/gtest.h>

#include <vector>

// Checks a filter that turns one input into two outputs of equal gain, 90 degrees apart. With its
// coefficients still at 0, a new splitter is a pair of pure delays, which exposes the latency of
// each path. With designed coefficients, a sine is fitted to each output and the two are compared
// in phase and amplitude, close to both ends of the band as well as inside it.
TEST (PhaseHalfPiSse, CoefficientsAndPipelineDelays)
{
    hiir::PhaseHalfPiSse<8> split;
    const double coef[8] = { 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8 };
    split.set_coefs (coef);
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ (split.get_coef (i), float (coef[i]));

    // All coefficients 0: every section is -z^-2; the even path gives x delayed by N + 2, the
    // odd path by N + 3.
    hiir::PhaseHalfPiSse<8> zero;
    for (int n = 0; n < 16; ++n)
    {
        float o0 = 0;
        float o1 = 0;
        zero.process_sample (o0, o1, (n == 0) ? 1.0f : 0.0f);
        // Each path has four sections for N = 8: their minus signs cancel and their delays add up
        // to 8, so the impulse appears at 8 + 2 and 8 + 3.
        EXPECT_EQ (o0, (n == 10) ? 1.0f : 0.0f) << n;
        EXPECT_EQ (o1, (n == 11) ? 1.0f : 0.0f) << n;
    }
    EXPECT_EQ (zero.get_toggle (), 0);
}

TEST (PhaseHalfPiSse, DesignedCoefficientsGiveAQuadraturePair)
{
    double coef[8];
    hiir::PolyphaseIir2Designer::compute_coefs_spec_order_tbw (coef, 8, 0.001);
    for (double f : { 0.002, 0.01, 0.1, 0.3, 0.498 })
    {
        // A new splitter for each frequency keeps the state left by the previous tone out of the
        // measurement.
        hiir::PhaseHalfPiSse<8> split;
        split.set_coefs (coef);
        const int len = 40000;
        const auto in = sorbel_test::make_sine (len, f);
        std::vector<float> o0 (static_cast<size_t> (len));
        std::vector<float> o1 (static_cast<size_t> (len));
        split.process_block (o0.data (), o1.data (), in.data (), len);
        // The fit skips the first 20000 samples, so that the start-up transient has died away.
        const auto c0 = sorbel_test::sine_fit (o0.data (), 20000, 20000, f);
        const auto c1 = sorbel_test::sine_fit (o1.data (), 20000, 20000, f);
        // The remainder folds the difference into half a turn either way, so a wrapped -270
        // degrees still reads as 90.
        const double d = std::remainder (std::arg (c0) - std::arg (c1), 2 * sorbel_test::pi) * 180 / sorbel_test::pi;
        EXPECT_NEAR (d, 90.0, 1.0) << f; // ripple of the 8-coefficient design: about 0.6 degree
        EXPECT_NEAR (std::abs (c0), 1.0, 2e-3) << f;
        EXPECT_NEAR (std::abs (c1), 1.0, 2e-3) << f;
    }
}
