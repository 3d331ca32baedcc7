// Vowel filter: neutral resonance, formant bells and output gain, vowel morph end points,
// transposition, formant count, block-size independence and a stress run.
#include "dsp/foundation/piapi/PluginPoolHostMini.h"
#include "dsp/foundation/pi/param/Tools.h"
#include "dsp/processors/colorme/ColorMe.h"
#include "dsp/processors/support/ProcDriver.h"

#include <gtest/gtest.h>

#include <complex>
#include <initializer_list>

using namespace ziv::pi::colorme;
using ziv::test::Sig;

namespace
{

// Checks the filter from outside, by setting parameters on a fresh plug-in, driving it with steady
// tones or noise and judging what comes out. Tone gains are divided by the plug-in's output gain,
// so they can be compared in dB with an analog product of bells. Noise renders are compared sample
// by sample, either with the input or with a second instance that should behave alike. Filter
// memory survives from one run to the next, so comparisons that reuse an instance depend on a
// clear request before each run.
constexpr double fs = 44100;

struct Fixture : ziv::test::ProcFixture<ColorMe, ColorMeDesc>
{
    // Three outputs for two inputs, so that a test can look at an output that has no input of its
    // own.
    Fixture () : ProcFixture (2, 3, fs) {}
    // Filter gain at f, without the output gain.
    double bell_at (double f)
    {
        return ziv::test::steady_gain (_run, f, fs, 0.01, 16384) / _plug.get_output_gain ();
    }
    Sig render (const Sig& x, int blk = 64)
    {
        // Without the clear, ringing from the previous render would leak into this one and break
        // comparisons between renders of the same instance.
        _run.request_clear ();
        return _run.run_mono_first (x, blk);
    }
};

// Analog product of peaking bells 1 + (A - 1) BP with BP = 1 / (1 + j Q (f / fc - fc / f)).
double bells_db (std::initializer_list<double> fc_list, double f, double A = 10, double Q = 10)
{
    std::complex<double> h = 1;
    // At f = fc a bell is exactly A, so 10 gives 20 dB. Away from it the skirt still counts: at
    // 2456 Hz the 3389 Hz bell has Q (f / fc - fc / f) = -6.55 and a magnitude of about 1.80, or
    // 5.1 dB.
    for (double fc : fc_list)
        h *= 1.0 + (A - 1) / std::complex<double> (1, Q * (f / fc - fc / f));
    return ziv::test::db (std::abs (h));
}

} // namespace

TEST (ColorMe, Descriptor)
{
    ColorMeDesc desc;
    EXPECT_EQ (desc.get_info ().unique_id, "colorme");
    EXPECT_EQ (desc.get_info ().tag_list.size (), 2u);
    ASSERT_EQ (desc.get_nbr_param (ziv::piapi::ParamCateg_GLOBAL), 14);
    const auto& reso = desc.get_param_info (ziv::piapi::ParamCateg_GLOBAL, Param_RESO);
    EXPECT_EQ (reso.conv_nat_to_str (10, 0), "+20.0");
    EXPECT_EQ (desc.get_param_info (ziv::piapi::ParamCateg_GLOBAL, Param_MORPH).get_flags (), 1);
    // Each vowel slot takes two consecutive parameters, the type first: + 4 is the type of slot 2
    // (shown as vowel 3), + 7 the second parameter of slot 3.
    const auto& v3 = desc.get_param_info (ziv::piapi::ParamCateg_GLOBAL, Param_VOW_BASE + 4);
    EXPECT_EQ (v3.get_name (4), "V3T");
    EXPECT_EQ (v3.get_name (100), "Vowel 3 type");
    EXPECT_EQ (v3.conv_nat_to_str (6, 0), "\xC5\x93");
    EXPECT_EQ (desc.get_param_info (ziv::piapi::ParamCateg_GLOBAL, Param_VOW_BASE + 7).conv_nat_to_str (2, 0), "G&A");
}

TEST (ColorMe, ResonanceOneIsTransparent)
{
    Fixture f;
    // With A = 1 the factor (A - 1) is 0 and each bell reduces to 1, so neither transposition nor
    // morph may alter a sample.
    f.set (Param_RESO, 1);
    f.set (Param_TRANSP, 7);
    f.set (Param_MORPH, 0.3);
    const Sig x = ziv::test::make_noise (1000, 1);
    const auto y = f._run.run ({ x, x }, 64);
    EXPECT_EQ (f._plug.get_output_gain (), 1.0f);
    for (size_t i = 0; i < x.size (); ++i)
    {
        ASSERT_EQ (y[0][i], x[i]);
        ASSERT_EQ (y[2][i], y[0][i]); // extra outputs copy channel 0
    }
}

TEST (ColorMe, DefaultBellsAndOutputGain)
{
    Fixture f;
    EXPECT_FLOAT_EQ (f._plug.get_output_gain (), 910.0f / 2881.0f);
    for (double fc : { 306.0, 2456.0, 3389.0 })
    {
        // Neighbouring bells overlap: 2456 and 3389 Hz lift each other by about 5 dB.
        EXPECT_NEAR (ziv::test::db (f.bell_at (fc)), bells_db ({ 306, 2456, 3389 }, fc), 0.3) << fc;
        // 0.8 and 1.25 are reciprocals, so both probes sit equally far from fc on the bell's
        // symmetric log-frequency axis.
        EXPECT_LT (f.bell_at (fc * 0.8), f.bell_at (fc)) << fc;
        EXPECT_LT (f.bell_at (fc * 1.25), f.bell_at (fc)) << fc;
    }
    EXPECT_NEAR (f.bell_at (40), 1.0, 0.03);

    // Two formants: the third bell is gone.
    f.set (Param_NBR_FORMANTS, 2);
    // Only the skirt of the 2456 Hz bell, about 5 dB, is left here.
    EXPECT_NEAR (ziv::test::db (f.bell_at (3389)), bells_db ({ 306, 2456 }, 3389), 0.3);
    EXPECT_NEAR (ziv::test::db (f.bell_at (2456)), bells_db ({ 306, 2456 }, 2456), 0.3);
    EXPECT_EQ (f._plug.get_band_gain (2), 0.0f);
}

TEST (ColorMe, MorphEndPointsAndTransposition)
{
    const Sig x = ziv::test::make_noise (2048, 7, 0.3f);

    // Morph 1 with 2 vowels is exactly the second vowel; with 4 vowels exactly the fourth.
    struct Case { int nbr_vowels; int last_slot; };
    // Slots count from 0, so the last one is nbr_vowels - 1.
    for (const Case c : { Case { 2, 1 }, Case { 4, 3 } })
    {
        Fixture morphed;
        morphed.set (Param_NBR_VOWELS, c.nbr_vowels);
        morphed.set (Param_MORPH, 1);
        morphed.set (Param_VOW_BASE + 2 * c.last_slot, 8);     // "au"
        morphed.set (Param_VOW_BASE + 2 * c.last_slot + 1, 1); // "GD"
        Fixture plain;
        plain.set (Param_VOW_BASE, 8);
        plain.set (Param_VOW_BASE + 1, 1);
        const Sig ym = morphed.render (x);
        const Sig yp = plain.render (x);
        for (size_t i = 0; i < x.size (); ++i)
            ASSERT_EQ (ym[i], yp[i]) << c.nbr_vowels;
    }

    // Halfway between "i" and "a" of "Call": F1 at (306 + 788) / 2 = 547 Hz.
    Fixture half;
    half.set (Param_VOW_BASE + 2, 3);
    half.set (Param_MORPH, 0.5);
    EXPECT_NEAR (ziv::test::db (half.bell_at (547)), 20, 1.0);

    // +12 semitones doubles every formant, -12 halves it.
    Fixture up;
    up.set (Param_TRANSP, 12);
    for (double f : { 612.0, 4912.0, 6778.0 })
        EXPECT_NEAR (ziv::test::db (up.bell_at (f)), bells_db ({ 612, 4912, 6778 }, f), 1.0) << f; // warped skirts
    Fixture down;
    down.set (Param_TRANSP, -12);
    EXPECT_NEAR (ziv::test::db (down.bell_at (153)), 20, 1.0);
}

TEST (ColorMe, ShortBlocksMatchLongOnesAndClearResets)
{
    const Sig x = ziv::test::make_noise (600, 11, 0.5f);
    Fixture a;
    Fixture b;
    const Sig ya = a.render (x, 64);
    // 600 samples are not a multiple of 64, 17 or 1 to 5 in every case, so short final blocks are
    // covered too.
    for (int blk : { 1, 2, 3, 4, 5, 17 })
    {
        const Sig yb = b.render (x, blk);
        for (size_t i = 0; i < x.size (); ++i)
            ASSERT_FLOAT_EQ (ya[i], yb[i]) << blk;
    }
    // Leaves energy in the filter, so the exact zero below depends on the clear.
    b._run.run_mono_first (x);
    b._run.request_clear ();
    EXPECT_EQ (ziv::test::rms (b._run.run_mono_first (Sig (64, 0.0f))), 0.0);
}

TEST (ColorMe, StressExtremesStayFinite)
{
    Fixture f;
    f.set (Param_RESO, 100);
    f.set (Param_Q, 100);
    f.set (Param_TRANSP, 12);
    f.set (Param_NBR_VOWELS, 4);
    for (int s = 0; s < 4; ++s)
        f.set (Param_VOW_BASE + 2 * s, 9 - s);
    Sig x = ziv::test::make_noise (8192, 3, 4.0f);
    for (int b = 0; b < 8; ++b)
    {
        // Bit 0 of b flips the morph on every pass and bit 1 flips Q every second pass, so the
        // eight passes go twice through the four combinations. Nothing is cleared in between: each
        // jump meets the state left by the previous setting.
        f.set (Param_MORPH, (b & 1) ? 1.0 : 0.0);
        f.set (Param_Q, (b & 2) ? 1.0 : 100.0);
        ASSERT_TRUE (ziv::test::all_finite (f._run.run_mono_first (x, 17)));
    }
}
