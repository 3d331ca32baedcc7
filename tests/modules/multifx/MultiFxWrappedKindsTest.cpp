// "FREQ SHIFT", "SYLAB" and "SQUEEZER": the kinds that play the slot wrappers' processors.
#include "modules/multifx/MultiFxHarness.h"
#include "wrappers/KQ_ColorMe.h"
#include "wrappers/KQ_FrequencyShifter.h"
#include "wrappers/KQ_Squeezer.h"

#include <gtest/gtest.h>

using namespace multifx_test;

namespace
{
constexpr double kRate = 48000.0;
constexpr size_t kLength = 24000;
constexpr size_t kSettled = 8000; // past the module's and the wrappers' fades

Signal shifted (int selector, bool var, bool inv, float freq, double tone0, bool stereo = false)
{
    Runner run (kRate);
    run.c = setting (SORBEL_MultiFX::FREQ_SHIFT, freq, selector, var, stereo, inv);
    return run.run_mono (sine (tone0, 0.4f, kLength, kRate));
}

double level_at (const Signal& s, double f)
{
    return tone (s, kSettled, kLength - kSettled, f, kRate) / 0.4;
}
}

TEST (MultiFxFreqShift, VoicesLandWhereTheRecipesPutThem)
{
    struct Component { double freq, level; };
    struct Case { const char* name; int selector; bool var, inv; float freq; double in; std::vector<Component> heard; };
    const std::vector<Case> cases {
        { "sel 0 at no shift: half level", 0, false, false, 0.5f, 1000.0, { { 1000.0, 0.5 } } },
        { "sel 0 at 1: +1000 Hz", 0, false, false, 1.0f, 1000.0, { { 2000.0, 0.5 }, { 1000.0, 0.0 } } },
        { "sel 0 INV at 1: -1000 Hz", 0, false, true, 1.0f, 3000.0, { { 2000.0, 0.5 }, { 4000.0, 0.0 } } },
        { "sel 1 at 1: +-60 Hz at a quarter", 1, false, false, 1.0f, 1000.0,
          { { 1060.0, 0.25 }, { 940.0, 0.25 }, { 1000.0, 0.0 } } },
        { "sel 4 INV: every voice down", 4, false, true, 1.0f, 2000.0,
          { { 1875.0, 0.5 / 2.62 }, { 1750.0, 0.5 * 0.72 / 2.62 }, { 1500.0, 0.5 * 0.38 / 2.62 }, { 2125.0, 0.0 }, { 2500.0, 0.0 } } },
        { "sel 4: every voice up", 4, false, false, 1.0f, 2000.0,
          { { 2125.0, 0.5 / 2.62 }, { 2500.0, 0.5 * 0.38 / 2.62 }, { 1875.0, 0.0 } } },
        { "sel 11 at no shift: half level", 11, false, false, 0.5f, 1000.0, { { 1000.0, 0.5 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const Signal out = shifted (c.selector, c.var, c.inv, c.freq, c.in);
        for (const Component& h : c.heard)
            EXPECT_NEAR (level_at (out, h.freq), h.level, 0.02) << h.freq;
    }
}

TEST (MultiFxFreqShift, Selector9InvertsItsDownwardVoiceUnlessInv)
{
    // Same input, same shifts: only the sign of the downward voice differs, so the sum of the
    // two runs holds the upward voice alone and the difference the downward one alone.
    const Signal off = shifted (9, false, false, 1.0f, 1000.0);
    const Signal on = shifted (9, false, true, 1.0f, 1000.0);
    Signal sum (kLength), diff (kLength);
    for (size_t i = 0; i < kLength; ++i)
    {
        sum[i] = 0.5f * (on[i] + off[i]);
        diff[i] = 0.5f * (on[i] - off[i]);
    }
    EXPECT_NEAR (level_at (sum, 1225.0), 0.25, 0.02);
    EXPECT_LT (level_at (sum, 775.0), 1e-3);
    EXPECT_NEAR (level_at (diff, 775.0), 0.25, 0.02);
    EXPECT_LT (level_at (diff, 1225.0), 1e-3);
}

TEST (MultiFxFreqShift, ExtrasGrowAwayFromTheCentre)
{
    // Selector 11 has drive, all-pass and delay; at "FREQ" 0.5 all of them vanish (the voices
    // too), further out they colour the result: the delay comb and the drive's harmonics appear.
    const Signal centre = shifted (11, false, false, 0.5f, 300.0);
    EXPECT_LT (level_at (centre, 900.0), 1e-3);
    const Signal edge = shifted (11, false, false, 0.05f, 300.0);
    // At 0.05 the first voice shifts by 0.1 x (0.05 - 0.5) x 5000 = -225 Hz; the drive's third
    // harmonic (900 Hz) is heard there at 675 Hz.
    EXPECT_GT (level_at (edge, 675.0), 1e-3);
    for (float v : edge)
        ASSERT_TRUE (std::isfinite (v));

    // STEREO spreads each voice's two shifters apart: the sides differ.
    Runner run (kRate);
    run.c = setting (SORBEL_MultiFX::FREQ_SHIFT, 1.0f, 2, false, true, false);
    Signal l = sine (700.0, 0.4f, kLength, kRate), r = l;
    run.run (l, r);
    double diff = 0.0;
    for (size_t i = kSettled; i < kLength; ++i)
        diff += std::fabs (l[i] - r[i]);
    EXPECT_GT (diff / (double) (kLength - kSettled), 0.01);
}

TEST (MultiFxSylab, MorphTopsThreeTimesAcrossFreq)
{
    struct Case { float freq; bool var, stereo; float first, second; };
    const Case cases[] {
        { 1.0f / 6.0f, false, false, 1.0f, -1.0f }, { 0.5f, false, false, 1.0f, -1.0f },
        { 5.0f / 6.0f, false, false, 1.0f, -1.0f }, { 0.0f, false, false, 0.0f, -1.0f },
        { 1.0f / 3.0f, false, false, 0.0f, -1.0f }, { 2.0f / 3.0f, false, false, 0.0f, -1.0f },
        { 1.0f, false, false, 0.0f, -1.0f },        { 1.0f / 12.0f, false, false, 0.5f, -1.0f },
        { 1.0f / 6.0f, true, false, 0.0f, -1.0f },  { 0.0f, true, false, 1.0f, -1.0f },
        { 1.0f / 12.0f, false, true, 0.43f, 0.57f }, // STEREO: each side 0.07 off the morph
    };
    for (const Case& c : cases)
    {
        Runner run (kRate);
        run.c = setting (SORBEL_MultiFX::SYLAB, c.freq, 3, c.var, c.stereo);
        run.run_mono (Signal (64, 0.1f));
        EXPECT_NEAR (run.fx.get_vowel_filter (0).get_cached_value (0), c.first, 1e-5f) << c.freq;
        EXPECT_NEAR (run.fx.get_vowel_filter (1).get_cached_value (0), c.second, 1e-5f) << c.freq;
    }
}

TEST (MultiFxSylabSqueezer, OutputIsTheProcessorsScaled)
{
    // The kind's output is the wrapper's, fed the kind's parameters, times 1.7 ("SYLAB") or 0.5
    // ("SQUEEZER", selector 0: no colour).
    const Signal in = noise (4096, 0.25f);
    const float x = 0.4f, one = 1.0f;

    Runner sylab (kRate);
    sylab.c = setting (SORBEL_MultiFX::SYLAB, x, 5, false, false, true);
    const Signal vowelOut = sylab.run_mono (in);
    KQ_ColorMe vowel (kRate, 64);
    const float morph = x * 6.0f - 2.0f, reso = 0.64f, transp = 0.4f, nf = 0.25f, nv = 0.5f,
                type1 = 0.2928f, zero = 0.0f;
    const KQ_Stream vp[14] = { { &morph, 0 }, { &reso, 0 }, { &reso, 0 }, { &transp, 0 }, { &nf, 0 }, { &nv, 0 },
                               { &type1, 0 }, { &zero, 0 }, { &zero, 0 }, { &zero, 0 }, { &zero, 0 }, { &zero, 0 },
                               { &zero, 0 }, { &zero, 0 } };
    Signal vl = in, vr = in;
    for (size_t pos = 0; pos < in.size(); pos += 64)
        vowel.filter_ColorMe (&vl[pos], &vr[pos], vp, { &one, 0 }, true, 64);
    for (size_t i = 256; i < in.size(); ++i)
        ASSERT_NEAR (vowelOut[i], 1.7f * vl[i], 1e-6f) << i;

    Runner squeeze (kRate);
    squeeze.c = setting (SORBEL_MultiFX::SQUEEZER, x, 0);
    const Signal squeezed = squeeze.run_mono (in);
    KQ_Squeezer squeezer (kRate, 64);
    const float sreso = 0.3f, color = 0.0f, drive = 1.0f, fold = 0.0f;
    const KQ_Stream sp[KQ_Squeezer::kParamCount] = { { &x, 0 }, { &sreso, 0 }, { &color, 0 }, { &drive, 0 }, { &fold, 0 } };
    Signal sl = in, sr = in;
    for (size_t pos = 0; pos < in.size(); pos += 64)
        squeezer.filter_Squeezer (&sl[pos], &sr[pos], sp, { &one, 0 }, true, 64);
    for (size_t i = 256; i < in.size(); ++i)
        ASSERT_EQ (squeezed[i], 0.5f * sl[i]) << i;
    EXPECT_GT (std::fabs (sl[3000]) + std::fabs (sl[3001]), 0.0f);
}
