// Duzuvur: descriptor, shaping curve, fixed delay, stereo offsets, voices, Sub mode, delay jumps,
// oversampling and stress.
#include "dsp/foundation/piapi/PluginPoolHostMini.h"
#include "dsp/processors/dzvr/Duzuvur.h"
#include "dsp/processors/support/ProcStress.h"

#include <gtest/gtest.h>

#include <random>

using namespace ziv;
using ziv::pi::dzvr::Duzuvur;
using ziv::pi::dzvr::DuzuvurChn;
using ziv::pi::dzvr::DuzuvurDesc;

namespace
{

// Gives the signed distance between two phases counted in cycles, wrapped into -0.5 to 0.5, so two
// phases on either side of a cycle's end still compare as neighbours. Phases 0.1 and 0.85 differ
// by -0.75, which comes back as +0.25.
double phase_dif (double a, double b)
{
    return std::remainder (a - b, 1.0);
}

} // namespace

TEST (Duzuvur, DescriptorTexts)
{
    const DuzuvurDesc desc;
    const auto info = desc.get_info ();
    EXPECT_EQ (info.unique_id, "duzuvur");
    EXPECT_EQ (info.name, "DuzuVur");
    EXPECT_EQ (info.extra_code, 2);
    EXPECT_EQ (desc.get_nbr_param (piapi::ParamCateg_GLOBAL), 11);
    const auto& speed = desc.get_param_info (piapi::ParamCateg_GLOBAL, DuzuvurDesc::Param_SPEED);
    // The last quarter of the knob covers a factor of 100, from 10 to 1000, so the tolerance is
    // widened along with the value.
    EXPECT_NEAR (speed.conv_nrm_to_nat (0.75), 10.0, 1e-9);
    EXPECT_NEAR (speed.conv_nrm_to_nat (1.0), 1000.0, 1e-6);
    const auto& dly = desc.get_param_info (piapi::ParamCateg_GLOBAL, DuzuvurDesc::Param_DELAY);
    EXPECT_EQ (dly.get_categ (), 1);
    EXPECT_EQ (dly.conv_nat_to_str (0.004, 0), " 4.00");
    // The bytes C3 97 are the multiplication sign in UTF-8. The literal is split in two because a
    // hex escape takes in every hex digit that follows, and would swallow the 4.
    EXPECT_EQ (desc.get_param_info (piapi::ParamCateg_GLOBAL, DuzuvurDesc::Param_OVRSPL).conv_nat_to_str (1, 0),
               "\xC3\x97" "4");
    EXPECT_EQ (desc.get_param_info (piapi::ParamCateg_GLOBAL, DuzuvurDesc::Param_WF_TYPE).conv_nat_to_str (3, 0),
               "Inv.para");
}

TEST (Duzuvur, ShapingCurveKeepsItsEnds)
{
    std::vector<float> b1 (1024);
    std::vector<float> b2 (1024);
    ziv::dsp::rspl::InterpolatorHermite43 interp;
    // The channel receives raw pointers into both vectors, so they are declared before it and are
    // not resized while it lives.
    DuzuvurChn chn (interp, b1.data (), 1024, b2.data (), 1024);
    for (double shape : { -1.0, -0.3, 0.0, 0.5, 1.0 })
    {
        chn.set_shape (shape);
        EXPECT_NEAR (chn.shape_lfo (-1), -1, 1e-12);
        EXPECT_NEAR (chn.shape_lfo (1), 1, 1e-12);
        if (shape == 0)
        {
            // Shape 0 has to be close to a straight line but not exactly one, hence the wide
            // tolerance of 0.02.
            EXPECT_NEAR (chn.shape_lfo (0.5), 0.5, 0.02);
        }
        else if (shape > 0)
        {
            // A positive shape lifts the middle of the curve and a negative one lowers it, while
            // both ends stay at -1 and 1.
            EXPECT_GT (chn.shape_lfo (0), 0.05);
        }
        else
        {
            EXPECT_LT (chn.shape_lfo (0), -0.05);
        }
    }
}

// With no modulation and a fully wet mix, the output must be the input moved by a whole number of
// samples. The delay parameter is left alone, so the expected 4 ms is its default.
TEST (Duzuvur, DepthZeroIsAFixedDelayAtTheBaseDelay)
{
    const double rate = 48000;
    ziv::test::ProcHost<Duzuvur> drv (1, 1);
    drv.reset (rate);
    drv.set_nrm (DuzuvurDesc::Param_DEPTH, 0.0f);
    drv.set_nrm (DuzuvurDesc::Param_MIX, 1.0f);
    drv.request (true, false);
    std::vector<float> imp (1024, 0.0f);
    imp[0] = 1;
    // The first block still fades from the default mix; the impulse comes in the second one.
    std::vector<float> sig (64, 0.0f);
    sig.insert (sig.end (), imp.begin (), imp.end ());
    const auto out = drv.run_mono (sig);
    // The impulse sits at index 64 and 0.004 x 48000 is 192, so the echo is expected at index 256
    // and every other sample from 64 on must be zero.
    const size_t d = 64 + size_t (std::lrint (0.004 * rate));
    for (size_t i = 64; i < out[0].size (); ++i)
        ASSERT_NEAR (out[0][i], (i == d) ? 1.0f : 0.0f, 1e-5) << i;
}

TEST (Duzuvur, SecondChannelIsAQuarterAheadWithLessDepth)
{
    ziv::test::ProcHost<Duzuvur> drv (2, 2);
    auto& proc = drv._plugin;
    drv.reset (44100);
    // Some silence is run before the channels are read, so that the default settings have gone
    // through processing.
    drv.run_mono (std::vector<float> (256, 0.0f));
    EXPECT_NEAR (phase_dif (proc.use_chn (1).use_lfo (0).get_phase (), proc.use_chn (0).use_lfo (0).get_phase ()),
                 0.25, 1e-9);
    EXPECT_DOUBLE_EQ (proc.use_chn (1).get_depth (), 0.75 * proc.use_chn (0).get_depth ());

    // The normalised maximum stands for four voices, as the count below checks.
    drv.set_nrm (DuzuvurDesc::Param_NBR_VOICES, 1.0f);
    drv.run_mono (std::vector<float> (64, 0.0f));
    const DuzuvurChn& c0 = proc.use_chn (0);
    EXPECT_EQ (c0.get_nbr_voices (), 4);
    // For four voices the gain is the square root of 2/5, about 0.632, well above the 0.25 of a
    // plain average.
    EXPECT_NEAR (c0.get_voice_gain (), std::sqrt (2.0 / 5), 1e-12);
    for (int v = 1; v < 4; ++v)
    {
        // Offsets are taken relative to voice 0, so the phase the oscillators have reached by now
        // cancels out and the table can be compared directly.
        const double want = DuzuvurChn::_voice_ofs_arr[v] - DuzuvurChn::_voice_ofs_arr[0];
        EXPECT_NEAR (phase_dif (c0.use_lfo (v).get_phase () - c0.use_lfo (0).get_phase (), want), 0.0, 1e-9) << v;
    }
}

TEST (Duzuvur, SubModeNegatesTheVoicesAndDelayJumpsCrossfade)
{
    const auto sig = ziv::test::make_uniform_noise (4096, 5);
    // Every run builds a new processor, so both calls start from the same state and oscillator
    // phases and differ in the mix mode alone. With the mix at 1 the voices are all that is heard,
    // so negated voices mean a negated output.
    auto run = [&] (float mode) {
        ziv::test::ProcHost<Duzuvur> drv (1, 1);
        drv.reset (44100);
        drv.set_nrm (DuzuvurDesc::Param_MIX, 1.0f);
        drv.set_nrm (DuzuvurDesc::Param_MIX_MODE, mode);
        drv.set_nrm (DuzuvurDesc::Param_NBR_VOICES, 1.0f);
        drv.request (true, false);
        return drv.run_mono (sig)[0];
    };
    const auto add = run (0);
    const auto sub = run (1);
    for (size_t i = 64; i < sig.size (); ++i)
        ASSERT_NEAR (sub[i], -add[i], 1e-6) << i; // dry + (wet - dry) x 1 rounds

    ziv::test::ProcHost<Duzuvur> drv (1, 1);
    auto& proc = drv._plugin;
    drv.reset (44100);
    // Without depth the oscillators do not move the delay, so a crossfade seen later can come from
    // the parameter jump alone.
    drv.set_nrm (DuzuvurDesc::Param_DEPTH, 0.0f);
    drv.run_mono (std::vector<float> (512, 0.0f));
    drv.set_nrm (DuzuvurDesc::Param_DELAY, 1.0f); // 4 ms -> 40 ms at once
    drv.run_mono (std::vector<float> (64, 0.0f));
    // The jump goes from about 176 to 1764 samples. The fade must have started in that block and
    // still be running after its 64 samples.
    EXPECT_TRUE (proc.use_chn (0).use_reader (0).is_crossfading ());
}

TEST (Duzuvur, OversamplingKeepsTheDelayInSeconds)
{
    const double rate = 44100;
    ziv::test::ProcHost<Duzuvur> drv (1, 1);
    auto& proc = drv._plugin;
    drv.reset (rate);
    drv.set_nrm (DuzuvurDesc::Param_DEPTH, 0.0f);
    drv.set_nrm (DuzuvurDesc::Param_MIX, 1.0f);
    drv.set_nrm (DuzuvurDesc::Param_OVRSPL, 1.0f);
    drv.request (true, false);
    std::vector<float> sig (64 * 10, 0.0f);
    sig[64] = 1;
    const auto out = drv.run_mono (sig);
    EXPECT_EQ (proc.get_ovrspl (), 4);
    // The peak is searched by magnitude, so an inverted peak would be found too, and the search
    // starts at the impulse, past the first block.
    const auto peak = std::max_element (out[0].begin () + 64, out[0].end (),
                                        [] (float a, float b) { return std::fabs (a) < std::fabs (b); });
    const double d = double (peak - out[0].begin () - 64);
    // 0.004 x 44100 is 176.4, so the peak must fall 177 to 188 samples after the impulse. A delay
    // counted in samples of the fourfold rate would come out near 44.
    EXPECT_GE (d, 0.004 * rate);
    EXPECT_LE (d, 0.004 * rate + 12); // plus the half-band filters
}

TEST (Duzuvur, InputChannelRule)
{
    // Equal counts: every output reads input 0; more inputs than outputs: inputs 0 and 1.
    const auto a = ziv::test::make_uniform_noise (512, 11);
    const auto b = ziv::test::make_uniform_noise (512, 12);
    const auto c = ziv::test::make_uniform_noise (512, 13);
    // Three differently seeded noises make the inputs distinguishable, so a channel read from the
    // wrong input fails.
    for (int nbr_in : { 2, 3 })
    {
        ziv::test::ProcHost<Duzuvur> drv (nbr_in, 2);
        drv.reset (44100);
        // With the mix at 0 the dry input must pass unchanged, which is why the samples are
        // compared for exact equality.
        drv.set_nrm (DuzuvurDesc::Param_MIX, 0.0f);
        const auto out = (nbr_in == 2) ? drv.run ({ a, b }) : drv.run ({ a, b, c });
        // The first sub-block still fades from the default mix.
        for (size_t i = 64; i < a.size (); ++i)
        {
            ASSERT_EQ (out[0][i], a[i]);
            ASSERT_EQ (out[1][i], (nbr_in == 2) ? a[i] : b[i]) << nbr_in;
        }
    }
}

TEST (Duzuvur, ExtremeSettingsStayFinite)
{
    ziv::test::ProcHost<Duzuvur> drv (2, 2);
    drv.reset (48000);
    const std::vector<ziv::test::Sig> in (2, ziv::test::make_uniform_noise (64, 9));
    const auto out = ziv::test::run_random_extremes (drv, in, { .nbr_param = DuzuvurDesc::Param_NBR_ELT, .seed = 23 });
    EXPECT_TRUE (ziv::test::all_finite (out[0]));
    EXPECT_TRUE (ziv::test::all_finite (out[1]));
    // Finite samples alone would let a slowly growing output pass, so the level is bounded as
    // well.
    EXPECT_LT (ziv::test::rms (out[0], 0, std::ptrdiff_t (out[0].size ())), 20.0);
}
