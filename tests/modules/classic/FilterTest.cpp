// Filter module: type selection through the slot, Q from "Reso", the cutoff range shift, the
// coefficient updates of a swept cutoff, the all-pass distortion placement, the ladder and vowel
// types and the dry-mix shortcut.
#include "ClassicTestSupport.h"

#include "modules/classic/Vorlo_FX_Filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// These double as the slot's parameter indices, so their order must stay that of the module's
// controls. On has to stay last, because the rig's constructor loops up to it.
enum Param { Cutoff = 0, Reso, Type, Transp, Pole3, Dfl, ApfGain, ApfSlew, ApfPre, ApfMix, DryWet, On };

struct FilterRig : classic_test::SlotRig
{
    // Every control is zeroed first, so no test depends on the module's own defaults. The four
    // values set afterwards match the initial values in FilterDriver, which is what lets the two
    // be compared bit for bit.
    FilterRig() : SlotRig (1, 44100.0)
    {
        for (int p = 0; p <= On; ++p)
            set (p, 0.0f);
        set (Cutoff, 0.5f);
        set (Transp, 0.5f);
        set (DryWet, 1.0f);
        set (On, 1.0f);
    }
};

// The module run directly with the same inputs as a FilterRig of the given type.
struct FilterDriver
{
    FilterDriver() : filter (44100.0) {}

    // Both channels get the same signal and only the left one is returned. Blocks are 64 samples
    // with a shorter last one: 44100 samples make 689 full blocks and one of 4. The filter keeps
    // its state between calls, so tests build a new driver for each independent measurement.
    std::vector<float> run (std::vector<float> s)
    {
        std::vector<float> r = s;
        for (size_t pos = 0; pos < s.size(); pos += 64)
            filter.filter (s.data() + pos, r.data() + pos, (int) std::min<size_t> (64, s.size() - pos), c);
        return s;
    }

    float cutoff = 0.5f, transpose = 0.5f, zero = 0.0f, one = 1.0f;
    // The streams point at the floats above with a step of 0, so writing d.cutoff or d.transpose
    // takes effect in the next run. A copied driver would still point into the original, so don't
    // copy one. run() hands the same pointers to each block, so a stream with step 1 would start
    // again every 64 samples.
    Vorlo_FX_Filter::Controls c { { &cutoff, 0 }, 0.0f, 0, { &transpose, 0 }, false, { &zero, 0 },
                                  { &zero, 0 }, false, { &zero, 0 }, { &one, 0 }, true };
    Vorlo_FX_Filter filter;
};

std::vector<float> run_rig (FilterRig& rig, std::vector<float> s)
{
    std::vector<float> r = s;
    rig.run_signal (s, r);
    return s;
}

// Gain of the filter for a sine at freq, after the transient.
double sine_gain (FilterDriver& d, double freq, float amplitude = 0.01f)
{
    // One second is run and only the second half is measured, which leaves half a second for the
    // filter to settle.
    const auto out = d.run (classic_test::sine (freq, 44100.0, 44100, amplitude));
    return classic_test::amplitude_at (out, freq, 44100.0, 22050, 22050) / amplitude;
}
}

TEST (ClassicFilter, TypeControlPicksTheTypeByIndex)
{
    const auto input = classic_test::noise (4096, 5);
    struct Case { float value; int type; };
    // The expected index is the value clamped to 0..1, times 14, rounded to nearest: 0.75 gives
    // 10.5 and so 11, 0.97 gives 13.58 and so 14, and just under 1/28 gives 0.486 and so 0. Values
    // outside the range end at types 0 and 14.
    for (const auto c : { Case { 0.5f, 7 }, Case { 0.75f, 11 }, Case { 0.97f, 14 }, Case { -0.2f, 0 },
                          Case { 1.3f, 14 }, Case { 1.0f / 28.0f - 0.001f, 0 }, Case { 0.1f, 1 } })
    {
        FilterRig rig;
        rig.set (Type, c.value);
        FilterDriver d;
        d.c.type = c.type;
        // The vectors are compared exactly, so any difference in how the slot passes on a control
        // shows up here, not just a wrong type.
        EXPECT_EQ (run_rig (rig, input), d.run (input)) << c.value;
    }
}

TEST (ClassicFilter, ResonanceSetsQFromAQuarterToTwentyTwo)
{
    // The band-pass output peaks at Q at the cutoff (640 Hz for a cutoff of 0.5).
    struct Case { float reso; double q; };
    // The expected Q is 0.25 + 21.75 * sqrt(reso). The last case tells that curve from a straight
    // line: 0.25 has the root 0.5 and gives 11.125, where a linear mapping would give 5.6875.
    for (const auto c : { Case { 0.0f, 0.25 }, Case { 1.0f, 22.0 }, Case { 0.25f, 0.25 + 21.75 * 0.5 } })
    {
        FilterDriver d;
        d.c.type = 1;
        d.c.reso = c.reso;
        EXPECT_NEAR (sine_gain (d, 640.0), c.q, 0.01 * c.q) << c.reso;
        EXPECT_NEAR (d.filter.get_q(), c.q, 1e-5);
    }
}

TEST (ClassicFilter, TransposeShiftsTheCutoffRange)
{
    struct Case { float transpose, cutoff; double freq; bool passes; };
    // The cases come in pairs at one frequency. In the first two pairs only the transpose differs;
    // in the last, a cutoff of 0.3 passes what 0.8 blocks, because the transpose outweighs it. The
    // type stays at 0, which passes tones below the cutoff.
    for (const auto c : { Case { 0.0f, 0.9f, 1000.0, false }, Case { 0.5f, 0.9f, 1000.0, true },
                          Case { 1.0f, 0.0f, 10000.0, true }, Case { 0.5f, 0.0f, 10000.0, false },
                          Case { 0.25f, 0.8f, 2000.0, false }, Case { 0.75f, 0.3f, 2000.0, true } })
    {
        FilterDriver d;
        d.transpose = c.transpose;
        d.cutoff = c.cutoff;
        d.c.reso = 0.1f;
        const double gain = sine_gain (d, c.freq);
        if (c.passes)
            EXPECT_GT (gain, 0.7) << c.transpose << " " << c.cutoff;
        else
            EXPECT_LT (gain, 0.05) << c.transpose << " " << c.cutoff;
    }
}

TEST (ClassicFilter, SweptCutoffUpdatesEverySeventeenSamples)
{
    FilterDriver d;
    d.run (std::vector<float> (64 * 10, 0.1f)); // a constant cutoff: one update in all
    EXPECT_EQ (d.filter.get_coefficient_updates(), 1);

    std::vector<float> sweep (64);
    for (int i = 0; i < 64; ++i)
        sweep[(size_t) i] = 0.3f + 0.005f * (float) i;
    // The same 64 values are read again in each block. Checks 17 samples apart land on different
    // places in the sweep, so the cutoff has changed at each one and none is skipped as constant.
    d.c.cutoff = { sweep.data(), 1 };
    std::vector<float> l (64, 0.1f), r = l;
    for (int b = 0; b < 10; ++b)
        d.filter.filter (l.data(), r.data(), 64, d.c);
    // One update every 17 samples of the sweep, counted on across block boundaries.
    EXPECT_EQ (d.filter.get_coefficient_updates(), 1 + (640 + 16) / 17);
}

TEST (ClassicFilter, AllPassDistortionRunsBeforeOrAfterUnlessItsMixIsZero)
{
    const auto input = classic_test::noise (4096, 7, 0.8f);
    FilterDriver plain;
    plain.c.type = 0;
    const auto reference = plain.run (input);

    // The controls keep pointers to these, so they must outlive each run in the loop below.
    const float gain = 0.8f, slew = 0.3f, none = 0.0f, full = 1.0f;
    std::vector<std::vector<float>> outputs;
    struct Case { bool pre; float mix; };
    for (const auto c : { Case { true, 0.0f }, Case { false, 0.0f }, Case { true, 1.0f }, Case { false, 1.0f } })
    {
        FilterDriver d;
        d.c.apf_gain = { &gain, 0 };
        d.c.apf_slew = { &slew, 0 };
        d.c.apf_pre = c.pre;
        d.c.apf_mix = { c.mix == 0.0f ? &none : &full, 0 };
        outputs.push_back (d.run (input));
    }
    // With a mix of 0 the result must equal the plain filter to the bit, even though gain and slew
    // are set, so the stage has to be bypassed and not just turned down.
    EXPECT_EQ (outputs[0], reference);
    EXPECT_EQ (outputs[1], reference);
    EXPECT_NE (outputs[2], reference);
    EXPECT_NE (outputs[3], reference);
    // These two differ only in the order of filter and distortion, so this is the check that
    // apf_pre has an effect.
    EXPECT_NE (outputs[2], outputs[3]);
}

TEST (ClassicFilter, LadderAndVowelTypesFilter)
{
    // Ladder low-pass (type 3) and high-pass (type 7) at opposite ends of the range.
    struct Case { int type; float cutoff; double freq; bool passes; };
    // Each type is tested with one tone that must pass and one that must not, so neither a silent
    // output nor an unfiltered one can satisfy both. The limits are looser than in the transpose
    // test.
    for (const auto c : { Case { 3, 0.3f, 10000.0, false }, Case { 3, 0.9f, 200.0, true },
                          Case { 7, 0.7f, 100.0, false }, Case { 7, 0.3f, 8000.0, true } })
    {
        FilterDriver d;
        d.c.type = c.type;
        d.cutoff = c.cutoff;
        const double gain = sine_gain (d, c.freq, 0.1f);
        if (c.passes)
            EXPECT_GT (gain, 0.5) << c.type << " " << c.freq;
        else
            EXPECT_LT (gain, 0.1) << c.type << " " << c.freq;
    }

    // Both vowel types are the same filter; the formant count changes it.
    const auto input = classic_test::noise (4096, 9);
    std::vector<std::vector<float>> outputs;
    for (const auto& [type, pole3] : { std::pair { 13, false }, std::pair { 14, false }, std::pair { 13, true } })
    {
        FilterDriver d;
        d.c.type = type;
        d.c.reso = 0.6f;
        d.c.pole3 = pole3;
        outputs.push_back (d.run (input));
    }
    // The runs are type 13, type 14, and type 13 with pole3 set. The last check rules out a vowel
    // filter that simply hands its input through.
    EXPECT_EQ (outputs[0], outputs[1]);
    EXPECT_NE (outputs[0], outputs[2]);
    EXPECT_NE (outputs[0], input);
}

TEST (ClassicFilter, ConstantDryMixLeavesBlockAndFadeAlone)
{
    FilterRig rig;
    rig.set (DryWet, 0.0f);
    auto l = classic_test::noise (256, 11), r = classic_test::noise (256, 13);
    const auto l0 = l, r0 = r;
    rig.run_signal (l, r);
    EXPECT_EQ (l, l0);
    EXPECT_EQ (r, r0);
    // Unchanged buffers alone could also come from processing at a mix of 0; the inactive flag
    // shows that the slot took the shortcut.
    EXPECT_FALSE (rig.fx->get_is_active());

    // The same mix as a stream is processed (and "DFL" changes nothing).
    std::vector<std::vector<float>> outputs;
    for (const float dfl : { 0.0f, 1.0f })
    {
        FilterRig streamed;
        // The shortcut depends on the mix being constant, not on its value: the same 0 given per
        // sample keeps the module active.
        streamed.set_per_sample (DryWet, [] (int) { return 0.0f; });
        streamed.set (Dfl, dfl);
        auto sl = l0, sr = r0;
        streamed.run_signal (sl, sr);
        EXPECT_TRUE (streamed.fx->get_is_active());
        outputs.push_back (sl);
    }
    EXPECT_EQ (outputs[0], outputs[1]);
}
