// Plate reverb processor: early-reflection taps, pre-delay, levels, freeze, flush, mono output.
#include "dsp/processors/verb2/Riroriroz.h"

#include "dsp/processors/support/ProcDriver.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace ziv::pi::verb2;
using ziv::test::ProcHost;
using ziv::test::ResetAt;
using ziv::test::Sig;

namespace
{

// Runs the complete reverb in a test host at 44100 Hz with blocks of 64, and checks its parameter
// mapping, its reflection taps and its sound. Most tests set the three levels so that one path is
// heard, run silence until the glides settle, then send a click or a sine and measure windows of
// the output. Parameter changes are followed by a run before their effect is read. The host and
// the processor keep their state between runs within a test, so the order of the runs matters.
struct RirorirozProc : public ::testing::Test
{
    ProcHost<Riroriroz> d { ResetAt { 44100, 64 } };
    const RirorirozDesc& desc () { return d._plugin.use_desc (); }
    void set (int p, double v) { d.set_nat (desc (), p, v); }
    std::vector<Sig> silence (int len) { return { Sig (size_t (len), 0.f), Sig (size_t (len), 0.f) }; }
    // Only the early reflections are heard.
    void er_only ()
    {
        set (Param_LVL_DRY, 0);
        set (Param_LVL_DIF, 0);
        set (Param_LVL_ER, 1);
        d.run (silence (1024)); // the level glides settle
        // The clear comes after the settling run, so the test signal that follows starts with the
        // levels already at their targets.
        d.request_clear ();
    }
};


TEST (RirorirozProcDesc, Descriptor)
{
    RirorirozDesc desc;
    EXPECT_EQ (desc.get_info ().unique_id, "riroriroz");
    EXPECT_EQ (desc.get_nbr_param (ziv::piapi::ParamCateg_GLOBAL), 20);
    const auto& g = [&desc] (int p) -> const ziv::piapi::ParamDescInterface& {
        return desc.get_param_info (ziv::piapi::ParamCateg_GLOBAL, p);
    };
    EXPECT_EQ (g (Param_PREDELAY).get_categ (), 1);
    EXPECT_EQ (g (Param_TANK_HICUT).get_categ (), 3);
    EXPECT_NEAR (g (Param_LVL_ER).conv_nrm_to_nat (0.2), 0.1, 1e-9);
    EXPECT_NEAR (g (Param_SIZE).conv_nrm_to_nat (0.75), 1, 1e-9);
    EXPECT_NEAR (g (Param_PITCH).conv_nrm_to_nat (0.5), 0, 1e-9);
    EXPECT_NEAR (g (Param_PITCH).conv_nrm_to_nat (0.8), 100, 1e-9);
    // With x = 0.5 the curve gives 0.75 / 1.0 = 0.75, and it reaches 1 at x = 1.
    EXPECT_NEAR (g (Param_DECAY).conv_nrm_to_nat (0.5), 0.75, 1e-9); // 1.5 x / (x + 0.5)
    EXPECT_EQ (g (Param_ER_NBR_TAPS).get_range (), ziv::piapi::ParamDescInterface::Range_DISCRETE);
}

TEST_F (RirorirozProc, GeneratedTapsSpanTheDurationAndDecay)
{
    // The taps are read after a block has been processed, so they reflect the current parameters.
    d.run (silence (64));
    const auto& er = d._plugin.use_er (0);
    ASSERT_EQ (er.get_nbr_taps (), 16);
    // The last tap sits at the end of the span, 0.25 s or 11025 samples.
    EXPECT_NEAR (er.use_tap (15).delay, 0.25 * 44100, 1);
    // Equal delays are allowed: neighbouring taps may fall on the same sample.
    for (int i = 1; i < 16; ++i)
        EXPECT_GE (er.use_tap (i).delay, er.use_tap (i - 1).delay);
    // For 16 taps out of 64 this is 1 / (0.5 + 1) = 0.667, so the last gain may reach about 0.067,
    // a tenth of the normalised level.
    const double norm = 1 / (std::sqrt (16 / 64.0) + 1);
    EXPECT_LE (std::fabs (er.use_tap (15).gain), 0.1 * norm + 1e-6);
    // The product is 1102.5, and nearbyint rounds a half to the even value in the default rounding
    // mode, giving 1102. Rounding halves upwards would expect 1103.
    EXPECT_EQ (d._plugin.get_predelay (), int (std::nearbyint (0.025 * 44100)));
    // Stereo depth 1: the channels differ; 0: identical.
    EXPECT_NE (d._plugin.use_er (1).use_tap (3).delay, er.use_tap (3).delay);
    // The new depth needs a block to reach both tap sets. They must then agree in delay and in
    // gain.
    set (Param_ER_STEREO, 0);
    d.run (silence (64));
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ (d._plugin.use_er (1).use_tap (i).delay, er.use_tap (i).delay);
        EXPECT_FLOAT_EQ (d._plugin.use_er (1).use_tap (i).gain, er.use_tap (i).gain);
    }
}

TEST_F (RirorirozProc, ReflectionsArriveAfterPredelayPlusTapDelay)
{
    er_only ();
    const int len = 44100 / 2;
    // The click enters on the left alone, and the left output is compared with the tap set of that
    // side.
    auto out = d.run ({ ziv::test::impulse (len), Sig (size_t (len), 0.f) });
    const auto& er = d._plugin.use_er (0);
    // The pre-delay and the tap delay add up, so nothing may be heard before this sample.
    const int first = d._plugin.get_predelay () + er.use_tap (0).delay;
    EXPECT_LT (ziv::test::rms (out[0], 0, first - 1), 1e-7);
    // The high-pass passes a click nearly unchanged at first (a = 1/D, close to 1).
    EXPECT_NEAR (out[0][size_t (first)], er.use_tap (0).gain, 0.01);
    const int k5 = d._plugin.get_predelay () + er.use_tap (5).delay;
    // The high-pass leaves a slow tail after each earlier tap, nearly the same from one sample to
    // the next. Taking away 0.999 of the previous sample removes that tail and leaves the step
    // made by tap 5.
    EXPECT_NEAR (out[0][size_t (k5)] - out[0][size_t (k5 - 1)] * 0.999f, er.use_tap (5).gain, 0.02);
}

TEST_F (RirorirozProc, NoTapsMeansNoReflections)
{
    set (Param_ER_NBR_TAPS, 0);
    er_only ();
    // One second is well past the pre-delay plus the default 0.25 s tap span, so a stray
    // reflection would fall inside the window.
    auto out = d.run ({ ziv::test::impulse (44100), ziv::test::impulse (44100) });
    EXPECT_LT (ziv::test::rms (out[0], 0, 44100), 1e-9);
    EXPECT_LT (ziv::test::rms (out[1], 0, 44100), 1e-9);
}

TEST_F (RirorirozProc, TankTailAndFlush)
{
    set (Param_LVL_DRY, 0);
    set (Param_LVL_ER, 0);
    set (Param_LVL_DIF, 1);
    set (Param_DECAY, 0.9);
    d.run (silence (1024));
    auto out = d.run ({ ziv::test::make_sine (400, 44100, size_t (8820), 0.5), ziv::test::make_sine (400, 44100, size_t (8820), 0.5) });
    EXPECT_GT (ziv::test::rms (out[0], 4410, 8820), 1e-3);
    EXPECT_GT (ziv::test::rms (out[1], 4410, 8820), 1e-3);
    // The pre-delay (25 ms) has passed its content into the tank before the flush.
    auto tail = d.run (silence (2205));
    // Measures from about the end of the pre-delay (1102 samples) and proves that there is a tail
    // for the flush to remove.
    EXPECT_GT (ziv::test::rms (tail[0], 1100, 2205), 1e-3);
    set (Param_FLUSH, 1);
    auto after = d.run (silence (4410));
    const double r_tail = ziv::test::rms (tail[0], 1100, 2205);
    // The first four blocks are skipped and the rest must be 40 dB below the tail measured before
    // the flush.
    EXPECT_LT (ziv::test::rms (after[0], 256, 4410), r_tail * 0.01); // what is left is the 5 Hz high-pass settling
    // Holding Flush on has no further effect; off then on flushes again.
    auto again = d.run ({ ziv::test::make_sine (400, 44100, size_t (8820), 0.5), ziv::test::make_sine (400, 44100, size_t (8820), 0.5) });
    // Flush is still at 1 here, so a sine that builds up normally shows that the flush acts on the
    // change and not on the held value.
    EXPECT_GT (ziv::test::rms (again[0], 4410, 8820), 1e-3);
    set (Param_FLUSH, 0);
    // A run is needed between off and on. With both set back to back, the next block would just
    // find the value at 1 again. These 50 ms also let the pre-delay empty into the tank.
    d.run (silence (2205));
    set (Param_FLUSH, 1);
    auto flushed = d.run (silence (4410));
    EXPECT_LT (ziv::test::rms (flushed[0], 256, 4410), r_tail * 0.01);
}

TEST_F (RirorirozProc, FreezeKeepsTheTailAndTheDryPath)
{
    set (Param_LVL_ER, 0);
    set (Param_LVL_DIF, 1);
    d.run (silence (1024));
    d.run ({ ziv::test::make_sine (400, 44100, size_t (8820), 0.5), ziv::test::make_sine (400, 44100, size_t (8820), 0.5) });
    // The tank is filled first, because freezing an empty one would leave nothing to hold.
    set (Param_FREEZE, 1);
    set (Param_LVL_DRY, 0);
    // Gives the dry glide and the switch to freeze 0.2 s to settle before the level is measured.
    d.run (silence (8820));
    auto a = d.run (silence (44100));
    // Compares the first and the last quarter of a second. The 1e-3 floor below keeps a nearly
    // silent tail from passing on the ratio alone.
    const double r0 = ziv::test::rms (a[0], 0, 11025);
    const double r1 = ziv::test::rms (a[0], 33075, 44100);
    EXPECT_GT (r0, 1e-3);
    EXPECT_GT (r1, r0 * 0.5);
    EXPECT_LT (r1, r0 * 2);
}

TEST_F (RirorirozProc, OneOutputMixesHalfOfBothSides)
{
    set (Param_LVL_ER, 0);
    set (Param_LVL_DIF, 0);
    d.set_nbr_out (1);
    d.run (silence (1024));
    // Both sides carry the same sine, so half of each adds up to the original amplitude of 0.5. A
    // plain sum would give twice the expected RMS.
    auto out = d.run ({ ziv::test::make_sine (1000, 44100, size_t (4410), 0.5), ziv::test::make_sine (1000, 44100, size_t (4410), 0.5) });
    // Dry only, through the 5 Hz high-pass.
    EXPECT_NEAR (ziv::test::rms (out[0], 2205, 4410), 0.5 / std::sqrt (2.0), 0.005);
}

TEST_F (RirorirozProc, ExtremeParametersStayFinite)
{
    // A fixed seed makes a failure repeatable at the same block.
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> u (0, 1);
    Sig noise (64);
    for (int blk = 0; blk < 1500; ++blk)
    {
        for (auto& x : noise)
            x = u (rng) * 2 - 1;
        // Every ninth block each parameter jumps to one end of its range, which makes 167 random
        // combinations of extremes over the run.
        if (blk % 9 == 0)
            for (int p = 0; p < Param_NBR_ELT; ++p)
                d.set_nrm (p, (u (rng) < 0.5f) ? 0.0 : 1.0);
        auto out = d.run ({ noise, noise });
        ASSERT_TRUE (ziv::test::all_finite (out[0]) && ziv::test::all_finite (out[1])) << blk;
    }
}

TEST (RirorirozProcRate, LowRatesWithTheDefaultBandStayFinite)
{
    // The default input high cut (20480 Hz) lies above Nyquist at these rates.
    for (double fs : { 22050.0, 32000.0 })
    {
        ProcHost<Riroriroz> d { ResetAt { fs, 64 } };
        auto out = d.run ({ ziv::test::impulse (8192), ziv::test::impulse (8192) });
        EXPECT_TRUE (ziv::test::all_finite (out[0]) && ziv::test::all_finite (out[1])) << fs;
        // The window starts after sample 2048, past the direct click, so a reverb that stayed
        // finite by going silent would fail.
        EXPECT_GT (ziv::test::rms (out[0], 2048, 8192), 1e-5) << fs;
    }
}

TEST_F (RirorirozProc, TapCountStaysWithinTheTapSlots)
{
    // Normalised values past 1 (and NaN) reach the processor only from a faulty caller; the tap
    // count still never exceeds the 64 slots the generator has.
    using Er = ziv::dsp::spat::EarlyRef<float>;
    // 1 is the top of the valid range, the larger values test the upper bound and -2 the lower
    // one. NaN compares false with everything, so a clamp has to handle it on purpose.
    for (float v : { 1.0f, 3.0f, 1e9f, -2.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        d.set_nrm (Param_ER_NBR_TAPS, v);
        const auto out = d.run ({ Sig (256, 0.5f), Sig (256, -0.5f) });
        const int taps = d._plugin.use_er (0).get_nbr_taps ();
        EXPECT_GE (taps, 0) << v;
        EXPECT_LE (taps, Er::_max_nbr_taps) << v;
        EXPECT_LE (d._plugin.use_er (1).get_nbr_taps (), Er::_max_nbr_taps) << v;
        for (float x : out[0])
            ASSERT_TRUE (std::isfinite (x)) << v;
    }
    Er er;
    // Asks the generator itself for 500 taps: the limit of 64 must hold there too, not just in the
    // parameter mapping.
    er.generate_taps (0, 500, 0.1f, 0.5f);
    EXPECT_EQ (er.get_nbr_taps (), Er::_max_nbr_taps);
}
} // namespace
