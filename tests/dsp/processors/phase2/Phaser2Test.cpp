// Phaser 2: descriptor laws, dry path, silence, a static notch, channel handling and stress.
#include "dsp/foundation/piapi/PluginPoolHostMini.h"
#include "dsp/processors/phase2/Phaser2.h"
#include "dsp/processors/support/ProcStress.h"
#include "../../foundation/SineFit.h"

#include <gtest/gtest.h>

#include <random>

using namespace ziv;
using ziv::pi::phase2::Phaser2;
using ziv::pi::phase2::Phaser2Desc;

namespace
{

// Converts natural values of this descriptor for set_nrm, so the tests can state stages and hertz
// directly.
const auto nrm = &ziv::test::nrm_of<Phaser2Desc>;

} // namespace

TEST (Phaser2, DescriptorLaws)
{
    const Phaser2Desc desc;
    const auto info = desc.get_info ();
    EXPECT_EQ (info.unique_id, "phaser2");
    EXPECT_EQ (info.name, "Vezuzu DU");
    EXPECT_EQ (info.extra_code, 2);
    EXPECT_EQ (desc.get_nbr_param (piapi::ParamCateg_GLOBAL), 18);
    const auto& stg = desc.get_param_info (piapi::ParamCateg_GLOBAL, Phaser2Desc::Param_NBR_STAGES);
    // The natural value counts pairs of sections while the text shows sections, so 2 reads 4 and
    // 20 reads 40.
    EXPECT_EQ (stg.conv_nat_to_str (2, 0), "4");
    EXPECT_EQ (stg.conv_nat_to_str (20, 0), "40");
    const auto& fmin = desc.get_param_info (piapi::ParamCateg_GLOBAL, Phaser2Desc::Param_FREQ_MIN);
    EXPECT_EQ (fmin.get_categ (), 3);
    // Each tenth of the range doubles the frequency, from 20 Hz at 0 to 20480 Hz at 1. The
    // tolerance doubles along with it to stay the same in relative terms.
    for (int k = 0; k <= 10; ++k)
        EXPECT_NEAR (fmin.conv_nrm_to_nat (k / 10.0), 20.0 * std::pow (2.0, k), 1e-6 * std::pow (2.0, k));
    // Halfway between 20 and 40 Hz is 30 when linear; an exponential law would give about 28.3.
    EXPECT_NEAR (fmin.conv_nrm_to_nat (0.05), 30.0, 1e-9); // linear between the points
    EXPECT_EQ (desc.get_param_info (piapi::ParamCateg_GLOBAL, Phaser2Desc::Param_FDBK_LEVEL).conv_nat_to_str (-0.5, 0),
               " -50.0");
}

TEST (Phaser2, SectionCountAndFeedbackTap)
{
    ziv::test::ProcHost<Phaser2> drv (1, 1);
    auto& proc = drv._plugin;
    drv.reset (44100);
    EXPECT_EQ (proc.get_nbr_sections (), 4);
    EXPECT_EQ (proc.get_fdbk_tap (), 4);
    const std::vector<std::vector<float>> in (1, std::vector<float> (64, 0.0f));
    std::vector<std::vector<float>> out;
    struct Case { int stages; int src; int sect; int tap; };
    // The tap is the requested source limited to the section count, which is twice the stage
    // value: source 40 with 2 sections taps 2, while 7 of 40 and 5 of 6 stay as asked. One host
    // runs all cases, so the count both grows and shrinks while running.
    for (const Case& c : { Case { 1, 40, 2, 2 }, Case { 20, 7, 40, 7 }, Case { 3, 5, 6, 5 } })
    {
        drv.set_nrm (Phaser2Desc::Param_NBR_STAGES, nrm (Phaser2Desc::Param_NBR_STAGES, c.stages));
        drv.set_nrm (Phaser2Desc::Param_FDBK_SRC, nrm (Phaser2Desc::Param_FDBK_SRC, c.src));
        // One block of silence lets the processor take up the settings before they are read back.
        drv.run_block (in, 0, 64, out);
        EXPECT_EQ (proc.get_nbr_sections (), c.sect);
        EXPECT_EQ (proc.get_fdbk_tap (), c.tap);
    }
}

TEST (Phaser2, DryPathAndSilence)
{
    EXPECT_EQ (Phaser2::shape (0.1f), 0.0f);
    const auto sig = ziv::test::make_uniform_noise (4096, 4, 1.0f);
    {
        ziv::test::ProcHost<Phaser2> drv (2, 2);
        drv.reset (44100);
        drv.set_nrm (Phaser2Desc::Param_MIX, 0.0f);
        drv.request (true, false);
        const auto out = drv.run_mono (sig);
        // The first sub-block still fades from the default mix.
        for (size_t i = 64; i < sig.size (); ++i)
        {
            ASSERT_EQ (out[0][i], sig[i]);
            ASSERT_EQ (out[1][i], sig[i]);
        }
    }
    {
        // With the wet path alone and feedback raised, silence must stay exactly 0. Any constant
        // or noise added inside the loop would show here.
        ziv::test::ProcHost<Phaser2> drv (2, 2);
        drv.reset (44100);
        drv.set_nrm (Phaser2Desc::Param_MIX, 1.0f);
        drv.set_nrm (Phaser2Desc::Param_FDBK_LEVEL, 0.9f);
        const auto out = drv.run_mono (std::vector<float> (4096, 0.0f));
        for (float x : out[0])
            ASSERT_EQ (x, 0.0f);
    }
}

TEST (Phaser2, StaticSweepPositionGivesTheExpectedNotch)
{
    // Minimum = maximum = 1280 Hz holds every section's turnover there; four sections make a
    // notch where each turns by 45 degrees and none where the whole chain turns by 360.
    const double rate = 44100;
    const double fc = 1280;
    // A section turns by 90 degrees at fc and by 45 where the warped frequency is tan (pi / 8),
    // about 0.414, of the warped fc. That puts the notch near 531 Hz: four sections turn by 180
    // there and cancel the dry signal.
    const double f_notch = std::atan (std::tan (sorbel_test::pi * fc / rate) * std::tan (sorbel_test::pi / 8))
                         * rate / sorbel_test::pi;
    // A new host for each frequency keeps the tail of one measurement out of the next. The fit
    // uses the second half of the output, and dividing by the input amplitude of 0.01 gives the
    // gain.
    auto gain_at = [&] (double f) {
        ziv::test::ProcHost<Phaser2> drv (1, 1);
        drv.reset (rate);
        drv.set_nrm (Phaser2Desc::Param_FREQ_MIN, nrm (Phaser2Desc::Param_FREQ_MIN, fc));
        drv.set_nrm (Phaser2Desc::Param_FREQ_MAX, nrm (Phaser2Desc::Param_FREQ_MAX, fc));
        drv.request (true, false);
        const auto out = drv.run_mono (sorbel_test::make_sine (22050, f / rate, 0.01));
        return std::abs (sorbel_test::sine_fit (out[0].data (), 11025, 11025, f / rate)) / 0.01;
    };
    // -25 dB is a gain of about 0.056, reached just when dry and wet nearly cancel. At fc the
    // chain turns by 4 * 90 = 360 degrees and the two add up again.
    EXPECT_LT (sorbel_test::to_db (gain_at (f_notch)), -25);
    EXPECT_GT (sorbel_test::to_db (gain_at (fc)), -0.5);
}

TEST (Phaser2, OneInputFeedsBothOutputsAndExtremesStayFinite)
{
    ziv::test::ProcHost<Phaser2> drv (1, 2);
    drv.reset (48000);
    const std::vector<ziv::test::Sig> in (1, ziv::test::make_uniform_noise (64, 8, 1.0f));
    // The callback looks at the last sample of the first output and names the block and parameter
    // on a failure, which the checks after the run cannot do.
    const auto out = ziv::test::run_random_extremes (
        drv, in, { .nbr_param = Phaser2Desc::Param_NBR_ELT, .seed = 11 }, [] (int b, int idx, const auto& o) {
            if (std::isfinite (o[0].back ()))
                return true;
            ADD_FAILURE () << "block " << b << " param " << idx;
            return false;
        });
    // NaN does not equal itself, so this comparison also fails if both outputs break in the same
    // way.
    EXPECT_EQ (out[0], out[1]);
    EXPECT_TRUE (ziv::test::all_finite (out[0]));
    EXPECT_LT (ziv::test::rms (out[0], 0, std::ptrdiff_t (out[0].size ())), 4.0);
}
