// "TREMOLO" (rates, antiphase, compensation tables) and "ZERO" (crossing-counted half-cycle
// gates and the minimum crossing spacing).
#include "modules/multifx/MultiFxHarness.h"
#include "modules/multifx/SORBEL_ZIV_TREMOLO.h"
#include "modules/multifx/SORBEL_ZIV_ZERO.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace multifx_test;

namespace
{
constexpr double kRate = 48000.0;

// Number of times the signal rises through its own mean.
int rises (const Signal& s, size_t start, size_t length)
{
    const double m = mean (s, start, length);
    int count = 0;
    for (size_t i = start + 1; i < start + length; ++i)
        if (s[i - 1] < m && s[i] >= m)
            ++count;
    return count;
}
}

TEST (MultiFxTremolo, RateFollowsFreq)
{
    struct Case { float freq; int hz; };
    for (const Case c : { Case { 0.0f, 0 }, Case { 0.25f, 4 }, Case { 0.5f, 7 }, Case { 0.75f, 10 }, Case { 1.0f, 50 } })
    {
        Runner run (kRate);
        run.c = setting (SORBEL_MultiFX::TREMOLO, c.freq, 6);
        const Signal out = run.run_mono (Signal (4 * 48000, 0.2f));
        if (c.hz == 0) // 0.5 Hz: one cycle in two seconds
        {
            EXPECT_NEAR (rises (out, 0, out.size()), 2, 1);
            continue;
        }
        EXPECT_NEAR (rises (out, 48000, 2 * 48000), 2 * c.hz, 1) << c.freq;
    }
}

TEST (MultiFxTremolo, StereoMovesTheSidesInAntiphase)
{
    for (bool var : { false, true })
    {
        Runner run (kRate);
        run.c = setting (SORBEL_MultiFX::TREMOLO, 0.5f, 3, var, true);
        Signal l (48000, 0.2f), r = l;
        run.run (l, r);
        const double ml = mean (l, 24000, 24000), mr = mean (r, 24000, 24000);
        double cross = 0.0, pl = 0.0, pr = 0.0;
        for (size_t i = 24000; i < 48000; ++i)
        {
            cross += (l[i] - ml) * (r[i] - mr);
            pl += (l[i] - ml) * (l[i] - ml);
            pr += (r[i] - mr) * (r[i] - mr);
        }
        EXPECT_LT (cross / std::sqrt (pl * pr), var ? -0.5 : -0.99) << var;
    }
}

TEST (MultiFxTremolo, DepthAndCompensation)
{
    // Selector 0 swings the gain around 2 (1 .. 3); selector 11 follows the waveform's positive
    // half, made up by the table's 1.35 at most.
    struct Case { int selector; float lo, hi; };
    for (const Case c : { Case { 0, 0.99f, 3.01f }, Case { 11, 0.0f, 1.36f } })
    {
        Runner run (kRate);
        run.c = setting (SORBEL_MultiFX::TREMOLO, 0.5f, c.selector);
        const Signal out = run.run_mono (Signal (24000, 0.1f));
        const auto [mn, mx] = std::minmax_element (out.begin() + 4800, out.end());
        EXPECT_NEAR (*mn / 0.1f, c.lo, 0.02f) << c.selector;
        EXPECT_NEAR (*mx / 0.1f, c.hi, 0.02f) << c.selector;
    }

    SORBEL_ZIV_TREMOLO t (kRate);
    EXPECT_FLOAT_EQ (t.get_sine_table()[256], 1.0f);   // bias +1: no loss to make up
    EXPECT_FLOAT_EQ (t.get_sine_table()[0], 1.35f);    // bias -1: half a sine, capped
    for (int k = 0; k < 12; ++k)
        for (bool inverted : { false, true })
            for (float v : t.get_variant_table (k, inverted))
            {
                ASSERT_GE (v, 1.0f);
                ASSERT_LE (v, 1.35f);
            }
    // A rising ramp loses more with its short fall inverted... the tables differ per shape.
    EXPECT_NE (t.get_variant_table (1, false), t.get_variant_table (1, true));
}

TEST (MultiFxTremolo, VariantWaveformsStayInRange)
{
    for (int type = 0; type < 12; ++type)
    {
        float lo = 2.0f, hi = -2.0f;
        for (int i = 0; i < 1000; ++i)
        {
            const float w = SORBEL_ZIV_TREMOLO::variantWaveform (type, (float) i / 1000.0f);
            lo = std::min (lo, w);
            hi = std::max (hi, w);
        }
        EXPECT_GE (lo, -1.0f) << type;
        EXPECT_LE (hi, 1.0f) << type;
        EXPECT_LT (lo, -0.5f) << type;
        EXPECT_GT (hi, 0.5f) << type;
    }
    EXPECT_FLOAT_EQ (SORBEL_ZIV_TREMOLO::variantWaveform (0, 0.5f), 1.0f);   // triangle peak
    EXPECT_FLOAT_EQ (SORBEL_ZIV_TREMOLO::variantWaveform (1, 0.7f), 1.0f);   // ramp turns at 0.7
    EXPECT_NEAR (SORBEL_ZIV_TREMOLO::variantWaveform (2, 1.3f), 1.0f, 1e-5f); // ... at 0.3, any cycle
    EXPECT_NEAR (SORBEL_ZIV_TREMOLO::variantWaveform (3, 0.25f), 1.0f, 1e-6f);
}

TEST (MultiFxZero, GatesCountedHalfCycles)
{
    // A 200 Hz sine at "FREQ" 1 (crossings at least 10 samples apart count): the pattern acts
    // on every other half-cycle for selectors 0 and 11. With g the gain of the acted halves the
    // output is s (1 + g) / 2 + |s| (1 - g) / 2: the sine and a rectified part at 400 Hz.
    struct Case { const char* name; int selector; bool var, inv; double at200, at400; };
    const double A = 0.5;
    const Case cases[] {
        { "sel 0: x 0.64 on alternate halves", 0, false, false, A * (1.0 + 0.64) / 2.0, 0.18 * A * 4.0 / (3.0 * M_PI) },
        { "sel 11: alternate halves flipped", 11, false, false, 0.0, A * 4.0 / (3.0 * M_PI) },
        { "sel 11 VAR: alternate halves silent", 11, true, false, A / 2.0, A * 2.0 / (3.0 * M_PI) },
        { "sel 11 INV: the other halves flipped", 11, false, true, 0.0, A * 4.0 / (3.0 * M_PI) },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        Runner run (kRate);
        run.c = setting (SORBEL_MultiFX::ZERO, 1.0f, c.selector, c.var, false, c.inv);
        const Signal out = run.run_mono (sine (200.0, (float) A, 48000, kRate));
        EXPECT_NEAR (tone (out, 24000, 24000, 200.0, kRate), c.at200, 0.01);
        EXPECT_NEAR (tone (out, 24000, 24000, 400.0, kRate), c.at400, 0.01);
    }

    // Selector 0 half by half (120 samples each): the peaks alternate 0.5 and 0.32, measured from
    // where each half starts so that the blocker's slowly moving offset drops out.
    Runner run (kRate);
    run.c = setting (SORBEL_MultiFX::ZERO, 1.0f, 0);
    const Signal out = run.run_mono (sine (200.0, 0.5f, 9600, kRate));
    std::vector<float> peaks;
    for (size_t start = 20 * 120; start < 40 * 120; start += 120)
    {
        float peak = 0.0f;
        for (size_t i = start; i < start + 120; ++i)
            peak = std::max (peak, std::fabs (out[i] - out[start]));
        peaks.push_back (peak);
    }
    for (size_t k = 1; k < peaks.size(); ++k)
        EXPECT_NEAR (std::min (peaks[k], peaks[k - 1]) / std::max (peaks[k], peaks[k - 1]), 0.64f, 0.02f) << k;
}

TEST (MultiFxZero, CrossingsCloserThanHalfAPeriodAreNotCounted)
{
    // 1 kHz: crossings every 24 samples. At "FREQ" 1 (2500 Hz) they all count; at "FREQ" 0
    // (10 Hz) only one per 2400 samples does.
    struct Case { float freq; uint64_t lo, hi; };
    for (const Case c : { Case { 1.0f, 1999, 2001 }, Case { 0.0f, 19, 21 } })
    {
        Runner run (kRate);
        run.c = setting (SORBEL_MultiFX::ZERO, c.freq, 0);
        run.run_mono (sine (1000.0, 0.5f, 48000, kRate, 0.1));
        EXPECT_GE (run.fx.get_zero().get_crossing_count (0), c.lo) << c.freq;
        EXPECT_LE (run.fx.get_zero().get_crossing_count (0), c.hi) << c.freq;
    }

    // STEREO puts the right channel half a pattern later: with the same input, the sides gate
    // opposite half-cycles.
    Runner run (kRate);
    run.c = setting (SORBEL_MultiFX::ZERO, 1.0f, 11, true, true);
    Signal l = sine (200.0, 0.5f, 9600, kRate), r = l;
    run.run (l, r);
    Signal sum (l.size());
    for (size_t i = 0; i < sum.size(); ++i)
        sum[i] = l[i] + r[i];
    EXPECT_NEAR (tone (sum, 4800, 4800, 200.0, kRate), 0.5, 0.02); // each side keeps what the other silences
}
