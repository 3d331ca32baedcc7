// Durur Ezov: circuit laws, dry path, silence, stereo phase, crossmix, pan, width and stress.
#include "dsp/foundation/piapi/PluginPoolHostMini.h"
#include "dsp/processors/drezv/DururEzov.h"
#include "dsp/processors/support/ProcStress.h"
#include "../../foundation/SineFit.h"

#include <gtest/gtest.h>

#include <random>

using namespace ziv;
using ziv::pi::drezv::DururEzov;
using ziv::pi::drezv::DururEzovDesc;

namespace
{

// Converts a natural value of a given parameter to the normalised one that set_nrm takes.
const auto nrm = &ziv::test::nrm_of<DururEzovDesc>;

} // namespace

TEST (DururEzov, CircuitLawsAndDescriptor)
{
    EXPECT_EQ (DururEzov::shape (0), 0.0f);
    // The curve is not symmetrical: an input of -5 gives about -0.882, whereas +5 gives 0.993.
    EXPECT_NEAR (DururEzov::shape (-5), -15.0f / 17, 1e-6);
    EXPECT_NEAR (DururEzov::shape (5), 0.993, 1e-3);
    EXPECT_EQ (DururEzov::lamp_drive (0), 0.0f);
    EXPECT_FLOAT_EQ (DururEzov::lamp_drive (1), 1.0f);
    // An undriven lamp leaves the resistance at about 500 kilohms; it must fall as the argument
    // rises.
    EXPECT_NEAR (DururEzov::resistance (0), 500000, 100);
    EXPECT_LT (DururEzov::resistance (0.5f), DururEzov::resistance (0.1f));

    const DururEzovDesc desc;
    const auto info = desc.get_info ();
    EXPECT_EQ (info.unique_id, "drezv");
    // An assertion that stops the test, because tag_list[1] is read next.
    ASSERT_EQ (info.tag_list.size (), 2u);
    EXPECT_EQ (info.tag_list[1], "spatial");
    EXPECT_EQ (desc.get_nbr_param (piapi::ParamCateg_GLOBAL), 19);
    // The natural value is in cycles and the display in degrees: 0.25 x 360 = 90, with a sign and
    // padding.
    EXPECT_EQ (desc.get_param_info (piapi::ParamCateg_GLOBAL, DururEzovDesc::Param_STEREO_DIF).conv_nat_to_str (0.25, 0),
               " +90");
    EXPECT_EQ (desc.get_param_info (piapi::ParamCateg_GLOBAL, DururEzovDesc::Param_PAN).conv_nat_to_str (0, 0), "Mid");
}

TEST (DururEzov, DryPathAndSilence)
{
    const auto sig = ziv::test::make_uniform_noise (4096, 1);
    {
        ziv::test::ProcHost<DururEzov> drv (2, 2);
        drv.reset (44100);
        drv.set_nrm (DururEzovDesc::Param_MIX, 0.0f);
        // Full feedback keeps the wet path as busy as it can be, so a leak into the output at mix
        // 0 would show. The comparison is exact and starts at sample 0, so a glide from another
        // mix value would fail it as well.
        drv.set_nrm (DururEzovDesc::Param_FDBK, 1.0f);
        drv.request (true, false);
        const auto out = drv.run_mono (sig);
        EXPECT_EQ (out[0], sig);
        EXPECT_EQ (out[1], sig);
    }
    {
        ziv::test::ProcHost<DururEzov> drv (2, 2);
        drv.reset (44100);
        drv.set_nrm (DururEzovDesc::Param_MIX, 1.0f);
        drv.set_nrm (DururEzovDesc::Param_FDBK, 0.0f);
        // Fully wet and without feedback, zeros must give exact zeros: the modulation may not add
        // an offset of its own.
        const auto out = drv.run_mono (std::vector<float> (4096, 0.0f));
        for (float x : out[0])
            ASSERT_EQ (x, 0.0f);
    }
}

TEST (DururEzov, StereoDifferenceSetsTheSecondLfoPhase)
{
    for (double dif : { 0.0, 0.5, -0.25 })
    {
        ziv::test::ProcHost<DururEzov> drv (2, 2);
        auto& proc = drv._plugin;
        drv.reset (44100);
        drv.set_nrm (DururEzovDesc::Param_STEREO_DIF, nrm (DururEzovDesc::Param_STEREO_DIF, dif));
        drv.run_mono (std::vector<float> (640, 0.0f));
        const double d = proc.use_lfo (1).get_phase () - proc.use_lfo (0).get_phase ();
        // Phases wrap at one cycle, so the error is folded to the nearest whole cycle. With dif =
        // -0.25, a measured difference of 0.75 is 1.0 off, which folds to 0.
        EXPECT_NEAR (std::remainder (d - dif, 1.0), 0.0, 1e-9) << dif;
    }
}

TEST (DururEzov, CrossmixSwapsAndPanWeighsTheWetChannels)
{
    // The two channels get different noise; with the same signal on both, a swap could not be told
    // from no swap.
    const auto left = ziv::test::make_uniform_noise (2048, 2);
    const auto right = ziv::test::make_uniform_noise (2048, 3);
    auto run = [&] (double x, double pan) {
        // A new processor for each setting starts the LFOs from the same state, which is what
        // allows the runs to be compared sample by sample.
        ziv::test::ProcHost<DururEzov> drv (2, 2);
        auto& proc = drv._plugin;
        drv.reset (44100);
        drv.set_nrm (DururEzovDesc::Param_MIX, 1.0f);
        drv.set_nrm (DururEzovDesc::Param_CROSSMIX, nrm (DururEzovDesc::Param_CROSSMIX, x));
        drv.set_nrm (DururEzovDesc::Param_PAN, nrm (DururEzovDesc::Param_PAN, pan));
        // Both channels must be modulated in step. With a phase offset, a swapped signal would
        // meet the other channel's modulation and no longer match the plain run.
        drv.set_nrm (DururEzovDesc::Param_STEREO_DIF, nrm (DururEzovDesc::Param_STEREO_DIF, 0));
        drv.request (true, false);
        auto out = drv.run ({ left, right });
        // At either end of the pan range the favoured side gets 16 / 11, about 1.45, and the other
        // side 0; in the middle both get 1.
        EXPECT_NEAR (proc.get_pan_gain (0), (pan < 0) ? 16.0 / 11 : ((pan > 0) ? 0.0 : 1.0), 1e-6);
        EXPECT_NEAR (proc.get_pan_gain (1), (pan > 0) ? 16.0 / 11 : ((pan < 0) ? 0.0 : 1.0), 1e-6);
        return out;
    };
    const auto plain = run (0, 0);
    const auto swapped = run (1, 0);
    const auto inverted = run (-1, 0);
    const auto panned = run (0, -1);
    // The first 64 samples are left out of the comparison. After them, a crossmix of 1 exchanges
    // the channels and -1 exchanges them with the polarity flipped.
    for (size_t i = 64; i < left.size (); ++i)
    {
        ASSERT_FLOAT_EQ (swapped[0][i], plain[1][i]);
        ASSERT_FLOAT_EQ (swapped[1][i], plain[0][i]);
        ASSERT_FLOAT_EQ (inverted[0][i], -plain[1][i]);
        ASSERT_NEAR (panned[0][i], plain[0][i] * 16 / 11, 1e-6);
        ASSERT_EQ (panned[1][i], 0.0f);
    }
}

TEST (DururEzov, WidthZeroGivesAStaticPhaseShift)
{
    const double rate = 44100;
    auto run = [&] (double width) {
        ziv::test::ProcHost<DururEzov> drv (1, 1);
        drv.reset (rate);
        drv.set_nrm (DururEzovDesc::Param_WIDTH, nrm (DururEzovDesc::Param_WIDTH, width));
        drv.set_nrm (DururEzovDesc::Param_DEPTH, 0.5f);
        drv.set_nrm (DururEzovDesc::Param_SPEED, nrm (DururEzovDesc::Param_SPEED, 5));
        // The frequency is given in cycles per sample: 441 / 44100 = 0.01, a period of exactly 100
        // samples.
        return drv.run_mono (sorbel_test::make_sine (44100, 441 / rate, 0.1))[0];
    };
    auto spread = [] (const std::vector<float>& v) {
        double lo = 1e9, hi = 0;
        // Skips about half a second of settling, then compares the loudest and the quietest
        // window. As a window holds whole periods, a steady tone gives the same RMS in each, and a
        // ratio above 1 means that the gain moves with time.
        for (size_t p = 22000; p + 400 <= v.size (); p += 400)
        {
            const double r = ziv::test::rms (v, std::ptrdiff_t (p), std::ptrdiff_t (p + 400)); // four whole periods
            lo = std::min (lo, r);
            hi = std::max (hi, r);
        }
        return hi / lo;
    };
    // With no width the gain may vary by 0.1 % at most; with a width of 1.4 it must swing by more
    // than 5 %, which proves that the measurement can see the modulation.
    EXPECT_LT (spread (run (0)), 1.001);
    EXPECT_GT (spread (run (1.4)), 1.05);
}

TEST (DururEzov, ExtremeSettingsStayFinite)
{
    ziv::test::ProcHost<DururEzov> drv (2, 2);
    drv.reset (48000);
    const std::vector<ziv::test::Sig> in (2, ziv::test::make_uniform_noise (64, 7));
    const auto out = ziv::test::run_random_extremes (drv, in, { .nbr_param = DururEzovDesc::Param_NBR_ELT, .seed = 13 });
    EXPECT_TRUE (ziv::test::all_finite (out[0]));
    EXPECT_TRUE (ziv::test::all_finite (out[1]));
    // Catches feedback that builds up to a large but still finite level, which the two checks
    // above would let through.
    EXPECT_LT (ziv::test::rms (out[0], 0, std::ptrdiff_t (out[0].size ())), 4.0);
}
