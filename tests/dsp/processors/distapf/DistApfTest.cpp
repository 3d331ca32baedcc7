// All-pass distortion: coefficient range, silence, slew limit, oversampling, channel copy.
#include "dsp/processors/distapf/DistApf.h"

#include "dsp/processors/support/ProcDriver.h"

#include <gtest/gtest.h>

using namespace ziv;
using pi::distapf::Param_GAIN;
using pi::distapf::Param_OVRSPL;
using pi::distapf::Param_SRL;
using Runner = test::ProcHost<pi::distapf::DistApf>;

// Tests a distortion that works by moving the break frequency of an all-pass filter with the
// signal. The coefficient is read directly for given control values, with and without
// oversampling, while sines are rendered to show that quiet signals keep their level and loud ones
// change shape. Reported latency is 0 in both modes, so input and output can be compared at the
// same index without a shift.
TEST (DistApf, DescriptorMaps)
{
    Runner r;
    const auto& d = r._plugin.get_desc ();
    EXPECT_EQ (d.get_info ().unique_id, "distapf");
    EXPECT_EQ (d.get_nbr_param (piapi::ParamCateg_GLOBAL), 3);
    const auto& g = d.get_param_info (piapi::ParamCateg_GLOBAL, Param_GAIN);
    EXPECT_NEAR (g.conv_nrm_to_nat (0.3), 8.0, 1e-9);
    EXPECT_NEAR (g.conv_nrm_to_nat (1.0), 1024.0, 1e-9);
    EXPECT_EQ (g.get_unit (10), "db");
    const auto& s = d.get_param_info (piapi::ParamCateg_GLOBAL, Param_SRL);
    EXPECT_NEAR (s.conv_nrm_to_nat (0.5), 2000.0, 1e-6);
    EXPECT_NEAR (r._plugin.get_param_val (piapi::ParamCateg_GLOBAL, Param_SRL, 0), 0.5, 1e-9);
}

TEST (DistApf, CoefficientSpansTheBreakFrequencyRange)
{
    Runner r;
    EXPECT_EQ (r.reset (44100), 0);
    EXPECT_NEAR (r._plugin.compute_coef (-0.5f), -0.931f, 0.005f);
    EXPECT_NEAR (r._plugin.compute_coef (0.5f), 0.931f, 0.005f);
    // A break at a quarter of the sample rate gives 0, since (t - 1) / (t + 1) vanishes when t =
    // tan (pi / 4) = 1.
    EXPECT_NEAR (r._plugin.compute_coef (0.0f), 0.0f, 1e-3f); // 11025 Hz at 44.1 kHz

    r.set_nrm (Param_OVRSPL, 1.0f);
    // A silent run comes between the switch and the reads below, so that oversampling is in force
    // for them.
    r.run_mono (std::vector<float> (64, 0.0f));
    EXPECT_NEAR (r._plugin.compute_coef (-0.5f), -0.98f, 0.005f);
    // At the higher internal rate the same break frequency is a smaller share of the rate, so the
    // upper end falls from 0.931 to -0.42.
    EXPECT_NEAR (r._plugin.compute_coef (0.5f), -0.42f, 0.01f);
    EXPECT_EQ (r.reset (44100), 0); // latency stays 0 with oversampling
}

TEST (DistApf, SilenceStaysSilentAndSmallSignalsKeepTheirLevel)
{
    Runner r (1, 2);
    r.reset (44100);
    auto out = r.run_mono (std::vector<float> (512, 0.0f));
    for (float v : out[0])
        EXPECT_EQ (v, 0.0f);

    // An all-pass keeps the level of a steady sine (control near 0: a fixed break frequency).
    const auto x = test::make_sine (1000, 44100, 8192, 0.001);
    out = r.run_mono (x);
    // The expected RMS is about 7.07e-4, so the tolerance of 1e-5 is about 1.4 percent.
    EXPECT_NEAR (test::rms (out[0], 4096), test::rms (x, 4096), 1e-5);
    EXPECT_EQ (out[0], out[1]);
}

TEST (DistApf, DistortsLoudSignalsWithAndWithoutOversampling)
{
    for (int os = 0; os < 2; ++os)
    {
        Runner r;
        r.reset (44100);
        r.set_nrm (Param_GAIN, 1.0f); // 1024
        r.set_nrm (Param_OVRSPL, float (os));
        const auto x = test::make_sine (200, 44100, 16384, 0.5);
        const auto out = r.run ({ x, x });
        ASSERT_TRUE (test::all_finite (out[0]));
        // Phase modulation: the output differs from a pure delay of the sine, level stays bounded.
        double diff = 0;
        // Keeps the largest gap between input and output over the second half; an unmodulated
        // pass-through would stay near 0.
        for (size_t i = 8192; i < x.size (); ++i)
            diff = std::max (diff, double (std::fabs (out[0][i] - x[i])));
        EXPECT_GT (diff, 0.1) << os;
        EXPECT_LT (test::rms (out[0], 8192), 1.0) << os;
    }
}

TEST (DistApf, ExtremeParametersStayFinite)
{
    Runner r;
    r.reset (96000, 64);
    r.set_nrm (Param_GAIN, 1.0f);
    r.set_nrm (Param_SRL, 1.0f);
    r.set_nrm (Param_OVRSPL, 1.0f);
    auto x = test::make_sine (15000, 96000, 4000, 1e4);
    // 4000 samples in blocks of 13 end with a short block of 9.
    auto out = r.run ({ x, x }, 13);
    EXPECT_TRUE (test::all_finite (out[0]));
    r.request (true, true);
    out = r.run ({ std::vector<float> (64, 0.0f), std::vector<float> (64, 0.0f) });
    // After the clear the output has to be exactly zero from the first sample, so no filter state
    // may survive.
    for (float v : out[1])
        EXPECT_EQ (v, 0.0f);
}
