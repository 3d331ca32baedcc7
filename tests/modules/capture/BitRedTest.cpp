// Bit/Samplerate: formula values, the "WS" index through the slot, bit and rate reduction, the DC
// stage and the on/off fade around it.
#include "modules/capture/Vorlo_FX_BitRed.h"
#include "modules/capture/CaptureSlotFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace
{
enum Param { kBit, kSample, kWS, kLevel, kDcOffset, kOnBit, kOnSR, kOnMath, kOnDC, kAutoDC, kDryWet, kOn };

const float kOne = 1.0f;

Vorlo_FX_BitRed::Controls plain_controls()
{
    Vorlo_FX_BitRed::Controls c;
    c.level = { &kOne, 0 };
    c.dry_wet = { &kOne, 0 };
    c.on = true;
    return c;
}

// Runs `blocks` sub-blocks of 64 frames of a constant input through the module; returns the last.
std::vector<float> run_constant (Vorlo_FX_BitRed& m, const Vorlo_FX_BitRed::Controls& c, float in,
                                 int blocks)
{
    std::vector<float> l (64), r (64);
    for (int b = 0; b < blocks; ++b)
    {
        std::fill (l.begin(), l.end(), in);
        std::fill (r.begin(), r.end(), in);
        m.filter (l.data(), r.data(), c, 64);
    }
    return l;
}
}

TEST (BitRed, FormulaValues)
{
    struct Case { int formula; float x; float expected; };
    const Case cases[] = {
        { 1, 0.25f, 0.5f },     { 2, 0.5f, 1.0f },       { 7, 1.0f, 0.9304795f },
        { 8, 0.0f, 1.0f },      { 8, 1.0f, -1.0f },      { 10, -0.25f, 1.0f },
        { 12, 0.25f, 0.4794255f }, { 12, -0.25f, -0.4794255f },
        { 13, 0.0f, -0.1f },    { 13, 0.5f, 0.4f },      { 13, -0.5f, -0.4f },
        { 14, 0.0f, 0.0f },     { 16, 0.0f, -1.0f },     { 16, 0.5f, -0.5f },
        { 0, 0.3f, 0.3f },      { 17, 0.3f, 0.3f },
    };
    for (const auto& k : cases)
    {
        float x = k.x;
        Vorlo_FX_BitRed::Process_Math (&x, k.formula, 1);
        EXPECT_NEAR (x, k.expected, 1e-5f) << k.formula << " at " << k.x;
    }
    // Formula 10 never goes negative; every formula stays within -1..1.
    for (int f = 1; f <= 16; ++f)
        for (float x = -1.0f; x <= 1.0f; x += 0.01f)
        {
            float y = x;
            Vorlo_FX_BitRed::Process_Math (&y, f, 1);
            ASSERT_LE (std::abs (y), 1.0f) << f << " at " << x;
            if (f == 10)
            {
                ASSERT_GE (y, 0.0f) << x;
            }
        }
}

TEST (BitRed, WaveshaperIndexThroughTheSlot)
{
    struct Case { float ws; int formula; };
    for (const Case k : { Case { 0.25f, 4 }, Case { 0.5f, 8 }, Case { 0.97f, 16 }, Case { 1.0f, 16 },
                          Case { 0.0f, 0 }, Case { std::nanf (""), 0 } })
    {
        capture_test::SlotRig rig (8, 44100.0);
        rig.set (kBit, 1.0f);
        rig.set (kSample, 1.0f);
        rig.set (kWS, k.ws);
        rig.set (kLevel, 1.0f);
        rig.set (kDryWet, 1.0f);
        rig.set (kOn, 1.0f);
        // Buffers one float off a 16-byte boundary: the module must not assume alignment.
        alignas (16) float storage[2][68];
        float* l = storage[0] + 1;
        float* r = storage[1] + 1;
        for (int b = 0; b < 5; ++b) // past the 200-sample fade-in
        {
            for (int i = 0; i < 64; ++i)
                l[i] = r[i] = 0.9f * std::sin (0.37f * (float) i);
            rig.run (l, r, 64);
        }
        std::vector<float> expected (64);
        for (int i = 0; i < 64; ++i)
            expected[(size_t) i] = 0.9f * std::sin (0.37f * (float) i);
        Vorlo_FX_BitRed::Process_Math (expected.data(), k.formula, 64);
        for (int i = 0; i < 64; ++i)
        {
            ASSERT_FLOAT_EQ (l[i], expected[(size_t) i]) << k.ws << " frame " << i;
            ASSERT_FLOAT_EQ (r[i], expected[(size_t) i]);
        }
    }
}

TEST (BitRed, BitReductionQuantises)
{
    struct Case { float bit; size_t minLevels; size_t maxLevels; };
    for (const Case k : { Case { 0.0f, 2, 2 }, Case { 0.125f, 4, 4 }, Case { 1.0f, 1000, 100000 } })
    {
        Vorlo_FX_BitRed m (44100.0);
        auto c = plain_controls();
        c.bit = k.bit;
        std::vector<float> l (64), r (64);
        std::set<float> levels;
        for (int b = 0; b < 40; ++b)
        {
            for (int i = 0; i < 64; ++i)
                l[(size_t) i] = r[(size_t) i] = std::sin (0.013f * (float) (b * 64 + i));
            m.filter (l.data(), r.data(), c, 64);
            if (b >= 4)
                levels.insert (l.begin(), l.end());
        }
        // At 1 the reduction is off and the sine passes with all its values.
        EXPECT_GE (levels.size(), k.minLevels) << k.bit;
        EXPECT_LE (levels.size(), k.maxLevels) << k.bit;
    }
}

TEST (BitRed, SampleAndHoldPeriod)
{
    // "Sample" 0 holds at 70 Hz: a new sample every floor(rate / 70) + 2 steps of the hold
    // counter, which runs through the left channel's frames and then on through the right's.
    for (double rate : { 44100.0, 48000.0 })
    {
        Vorlo_FX_BitRed m (rate);
        auto c = plain_controls();
        std::vector<float> l (64), r (64);
        run_constant (m, c, 0.5f, 4); // past the fade-in, the hold not yet used
        c.sample = 0.0f;
        std::vector<float> counterOrder; // left frames, then right frames, block by block
        for (int b = 0; b < 100; ++b)
        {
            for (int i = 0; i < 64; ++i)
            {
                l[(size_t) i] = 0.25f + 1e-5f * (float) (b * 64 + i);
                r[(size_t) i] = -0.25f - 1e-5f * (float) (b * 64 + i);
            }
            m.filter (l.data(), r.data(), c, 64);
            counterOrder.insert (counterOrder.end(), l.begin(), l.end());
            counterOrder.insert (counterOrder.end(), r.begin(), r.end());
        }
        std::vector<int> runs;
        int run = 1;
        for (size_t i = 1; i < counterOrder.size(); ++i)
        {
            if (counterOrder[i] == counterOrder[i - 1])
                ++run;
            else
            {
                runs.push_back (run);
                run = 1;
            }
        }
        const int expected = (int) (rate / 70.0) + 2;
        ASSERT_GE (runs.size(), 10u);
        EXPECT_EQ (runs[0], expected - 1) << rate; // the held 0 before the first sample is taken
        for (size_t i = 1; i < runs.size(); ++i)
            ASSERT_EQ (runs[i], expected) << rate << " run " << i;
    }
}

TEST (BitRed, DcStageTargetsAndSilentEdges)
{
    struct Case { float input; float dcValue; bool autoDc; float expectedOffset; };
    for (const Case k : { Case { 0.0f, 1.0f, false, 0.0f },    // silent edges: drawn to 0
                          Case { 0.1f, 1.0f, false, 1.0f },    // signal: moves to the target
                          Case { 0.0f, 0.25f, true, -0.5f } }) // auto DC follows its target always
    {
        Vorlo_FX_BitRed m (44100.0);
        auto c = plain_controls();
        c.on_dc = true;
        c.on_bit = true;
        c.auto_dc = k.autoDc;
        c.dc_offset = k.dcValue;
        ASSERT_EQ (m.get_dc_offset(), 0.5f);
        run_constant (m, c, k.input, 200); // 12,800 frames: any move of 1.5 at 4 / rate is done
        EXPECT_NEAR (m.get_dc_offset(), k.expectedOffset, 1e-4f) << k.input << " " << k.dcValue;
    }

    // With "AUTODC" the offset moves the clipping point and is removed again: 0.8 at offset 0.5
    // clips at 1 and comes back as 0.5.
    Vorlo_FX_BitRed m (44100.0);
    auto c = plain_controls();
    c.on_dc = true;
    c.on_math = true;
    c.auto_dc = true;
    c.dc_offset = 0.75f;
    const auto out = run_constant (m, c, 0.8f, 10);
    EXPECT_FLOAT_EQ (out[63], 0.5f);
}

TEST (BitRed, SwitchingOffFadesToTheInputAndIdles)
{
    for (bool onDc : { false, true })
    {
        capture_test::SlotRig rig (8, 44100.0);
        rig.set (kBit, 0.0f);
        rig.set (kSample, 1.0f);
        rig.set (kLevel, 1.0f);
        rig.set (kDcOffset, 0.9f);
        rig.set (kOnBit, 1.0f);
        rig.set (kOnDC, onDc ? 1.0f : 0.0f);
        rig.set (kDryWet, 1.0f);
        rig.set (kOn, 1.0f);
        float l[64], r[64];
        const auto input = [] (int i) { return 0.3f * std::sin (0.2f * (float) i); };
        for (int b = 0; b < 10; ++b)
        {
            for (int i = 0; i < 64; ++i)
                l[i] = r[i] = input (i);
            rig.run (l, r, 64);
        }
        EXPECT_NE (l[10], input (10));
        EXPECT_TRUE (rig.fx->get_is_active());

        rig.set (kOn, 0.0f);
        for (int b = 0; b < 5; ++b) // 320 frames: past the 200-frame fade
        {
            for (int i = 0; i < 64; ++i)
                l[i] = r[i] = input (i);
            rig.run (l, r, 64);
        }
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (l[i], input (i)) << onDc << " frame " << i;
        EXPECT_FALSE (rig.fx->get_is_active()) << onDc;

        // Switched on again, the fade restarts from 0.005.
        rig.set (kOn, 1.0f);
        for (int i = 0; i < 64; ++i)
            l[i] = r[i] = input (i);
        rig.run (l, r, 64);
        EXPECT_NEAR (l[0], input (0), 0.01f);
        EXPECT_TRUE (rig.fx->get_is_active());
    }
}

TEST (BitRed, DcStageAloneSkipsTheLofiStages)
{
    Vorlo_FX_BitRed m (44100.0);
    auto c = plain_controls();
    c.bit = 0.0f;      // would quantise hard if the lo-fi stages ran
    c.formula = 16;
    c.on_dc = true;
    c.dc_offset = 0.5f; // target 0: the offset falls from 0.5 to 0 within 5513 frames
    const auto out = run_constant (m, c, 0.3f, 100);
    EXPECT_FLOAT_EQ (out[63], 0.3f);

    std::vector<float> l (64, 0.3f), r (64, 0.3f);
    m.filter (l.data(), r.data(), c, 0); // n = 0 changes nothing
    EXPECT_EQ (l[0], 0.3f);
}
