// Simple tremolo: descriptor laws, shapes, the gain law at block boundaries and stress.
#include "dsp/foundation/piapi/PluginPoolHostMini.h"
#include "dsp/processors/trem1/Tremolo.h"
#include "dsp/processors/trem1/TremoloShared.h"
#include "dsp/processors/support/ProcStress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace ziv;
using ziv::pi::trem1::Tremolo;
using ziv::pi::trem1::TremoloDesc;

TEST (Tremolo, DescriptorAndDefaults)
{
    const TremoloDesc desc;
    EXPECT_EQ (desc.get_info ().unique_id, "tremolo1");
    EXPECT_EQ (desc.get_nbr_param (piapi::ParamCateg_GLOBAL), 5);
    const auto& speed = desc.get_param_info (piapi::ParamCateg_GLOBAL, TremoloDesc::Param_SPEED);
    EXPECT_EQ (speed.get_categ (), 2);
    // Three points pin a law that is no single straight line: 4 to 6.4 over the first 0.2, then
    // 43.6 more over the remaining 0.55.
    EXPECT_NEAR (speed.conv_nrm_to_nat (0.25), 4.0, 1e-9);
    EXPECT_NEAR (speed.conv_nrm_to_nat (0.45), 6.4, 1e-9);
    EXPECT_NEAR (speed.conv_nrm_to_nat (1.0), 50.0, 1e-9);
    const auto& amt = desc.get_param_info (piapi::ParamCateg_GLOBAL, TremoloDesc::Param_AMOUNT);
    // The natural value is slightly off 0.31, yet 30.997 percent must still print as 31.0 below.
    // The leading spaces in the expected text are part of the match.
    EXPECT_NEAR (amt.conv_nrm_to_nat (0.31), 0.30997, 1e-5);
    EXPECT_EQ (amt.conv_nat_to_str (amt.conv_nrm_to_nat (0.31), 0), "  31.0");
    const auto& sat = desc.get_param_info (piapi::ParamCateg_GLOBAL, TremoloDesc::Param_SAT);
    EXPECT_EQ (sat.get_name (0), "Gain Staturation\nGain Sat\nGSat");
    EXPECT_EQ (sat.conv_nat_to_str (0.75, 0), " 75.0");
    const auto& bias = desc.get_param_info (piapi::ParamCateg_GLOBAL, TremoloDesc::Param_BIAS);
    EXPECT_EQ (bias.conv_nat_to_str (-0.5, 0), " -50.0");

    PluginPoolHostMini host;
    Tremolo proc (host);
    // get_param_val reports normalised values: by the law above, 0.45 is a default speed of 6.4
    // Hz.
    EXPECT_DOUBLE_EQ (proc.get_param_val (piapi::ParamCateg_GLOBAL, TremoloDesc::Param_SPEED, 0), 0.45);
    EXPECT_DOUBLE_EQ (proc.get_param_val (piapi::ParamCateg_GLOBAL, TremoloDesc::Param_BIAS, 0), 0.5);
}

TEST (Tremolo, Shapes)
{
    // Each case holds the waveform index, the phase in cycles and the expected shape value. For
    // waveform 1, phase 0 gives 1 and -0.01 gives -1, so zero belongs to the positive half.
    struct Case { int w; float p; float v; };
    for (const Case& c : { Case { 0, 0.25f, 1.0f }, Case { 0, -0.25f, -1.0f }, Case { 0, 0.0f, 0.0f },
                           Case { 1, 0.0f, 1.0f }, Case { 1, -0.01f, -1.0f },
                           Case { 2, 0.25f, 1.0f }, Case { 2, -0.25f, -1.0f }, Case { 2, 0.0f, 0.0f },
                           Case { 3, 0.25f, 0.5f }, Case { 4, 0.25f, -0.5f }, Case { 7, 0.1f, 0.0f } })
        EXPECT_NEAR (Tremolo::compute_shape (c.w, c.p), c.v, 1e-6) << c.w << " " << c.p;
    // The parabolic sine stays close to the real one.
    for (float p = -0.5f; p < 0.5f; p += 0.01f)
        EXPECT_NEAR (Tremolo::compute_shape (0, p), std::sin (2 * 3.14159265f * p), 2e-3);
}

TEST (Tremolo, GainLaw)
{
    using ziv::pi::trem1::compute_trem_gain;
    // Arguments are amount, bias, saturation s and shape value. The expected values agree with g -
    // s * g * g / 4, where g is the gain before saturation. With amount 0, g is 1 whatever the
    // shape value, so s = 0.75 gives 1 - 0.1875 = 0.8125.
    EXPECT_FLOAT_EQ (compute_trem_gain (0, 0, 0.75f, 0.3f), 0.8125f);
    EXPECT_FLOAT_EQ (compute_trem_gain (0, 0, 1, 0), 0.75f);
    EXPECT_NEAR (compute_trem_gain (0, 0, 0, 0), 1.0f, 1e-3);
    EXPECT_FLOAT_EQ (compute_trem_gain (1, 0, 1, 1), 1.0f);     // g = 2: the maximum 1 / s
    // The curve peaks at g = 2 / s with value 1 / s. Here g = 11 is held at 4, giving 4 - 2 = 2;
    // in the next line g is negative and the gain is 0.
    EXPECT_FLOAT_EQ (compute_trem_gain (10, 0, 0.5f, 1), 2.0f); // clamped peak
    EXPECT_FLOAT_EQ (compute_trem_gain (10, 0, 0.5f, -1), 0.0f);
}

TEST (Tremolo, BlockBoundaryGainsFollowThePhase)
{
    const double rate = 48000;
    // This constructor does not reset the processor, so the reset call has to come before the
    // first block.
    ziv::test::ProcHost<Tremolo> drv (1, 1);
    drv.reset (rate);
    // Square, amount 1, bias -1, saturation 0: alternates between silence and gain about 1.
    drv.set_nrm (TremoloDesc::Param_WAVEFORM, 0.25f);
    drv.set_nrm (TremoloDesc::Param_AMOUNT, 0.75f);  // 1.5
    drv.set_nrm (TremoloDesc::Param_BIAS, 0.0f);
    drv.set_nrm (TremoloDesc::Param_SAT, 0.0f);
    drv.set_nrm (TremoloDesc::Param_SPEED, 0.25f);   // 4 Hz
    drv.request (true, false);
    // A constant input of 1 makes the output equal to the gain. The 12800 samples cover a little
    // more than one 4 Hz period, which is 12000 samples at 48 kHz.
    const std::vector<float> ones (64 * 200, 1.0f);
    std::vector<std::vector<float>> out;
    const std::vector<std::vector<float>> in (1, ones);
    drv.run_block (in, 0, 64, out); // settles the stored start values
    drv.request (false, true);      // phase back to 0
    // run_block appends to out, so the settling block must be dropped for out[0][b * 64] to be the
    // start of block b.
    out.clear ();
    for (size_t p = 0; p + 64 <= ones.size (); p += 64)
        drv.run_block (in, p, 64, out);

    // Reference: the phase of each block start and the gain of the square there.
    double phase = 0;
    // Cycles per sample; a block advances the phase by 64 * 4 / 48000, about 0.00533.
    const double inc = 4.0 / rate;
    for (size_t b = 0; b < out[0].size () / 64; ++b)
    {
        const float l = Tremolo::compute_shape (1, float (phase));
        const float g = ziv::pi::trem1::compute_trem_gain (1.5f, -1, 0, l);
        // Only the first sample of each block is compared, since the reference does not model the
        // gain between boundaries.
        EXPECT_NEAR (out[0][b * 64], g, 1e-4) << b;
        phase += 64 * inc;
        // Keeps the phase in [-0.5, 0.5), the range the shapes are tested on. At block 94 it
        // reaches about 0.5013 and wraps to -0.4987, where the square turns negative.
        if (phase >= 0.5)
            phase -= std::round (phase);
    }
    EXPECT_NEAR (out[0][0], 1.0f, 1e-3);
    // Shows that the silent half was really reached, not just matched against the reference.
    EXPECT_NEAR (*std::min_element (out[0].begin (), out[0].end ()), 0.0f, 1e-6);
}

TEST (Tremolo, OneOutputGetsTheFirstInputTwoOutputsTheFirstAndLast)
{
    // The driver keeps only a reference to the processor, so host and processor are declared first
    // and outlive it.
    PluginPoolHostMini host;
    Tremolo proc (host);
    ziv::test::BlockDriver drv (proc, 3, 2);
    drv.reset (44100);
    drv.set_nrm (TremoloDesc::Param_AMOUNT, 0.0f);
    // Different constants identify the routing: the middle channel would show up as 5 * 0.8125 =
    // 4.0625.
    std::vector<std::vector<float>> in = { std::vector<float> (128, 1.0f), std::vector<float> (128, 5.0f),
                                           std::vector<float> (128, -2.0f) };
    const auto out = drv.run (in);
    // Sample 127 ends the second 64-sample block, well after the amount change that arrived with
    // the first.
    EXPECT_NEAR (out[0][127], 0.8125f, 1e-6);
    EXPECT_NEAR (out[1][127], -2 * 0.8125f, 1e-6);

    // A fresh processor, so no gain or phase state from the three-input case carries over.
    Tremolo proc1 (host);
    ziv::test::BlockDriver drv1 (proc1, 2, 1);
    drv1.reset (44100);
    drv1.set_nrm (TremoloDesc::Param_AMOUNT, 0.0f);
    const auto out1 = drv1.run ({ in[0], in[1] });
    ASSERT_EQ (out1.size (), 1u);
    EXPECT_NEAR (out1[0][127], 0.8125f, 1e-6);
}

TEST (Tremolo, ExtremeSettingsStayFinite)
{
    ziv::test::ProcHost<Tremolo> drv (2, 2);
    drv.reset (44100);
    // 64 samples are enough because the stress run reads each block from position 0 and uses at
    // most 64.
    const std::vector<ziv::test::Sig> in (2, ziv::test::Sig (64, 1.0f));
    // With clear_every 0 no clear is ever requested, so state builds up over all 2000 blocks.
    const auto out = ziv::test::run_random_extremes (
        drv, in, { .nbr_param = TremoloDesc::Param_NBR_ELT, .seed = 5, .nbr_blk = 2000, .clear_every = 0 });
    EXPECT_TRUE (ziv::test::all_finite (out[0]));
    // With an input of 1 the output is the gain itself, so this bounds the largest gain reached.
    EXPECT_LE (*std::max_element (out[0].begin (), out[0].end ()), 1e4f + 1);
}
