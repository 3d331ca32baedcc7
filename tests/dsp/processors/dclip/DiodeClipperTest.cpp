// Diode clipper: latency, small-signal gain law, clipping, block-size independence, pre-clipper.
#include "dsp/processors/dclip/DiodeClipper.h"

#include "dsp/processors/support/ProcDriver.h"

#include <gtest/gtest.h>

using namespace ziv;
using pi::dclip::DiodeClipper;
using pi::dclip::Param_CUTOFF;
using pi::dclip::Param_GAIN;
using pi::dclip::Param_PRECLIP;
using pi::dclip::Param_SHAPE;
using Runner = test::ProcHost<DiodeClipper>;

// Plays sine waves through a hosted diode clipper and compares latency, levels and samples with
// expected values. A test resets a Runner to a sample rate, sets parameters by natural or
// normalised value, renders blocks and measures the result. Level checks start at sample 8192 so
// that start-up and parameter glides stay out of the figures. The pre-clipper is driven on its
// own, sample by sample, against a hard clip delayed by 3 samples.
TEST (DiodeClipper, LatencyAndDescriptor)
{
    Runner r;
    EXPECT_EQ (r.reset (44100), 5);
    EXPECT_EQ (r.reset (48000), 5);
    const auto& d = r._plugin.get_desc ();
    EXPECT_EQ (d.get_info ().unique_id, "dclip");
    EXPECT_EQ (d.get_param_info (piapi::ParamCateg_GLOBAL, Param_CUTOFF).get_categ (), 3);
    EXPECT_NEAR (d.get_param_info (piapi::ParamCateg_GLOBAL, Param_PRECLIP).conv_nrm_to_nat (0.5), 10.0, 1e-9);
}

TEST (DiodeClipper, SmallSignalGainLaw)
{
    // Below 0 dB the make-up gain keeps unity; above, the gain G shows.
    const struct { double g; double expect; } cases[] = { { 0.1, 1.0 }, { 1.0, 1.0 }, { 4.0, 4.0 } };
    for (const auto& tc : cases)
    {
        Runner r (1, 1);
        r.reset (44100);
        r.set_nat (r._plugin.get_desc (), Param_GAIN, tc.g);
        // With an amplitude of 0.0005 even a gain of 4 only reaches 0.002, so clipping does not
        // disturb the measured ratio.
        const auto x = test::make_sine (500, 44100, 16384, 0.0005);
        const auto out = r.run_mono (x);
        EXPECT_NEAR (test::rms (out[0], 8192) / test::rms (x, 8192), tc.expect, 0.03 * tc.expect) << tc.g;
    }
}

TEST (DiodeClipper, LoudSignalsClipAndShapesDiffer)
{
    double level[4];
    for (int shape = 0; shape < 4; ++shape)
    {
        Runner r;
        r.reset (44100);
        r.set_nat (r._plugin.get_desc (), Param_GAIN, 100.0);
        r.set_nat (r._plugin.get_desc (), Param_SHAPE, shape);
        const auto x = test::make_sine (200, 44100, 16384, 0.5);
        const auto out = r.run ({ x, x });
        ASSERT_TRUE (test::all_finite (out[0]));
        level[shape] = test::rms (out[0], 8192);
        // The input RMS is about 0.354, so the limit is about 3.5 where a linear gain would give
        // 35.
        EXPECT_LT (level[shape], 0.1 * 100 * test::rms (x)) << shape; // far below the linear 100x
        EXPECT_EQ (out[0], out[1]);
    }
    EXPECT_GT (std::fabs (level[0] - level[2]), 0.01);
}

TEST (DiodeClipper, BlockLengthDoesNotChangeTheOutput)
{
    const auto x = test::make_sine (300, 44100, 4000, 0.3);
    Runner a (1, 1);
    Runner b (1, 1);
    a.reset (44100, 256);
    b.reset (44100, 256);
    a.set_nat (a._plugin.get_desc (), Param_GAIN, 20.0);
    b.set_nat (b._plugin.get_desc (), Param_GAIN, 20.0);
    a.run_mono (std::vector<float> (200, 0.0f), 200); // let the gain glide settle
    b.run_mono (std::vector<float> (200, 0.0f), 64);
    // 4000 samples make 20 blocks of 200 here, but 62 blocks of 64 plus a rest of 32 below.
    const auto oa = a.run_mono (x, 200);
    const auto ob = b.run_mono (x, 64);
    for (size_t i = 0; i < x.size (); ++i)
        ASSERT_NEAR (oa[0][i], ob[0][i], 1e-6f) << i;
}

TEST (DiodeClipper, PreClipperCorrectsCornersOnlyAtCurvedCrossings)
{
    // A straight line crossing the level gets no correction: plain hard clip, 3 samples late.
    DiodeClipper::PreClipper pc;
    pc.set_level (1.0f);
    std::vector<float> out;
    for (int i = 0; i < 12; ++i)
        out.push_back (pc.process_sample (0.3f * float (i)));
    // Input 3 arrives unchanged as 0.9 at index 6; input 4 is 1.2 and arrives as 1.0 at index 7.
    for (int i = 3; i < 12; ++i)
        EXPECT_FLOAT_EQ (out[size_t (i)], std::min (1.0f, 0.3f * float (i - 3))) << i;

    // A parabola peaking above the level gets its corners softened (below the hard clip).
    DiodeClipper::PreClipper pc2;
    pc2.set_level (0.5f);
    std::vector<float> o2;
    for (int i = 0; i < 40; ++i)
    {
        // t runs from -2 to 1.9: the curve peaks at i = 20 and crosses 0.5 between i = 12 and 13,
        // then between 27 and 28.
        const float t = float (i - 20) * 0.1f;
        o2.push_back (pc2.process_sample (1.0f - t * t));
    }
    bool corrected = false;
    for (int i = 3; i < 40; ++i)
    {
        const float t = float (i - 3 - 20) * 0.1f;
        const float hard = std::min (0.5f, 1.0f - t * t);
        // One sample more than 1e-4 from the delayed hard clip, on either side, is enough.
        corrected |= std::fabs (o2[size_t (i)] - hard) > 1e-4f;
    }
    EXPECT_TRUE (corrected);
}

TEST (DiodeClipper, ExtremesStayFiniteAndClearResets)
{
    Runner r;
    r.reset (192000, 64);
    r.set_nrm (Param_GAIN, 1.0f);
    r.set_nrm (Param_CUTOFF, 0.0f);
    r.set_nrm (Param_SHAPE, 1.0f);
    r.set_nrm (Param_PRECLIP, 0.0f);
    const auto x = test::make_sine (30000, 192000, 5000, 1e4);
    // 37 does not divide 5000, so the run ends on a short block of 5.
    auto out = r.run ({ x, x }, 37);
    EXPECT_TRUE (test::all_finite (out[0]));
    r.request (true, true);
    out = r.run ({ std::vector<float> (256, 0.0f), std::vector<float> (256, 0.0f) });
    EXPECT_TRUE (test::all_finite (out[0]));
    EXPECT_LT (std::fabs (out[0][255]), 1e-3f);
}
