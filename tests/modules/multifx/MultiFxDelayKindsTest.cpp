// "A-FLANGE", "N-PHASE", "I-COMB", "PHASE CELL" and the short delay line they read.
#include "modules/multifx/MultiFxHarness.h"
#include "modules/multifx/SORBEL_ZIV_DELAY.h"
#include "modules/multifx/SORBEL_ZIV_DelayKinds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using namespace multifx_test;

namespace
{
constexpr double kRate = 48000.0;

// The "FREQ" value whose base frequency (after the kind's own factor) is f Hz at 48 kHz.
float freq_for (double f, double factor = 1.0)
{
    return (float) ((f - 10.0) / (2500.0 - 10.0) / factor);
}
}

TEST (MultiFxDelayLine, LengthsFollowTheRate)
{
    struct Case { double rate; int64_t flange, comb, shift; };
    for (const Case c : { Case { 44100.0, 4426, 6631, 897 }, Case { 96000.0, 9616, 14416, 1935 },
                          Case { 1999.0, 4426, 6631, 897 } })
    {
        SORBEL_MultiFX fx (c.rate, 64);
        EXPECT_EQ (fx.get_a_flange().get_line().get_length(), c.flange) << c.rate;
        EXPECT_EQ (fx.get_i_comb().get_line().get_length(), c.comb) << c.rate;
        EXPECT_EQ (fx.get_shift_delay().get_length(), c.shift) << c.rate;
    }
    SORBEL_MultiFX fx (44100.0, 64);
    fx.set_Samplerate (96000.0);
    EXPECT_EQ (fx.get_a_flange().get_line().get_length(), 9616);
}

TEST (MultiFxDelayLine, ReadsAreHeldBetweenTwoAndLengthMinusEight)
{
    SORBEL_ZIV_DELAY line (100);
    for (int i = 0; i < 100; ++i)
        line.write ((float) i, (float) -i);
    // The write position is back at 0: the sample written d ago holds 100 - d.
    struct Case { double request, held; };
    for (const Case c : { Case { 10.0, 10.0 }, Case { 2.0, 2.0 }, Case { 0.5, 2.0 }, Case { -40.0, 2.0 },
                          Case { 92.0, 92.0 }, Case { 5000.0, 92.0 }, Case { 10.5, 10.5 } })
    {
        EXPECT_FLOAT_EQ (line.read (0, c.request), 100.0f - (float) c.held) << c.request;
        EXPECT_FLOAT_EQ (line.read (1, c.request), -(100.0f - (float) c.held)) << c.request;
    }
}

TEST (MultiFxDelayLine, ReadsFromAShadowLineAndFourAtOnceAgreeToTheBit)
{
    // The four-point read as a reference on a copy of what was written (every point wrapped on
    // its own), against read() and read_x4() at delays across the line's ends, below 2, beyond
    // the end, fractional, not a number; the write position walks through the whole line.
    const auto reference = [] (const std::vector<float>& y, int64_t length, int64_t write, double d) {
        d = d >= 2.0 ? std::min (d, (double) (length - 8)) : 2.0;
        double e = (double) write - d;
        if (e < 0.0)
            e += (double) length;
        auto i = (int64_t) e;
        const float phi = (float) (e - (double) i);
        if (i >= length)
            i -= length;
        const auto wrap = [length] (int64_t k) { return (size_t) (k < 0 ? k + length : k >= length ? k - length : k); };
        const float ym1 = y[wrap (i - 1)], y0 = y[(size_t) i], y1 = y[wrap (i + 1)], y2 = y[wrap (i + 2)];
        const float c1 = 0.5f * (y1 - ym1);
        const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
        const float c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
        return ((c3 * phi + c2) * phi + c1) * phi + y0;
    };
    const auto bits = [] (float v) { return std::bit_cast<uint32_t> (v); };
    std::mt19937 rng (21);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
    std::uniform_real_distribution<double> delay (-3.0, 110.0);
    constexpr int64_t kLength = 97;
    SORBEL_ZIV_DELAY line (kLength);
    std::vector<float> shadow[2] = { std::vector<float> (kLength), std::vector<float> (kLength) };
    for (int step = 0; step < 3 * kLength; ++step)
    {
        for (int round = 0; round < 8; ++round)
        {
            int channel[4];
            double d[4];
            for (int k = 0; k < 4; ++k)
            {
                channel[k] = (int) (rng() % 2);
                d[k] = delay (rng);
                if (round == 0)
                    d[k] = k == 0 ? std::numeric_limits<double>::quiet_NaN() : k == 1 ? 2.0 : k == 2 ? 1e9 : (double) (step % kLength);
            }
            float four[4];
            line.read_x4 (channel, d, four);
            for (int k = 0; k < 4; ++k)
            {
                const float expected = reference (shadow[channel[k]], kLength, line.get_write_index(), d[k]);
                ASSERT_EQ (bits (expected), bits (line.read (channel[k], d[k]))) << "step " << step << " delay " << d[k];
                ASSERT_EQ (bits (expected), bits (four[k])) << "step " << step << " lane " << k << " delay " << d[k];
            }
        }
        const float l = sample (rng), r = sample (rng);
        shadow[0][(size_t) line.get_write_index()] = l;
        shadow[1][(size_t) line.get_write_index()] = r;
        line.write (l, r);
    }
}

TEST (MultiFxDelayKinds, ImpulseResponsesPlaceTapsAndFeedback)
{
    // Period T = 500 samples for A-FLANGE (tuned at 0.55 x "FREQ"), 200 for I-COMB.
    const float flangeFreq = freq_for (96.0, 0.55);
    const float combFreq = freq_for (240.0);
    struct Tap { size_t at; float value; };
    struct Case { const char* name; int kind; float freq; int selector; bool var, stereo, inv; int channel; std::vector<Tap> taps; };
    const std::vector<Case> cases {
        // Direct 0.52 x in, taps 0.62 x weight; the feedback echo of tap 1 at twice its delay.
        { "flange sel 0", SORBEL_MultiFX::A_FLANGE, flangeFreq, 0, false, false, false, 0,
          { { 0, 0.52f }, { 260, 0.62f * 0.72f }, { 540, 0.62f * -0.28f }, { 520, 0.62f * 0.72f * 0.02f * 0.72f } } },
        { "flange sel 0 INV", SORBEL_MultiFX::A_FLANGE, flangeFreq, 0, false, false, true, 0,
          { { 260, 0.62f * 0.72f }, { 520, -0.62f * 0.72f * 0.02f * 0.72f } } },
        { "flange sel 11", SORBEL_MultiFX::A_FLANGE, flangeFreq, 11, false, false, false, 0,
          { { 310, 0.62f * 0.72f }, { 760, 0.62f * -0.28f }, { 620, 0.62f * 0.72f * 0.78f * 0.72f } } },
        { "flange VAR", SORBEL_MultiFX::A_FLANGE, flangeFreq, 0, true, false, false, 0,
          { { 115, 0.62f * 0.56f }, { 1050, 0.62f * 0.44f } } },
        { "flange STEREO right", SORBEL_MultiFX::A_FLANGE, flangeFreq, 0, false, true, false, 1,
          { { 0, 0.52f }, { 260, 0.0f } } },
        // Feedback 0.87, wet 0.9, dry 0.18 at selector 11; taps at 1, 1.055 and 1.145 periods.
        { "comb sel 11", SORBEL_MultiFX::I_COMB, combFreq, 11, false, false, false, 0,
          { { 0, 0.18f }, { 200, 0.9f * 0.76f }, { 211, 0.9f * 0.16f }, { 229, 0.9f * -0.08f },
            { 400, 0.9f * 0.76f * 0.87f * 0.76f } } },
        { "comb sel 11 INV", SORBEL_MultiFX::I_COMB, combFreq, 11, false, false, true, 0,
          { { 200, 0.9f * 0.76f }, { 400, -0.9f * 0.76f * 0.87f * 0.76f } } },
        { "comb sel 0 VAR", SORBEL_MultiFX::I_COMB, combFreq, 0, true, false, false, 0,
          { { 0, 0.42f }, { 106, 0.68f * -0.27f }, { 200, 0.68f * 0.56f }, { 366, 0.68f * 0.17f } } },
        { "comb STEREO right", SORBEL_MultiFX::I_COMB, combFreq, 11, false, true, false, 1,
          { { 214, 0.9f * 0.76f }, { 200, 0.0f } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Runner run (kRate);
        run.c = setting (c.kind, c.freq, c.selector, c.var, c.stereo, c.inv);
        Signal warm (256, 0.0f), wr = warm; // past the on fade
        run.run (warm, wr);
        Signal l = impulse (2048), r = l;
        run.run (l, r);
        const Signal& out = c.channel == 0 ? l : r;
        for (const Tap& t : c.taps)
            EXPECT_NEAR (out[t.at], t.value, 2e-3f) << t.at;
    }
}

TEST (MultiFxDelayKinds, LongRequestsAreHeldAtTheEndOfTheLine)
{
    // 96 kHz, "FREQ" 0: the period is 9600 samples and VAR's second tap of selector 11 (3.25
    // periods) lies far beyond the 9616-sample line: it sounds at 9608.
    Runner run (96000.0);
    run.c = setting (SORBEL_MultiFX::A_FLANGE, 0.0f, 11, true);
    Signal warm (256, 0.0f), wr = warm;
    run.run (warm, wr);
    Signal l = impulse (12000), r = l;
    run.run (l, r);
    EXPECT_NEAR (l[3072], 0.62f * 0.56f, 2e-3f);
    EXPECT_NEAR (l[9608], 0.62f * 0.44f, 2e-3f);
}

TEST (MultiFxDelayKinds, AllPassKindsAtDC)
{
    // The all-pass chains pass DC in phase, so a settled DC input shows how the chain is mixed:
    // (in + y) / 2 or, with VAR, (in - y) / 2; N-PHASE's feedback fb makes y = in / (1 - fb).
    struct Case { const char* name; int kind; int selector; bool var, inv; float gain; };
    const Case cases[] {
        { "N-PHASE sel 0", SORBEL_MultiFX::N_PHASE, 0, false, false, (1.0f + 1.0f / 0.98f) / 2.0f },
        { "N-PHASE sel 0 INV", SORBEL_MultiFX::N_PHASE, 0, false, true, (1.0f + 1.0f / 1.02f) / 2.0f },
        { "N-PHASE sel 11", SORBEL_MultiFX::N_PHASE, 11, false, false, 1.5f },
        { "N-PHASE sel 11 INV", SORBEL_MultiFX::N_PHASE, 11, false, true, (1.0f + 1.0f / 1.5f) / 2.0f },
        { "N-PHASE sel 11 VAR", SORBEL_MultiFX::N_PHASE, 11, true, false, -0.5f },
        { "N-PHASE sel 11 VAR INV", SORBEL_MultiFX::N_PHASE, 11, true, true, (1.0f - 1.0f / 1.5f) / 2.0f },
        { "PHASE CELL", SORBEL_MultiFX::PHASE_CELL, 5, false, false, 1.0f },
        { "PHASE CELL VAR", SORBEL_MultiFX::PHASE_CELL, 5, true, false, 0.0f },
        { "PHASE CELL INV", SORBEL_MultiFX::PHASE_CELL, 5, false, true, -1.0f },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        Runner run (kRate);
        run.c = setting (c.kind, 1.0f, c.selector, c.var, false, c.inv);
        const Signal out = run.run_mono (Signal (24000, 0.5f));
        EXPECT_NEAR (out.back(), 0.5f * c.gain, 1e-3f);
    }
}

TEST (MultiFxDelayKinds, PhaseCellsSitAt15HzOrTenTimesTheirRatioAtFreqZero)
{
    struct Case { int cell; bool var; double hz; };
    for (const Case c : { Case { 0, false, 15.0 }, Case { 2, false, 15.0 }, Case { 3, false, 17.9 },
                          Case { 2, true, 15.0 }, Case { 3, true, 23.7 } })
        EXPECT_NEAR (SORBEL_ZIV_PHASE_CELL::cell_frequency (kRate, 10.0, c.cell, c.var), c.hz, 1e-9)
            << c.cell << " " << c.var;
    // At the top the cells stop at 0.44 x rate.
    EXPECT_DOUBLE_EQ (SORBEL_ZIV_PHASE_CELL::cell_frequency (8000.0, 2500.0, 3, true), 0.44 * 8000.0);

    // At "FREQ" 1 (2500 Hz) cell 1 sits at 0.83 x 2500 Hz, where it turns the phase by pi
    // while the cell below has turned it by nearly 2 pi and those above hardly at all: the mix
    // (in + y) / 2 cancels there. At "FREQ" 0 every cell lies far below and the tone passes.
    const double probe = 0.83 * 2500.0;
    auto gain = [probe] (float freq)
    {
        Runner run (kRate);
        run.c = setting (SORBEL_MultiFX::PHASE_CELL, freq, 11);
        const Signal out = run.run_mono (sine (probe, 0.3f, 9600, kRate));
        return db (tone (out, 4800, 4800, probe, kRate) / 0.3);
    };
    EXPECT_LT (gain (1.0f), -20.0);
    EXPECT_NEAR (gain (0.0f), 0.0, 1.0);
}
