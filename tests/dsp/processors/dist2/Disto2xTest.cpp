// Two-stage distortion: latency, band mixes, stage mix, level matching, transient gain, stress.
#include "dsp/processors/dist2/Disto2x.h"

#include "dsp/processors/support/ProcDriver.h"

#include <gtest/gtest.h>

using namespace ziv;
using namespace ziv::pi::dist2;
using Runner = test::ProcHost<Disto2x>;

// Runs the two-stage distortion in a host and isolates one part of its signal path at a time: the
// low band that bypasses the shaping, the mix between stage 1 and the series chain, the density
// level matching and the transient gain. Hard clip is chosen wherever a test needs linear stages,
// since it leaves small signals unshaped. Stage parameters are addressed as a stage base plus an
// offset common to both stages. Results are mostly RMS ratios over the settled end of a render.
TEST (Disto2x, DescriptorAndLatency)
{
    Runner r;
    const auto& d = r._plugin.get_desc ();
    EXPECT_EQ (d.get_info ().unique_id, "dist2");
    EXPECT_EQ (d.get_nbr_param (piapi::ParamCateg_GLOBAL), 18);
    for (int p : { 0, 1, 4, 8, 9, 13 })
        EXPECT_EQ (d.get_param_info (piapi::ParamCateg_GLOBAL, p).get_categ (), 3) << p;
    EXPECT_EQ (d.get_param_info (piapi::ParamCateg_GLOBAL, 5).get_categ (), 0);
    EXPECT_EQ (d.get_param_info (piapi::ParamCateg_GLOBAL, Param_S2_BASE + ParamStage_GAIN).get_name (9), "S2 gain");
    EXPECT_EQ (d.get_param_info (piapi::ParamCateg_GLOBAL, Param_S1_BASE + ParamStage_TYPE).conv_nat_to_str (29, 20),
               "Asym 2");
    EXPECT_EQ (r.reset (44100), 8);
    EXPECT_EQ (r.reset (48000), 8);
}

TEST (Disto2x, LowBandMixOneOutputsTheUntouchedLowBand)
{
    Runner r;
    r.reset (44100);
    const auto& d = r._plugin.get_desc ();
    r.set_nat (d, Param_XOVER_FREQ, 2000);
    r.set_nat (d, Param_LB_MIX, 1);
    // The high stage 1 gain makes a leak from the distorted path obvious, as the output has to
    // keep the input level of about 0.354.
    r.set_nat (d, Param_S1_BASE + ParamStage_GAIN, 1000);
    const auto lo = test::make_sine (100, 44100, 16384, 0.5);
    auto out = r.run ({ lo, lo });
    EXPECT_NEAR (test::rms (out[0], 8192), test::rms (lo), 0.01);
    const auto hi = test::make_sine (12000, 44100, 16384, 0.5);
    out = r.run ({ hi, hi });
    // The tail of the 100 Hz run lies in the first half, which the measurement leaves out.
    EXPECT_LT (test::rms (out[0], 8192), 0.01);
}

TEST (Disto2x, StageMixSelectsStage1OrTheSeriesChain)
{
    double lvl[2];
    for (int m = 0; m < 2; ++m)
    {
        Runner r;
        r.reset (44100);
        const auto& d = r._plugin.get_desc ();
        r.set_nat (d, Param_S12_MIX, m);
        r.set_nat (d, Param_S1_BASE + ParamStage_TYPE, DistoStage::Type_HARDCLIP);
        r.set_nat (d, Param_S2_BASE + ParamStage_TYPE, DistoStage::Type_HARDCLIP);
        // Stage 2 has its gain of 10 in both passes, so with the mix at 0 it must not show in the
        // output.
        r.set_nat (d, Param_S2_BASE + ParamStage_GAIN, 10);
        // 0.001 times 10 is 0.01, far below the clip level of 1, so both ratios are purely linear
        // gains.
        const auto x = test::make_sine (1000, 44100, 8192, 0.001);
        const auto out = r.run ({ x, x });
        lvl[m] = test::rms (out[0], 4096) / test::rms (x, 4096);
    }
    EXPECT_NEAR (lvl[0], 1.0, 0.05);  // stage 1 alone at 0 dB
    EXPECT_NEAR (lvl[1], 10.0, 0.5); // stage 2 adds its 20 dB
}

TEST (Disto2x, DensityZeroMatchesTheInputLevel)
{
    Runner r;
    r.reset (44100);
    const auto& d = r._plugin.get_desc ();
    r.set_nat (d, Param_S1_BASE + ParamStage_GAIN, 1000);
    r.set_nat (d, Param_S1_BASE + ParamStage_TYPE, DistoStage::Type_HARDCLIP);
    r.set_nat (d, Param_S2_BASE + ParamStage_GAIN, 1000);
    // 0.05 times 1000 is 50, so the signal is clipped hard and comes out much louder than it went
    // in.
    const auto x = test::make_sine (440, 44100, 16384, 0.05);
    auto out = r.run ({ x, x });
    const double loud = test::rms (out[0], 8192);
    EXPECT_FLOAT_EQ (r._plugin.get_out_gain (), 1.0f); // density 1: no automatic gain
    EXPECT_GT (loud, 5 * test::rms (x));

    r.set_nat (d, Param_DENSITY, 0);
    out = r.run ({ x, x });
    EXPECT_LT (test::rms (out[0], 8192), 1.1 * test::rms (x));
    // The unmatched level was over 5 times the input, so bringing it back takes a gain of roughly
    // 1 / 5 or less.
    EXPECT_LT (r._plugin.get_out_gain (), 0.2f);
}

TEST (Disto2x, AttackModifierBoostsOnsets)
{
    // A burst after silence: an attack boost raises the first milliseconds, not the steady part.
    std::vector<float> x (16384, 0.0f);
    const auto s = test::make_sine (3000, 44100, 8192, 0.001);
    std::copy (s.begin (), s.end (), x.begin () + 8192);
    double onset[2], steady[2];
    for (int k = 0; k < 2; ++k)
    {
        Runner r (1, 1);
        r.reset (44100);
        // Linear stages let the transient gain reach the output without being flattened by a
        // shaper.
        r.set_nat (r._plugin.get_desc (), Param_S1_BASE + ParamStage_TYPE, DistoStage::Type_HARDCLIP);
        r.set_nat (r._plugin.get_desc (), Param_S2_BASE + ParamStage_TYPE, DistoStage::Type_HARDCLIP);
        if (k == 1)
            r.set_nat (r._plugin.get_desc (), Param_GAIN_ATK, 16);
        const auto out = r.run_mono (x);
        // 220 samples are 5 ms at 44.1 kHz, counted from the start of the burst.
        onset[k]  = test::rms (out[0], 8192, 8192 + 220);
        // The last 2048 samples begin 6144 samples after the onset, about 139 ms into the tone.
        steady[k] = test::rms (out[0], 16384 - 2048, 16384);
    }
    // The fast lane also rides the ripple of a steady tone, so the steady part gets some boost too,
    // but the onset gets much more.
    EXPECT_GT (onset[1], 1.5 * onset[0]);
    // If the steady part rose by 1.5, the onset would have to rise by more than 1.8.
    EXPECT_GT (onset[1] / onset[0], 1.2 * steady[1] / steady[0]);
}

TEST (Disto2x, MonoCopiesAndExtremesStayFinite)
{
    Runner r (1, 2);
    r.reset (44100);
    const auto& d = r._plugin.get_desc ();
    for (int p = 0; p < Param_NBR_ELT; ++p)
        r.set_nrm (p, (p % 2 == 0) ? 1.0f : 0.0f);
    // Set after the loop, which would otherwise overwrite both types with its 0 and 1 extremes.
    r.set_nat (d, Param_S1_BASE + ParamStage_TYPE, DistoStage::Type_BOUNCE);
    r.set_nat (d, Param_S2_BASE + ParamStage_TYPE, DistoStage::Type_ATTRACT);
    const auto x = test::make_sine (7000, 44100, 4096, 3.0);
    auto out = r.run_mono (x, 29);
    EXPECT_TRUE (test::all_finite (out[0]));
    EXPECT_EQ (out[0], out[1]);
    r.request (true, true);
    out = r.run_mono (std::vector<float> (64, 0.0f));
    EXPECT_TRUE (test::all_finite (out[0]));
}

TEST (Disto2x, StageMixRampsAcrossTheNextBlockOnly)
{
    Runner r (1, 1);
    r.reset (44100);
    const auto& d = r._plugin.get_desc ();
    r.set_nat (d, Param_S12_MIX, 0);
    r.set_nat (d, Param_S1_BASE + ParamStage_TYPE, DistoStage::Type_HARDCLIP);
    r.set_nat (d, Param_S2_BASE + ParamStage_TYPE, DistoStage::Type_HARDCLIP);
    r.set_nat (d, Param_S2_BASE + ParamStage_GAIN, 10);
    const auto x = test::make_sine (5000, 44100, 4096, 0.001);
    auto out = r.run_mono (x); // settled on stage 1 alone
    EXPECT_NEAR (test::rms (out[0], 2048) / test::rms (x, 2048), 1.0, 0.05);

    r.set_nat (d, Param_S12_MIX, 1);
    // 64 samples hold the whole ramp from gain 1 to gain 10, and a half of 32 still covers about
    // 3.6 periods of the 5 kHz tone.
    const std::vector<float> blk (x.begin (), x.begin () + 64);
    out = r.run_mono (blk);
    const double first  = test::rms (out[0], 0, 32) / test::rms (blk, 0, 32);
    const double second = test::rms (out[0], 32, 64) / test::rms (blk, 32, 64);
    EXPECT_LT (first, 5.0);   // about 1 + 9 / 4 on average
    EXPECT_GT (second, 6.0);  // about 1 + 9 * 3 / 4
    // The ramp must be over by now, so this block carries the full gain from its first sample.
    out = r.run_mono (blk);
    EXPECT_NEAR (test::rms (out[0]) / test::rms (blk), 10.0, 1.0);
}
