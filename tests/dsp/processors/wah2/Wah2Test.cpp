// Modelled wah pedal: the saturation curve, the model values, the pedal sweep of the resonance,
// model switching, the output limits and a stress run.
#include "dsp/foundation/piapi/PluginPoolHostMini.h"
#include "dsp/processors/support/ProcDriver.h"
#include "dsp/processors/wah2/Wah2.h"

#include <gtest/gtest.h>

using namespace ziv::pi::wah2;
using ziv::test::Sig;

namespace
{

constexpr double fs = 44100;

struct Fixture : ziv::test::ProcFixture<Wah2, Wah2Desc>
{
    Fixture () : ProcFixture (2, 2, fs) {}
    double gain_at (double f, double amp = 1e-4)
    {
        return ziv::test::steady_gain (_run, f, fs, amp, 8192);
    }
    // Frequency of the largest small-signal gain on a 1/12-octave grid from 150 Hz to 6 kHz.
    double peak_freq ()
    {
        double best_f = 0;
        double best_g = 0;
        for (double f = 150; f < 6000; f *= std::pow (2.0, 1.0 / 12))
        {
            const double g = gain_at (f);
            if (g > best_g)
            {
                best_g = g;
                best_f = f;
            }
        }
        return best_f;
    }
};

} // namespace

TEST (Wah2, SaturationCurve)
{
    struct Case { float in, out; };
    for (const Case c : { Case { 0.5f, 0.5f }, { 0.8f, 0.8f }, { -0.72f, -0.72f }, { 1.0f, 0.95f }, { 1.2f, 1.0f },
                          { 5.0f, 1.0f }, { -1.12f, -0.92f }, { -7.0f, -0.92f } })
        EXPECT_NEAR (Wah2::saturate (c.in), c.out, 1e-6) << c.in;
    // Slope 0 at the limits: just inside them the curve is flat.
    EXPECT_NEAR (Wah2::saturate (1.199f), 1.0f, 1e-5);
    EXPECT_NEAR (Wah2::saturate (-1.119f), -0.92f, 1e-5);
}

TEST (Wah2, DescriptorAndModelValues)
{
    Wah2Desc desc;
    EXPECT_EQ (desc.get_info ().unique_id, "wah2");
    EXPECT_EQ (desc.get_info ().name, "Wah-wah (CryBaby)");
    ASSERT_EQ (desc.get_nbr_param (ziv::piapi::ParamCateg_GLOBAL), 2);
    EXPECT_EQ (desc.get_param_info (ziv::piapi::ParamCateg_GLOBAL, Param_POS).get_flags (), 1);
    EXPECT_EQ (desc.get_param_info (ziv::piapi::ParamCateg_GLOBAL, Param_TYPE).conv_nat_to_str (3, 0), "McCoy");

    Fixture f;
    EXPECT_NEAR (f._plug.get_stage1_gain (), -32.24, 0.02); // GCB-95: m about 538.6
    EXPECT_NEAR (f._plug.get_res_freq (), 2250.8, 0.5);
}

TEST (Wah2, PedalSweepsTheResonance)
{
    Fixture f;
    f.set (Param_POS, 1); // toe: bare resonator
    const double f_toe = f.peak_freq ();
    f.set (Param_POS, 0.5);
    const double f_mid = f.peak_freq ();
    f.set (Param_POS, 0); // heel: largest feedback
    const double f_heel = f.peak_freq ();
    EXPECT_GT (f_toe, 1500);
    EXPECT_LT (f_toe, 3000);
    EXPECT_LT (f_heel, 700);
    EXPECT_GT (f_heel, 200);
    EXPECT_LT (f_heel, f_mid);
    EXPECT_LT (f_mid, f_toe);
    // The resonance rises well above the pass-band level.
    EXPECT_GT (f.gain_at (f_heel), 5 * f.gain_at (150));
}

TEST (Wah2, ModelsDifferAndOutputIsLimited)
{
    const Sig x = ziv::test::make_noise (4096, 2, 0.01f);
    std::vector<Sig> outs;
    for (int t = 0; t < Type_NBR_ELT; ++t)
    {
        Fixture f;
        f.set (Param_TYPE, t);
        outs.push_back (f._run.run_mono_first (x));
    }
    for (int t = 1; t < Type_NBR_ELT; ++t)
    {
        double diff = 0;
        for (size_t i = 0; i < x.size (); ++i)
            diff = std::max (diff, double (std::fabs (outs[size_t (t)][i] - outs[0][i])));
        EXPECT_GT (diff, 1e-4) << t;
    }

    // A loud input stays within the saturation limits whatever the model and position.
    const Sig loud = ziv::test::make_noise (4096, 3, 20.0f);
    for (int t = 0; t < Type_NBR_ELT; ++t)
        for (double p : { 0.0, 1.0 })
        {
            Fixture f;
            f.set (Param_TYPE, t);
            f.set (Param_POS, p);
            const Sig y = f._run.run_mono_first (loud, 29);
            ASSERT_TRUE (ziv::test::all_finite (y));
            for (float v : y)
                ASSERT_TRUE (v <= 1.0f && v >= -0.92f) << v;
        }
}

TEST (Wah2, ClearRequestSilencesTheState)
{
    Fixture f;
    f._run.run_mono_first (ziv::test::make_noise (1024, 4, 0.5f));
    f._run.request_clear ();
    EXPECT_EQ (ziv::test::rms (f._run.run_mono_first (Sig (64, 0.0f))), 0.0);
}
