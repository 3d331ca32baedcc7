// Dynamic notch bank: transparency by default, removal below the threshold and release above it,
// follower times from frequency and Q, series notches, clearing and a stress run.
#include "dsp/foundation/piapi/PluginPoolHostMini.h"
#include "dsp/processors/rzvz/RurezIvuzavov.h"
#include "dsp/processors/support/ProcDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace ziv::pi::rzvz;
using ziv::test::Sig;

namespace
{

constexpr double fs = 44100;

struct Fixture : ziv::test::ProcFixture<RurezIvuzavov, RurezIvuzavovDesc>
{
    Fixture () : ProcFixture (2, 2, fs) {}
    void set_n (int n, int p, double nat) { set (RurezIvuzavovDesc::notch_param (n, p), nat); }
    // Steady gain of a sine of the given RMS at f.
    double gain_at (double f, double rms_lvl)
    {
        return ziv::test::steady_gain (_run, f, fs, rms_lvl * std::sqrt (2.0), 44100);
    }
};

} // namespace

TEST (RurezIvuzavov, Descriptor)
{
    RurezIvuzavovDesc desc;
    EXPECT_EQ (desc.get_info ().unique_id, "rurezivuzavov");
    EXPECT_EQ (desc.get_info ().tag_list.size (), 3u);
    ASSERT_EQ (desc.get_nbr_param (ziv::piapi::ParamCateg_GLOBAL), 25);
    const auto& glob = desc.get_param_info (ziv::piapi::ParamCateg_GLOBAL, Param_LVL);
    EXPECT_NEAR (glob.conv_nrm_to_nat (0.75), 1e-4, 1e-10);
    EXPECT_NEAR (glob.conv_nrm_to_nat (0), 1e-7, 1e-13);
    const auto& lvl = desc.get_param_info (ziv::piapi::ParamCateg_GLOBAL, RurezIvuzavovDesc::notch_param (7, ParamNotch_LVL));
    EXPECT_EQ (lvl.get_name (4), "N8L");
    EXPECT_NEAR (lvl.conv_nrm_to_nat (0.125), 0.00390625 / 2, 1e-9);
    EXPECT_NEAR (lvl.conv_nrm_to_nat (1), 16, 1e-9);
    EXPECT_EQ (desc.get_param_info (ziv::piapi::ParamCateg_GLOBAL, RurezIvuzavovDesc::notch_param (0, ParamNotch_FREQ)).get_categ (), 3);
}

TEST (RurezIvuzavov, DefaultsAreTransparent)
{
    Fixture f;
    const Sig x = ziv::test::make_noise (2000, 1);
    const auto y = f._run.run ({ x, x });
    for (size_t i = 0; i < x.size (); ++i)
        ASSERT_EQ (y[0][i], x[i]);
}

TEST (RurezIvuzavov, RemovesQuietBandsAndPassesLoudOnes)
{
    Fixture f;
    f.set_n (3, ParamNotch_LVL, 1); // 640 Hz, threshold 1e-5 (-100 dB)
    // At the centre the band-pass has unit gain, so a fully open notch removes the tone.
    EXPECT_LT (ziv::test::db (f.gain_at (640, 3e-6)), -30);
    // From 20 times the threshold up the band passes unchanged.
    EXPECT_NEAR (ziv::test::db (f.gain_at (640, 3e-4)), 0, 0.05);
    // In between, partial removal.
    const double mid = ziv::test::db (f.gain_at (640, 5e-5));
    EXPECT_LT (mid, -0.5);
    EXPECT_GT (mid, -30);
    // Away from the notch, a quiet tone passes.
    EXPECT_NEAR (ziv::test::db (f.gain_at (5000, 3e-6)), 0, 0.5);
}

TEST (RurezIvuzavov, FollowerTimesAndSeries)
{
    Fixture f;
    f.set_n (0, ParamNotch_Q, 0.125);
    f.set_n (0, ParamNotch_LVL, 1);
    f.set_n (1, ParamNotch_LVL, 1);
    f._run.run_mono_first (Sig (64, 0.0f));
    // Q 0.125 at 80 Hz: lower band edge about 9.85 Hz, follower time about 0.259 s.
    EXPECT_NEAR (f._plug.get_notch (0, 0).get_atk_time (), 0.259, 0.002);
    EXPECT_NEAR (f._plug.get_notch (1, 0).get_rls_time (), 0.259, 0.002);
    // Q 1 at 160 Hz: edge about 98.9 Hz, 0.0258 s for the attack, 0.05 s floor for the release.
    EXPECT_NEAR (f._plug.get_notch (0, 1).get_atk_time (), 2.546479 / (160 * (std::sqrt (5.0) - 1) / 2), 1e-4);
    EXPECT_FLOAT_EQ (f._plug.get_notch (0, 1).get_rls_time (), 0.05f);

    // Eight notches on one frequency remove more around it than one.
    Fixture one;
    Fixture eight;
    one.set_n (0, ParamNotch_FREQ, 1000);
    one.set_n (0, ParamNotch_LVL, 1);
    for (int n = 0; n < 8; ++n)
    {
        eight.set_n (n, ParamNotch_FREQ, 1000);
        eight.set_n (n, ParamNotch_LVL, 1);
    }
    const double g1 = one.gain_at (1300, 1e-7);
    const double g8 = eight.gain_at (1300, 1e-7);
    EXPECT_LT (g8, g1 * 0.5);
}

TEST (RurezIvuzavov, ClearAndStress)
{
    Fixture f;
    f.set (Param_LVL, 1);
    for (int n = 0; n < 8; ++n)
    {
        f.set_n (n, ParamNotch_FREQ, (n & 1) ? 20480 : 20);
        f.set_n (n, ParamNotch_Q, (n & 2) ? 64 : 0.125);
        f.set_n (n, ParamNotch_LVL, 16);
    }
    const Sig x = ziv::test::make_noise (8192, 2, 10.0f);
    ASSERT_TRUE (ziv::test::all_finite (f._run.run_mono_first (x, 61)));
    ASSERT_TRUE (ziv::test::all_finite (f._run.run_mono_first (x, 200))); // longer than announced
    f._run.request_clear ();
    EXPECT_EQ (ziv::test::rms (f._run.run_mono_first (Sig (64, 0.0f))), 0.0);
}

// A notch whose centre jumps between valid values from block to block, with its selectivity and
// threshold anywhere in their ranges, stays finite under full-scale noise.
TEST (RurezIvuzavov, JumpingCentresStayFinite)
{
    std::mt19937 random (78);
    for (const double q : { 0.125, 1.0, 64.0 })
    {
        SCOPED_TRACE (q);
        Fixture f;
        f.set (Param_LVL, 1);
        for (int n = 0; n < 8; ++n)
        {
            f.set_n (n, ParamNotch_Q, q);
            f.set_n (n, ParamNotch_LVL, 16);
        }
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f), octaves (0.0f, 10.0f);
        Sig x (64);
        long first_bad = -1;
        for (int b = 0; b < 20 * 44100 / 64 && first_bad < 0; ++b)
        {
            for (int n = 0; n < 8; ++n)
                f.set_n (n, ParamNotch_FREQ, 20.0 * std::pow (2.0, (double) octaves (random)));
            for (auto& s : x)
                s = noise (random);
            const Sig y = f._run.run_mono_first (x);
            for (int i = 0; i < 64 && first_bad < 0; ++i)
                if (! std::isfinite (y[(size_t) i]) || std::abs (y[(size_t) i]) > 1e6f)
                    first_bad = b * 64L + i;
        }
        EXPECT_EQ (first_bad, -1) << "first sample out of bounds";
    }
}
