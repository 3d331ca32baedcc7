// Wah filter: measured responses against the analog prototype, the coefficient timing after a
// reset, gliding parameters and a stress run.
#include "dsp/foundation/piapi/PluginPoolHostMini.h"
#include "dsp/processors/support/ProcDriver.h"
#include "dsp/processors/wah1/Wah.h"

#include <gtest/gtest.h>

#include <complex>

using namespace ziv::pi::wah1;
using ziv::test::Sig;

namespace
{

constexpr double fs = 44100;

struct Fixture : ziv::test::ProcFixture<Wah, WahDesc>
{
    Fixture () : ProcFixture (2, 2, fs) {}
    double gain_at (double f)
    {
        return ziv::test::steady_gain (_run, f, fs, 0.01, 32768);
    }
};

// |H| of the prototype at frequency f for centre fc and selectivity q, with the bilinear warp.
double proto_gain (double fc, double q, double f)
{
    const double l = fc / (1000 * q);
    const double a = l * std::pow ((fc - 70) / fc, 2);
    const double b = 1.5 * fc / 1000;
    const double w = std::tan (3.14159265358979 * f / fs) / std::tan (3.14159265358979 * fc / fs);
    const std::complex<double> s (0, w);
    return std::abs ((0.5 * l * s * s + b * s) / (s * s + a * s + 1.0));
}

} // namespace

TEST (Wah, DescriptorAndDefaults)
{
    WahDesc desc;
    EXPECT_EQ (desc.get_info ().unique_id, "wah1");
    EXPECT_EQ (desc.get_info ().name, "Wah-wah");
    ASSERT_EQ (desc.get_nbr_param (ziv::piapi::ParamCateg_GLOBAL), 2);
    const auto& freq = desc.get_param_info (ziv::piapi::ParamCateg_GLOBAL, Param_FREQ);
    EXPECT_EQ (freq.get_categ (), 3);
    EXPECT_EQ (freq.get_flags (), 1);
    EXPECT_NEAR (freq.conv_nrm_to_nat (0.5), 678.8225, 1e-3);

    Fixture f;
    EXPECT_DOUBLE_EQ (f._plug.get_param_val (ziv::piapi::ParamCateg_GLOBAL, Param_FREQ, 0), 0.5);
    // Default: A about 0.109, a peak of about 9.3 (+19.4 dB) at the centre.
    EXPECT_NEAR (f.gain_at (678.8225), 9.34, 0.1);
}

TEST (Wah, ResponseFollowsPrototype)
{
    struct Case { double fc, q; };
    for (const Case c : { Case { 120, 1 }, Case { 400, 10 }, Case { 1500, 32 }, Case { 3840, 2 } })
    {
        Fixture f;
        f.set (Param_FREQ, c.fc);
        f.set (Param_Q, c.q);
        for (double ratio : { 0.5, 1.0, 2.0 })
        {
            const double want = ziv::test::db (proto_gain (c.fc, c.q, c.fc * ratio));
            EXPECT_NEAR (ziv::test::db (f.gain_at (c.fc * ratio)), want, 0.3) << c.fc << " " << c.q << " " << ratio;
        }
    }
}

TEST (Wah, CoefficientsFollowTheFirstBlockAndGlides)
{
    Fixture f;
    f.set (Param_FREQ, 2000);
    f._run.run_mono_first (Sig (64, 0.0f));
    const auto c1 = f._plug.get_coefs ();
    // A reset keeps the coefficients; the first block after it recomputes them.
    int lat = -1;
    f._plug.reset (fs, 64, lat);
    EXPECT_EQ (lat, 0);
    EXPECT_EQ (f._plug.get_coefs (), c1);
    f._run.run_mono_first (Sig (64, 0.0f));
    EXPECT_EQ (f._plug.get_coefs (), c1);

    // A new frequency glides over 10 ms: after one block of 64 samples the filter has not
    // reached it, after 7 blocks it has.
    f.set (Param_FREQ, 400);
    f._run.run_mono_first (Sig (64, 0.0f));
    Fixture g;
    g.set (Param_FREQ, 400);
    g._run.run_mono_first (Sig (64, 0.0f));
    EXPECT_NE (f._plug.get_coefs (), g._plug.get_coefs ());
    f._run.run_mono_first (Sig (64 * 6, 0.0f));
    EXPECT_EQ (f._plug.get_coefs (), g._plug.get_coefs ());
}

TEST (Wah, StressExtremesStayFinite)
{
    Fixture f;
    const Sig x = ziv::test::make_noise (4096, 5, 10.0f);
    for (int b = 0; b < 6; ++b)
    {
        f.set (Param_FREQ, (b & 1) ? 120 : 3840);
        f.set (Param_Q, (b & 2) ? 1 : 32);
        ASSERT_TRUE (ziv::test::all_finite (f._run.run_mono_first (x, 23)));
    }
}
