// "SUB": chords of pitch-shifted voices and the smoothed window control.
#include "modules/multifx/MultiFxHarness.h"
#include "modules/multifx/SORBEL_ZIV_SUB.h"
#include "wrappers/KQ_PitchShift1.h"

#include <gtest/gtest.h>

using namespace multifx_test;

namespace
{
constexpr double kRate = 48000.0;
constexpr size_t kLength = 48000;

// Power near f (within 8 %), from short frames: the shifters' grains do not keep phase.
double power_near (const Signal& s, size_t start, double f)
{
    return band_power (s, start, 36000, 0.92 * f, 1.08 * f, kRate);
}
}

TEST (MultiFxSub, ChordIsTheShiftersMixedByLevelOverRootSumOfSquares)
{
    // The chord equals its voices' pitch shifters run on their own (same pitch, same window),
    // each scaled by level / sqrt (sum of the active levels squared).
    struct Case { const char* name; int selector; bool var, inv; std::vector<float> semitones, levels; };
    const std::vector<Case> cases {
        { "octave down, full level", 0, false, false, { -12 }, { 1.0f } },
        { "four voices down", 11, false, false, { -12, -7, -5, -4 }, { 1.0f, 0.72f, 0.62f, 0.58f } },
        { "four voices up with INV", 11, false, true, { 12, 7, 5, 4 }, { 1.0f, 0.72f, 0.62f, 0.58f } },
        { "VAR: octave and fifth", 0, true, false, { -12, -7 }, { 1.0f, 0.78f } },
    };
    const Signal in = sine (440.0, 0.3f, 9600, kRate);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Runner run (kRate);
        run.c = setting (SORBEL_MultiFX::SUB, 0.5f, c.selector, c.var, false, c.inv);
        const Signal out = run.run_mono (in);

        float power = 0.0f;
        for (float v : c.levels)
            power += v * v;
        Signal expected (in.size(), 0.0f);
        for (size_t k = 0; k < c.semitones.size(); ++k)
        {
            KQ_PitchShift1 shifter (kRate, 64);
            const float pitch = 0.5f + c.semitones[k] / 24.0f, window = 0.5f, one = 1.0f;
            Signal l = in, r = in;
            for (size_t pos = 0; pos < in.size(); pos += 64)
                shifter.filter_PitchShift1 (&l[pos], &r[pos], &pitch, 0, &window, 0, &one, 0, true, 64);
            for (size_t i = 0; i < in.size(); ++i)
                expected[i] += l[i] * c.levels[k] / std::sqrt (power);
        }
        for (size_t i = 256; i < in.size(); ++i) // past the module's on fade
            ASSERT_NEAR (out[i], expected[i], 1e-5f) << i;
        if (c.selector == 11)
        {
            EXPECT_NEAR (power, 2.2392f, 1e-5f);
        }
    }
}

TEST (MultiFxSub, OctaveDownAndBackAfterASwitch)
{
    // One octave down; after a switch to another kind and back the chord still sounds an
    // octave down (the shifters are reset on the switch, their pitch is not lost).
    Runner run (kRate);
    run.c = setting (SORBEL_MultiFX::SUB, 0.5f, 0);
    Signal l = sine (440.0, 0.3f, 3 * kLength, kRate), r = l;
    run.run (l, r, 0, kLength);
    EXPECT_GT (power_near (l, 12000, 220.0), 20.0 * power_near (l, 12000, 440.0));
    run.c.kind = SORBEL_MultiFX::BELL;
    run.run (l, r, kLength, 2 * kLength);
    EXPECT_GT (power_near (l, kLength + 12000, 440.0), 20.0 * power_near (l, kLength + 12000, 220.0));
    run.c.kind = SORBEL_MultiFX::SUB;
    run.run (l, r, 2 * kLength);
    EXPECT_GT (power_near (l, 2 * kLength + 12000, 220.0), 20.0 * power_near (l, 2 * kLength + 12000, 440.0));
}

TEST (MultiFxSub, SilentVoicesFadeOutThroughTheirShifters)
{
    Runner run (kRate);
    run.c = setting (SORBEL_MultiFX::SUB, 0.5f, 11);
    Signal l = noise (2 * kLength, 0.3f), r = l;
    run.run (l, r, 0, kLength);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (run.fx.get_sub().get_shifter (k).get_enable_level(), 1.0f) << k;
    run.c.selector = 0; // one voice left
    run.run (l, r, kLength, kLength + 4800);
    EXPECT_EQ (run.fx.get_sub().get_shifter (0).get_enable_level(), 1.0f);
    for (int k = 1; k < 4; ++k)
    {
        EXPECT_EQ (run.fx.get_sub().get_shifter (k).get_enable_level(), 0.0f) << k;
        EXPECT_FALSE (run.fx.get_sub().get_shifter (k).get_processed()) << k;
    }
}

TEST (MultiFxSub, WindowControlMovesInFifthsEvery50ms)
{
    // At 44.1 kHz "FREQ" steps from 0 to 1 (per sample): the control, 1 at first, moves a fifth
    // of the way to 0 every 2205 samples and stops once within 0.001.
    Runner run (44100.0);
    run.c = setting (SORBEL_MultiFX::SUB, 0.0f, 0);
    const size_t step = 4410; // the step falls inside the second update interval
    run.c.freqCurve = [step] (size_t i) { return i < step ? 0.0f : 1.0f; };
    Signal l (2205 * 40, 0.0f), r = l;
    std::vector<float> seen;
    for (size_t pos = 0; pos < l.size(); pos += 63)
    {
        run.run (l, r, pos, std::min (l.size(), pos + 63));
        const float v = run.fx.get_sub().get_window_control();
        if (! seen.empty() && v == seen.back())
            continue;
        seen.push_back (v);
        if (seen.size() > 1)
        {
            EXPECT_EQ ((pos + 63) / 2205 - 1, seen.size() - 1) << "update " << seen.size() - 1 << " at " << pos;
        }
    }
    ASSERT_GE (seen.size(), 2u);
    EXPECT_EQ (seen[0], 1.0f);
    for (size_t k = 1; k < seen.size(); ++k)
        EXPECT_NEAR (seen[k], seen[k - 1] * 0.8f, 1e-6f) << k;
    EXPECT_LT (seen.back(), 0.001f);
    EXPECT_GE (seen[seen.size() - 2], 0.001f);
    EXPECT_EQ (seen.size() - 1, 31u); // 0.8^31 < 0.001 <= 0.8^30
}
