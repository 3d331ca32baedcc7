// Simple distortion: latency, shaper limits, small-signal gain, bias direction, channel copy.
#include "dsp/processors/dist1/DistoSimple.h"

#include "dsp/processors/support/ProcDriver.h"

#include <gtest/gtest.h>

using namespace ziv;
using pi::dist1::DistoSimple;
using pi::dist1::Param_BIAS;
using pi::dist1::Param_GAIN;
using pi::dist1::Param_HPF;
using Runner = test::ProcHost<DistoSimple>;

namespace
{
// Checks a simple distortion in two ways: its static shaping curve is called directly, and the
// whole processor is run in a host on sines. The host tests set gain, bias and high-pass, then
// look at level, peak range or mean of the second half of the output, once it has settled. The
// averaging helper serves the bias test, which reads asymmetry as a DC shift.
double mean (const std::vector<float>& v, size_t from)
{
    double s = 0;
    for (size_t i = from; i < v.size (); ++i)
        s += v[i];
    // from has to be below v.size (): if they are equal this is 0 / 0, which gives NaN.
    return s / double (v.size () - from);
}
} // namespace

TEST (DistoSimple, LatencyAndDescriptor)
{
    Runner r;
    EXPECT_EQ (r.reset (44100), 4);
    EXPECT_EQ (r.reset (48000), 4);
    EXPECT_EQ (r.reset (96000), 4);
    const auto& d = r._plugin.get_desc ();
    EXPECT_EQ (d.get_info ().unique_id, "dist1");
    EXPECT_EQ (d.get_param_info (piapi::ParamCateg_GLOBAL, Param_HPF).get_categ (), 3);
    // The text shows the natural value times 100 with its sign, so 0.3 reads as +30.0.
    EXPECT_EQ (d.get_param_info (piapi::ParamCateg_GLOBAL, Param_BIAS).conv_nat_to_str (0.3, 20), " +30.0");
}

TEST (DistoSimple, ShaperLimits)
{
    EXPECT_NEAR (DistoSimple::shape (0.0f), 0.0f, 1e-8f);
    // The upper limit works out as 0.125 - 0.01389 - 0.025 = 0.08611, which the sweep below bounds
    // with 0.0862.
    EXPECT_NEAR (DistoSimple::shape (100.0f), 0.125f - 1.0f / 9 * 0.125f - 0.025f, 1e-5f);
    EXPECT_NEAR (DistoSimple::shape (-100.0f), -0.0875f, 1e-6f);
    for (float x = -1; x <= 1; x += 0.001f)
    {
        const float y = DistoSimple::shape (x);
        EXPECT_GE (y, -0.0875f - 1e-6f);
        EXPECT_LE (y, 0.0862f);
    }
}

TEST (DistoSimple, SmallSignalFollowsGainAndLargeSignalIsBounded)
{
    Runner r (1, 2);
    r.reset (44100);
    r.set_nat (r._plugin.get_desc (), Param_BIAS, 0.0);
    const auto x = test::make_sine (1000, 44100, 8192, 0.001);
    auto out = r.run_mono (x);
    EXPECT_NEAR (test::rms (out[0], 4096), test::rms (x), 0.02 * test::rms (x));
    EXPECT_EQ (out[0], out[1]);

    // The same host goes on with its earlier state, so the peaks below are taken only from sample
    // 8192.
    r.set_nat (r._plugin.get_desc (), Param_GAIN, 1000.0);
    const auto big = test::make_sine (200, 44100, 16384, 0.5);
    out = r.run_mono (big);
    ASSERT_TRUE (test::all_finite (out[0]));
    const auto [lo, hi] = std::minmax_element (out[0].begin () + 8192, out[0].end ());
    EXPECT_GT (*lo, -0.14f); // band-limiting a near-square wave overshoots the shaper's -0.0875 .. 0.0861
    EXPECT_LT (*hi, 0.14f);
    // The shaper spans 0.0875 + 0.0861 = 0.1736, so a swing above 0.15 shows that the signal
    // really reaches both limits.
    EXPECT_GT (*hi - *lo, 0.15f);
}

TEST (DistoSimple, BiasPushesTowardsTheSides)
{
    // With the 30 Hz high-pass removing DC, the asymmetry shows as a DC shift of the output.
    double dc[2];
    for (int k = 0; k < 2; ++k)
    {
        Runner r;
        r.reset (44100);
        r.set_nat (r._plugin.get_desc (), Param_GAIN, 3.0);
        r.set_nat (r._plugin.get_desc (), Param_BIAS, k == 0 ? -1.0 : 1.0);
        const auto x = test::make_sine (500, 44100, 16384, 0.05);
        const auto out = r.run ({ x, x });
        dc[k] = mean (out[0], 8192);
    }
    // Only the order and a gap of 0.01 are required, not the absolute shift at either end.
    EXPECT_LT (dc[0], dc[1] - 0.01);
}

TEST (DistoSimple, ExtremesAndClearStayFinite)
{
    Runner r;
    r.reset (22050, 64);
    r.set_nrm (Param_GAIN, 1.0f);
    r.set_nrm (Param_HPF, 1.0f);
    r.set_nrm (Param_BIAS, 0.0f);
    const auto x = test::make_sine (9000, 22050, 3000, 1e5);
    // 3000 samples in blocks of 7 leave a last block of 4.
    auto out = r.run ({ x, x }, 7);
    EXPECT_TRUE (test::all_finite (out[0]));
    EXPECT_TRUE (test::all_finite (out[1]));
    r.request (true, true);
    out = r.run ({ std::vector<float> (64, 0.0f), std::vector<float> (64, 0.0f) });
    EXPECT_LT (std::fabs (out[0][63]), 1e-6f);
}
