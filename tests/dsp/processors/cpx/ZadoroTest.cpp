// Compressor-expander: neutral defaults, static curve points on steady signals, automatic makeup,
// knee, low-level fade, follower coefficients, channel rules, sub-block independence, stress.
#include "dsp/foundation/fstb/Approx.h"
#include "dsp/foundation/piapi/PluginPoolHostMini.h"
#include "dsp/processors/cpx/Zadoro.h"
#include "dsp/processors/support/ProcDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace ziv::pi::cpx;
using ziv::test::Sig;

namespace
{

constexpr double fs = 44100;

struct Fixture : ziv::test::ProcFixture<Zadoro, ZadoroDesc>
{
    explicit Fixture (int nbr_in = 2, int nbr_out = 2, double rate = fs) : ProcFixture (nbr_in, nbr_out, rate) {}
    // Steady gain for a DC input of level L (log2 of amplitude) after the detector settled.
    double steady_gain (double level)
    {
        const float a = float (std::exp2 (level));
        const Sig y = _run.run_mono_first (Sig (22050, a));
        return y.back () / a;
    }
    void set_curve (double ratio_hi, double ratio_lo, double thresh, double makeup, double knee)
    {
        set (Param_RATIO_HI, ratio_hi);
        set (Param_RATIO_LO, ratio_lo);
        set (Param_THRESH, thresh);
        set (Param_GAIN, makeup);
        set (Param_KNEE, knee);
    }
};

// Two followers from a level of 0.25 and two detector filters of four random stable sections,
// the same in both channels: the detector of the one-loop comparisons.
void random_detector (std::mt19937& rng, float atk, float rls, Zadoro::Follower (&env)[2],
                      ziv::dsp::iir::Biquad4Simd (&flt)[2])
{
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    for (auto& e : env)
    {
        e.set_atk_coef (atk);
        e.set_rls_coef (rls);
        e.set_state (0.25f);
    }
    for (int l = 0; l < 4; ++l)
    {
        const float a2 = (u (rng) * 2 - 1) * 0.9f;
        const float b[3] = { u (rng), u (rng) * 2 - 1, u (rng) };
        const float a[3] = { 1, (u (rng) * 2 - 1) * 0.95f * (1 + a2), a2 };
        for (auto& f : flt)
            f.set_z_eq_one (l, b, a);
    }
}

} // namespace

TEST (Zadoro, Descriptor)
{
    ZadoroDesc desc;
    EXPECT_EQ (desc.get_info ().unique_id, "zadoro");
    EXPECT_EQ (desc.get_info ().tag_list.size (), 2u);
    ASSERT_EQ (desc.get_nbr_param (ziv::piapi::ParamCateg_GLOBAL), 7);
    const auto& th = desc.get_param_info (ziv::piapi::ParamCateg_GLOBAL, Param_THRESH);
    EXPECT_EQ (th.conv_nat_to_str (-2, 0), "-12.0");
    EXPECT_EQ (th.get_name (2), "Th");
    const auto& rh = desc.get_param_info (ziv::piapi::ParamCateg_GLOBAL, Param_RATIO_HI);
    EXPECT_NEAR (rh.conv_nrm_to_nat (0), 4, 1e-9);
    EXPECT_NEAR (rh.conv_nrm_to_nat (0.5), 1, 1e-9);
    EXPECT_NEAR (rh.conv_nrm_to_nat (1), 1.0 / 16, 1e-9);
}

TEST (Zadoro, DefaultsAreTransparent)
{
    Fixture f;
    const Sig x = ziv::test::make_noise (3000, 1, 0.7f);
    const auto y = f._run.run ({ x, x });
    for (size_t i = 0; i < x.size (); ++i)
        ASSERT_FLOAT_EQ (y[1][i], x[i]);
}

TEST (Zadoro, StaticCurvePoints)
{
    struct Case
    {
        double ratio_hi, ratio_lo, thresh, makeup, knee, level;
        double gain_log2; // expected gain, log2 units
    };
    const Case cases[] = {
        // 4:1 above -8: automatic makeup 3, so a signal at -4 keeps its level.
        { 0.25, 1, -8, 0, 0, -4, 0 },
        // 1.5 units above threshold -2 (no automatic makeup), knee 0: -1.125.
        { 0.25, 1, -2, 0, 0, -0.5, -1.125 },
        // Below the threshold with slope 1: only the makeup.
        { 0.25, 1, -2, 1, 0, -6, 1 },
        // Downward expander 1:2 below -4: a signal 2 units under loses 2 more.
        { 1, 2, -4, 0, 0, -6, -2 },
        // Inside a 2-unit knee at its centre: the parabola gives c0 = (Ra - Rb) / 4 x K.
        { 0.25, 1, -2, 0, 2, -2, (0.25 - 1) * 0.25 * 1.0 },
        // Under -14 (about -84 dB) only the makeup acts, whatever the curve.
        { 0.25, 4, -2, 2, 0, -15, 2 },
    };
    for (const Case& c : cases)
    {
        Fixture f;
        f.set_curve (c.ratio_hi, c.ratio_lo, c.thresh, c.makeup, c.knee);
        const double want = fstb::Approx::exp2a (float (c.gain_log2));
        EXPECT_NEAR (f.steady_gain (c.level) / want, 1.0, 2e-3) << c.level << " " << c.thresh;
    }
}

TEST (Zadoro, FourGainsAtOnceEqualTheCurveToTheBit)
{
    // The detector's gains are computed eight and four at a time: each must be the static curve's value of
    // that power bit for bit, over curves with and without a knee, expander and compressor slopes,
    // gains up to and past both of the curve's limits, powers from silence to far above full
    // scale (and the values not above 0 the curve takes as 1e-8), on buffers one float off alignment, in blocks of every length up to a sub-block; by
    // every kernel the processor runs (the eight-lane ones with their integer steps in halves or
    // whole), and by the one a block takes.
    using Kernel = Zadoro::GainKernel;
    int kernelsRun = 0;
    for (const Kernel kernel : { Kernel::widest, Kernel::four, Kernel::eight_avx, Kernel::eight_avx2 })
    {
        if (! Zadoro::gain_kernel_runs (kernel))
            continue;
        ++kernelsRun;
        struct Curve { double ratio_hi, ratio_lo, thresh, makeup, knee; };
        // The last three reach the curve's gain limits: +8 (a gentle slope far below the
        // threshold), -16 from both slopes, with the makeup at its ends.
        const Curve curves[] = { { 0.25, 1, -8, 0, 0 },         { 0.25, 2, -4, 1, 2 }, { 1.0 / 16, 4, -1, -3, 0.5 },
                                 { 1, 1, 0, 0, 0 },             { 0.25, 1.0 / 16, 2, 8, 0 }, { 1.0 / 16, 1.0 / 16, 2, 8, 4 },
                                 { 4, 4, -14, -8, 0 } };
        std::mt19937 rng (5);
        std::uniform_real_distribution<float> u (-60.0f, 12.0f);
        for (const Curve& c : curves)
        {
            Fixture f;
            f.set_curve (c.ratio_hi, c.ratio_lo, c.thresh, c.makeup, c.knee);
            f._run.run_mono_first (Sig (64, 0.0f));
            for (int len = 0; len <= Zadoro::_sub_len; len += (len < 9 ? 1 : 11))
            {
                std::vector<float> power ((size_t) len + 1);
                for (auto& p : power)
                    p = std::exp2 (u (rng));
                if (len >= 8)
                {
                    const float special[] = { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN (), 1e-30f,
                                              std::numeric_limits<float>::denorm_min (), 3e38f, 1.0f };
                    std::copy (std::begin (special), std::end (special), power.begin () + 1);
                }
                std::vector<float> got = power;
                f._plug.compute_gains (got.data () + 1, len, kernel);
                for (int i = 1; i <= len; ++i)
                {
                    const float want = f._plug.compute_gain (0.5f * fstb::Approx::log2a (power[(size_t) i]));
                    ASSERT_EQ (std::bit_cast<uint32_t> (got[(size_t) i]), std::bit_cast<uint32_t> (want))
                        << "power " << power[(size_t) i] << " length " << len << " thresh " << c.thresh
                        << " kernel " << (int) kernel;
                }
            }
        }
    }
    EXPECT_GE (kernelsRun, 2); // the widest and the four-lane one run everywhere
}

TEST (Zadoro, FollowerAndFilterInOneLoopEqualTheTwoPassesToTheBit)
{
    // The detector's follower and smoothing filter in one loop against the follower's block and
    // then the filter's: the same samples, follower state and filter histories after every block.
    // Powers in bursts and silences (both coefficients take turns), runs of one value (with an
    // attack coefficient of 1 the difference meets zero), a NaN in one block; stable random
    // sections and random coefficients; blocks of every kind of length in a row, on buffers one
    // float off alignment.
    std::mt19937 rng (17);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    for (int round = 0; round < 6; ++round)
    {
        Zadoro::Follower env[2];
        ziv::dsp::iir::Biquad4Simd flt[2];
        const float atk = round == 0 ? 1.0f : u (rng), rls = round == 1 ? 1.0f : u (rng) * 0.01f;
        random_detector (rng, atk, rls, env, flt);
        for (const int len : { 64, 8, 9, 31, 7, 1, 64, 33, 16, 5, 64 })
        {
            std::vector<float> power ((size_t) len + 1);
            for (int i = 0; i <= len; ++i)
                power[(size_t) i] = (i / 6) % 3 == 2 ? power[(size_t) std::max (i - 1, 0)] : ((i / 6) % 3 == 0 ? u (rng) * u (rng) : 1e-30f);
            if (round == 5 && len == 31)
                power[12] = std::numeric_limits<float>::quiet_NaN ();
            std::vector<float> one = power, two = power;
            Zadoro::follow_and_smooth (env[0], flt[0], one.data () + 1, len);
            Zadoro::follow_then_smooth (env[1], flt[1], two.data () + 1, len);
            ASSERT_EQ (std::memcmp (one.data (), two.data (), sizeof (float) * one.size ()), 0) << "round " << round << " length " << len;
            const float y0 = env[0].get_state (), y1 = env[1].get_state ();
            ASSERT_EQ (std::memcmp (&y0, &y1, sizeof (y0)), 0) << "round " << round << " length " << len;
            ASSERT_EQ (flt[0]._data._mem_pos, flt[1]._data._mem_pos);
            ASSERT_EQ (std::memcmp (flt[0]._data._mem_x, flt[1]._data._mem_x, sizeof (flt[0]._data._mem_x)), 0);
            ASSERT_EQ (std::memcmp (flt[0]._data._mem_y, flt[1]._data._mem_y, sizeof (flt[0]._data._mem_y)), 0);
        }
    }
}

TEST (Zadoro, WidePowerAndGainLoopsEqualThePlainOnesToTheBit)
{
    // The detector's mean power and the output's product, eight at a time against the plain loops:
    // samples from silence to far above full scale with denormals, zeros of both signs, infinities
    // and a NaN; every length up to a sub-block (the tails after the full eights); buffers one
    // float off alignment, the output in place and apart; the two-channel product as two plain ones.
    std::mt19937 rng (41);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    const float special[] = { 0.0f, -0.0f, std::numeric_limits<float>::denorm_min (), -1e-20f, 3e19f,
                              std::numeric_limits<float>::infinity (), std::numeric_limits<float>::quiet_NaN (), 1.0f };
    for (int len = 0; len <= Zadoro::_sub_len; ++len)
    {
        std::vector<float> s0 ((size_t) len + 1), s1 ((size_t) len + 1), g ((size_t) len + 1);
        for (int i = 0; i <= len; ++i)
        {
            s0[(size_t) i] = u (rng) * std::exp2 (u (rng) * 40);
            s1[(size_t) i] = i % 9 == 4 ? special[(size_t) (i / 9) % std::size (special)] : u (rng);
            g[(size_t) i] = i % 11 == 3 ? special[(size_t) (i / 11) % std::size (special)] : std::abs (u (rng)) * 4;
        }
        std::vector<float> wide ((size_t) len + 1), plain ((size_t) len + 1);
        Zadoro::mean_power (wide.data () + 1, s0.data () + 1, s1.data () + 1, len, true);
        Zadoro::mean_power (plain.data () + 1, s0.data () + 1, s1.data () + 1, len, false);
        ASSERT_EQ (std::memcmp (wide.data (), plain.data (), sizeof (float) * wide.size ()), 0) << "power, length " << len;
        Zadoro::apply_gains (wide.data () + 1, s0.data () + 1, g.data () + 1, len, true);
        Zadoro::apply_gains (plain.data () + 1, s0.data () + 1, g.data () + 1, len, false);
        ASSERT_EQ (std::memcmp (wide.data (), plain.data (), sizeof (float) * wide.size ()), 0) << "gain, length " << len;
        std::vector<float> in_place = s1;
        Zadoro::apply_gains (in_place.data () + 1, in_place.data () + 1, g.data () + 1, len, true);
        Zadoro::apply_gains (s1.data () + 1, s1.data () + 1, g.data () + 1, len, false);
        ASSERT_EQ (std::memcmp (in_place.data (), s1.data (), sizeof (float) * s1.size ()), 0) << "in place, length " << len;
        // Both channels' products in one loop, wide and plain, apart and in place, against the
        // plain loop on each channel.
        for (const bool widest : { true, false })
            for (const bool inPlace : { false, true })
            {
                std::vector<float> a = s0, b = s1, refA ((size_t) len + 1), refB ((size_t) len + 1);
                Zadoro::apply_gains (refA.data () + 1, s0.data () + 1, g.data () + 1, len, false);
                Zadoro::apply_gains (refB.data () + 1, s1.data () + 1, g.data () + 1, len, false);
                std::vector<float> outA ((size_t) len + 1), outB ((size_t) len + 1);
                float* const dA = inPlace ? a.data () + 1 : outA.data () + 1;
                float* const dB = inPlace ? b.data () + 1 : outB.data () + 1;
                Zadoro::apply_gains_pair (dA, a.data () + 1, dB, b.data () + 1, g.data () + 1, len, widest);
                ASSERT_EQ (std::memcmp (dA, refA.data () + 1, sizeof (float) * (size_t) len), 0) << "pair, first, length " << len;
                ASSERT_EQ (std::memcmp (dB, refB.data () + 1, sizeof (float) * (size_t) len), 0) << "pair, second, length " << len;
            }
    }
}

TEST (Zadoro, DetectorFromPowerToGainInOneLoopEqualsItsPassesToTheBit)
{
    // The block's detector (follower, filter and the gains made beside them in one loop) against
    // the follower's block, the filter's and the four-lane gains one after another: the same
    // filter outputs, gains, follower state and filter histories after every block. Curves with
    // and without a knee, expander and compressor slopes, gains at the curve's limits; powers in
    // bursts and silences, runs of one value, far above full scale, a NaN in one block; blocks of
    // every length from 8 (gains made after the loop only, in it and after it, a last group
    // ending on the block's end) and a few shorter ones in a row, on buffers one float off
    // alignment.
    if (! Zadoro::detect_in_one_loop_runs ())
        GTEST_SKIP () << "no AVX2 on this processor";
    struct Curve { double ratio_hi, ratio_lo, thresh, makeup, knee; };
    const Curve curves[] = { { 0.25, 1, -8, 0, 0 }, { 0.25, 2, -4, 1, 2 }, { 1.0 / 16, 4, -1, -3, 0.5 }, { 0.25, 1.0 / 16, 2, 8, 0 } };
    std::mt19937 rng (29);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    std::vector<int> lengths { 5, 1, 7 };
    for (int len = 8; len <= Zadoro::_sub_len; ++len)
        lengths.push_back (len);
    for (int round = 0; round < (int) std::size (curves); ++round)
    {
        Fixture f;
        const Curve& c = curves[(size_t) round];
        f.set_curve (c.ratio_hi, c.ratio_lo, c.thresh, c.makeup, c.knee);
        f._run.run_mono_first (Sig (64, 0.0f));
        Zadoro::Follower env[2];
        ziv::dsp::iir::Biquad4Simd flt[2];
        const float atk = round == 0 ? 1.0f : u (rng), rls = u (rng) * 0.01f;
        random_detector (rng, atk, rls, env, flt);
        for (const int len : lengths)
        {
            std::vector<float> power ((size_t) len + 1);
            for (int i = 0; i <= len; ++i)
            {
                const int phase = (i / 6) % 4;
                power[(size_t) i] = phase == 3   ? power[(size_t) std::max (i - 1, 0)]
                                    : phase == 0 ? u (rng) * u (rng) * (round == 2 ? 1e4f : 1.0f)
                                    : phase == 1 ? std::exp2 (-60 * u (rng))
                                                 : 1e-30f;
            }
            if (round == 1 && len == 31)
                power[12] = std::numeric_limits<float>::quiet_NaN ();
            std::vector<float> one = power, two = power;
            std::vector<float> gains_one ((size_t) len + 1, -1.0f), gains_two ((size_t) len + 1, -1.0f);
            f._plug.detect_gains (env[0], flt[0], one.data () + 1, gains_one.data () + 1, len, true);
            f._plug.detect_gains (env[1], flt[1], two.data () + 1, gains_two.data () + 1, len, false);
            ASSERT_EQ (std::memcmp (one.data (), two.data (), sizeof (float) * one.size ()), 0) << "round " << round << " length " << len;
            ASSERT_EQ (std::memcmp (gains_one.data (), gains_two.data (), sizeof (float) * gains_one.size ()), 0)
                << "round " << round << " length " << len;
            const float y0 = env[0].get_state (), y1 = env[1].get_state ();
            ASSERT_EQ (std::memcmp (&y0, &y1, sizeof (y0)), 0) << "round " << round << " length " << len;
            ASSERT_EQ (flt[0]._data._mem_pos, flt[1]._data._mem_pos);
            ASSERT_EQ (std::memcmp (flt[0]._data._mem_x, flt[1]._data._mem_x, sizeof (flt[0]._data._mem_x)), 0);
            ASSERT_EQ (std::memcmp (flt[0]._data._mem_y, flt[1]._data._mem_y, sizeof (flt[0]._data._mem_y)), 0);
        }
    }
}

TEST (Zadoro, UpperSlopeFromItsFieldOnAndItsGainsEqualTheCurveToTheBit)
{
    // The exponent field from which every power lies on the upper slope at full weight, and the
    // gains of blocks there by that part's steps alone: powers in the fields around it (below it
    // a block must take the whole curve), each against the curve's value of that power, bit for
    // bit. Curves with and without a knee, thresholds from low (where the fade's weight decides
    // the field) to high, compressor and expander slopes, gains up to both of the curve's limits;
    // blocks of every length from 8 on buffers one float off alignment, some holding one value
    // the slope never takes (zero, a negative one, a NaN, a denormal) or +inf.
    if (! Zadoro::gain_kernel_runs (Zadoro::GainKernel::fitted_avx2))
        GTEST_SKIP () << "no AVX2 on this processor";
    struct Curve { double ratio_hi, ratio_lo, thresh, makeup, knee; };
    const Curve curves[] = { { 0.25, 1, -8, 0, 0 },          { 0.25, 2, -4, 1, 2 },      { 1.0 / 16, 4, -1, -3, 0.5 },
                             { 4, 1, -3, 0, 1 },             { 0.25, 1, -13, 0, 0 },     { 1.0 / 16, 1.0 / 16, 2, 8, 4 },
                             { 0.5, 1, -20, 0, 3 } };
    std::mt19937 rng (61);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    const float special[] = { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN (), std::numeric_limits<float>::denorm_min (),
                              std::numeric_limits<float>::infinity () };
    for (const Curve& c : curves)
    {
        Fixture f;
        f.set_curve (c.ratio_hi, c.ratio_lo, c.thresh, c.makeup, c.knee);
        f._run.run_mono_first (Sig (64, 0.0f));
        const float knee_hw = std::max (0.01f, float (c.knee)) * 0.5f;
        const int from = Zadoro::upper_from_field (float (c.thresh), knee_hw);
        ASSERT_LT (from, 256) << c.thresh;
        // The field is the first one: its lowest power is on the slope, the one below's is not.
        const auto on_slope = [&] (float power) {
            const float level = 0.5f * fstb::Approx::log2a (power);
            return level - float (c.thresh) >= knee_hw && (level + 14) * 0.25f >= 1;
        };
        EXPECT_TRUE (on_slope (std::bit_cast<float> (from << 23))) << c.thresh;
        EXPECT_FALSE (on_slope (std::bit_cast<float> ((from - 1) << 23))) << c.thresh;
        for (int round = 0; round < 40; ++round)
            for (int len = 8; len <= Zadoro::_sub_len; len += (len < 17 ? 1 : 7))
            {
                // Fields from - 1 .. from + 5 (mostly from and above), any mantissa.
                std::vector<float> power ((size_t) len + 1);
                const int lowest = from - (round % 4 == 0 ? 1 : 0);
                for (auto& p : power)
                {
                    const int field = std::min (254, lowest + (int) (u (rng) * 7));
                    p = std::bit_cast<float> ((field << 23) | (int) (u (rng) * 0x7FFFFF));
                }
                if (round % 5 == 1)
                    power[1 + (size_t) (u (rng) * (float) len) % (size_t) len] = special[(size_t) round / 5 % std::size (special)];
                std::vector<float> got = power;
                f._plug.compute_gains (got.data () + 1, len, Zadoro::GainKernel::fitted_avx2);
                for (int i = 1; i <= len; ++i)
                {
                    const float want = f._plug.compute_gain (0.5f * fstb::Approx::log2a (power[(size_t) i]));
                    ASSERT_EQ (std::bit_cast<uint32_t> (got[(size_t) i]), std::bit_cast<uint32_t> (want))
                        << "power " << power[(size_t) i] << " length " << len << " thresh " << c.thresh << " round " << round;
                }
            }
    }
}

TEST (Zadoro, DetectorOnTheUpperSlopeAndLeavingItEqualsItsPassesToTheBit)
{
    // The block's detector where its level stays above the knee for blocks on end (the gains by
    // the upper slope's steps in the loop), leaves it within a block (the block's gains made
    // again by the whole curve's), stays under it and comes back, against the follower's block,
    // the filter's and the four-lane gains one after another: the same filter outputs, gains,
    // follower state and filter histories after every block. A fast follower and a low-pass of
    // four sections with some overshoot (its outputs dip below zero where the power drops);
    // blocks of every length from 8, on buffers one float off alignment.
    if (! Zadoro::detect_in_one_loop_runs ())
        GTEST_SKIP () << "no AVX2 on this processor";
    struct Curve { double ratio_hi, ratio_lo, thresh, makeup, knee; };
    const Curve curves[] = { { 0.25, 1, -8, 0, 0 }, { 0.5, 2, -4, 1, 2 }, { 1.0 / 16, 4, -13, -3, 0.5 } };
    std::mt19937 rng (67);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    for (const Curve& c : curves)
    {
        Fixture f;
        f.set_curve (c.ratio_hi, c.ratio_lo, c.thresh, c.makeup, c.knee);
        f._run.run_mono_first (Sig (64, 0.0f));
        Zadoro::Follower env[2];
        ziv::dsp::iir::Biquad4Simd flt[2];
        const float b[3] = { 0.1f, 0.1f, 0.1f }, a[3] = { 1.0f, -1.0f, 0.3f };
        for (int k = 0; k < 2; ++k)
        {
            env[k].set_atk_coef (0.5f);
            env[k].set_rls_coef (0.3f);
            env[k].set_state (0.5f);
            for (int l = 0; l < 4; ++l)
                flt[k].set_z_eq_one (l, b, a);
        }
        for (int block = 0; block < 120; ++block)
        {
            const int len = 8 + block % (Zadoro::_sub_len - 7);
            // Loud blocks in runs, a drop to silence at a random place in some, quiet runs.
            const int phase = (block / 9) % 3;
            const int drop = phase == 1 ? (int) (u (rng) * (float) len) : len;
            std::vector<float> power ((size_t) len + 1);
            for (int i = 0; i <= len; ++i)
                power[(size_t) i] = (phase == 2 || i > drop) ? 1e-12f * u (rng) : 0.25f + u (rng);
            std::vector<float> one = power, two = power;
            std::vector<float> gains_one ((size_t) len + 1, -1.0f), gains_two ((size_t) len + 1, -1.0f);
            f._plug.detect_gains (env[0], flt[0], one.data () + 1, gains_one.data () + 1, len, true);
            f._plug.detect_gains (env[1], flt[1], two.data () + 1, gains_two.data () + 1, len, false);
            ASSERT_EQ (std::memcmp (one.data (), two.data (), sizeof (float) * one.size ()), 0) << "block " << block;
            ASSERT_EQ (std::memcmp (gains_one.data (), gains_two.data (), sizeof (float) * gains_one.size ()), 0)
                << "block " << block << " thresh " << c.thresh;
            const float y0 = env[0].get_state (), y1 = env[1].get_state ();
            ASSERT_EQ (std::memcmp (&y0, &y1, sizeof (y0)), 0) << "block " << block;
            ASSERT_EQ (flt[0]._data._mem_pos, flt[1]._data._mem_pos);
            ASSERT_EQ (std::memcmp (flt[0]._data._mem_x, flt[1]._data._mem_x, sizeof (flt[0]._data._mem_x)), 0);
            ASSERT_EQ (std::memcmp (flt[0]._data._mem_y, flt[1]._data._mem_y, sizeof (flt[0]._data._mem_y)), 0);
        }
    }
}

TEST (Zadoro, KneeZeroKeepsAHalfWidthAndJoinsSmoothly)
{
    Fixture f;
    f.set (Param_RATIO_HI, 0.25);
    f.set (Param_KNEE, 0);
    f._run.run_mono_first (Sig (64, 0.0f));
    // Half-width 0.005 around the threshold -2: the curve is continuous across it.
    const float below = f._plug.compute_gain (-2.0051f);
    const float inside = f._plug.compute_gain (-2.0f);
    const float above = f._plug.compute_gain (-1.9949f);
    EXPECT_NEAR (below, 1.0f, 1e-3);
    EXPECT_NEAR (inside, fstb::Approx::exp2a (-0.75f * 0.25f * 0.005f), 1e-4);
    EXPECT_NEAR (above, fstb::Approx::exp2a (-0.75f * 0.0051f), 1e-4);
}

TEST (Zadoro, FollowerCoefficientsAndTiming)
{
    // Attack time x rate at or below 1 means an instant attack.
    Fixture slow (2, 2, 8000);
    slow.set (Param_ATTACK, 0.0001);
    slow._run.run_mono_first (Sig (64, 0.0f));
    EXPECT_EQ (slow._plug.get_atk_coef (), 1.0f);

    Fixture f;
    f.set (Param_ATTACK, 0.01);
    f.set (Param_RELEASE, 0.5);
    f._run.run_mono_first (Sig (64, 0.0f));
    // 1 - 2^(-ln 2 / n) for n = time x rate, through the quadratic 2^x (a few % off near 0).
    const auto want = [] (double t) { return 1 - std::exp2 (-0.6931472 / (t * fs)); };
    EXPECT_NEAR (f._plug.get_atk_coef () / want (0.01), 1.0, 0.05);
    EXPECT_NEAR (f._plug.get_rls_coef () / want (0.5), 1.0, 0.05);

    // A loud burst is compressed within a few attack times and released slowly.
    f.set (Param_RATIO_HI, 0.25);
    f.set (Param_THRESH, -6);
    Sig x (44100, 0.01f);
    std::fill (x.begin () + 4410, x.begin () + 22050, 0.5f);
    const Sig y = f._run.run_mono_first (x);
    const double g_loud = y[22000] / 0.5;
    EXPECT_LT (g_loud, 0.5);
    EXPECT_LT (y[4410 + 4410] / 0.5, g_loud * 1.05); // settled 100 ms after the onset
    EXPECT_LT (y[22050 + 441] / 0.01, 0.9);          // still held down 10 ms after the burst
}

TEST (Zadoro, ChannelRulesAndLongBlocks)
{
    // One input, two outputs: both carry the gained input.
    Fixture one (1, 2);
    one.set (Param_RATIO_HI, 0.25);
    one.set (Param_THRESH, -8);
    const Sig x = ziv::test::make_noise (4096, 3, 0.3f);
    const auto y = one._run.run ({ x });
    for (size_t i = 0; i < x.size (); ++i)
        ASSERT_EQ (y[0][i], y[1][i]);

    // Two inputs, one output: the detector averages both inputs.
    Fixture two (2, 1);
    Fixture mono (1, 1);
    for (Fixture* f : { &two, &mono })
    {
        f->set (Param_RATIO_HI, 0.25);
        f->set (Param_THRESH, -8);
    }
    const Sig silent (x.size (), 0.0f);
    const Sig y2 = two._run.run ({ x, silent })[0];
    const Sig y1 = mono._run.run ({ x })[0];
    EXPECT_GT (ziv::test::rms (y2, 2048), ziv::test::rms (y1, 2048) * 1.1); // half the power, less compression

    // Blocks longer than 64 give the same result as blocks of 64.
    Fixture a;
    Fixture b;
    for (Fixture* f : { &a, &b })
    {
        f->set (Param_RATIO_HI, 0.1);
        f->set (Param_KNEE, 3);
        f->set (Param_ATTACK, 0.003);
    }
    const Sig ya = a._run.run_mono_first (x, 64);
    const Sig yb = b._run.run_mono_first (x, 1000);
    for (size_t i = 0; i < x.size (); ++i)
        ASSERT_EQ (ya[i], yb[i]) << i;
}

TEST (Zadoro, ClearAndStress)
{
    Fixture f;
    f.set (Param_RATIO_LO, 4);
    f.set (Param_RATIO_HI, 1.0 / 16);
    f.set (Param_THRESH, 2);
    f.set (Param_GAIN, 8);
    f.set (Param_KNEE, 4);
    const Sig loud = ziv::test::make_noise (8192, 8, 100.0f);
    ASSERT_TRUE (ziv::test::all_finite (f._run.run_mono_first (loud, 33)));
    ASSERT_TRUE (ziv::test::all_finite (f._run.run_mono_first (Sig (8192, 0.0f), 33)));
    f._run.run_mono_first (loud);
    f._run.request_clear ();
    // With the detector cleared, a silent block only sees the makeup-weighted gain on zeros.
    EXPECT_EQ (ziv::test::rms (f._run.run_mono_first (Sig (64, 0.0f))), 0.0);
}
