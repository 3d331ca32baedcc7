// Harmonic tremolo: band split identity, tone, constant gains, opposite-phase bands, stereo.
#include "dsp/foundation/piapi/PluginPoolHostMini.h"
#include "dsp/processors/tremh/RedeVuri.h"
#include "dsp/processors/support/ProcStress.h"
#include "../../foundation/SineFit.h"

#include <gtest/gtest.h>

#include <random>

using namespace ziv;
using ziv::pi::tremh::RedeVuri;
using ziv::pi::tremh::RedeVuriDesc;

namespace
{


// Normalised value of a natural one through the processor's own descriptor.
const auto nrm = &ziv::test::nrm_of<RedeVuriDesc>;

// Block-wise RMS envelope.
std::vector<double> envelope (const std::vector<float>& v, size_t blk)
{
    std::vector<double> e;
    // A trailing partial block is dropped, so each value covers exactly blk samples: 44100 samples
    // in blocks of 441 give 100 values.
    for (size_t p = 0; p + blk <= v.size (); p += blk)
        e.push_back (ziv::test::rms (v, std::ptrdiff_t (p), std::ptrdiff_t (p + blk)));
    return e;
}

// Normalised correlation of the two series about their means, from -1 to 1, so differing levels do
// not matter. b needs at least as many values as a, and neither may be constant, or the division
// is by zero.
double correlation (const std::vector<double>& a, const std::vector<double>& b)
{
    double ma = 0, mb = 0;
    for (size_t i = 0; i < a.size (); ++i)
    {
        ma += a[i];
        mb += b[i];
    }
    ma /= double (a.size ());
    mb /= double (b.size ());
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < a.size (); ++i)
    {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return sab / std::sqrt (saa * sbb);
}

} // namespace

TEST (RedeVuri, DescriptorAndDefaults)
{
    const RedeVuriDesc desc;
    const auto info = desc.get_info ();
    EXPECT_EQ (info.unique_id, "harmotremo");
    EXPECT_EQ (info.extra_code, 2);
    EXPECT_EQ (desc.get_nbr_param (piapi::ParamCateg_GLOBAL), 20);
    EXPECT_EQ (desc.get_param_info (piapi::ParamCateg_GLOBAL, RedeVuriDesc::Param_CUTOFF).get_categ (), 3);
    EXPECT_EQ (desc.get_param_info (piapi::ParamCateg_GLOBAL, RedeVuriDesc::Param_BASS).conv_nat_to_str (1, 0), "+100.0");
    EXPECT_EQ (desc.get_param_info (piapi::ParamCateg_GLOBAL, 10).get_name (0),
               "SnH\nSplHold\nSample & Hold\nSample And Hold");
    PluginPoolHostMini host;
    RedeVuri proc (host);
    // Bass and treble default to opposite ends of their range. The alternation test below leaves
    // both untouched and relies on that.
    EXPECT_NEAR (proc.get_param_val (piapi::ParamCateg_GLOBAL, RedeVuriDesc::Param_BASS, 0), 1.0, 1e-12);
    EXPECT_NEAR (proc.get_param_val (piapi::ParamCateg_GLOBAL, RedeVuriDesc::Param_TREBLE, 0), 0.0, 1e-12);
    EXPECT_NEAR (proc.get_param_val (piapi::ParamCateg_GLOBAL, RedeVuriDesc::Param_LFO_BASE, 0), 0.0, 1e-12);
}

TEST (RedeVuri, UnmodulatedBandsSumToTheInputAndToneRemovesABand)
{
    const auto sig = ziv::test::make_uniform_noise (4096, 1, 1.0f);
    const double rate = 44100;
    // Reference low band: the bilinear one-pole at 1500 Hz.
    const double k = 1 / std::tan (sorbel_test::pi * 1500 / rate);
    std::vector<float> low (sig.size ());
    double x1 = 0, y1 = 0;
    for (size_t i = 0; i < sig.size (); ++i)
    {
        // Trapezoidal one-pole step. The tangent in k places the cutoff at exactly 1500 Hz despite
        // bilinear warping; k is about 9.32 here, so a unit step first yields 1 / 10.32, about
        // 0.097, and then settles at 1.
        const double y = (sig[i] + x1 - (1 - k) * y1) / (1 + k);
        x1 = sig[i];
        y1 = y;
        low[i] = float (y);
    }

    struct Case { float tone; int band; }; // band: 0 both, 1 high only, 2 low only
    for (const Case& c : { Case { 0, 0 }, Case { 1, 1 }, Case { -1, 2 } })
    {
        // A new processor per case, so filter state and gains from one tone setting cannot reach
        // the next.
        ziv::test::ProcHost<RedeVuri> drv (1, 1);
        drv.reset (rate);
        // Both modulation depths sit at the middle of their range, which leaves the bands
        // unmodulated.
        drv.set_nrm (RedeVuriDesc::Param_BASS, 0.5f);
        drv.set_nrm (RedeVuriDesc::Param_TREBLE, 0.5f);
        drv.set_nrm (RedeVuriDesc::Param_TONE, nrm (RedeVuriDesc::Param_TONE, c.tone));
        drv.request (true, false);
        const auto out = drv.run_mono (sig);
        // The first block still ramps from the default gains.
        for (size_t i = 64; i < sig.size (); ++i)
        {
            // The high band is the input minus the low one, so both bands at equal gain must give
            // back the input exactly, with no phase shift.
            const float want = (c.band == 0) ? sig[i] : ((c.band == 1) ? sig[i] - low[i] : low[i]);
            // ASSERT ends the test at the first bad sample instead of reporting thousands.
            ASSERT_NEAR (out[0][i], want, 2e-4) << c.tone << " " << i;
        }
    }
}

TEST (RedeVuri, AmountZeroGivesTheConstantSaturatedGain)
{
    ziv::test::ProcHost<RedeVuri> drv (2, 2);
    drv.reset (48000);
    drv.set_nrm (RedeVuriDesc::Param_AMOUNT, 0.0f);
    drv.request (true, false);
    const auto sig = ziv::test::make_uniform_noise (2048, 2, 1.0f);
    const auto out = drv.run_mono (sig);
    // Skips the first block, where the gain may still be moving from its default towards the
    // constant one.
    for (size_t i = 64; i < sig.size (); ++i)
    {
        ASSERT_NEAR (out[0][i], 0.8125f * sig[i], 1e-5);
        ASSERT_NEAR (out[1][i], 0.8125f * sig[i], 1e-5);
    }
}

TEST (RedeVuri, BandsAlternateAndStereoOpposesTheChannels)
{
    const double rate = 44100;
    // Each call builds and resets its own processor, so the runs start from the same LFO state and
    // their envelopes can be compared block by block.
    auto run = [rate] (double freq, float stereo) {
        ziv::test::ProcHost<RedeVuri> drv (1, 2);
        drv.reset (rate);
        drv.set_nrm (RedeVuriDesc::Param_STEREO, stereo);
        drv.request (true, false);
        // The frequency is passed in cycles per sample, and the signal lasts one second.
        return drv.run_mono (sorbel_test::make_sine (44100, freq / rate));
    };
    const auto lo = run (100, 0);
    const auto hi = run (10000, 0);
    // 441 samples hold one full period at 100 Hz and 100 periods at 10 kHz, so the envelopes show
    // the modulation without carrier ripple. 100 Hz lies far below the split and 10 kHz far above
    // it; a value near -1 means one band is loud while the other is quiet.
    EXPECT_LT (correlation (envelope (lo[0], 441), envelope (hi[0], 441)), -0.9);
    EXPECT_EQ (lo[0], lo[1]); // stereo 0: one filter, the same gains

    const auto st = run (100, 1);
    EXPECT_LT (correlation (envelope (st[0], 441), envelope (st[1], 441)), -0.9);
    // Exact equality: stereo must shift the second channel only and leave the first bit-identical.
    EXPECT_EQ (st[0], lo[0]);
}

TEST (RedeVuri, ExtremeSettingsStayFinite)
{
    ziv::test::ProcHost<RedeVuri> drv (2, 2);
    drv.reset (44100);
    // Both channels carry the same 64 samples, which each block reads again from the start.
    const std::vector<ziv::test::Sig> in (2, ziv::test::make_uniform_noise (64, 3, 1.0f));
    // nbr_blk keeps its default of 1500, so clears fall on blocks 0, 200 and so on up to 1400.
    const auto out = ziv::test::run_random_extremes (drv, in, { .nbr_param = RedeVuriDesc::Param_NBR_ELT, .seed = 9, .clear_every = 200 });
    EXPECT_TRUE (ziv::test::all_finite (out[0]));
    EXPECT_TRUE (ziv::test::all_finite (out[1]));
}
