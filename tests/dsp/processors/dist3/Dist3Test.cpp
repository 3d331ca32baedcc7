// Third distortion: latency, gain law, feedback pieces, class B, power supply, channel copy.
#include "dsp/processors/dist3/Dist3.h"

#include "dsp/processors/support/ProcDriver.h"

#include <gtest/gtest.h>

using namespace ziv;
using namespace ziv::pi::dist3;
using Runner = test::ProcHost<Dist3>;

// Covers the third distortion as a hosted processor and its power supply as a separate object.
// Host tests reset a Runner, set parameters, render sines and compare levels or whole outputs
// between settings; the supply test calls the rail model directly at an oversampled rate. Where
// parameter glides could blur a comparison, silence is played first and the buffers are then
// cleared. Fresh hosts keep one setting from affecting the next.
TEST (Dist3, DescriptorAndLatency)
{
    Runner r;
    const auto& d = r._plugin.get_desc ();
    EXPECT_EQ (d.get_info ().unique_id, "dist3");
    EXPECT_EQ (d.get_nbr_param (piapi::ParamCateg_GLOBAL), 14);
    const auto& g = d.get_param_info (piapi::ParamCateg_GLOBAL, Param_GAIN);
    // Unity gain sits at 0.2 of the range, leaving four fifths of the control for boost.
    EXPECT_NEAR (g.conv_nrm_to_nat (0.2), 1.0, 1e-9);
    EXPECT_NEAR (g.conv_nrm_to_nat (0.0), 1.0 / 64, 1e-9);
    EXPECT_NEAR (d.get_param_info (piapi::ParamCateg_GLOBAL, Param_SRL_IN).conv_nrm_to_nat (0.5), 4000, 1e-6);
    EXPECT_NEAR (d.get_param_info (piapi::ParamCateg_GLOBAL, Param_PSU_LOAD).conv_nrm_to_nat (0.5), 1.0, 1e-9);
    EXPECT_EQ (d.get_param_info (piapi::ParamCateg_GLOBAL, Param_TYPE).conv_nat_to_str (28, 20), "Asym 2");
    for (double fs : { 44100.0, 48000.0, 96000.0 })
        EXPECT_EQ (r.reset (fs), 4) << fs;
}

TEST (Dist3, SmallSignalGainLaw)
{
    // Twice the input level up to 0 dB of gain (class-A doubling), twice the gain above.
    const struct { double g; double expect; } cases[] = { { 0.25, 2.0 }, { 1.0, 2.0 }, { 4.0, 8.0 } };
    for (const auto& tc : cases)
    {
        Runner r (1, 2);
        r.reset (44100);
        r.set_nat (r._plugin.get_desc (), Param_GAIN, tc.g);
        const auto x = test::make_sine (1000, 44100, 16384, 0.0005);
        const auto out = r.run_mono (x);
        // For a gain of 4 the accepted ratio is 8 give or take 4 percent, so 7.68 to 8.32.
        EXPECT_NEAR (test::rms (out[0], 8192) / test::rms (x, 8192), tc.expect, 0.04 * tc.expect) << tc.g;
        EXPECT_EQ (out[0], out[1]);
    }
}

TEST (Dist3, FeedbackBiasDoesNotDependOnBlockLength)
{
    const auto x = test::make_sine (220, 44100, 4000, 0.3);
    std::vector<std::vector<float>> outs;
    // 4000 samples divide evenly into blocks of 40, but leave 32 with blocks of 64 and 9 with
    // blocks of 13.
    for (int blk : { 40, 64, 13 })
    {
        Runner r (1, 1);
        r.reset (44100, 64);
        const auto& d = r._plugin.get_desc ();
        r.set_nat (d, Param_BIAS_SRC, 1);
        r.set_nat (d, Param_BIAS_D, 0.7);
        r.set_nat (d, Param_BIAS_S, 0.1);
        r.set_nat (d, Param_GAIN, 10);
        r.run_mono (std::vector<float> (2048, 0.0f), 64); // settle the parameter glides
        // Clearing after the glides gives the three renders the same starting state with settled
        // parameters. Clearing first would let the silent run leave its own trace in the feedback.
        r.request (true, true);
        outs.push_back (r.run_mono (x, blk)[0]);
        EXPECT_TRUE (test::all_finite (outs.back ()));
    }
    for (size_t i = 0; i < x.size (); ++i)
    {
        ASSERT_NEAR (outs[0][i], outs[1][i], 1e-5f) << i;
        ASSERT_NEAR (outs[0][i], outs[2][i], 1e-5f) << i;
    }
}

TEST (Dist3, ClassBAndSupplySagChangeTheSound)
{
    // Builds a new host per call, so two renders differ only in the class and supply switches and
    // share gain, load, shape and input.
    auto render = [] (int cls, int psu) {
        Runner r (1, 1);
        r.reset (44100);
        const auto& d = r._plugin.get_desc ();
        r.set_nat (d, Param_GAIN, 30);
        r.set_nat (d, Param_CLASS, cls);
        r.set_nat (d, Param_PSU_OVRLD, psu);
        r.set_nat (d, Param_PSU_LOAD, 10);
        r.set_nat (d, Param_TYPE, 25); // Tanh
        const auto x = test::make_sine (110, 44100, 22050, 0.5);
        return r.run_mono (x)[0];
    };
    const auto a = render (0, 0);
    const auto b = render (1, 0);
    const auto p = render (0, 1);
    for (const auto* v : { &a, &b, &p })
        EXPECT_TRUE (test::all_finite (*v));
    // Sample 11025 is halfway through the half-second render, after the start-up of the supply and
    // filters.
    EXPECT_GT (std::fabs (test::rms (a, 11025) - test::rms (b, 11025)), 0.01);
    // A heavy load makes the rails sag: the output is quieter.
    EXPECT_LT (test::rms (p, 11025), 0.8 * test::rms (a, 11025));
}

TEST (Dist3, SupplyRailsStartAtZeroAndRecharge)
{
    Psu psu;
    psu.set_sample_freq (176400);
    psu.set_load (1);
    psu.set_mains_freq (55);
    // The settings above are turned into working values here, so this call follows the setters and
    // precedes the processing.
    psu.update ();
    EXPECT_NEAR (psu.get_discharge (), 0.000432f, 5e-6f);
    psu.clear_buffers ();
    // One positive sample is played while the rail is still at zero, straight after the clear.
    float x = 0.5f;
    psu.process_block (&x, 1);
    EXPECT_EQ (x, 0.0f); // an empty rail passes no positive excursion
    // A quarter mains period later the rail has followed the mains up to about 1.
    std::vector<float> zeros (size_t (176400 / 55 / 4), 0.0f);
    psu.process_block (zeros.data (), int (zeros.size ()));
    EXPECT_GT (psu.get_rail_pos ()._output, 0.9f);
    EXPECT_FLOAT_EQ (Psu::clip (0.5f, 1.0f), 0.5f);
    EXPECT_FLOAT_EQ (Psu::clip (2.0f, 1.0f), 1.0f);
    // An input right at the rail already loses 1 / 16, so the curve bends before the limit instead
    // of cutting off sharply.
    EXPECT_NEAR (Psu::clip (1.0f, 1.0f), 0.9375f, 1e-6f);
}

TEST (Dist3, ExtremesStayFinite)
{
    Runner r;
    r.reset (48000, 64);
    for (int p = 0; p < Param_NBR_ELT; ++p)
        r.set_nrm (p, 1.0f);
    const auto x = test::make_sine (9000, 48000, 4096, 50.0);
    auto out = r.run ({ x, x }, 23);
    EXPECT_TRUE (test::all_finite (out[0]));
    EXPECT_TRUE (test::all_finite (out[1]));
    // The parameters jump to the other end without a clear, so the state left by the loud run
    // meets the new settings.
    for (int p = 0; p < Param_NBR_ELT; ++p)
        r.set_nrm (p, 0.0f);
    out = r.run ({ x, x }, 64);
    EXPECT_TRUE (test::all_finite (out[0]));
}
