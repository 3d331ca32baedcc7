// The compressor wrapper's demask mode: band cuts, the bank's design, the output gain ramp.
#include "wrappers/KQ_Cpx.h"
#include "wrappers/support/WrapperHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

using namespace sorbel_test;

namespace
{
// Runs the demask mode fully on (no crossfade) over `input` with constant streams.
Signal run_demask (KQ_Cpx& w, const Signal& input, float gain, float demask, float mix = 1.0f)
{
    Signal l = input, r = input;
    for (size_t pos = 0; pos < l.size(); pos += 64)
        w.filter_DemaskGain (l.data() + pos, r.data() + pos, { &gain, 0 }, demask, { &mix, 0 }, true,
                             (long) std::min<size_t> (64, l.size() - pos));
    return l;
}
}

TEST (KQCpx, BandCutsFollowTheExcessOverTheNeighbours)
{
    struct Case { int band; float level; float others; float cut; };
    for (const Case c : {
             Case { 5, -15.0f, -20.0f, -4.4f },   // 5 dB above the neighbours' mean: -1.1 x 4
             Case { 0, -15.0f, -20.0f, -3.08f },  // the same in a band of weight 0.7
             Case { 11, -15.0f, -20.0f, -3.608f }, // weight 0.82
             Case { 5, 20.0f, -20.0f, -9.0f },    // never more than 9 dB
             Case { 5, -76.0f, -100.0f, 0.0f },   // at -75 dB or below: no cut
             Case { 5, -19.0f, -20.0f, 0.0f },    // 1 dB above: no cut yet
             Case { 5, -25.0f, -20.0f, 0.0f },    // below its neighbours
         })
    {
        std::array<float, KQ_Cpx::kBandCount> levels {};
        levels.fill (c.others);
        levels[(size_t) c.band] = c.level;
        EXPECT_NEAR (KQ_Cpx::demask_cut_db (levels.data(), c.band), c.cut, 1e-4f) << c.band << " " << c.level;
    }
    // Only the three bands on each side count: a loud band four away does not lower the excess.
    std::array<float, KQ_Cpx::kBandCount> levels {};
    levels.fill (-20.0f);
    levels[5] = -15.0f;
    levels[9] = 10.0f;
    EXPECT_NEAR (KQ_Cpx::demask_cut_db (levels.data(), 5), -4.4f, 1e-4f);
}

TEST (KQCpx, BankIsDesignedForTheRateAndNeverAboveItsLimit)
{
    KQ_Cpx w (22050.0, 64);
    w.set_Samplerate (22050.0);
    EXPECT_FLOAT_EQ (w.get_band_frequency (11), 9922.5f);
    EXPECT_FLOAT_EQ (w.get_band_frequency (10), 9700.0f);
    w.set_Samplerate (4000.0); // taken as 44100 Hz
    EXPECT_FLOAT_EQ (w.get_band_frequency (11), 13800.0f);
    w.set_Samplerate (7999.0); // below 8000 Hz the bank is designed for 44100 Hz
    EXPECT_FLOAT_EQ (w.get_band_frequency (11), 13800.0f);
    EXPECT_EQ (w.get_ramp_length(), 79);
}

TEST (KQCpx, OutputGainRampsOver10MsAndEndsOnTarget)
{
    KQ_Cpx w (44100.0, 64);
    w.set_Samplerate (44100.0);
    w.set_enable_level (1.0f);
    ASSERT_EQ (w.get_ramp_length(), 441);
    const Signal ones (64 * 10, 1.0f);

    // "Gain" 0: -36 dB, reached linearly from 0 dB over 441 samples.
    const float low = std::pow (10.0f, -36.0f / 20.0f);
    const Signal down = run_demask (w, ones, 0.0f, 0.0f);
    EXPECT_NEAR (low, 0.0158489f, 1e-6f);
    const float step = (low - 1.0f) / 441.0f;
    EXPECT_NEAR (down[0], 1.0f + step, 1e-5f);
    EXPECT_NEAR (down[219], 1.0f + 220.0f * step, 1e-4f);
    EXPECT_EQ (down[440], low);
    EXPECT_EQ (down[441], low);
    EXPECT_EQ (w.get_output_gain(), low) << "the ramp ends exactly on its target";

    // "Gain" 1: +36 dB, the next ramp starting from where the last one ended.
    const float high = std::pow (10.0f, 36.0f / 20.0f);
    EXPECT_NEAR (high, 63.0957f, 1e-3f);
    const Signal up = run_demask (w, ones, 1.0f, 0.0f);
    EXPECT_NEAR (up[0], low + (high - low) / 441.0f, 1e-4f);
    EXPECT_EQ (up[440], high);
    EXPECT_EQ (up.back(), high);

    // The same value again starts no ramp, even in the middle of one.
    run_demask (w, Signal (100, 1.0f), 0.5f, 0.0f);
    const float mid = w.get_output_gain();
    const Signal same = run_demask (w, Signal (64, 1.0f), 0.5f, 0.0f);
    EXPECT_LT (same[0], mid) << "still ramping down towards 0 dB";
    EXPECT_GT (same[0], 1.0f);
    EXPECT_EQ (run_demask (w, Signal (400, 1.0f), 0.5f, 0.0f).back(), 1.0f);
}

TEST (KQCpx, DemaskOffAtZeroDecibelsPassesTheSignal)
{
    KQ_Cpx w (48000.0, 64);
    w.set_Samplerate (48000.0);
    w.set_enable_level (1.0f);
    Signal in, other;
    make_music (in, other, 64 * 20);
    EXPECT_EQ (run_demask (w, in, 0.5f, 0.0f), in);
}

TEST (KQCpx, DemaskPullsDownABandThatStandsOut)
{
    constexpr double kRate = 48000.0;
    KQ_Cpx w (kRate, 64);
    w.set_Samplerate (kRate);
    w.set_enable_level (1.0f);
    // A loud tone at the centre of band 5 (1650 Hz) over quiet noise.
    Signal in (48000), unused;
    Signal noise;
    make_music (noise, unused, in.size());
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 0.5f * (float) std::sin (2.0 * 3.14159265358979 * 1650.0 * (double) i / kRate) + 0.05f * noise[i];
    const Signal out = run_demask (w, in, 0.5f, 1.0f);
    EXPECT_GT (w.get_demask_amount(), 0.99f);
    int deepest = 0;
    for (int b = 1; b < KQ_Cpx::kBandCount; ++b)
        if (w.get_band_gain (b) < w.get_band_gain (deepest))
            deepest = b;
    EXPECT_EQ (deepest, 5);
    EXPECT_LT (w.get_band_gain (5), 0.5f);
    EXPECT_GE (w.get_band_gain (5), std::pow (10.0f, -9.0f / 20.0f) - 1e-4f);
    double inPower = 0.0, outPower = 0.0;
    for (size_t i = in.size() / 2; i < in.size(); ++i)
    {
        inPower += (double) in[i] * in[i];
        outPower += (double) out[i] * out[i];
    }
    EXPECT_LT (outPower, 0.6 * inPower);

    // Off again: the cuts fade with the amount, and then every gain is back at 1.
    run_demask (w, in, 0.5f, 0.0f);
    EXPECT_EQ (w.get_demask_amount(), 0.0f);
    for (int b = 0; b < KQ_Cpx::kBandCount; ++b)
        EXPECT_EQ (w.get_band_gain (b), 1.0f);
}
