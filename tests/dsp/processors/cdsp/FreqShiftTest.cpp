// Frequency shifter core: latency, shift direction and sideband rejection, block independence,
// phase continuity and the high-pass corner.
#include "dsp/processors/cdsp/FreqShift.h"
#include "../../foundation/SineFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using ziv::pi::cdsp::FreqShift;

namespace
{

// Runs one channel through the shifter in blocks of at most blk samples. State is not cleared, so
// consecutive calls continue the same stream; blk should not exceed the length given to reset.
std::vector<float> shift_signal (FreqShift& fs, const std::vector<float>& in, int blk)
{
    std::vector<float> out (in.size ());
    for (size_t p = 0; p < in.size (); p += size_t (blk))
    {
        const int n = int (std::min (size_t (blk), in.size () - p));
        const float* src[1] = { in.data () + p };
        float* dst[1] = { out.data () + p };
        fs.process_block (dst, src, n, 1);
    }
    return out;
}

} // namespace

TEST (FreqShift, CoefficientsAndLatency)
{
    FreqShift fs;
    const double expected[8] = { 0.1579215, 0.4711366, 0.7251032, 0.8708226,
                                 0.9422417, 0.9749765, 0.9898478, 0.9972827 };
    // The coefficients can be read before reset, so they do not depend on the sample rate. The
    // tolerance allows for the seven decimals of the expected values.
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR (fs.get_coef (i), expected[i], 2e-6);
    struct Case { double rate; int lat; };
    // The latency does not scale exactly with the rate: 48 kHz gives 16 samples, but 96 kHz gives
    // 29 rather than 32.
    for (const Case& c : { Case { 44100, 15 }, Case { 48000, 16 }, Case { 96000, 29 } })
    {
        int lat = -1;
        fs.reset (c.rate, 64, lat);
        EXPECT_EQ (lat, c.lat) << c.rate;
    }
}

TEST (FreqShift, SineMovesByTheShiftWithTheOtherSidebandFarBelow)
{
    const double rate = 48000;
    const int len = 48000;
    const auto in = sorbel_test::make_sine (len, 1000 / rate);
    for (float shift : { 100.0f, -100.0f })
    {
        FreqShift fs;
        int lat = 0;
        fs.reset (rate, 64, lat);
        fs.set_freq (shift);
        const auto out = shift_signal (fs, in, 64);
        // The first half second is left for the filters to settle. The remaining 24000 samples
        // hold whole numbers of cycles of 900, 1000 and 1100 Hz (450, 500 and 550), so a strong
        // tone does not leak into the fit of a weak one.
        const int beg = 24000;
        const double want = std::abs (sorbel_test::sine_fit (out.data (), beg, len - beg, (1000 + shift) / rate));
        const double other = std::abs (sorbel_test::sine_fit (out.data (), beg, len - beg, (1000 - shift) / rate));
        const double orig = std::abs (sorbel_test::sine_fit (out.data (), beg, len - beg, 1000 / rate));
        EXPECT_NEAR (want, 1.0, 0.01) << shift;
        EXPECT_LT (sorbel_test::to_db (other), -45) << shift;
        EXPECT_LT (sorbel_test::to_db (orig), -60) << shift;
    }
}

TEST (FreqShift, ShortBlocksGiveTheSameOutputAsOneLongBlock)
{
    std::mt19937 gen (7);
    std::uniform_real_distribution<float> dist (-1, 1);
    std::vector<float> in (200);
    for (auto& x : in)
        x = dist (gen);

    FreqShift a;
    FreqShift b;
    int lat = 0;
    a.reset (44100, 256, lat);
    b.reset (44100, 256, lat);
    a.set_freq (333.0f);
    b.set_freq (333.0f);
    const auto ref = shift_signal (a, in, 200);

    std::vector<float> out (in.size ());
    size_t p = 0;
    // The sizes add up to 200, and the short, mostly odd ones put block edges at uneven positions,
    // so state that is lost or advanced wrongly at an edge breaks the exact match below.
    for (int n : { 1, 2, 3, 5, 7, 182 })
    {
        const float* src[1] = { in.data () + p };
        float* dst[1] = { out.data () + p };
        b.process_block (dst, src, n, 1);
        p += size_t (n);
    }
    ASSERT_EQ (p, in.size ());
    for (size_t i = 0; i < in.size (); ++i)
        ASSERT_EQ (out[i], ref[i]) << i;
}

TEST (FreqShift, ZeroShiftAfterResetIsSplitterOutputOneAndInPlaceWorks)
{
    FreqShift fs;
    int lat = 0;
    fs.reset (44100, 64, lat);
    // This comes before the reference copies the high-pass, because the shift decides that
    // filter's corner. The copy is also taken before any processing, while its state is still
    // empty.
    fs.set_freq (0);
    // Reference: the same high-pass and an identical splitter.
    ziv::dsp::iir::Biquad hpf = fs.use_hpf (0);
    hiir::PhaseHalfPiSse<8> split;
    double c[8];
    for (int i = 0; i < 8; ++i)
        c[i] = fs.get_coef (i);
    split.set_coefs (c);

    auto buf = sorbel_test::make_sine (64, 0.03);
    std::vector<float> ref (64);
    // The reference has to be finished before process_block runs, since that call overwrites buf,
    // its own input.
    for (int i = 0; i < 64; ++i)
    {
        // With no shift the oscillator stays at its starting phase and one splitter output passes
        // through unchanged; the other lands in o0 and is dropped.
        float o0 = 0;
        split.process_sample (o0, ref[size_t (i)], hpf.process_sample (buf[size_t (i)]));
    }
    const float* src[1] = { buf.data () };
    float* dst[1] = { buf.data () };
    fs.process_block (dst, src, 64, 1);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (buf[size_t (i)], ref[size_t (i)]);
}

TEST (FreqShift, ShiftChangeKeepsThePhaseContinuous)
{
    const double rate = 44100;
    FreqShift fs;
    int lat = 0;
    fs.reset (rate, 64, lat);
    fs.set_freq (100);
    const auto in = sorbel_test::make_sine (8192, 2000 / rate);
    std::vector<float> out (in.size ());
    for (size_t p = 0; p < in.size (); p += 64)
    {
        // The change falls on a block edge halfway through, moving the output from 2100 Hz to 2700
        // Hz.
        if (p == 4096)
            fs.set_freq (700);
        const float* src[1] = { in.data () + p };
        float* dst[1] = { out.data () + p };
        fs.process_block (dst, src, 64, 1);
    }
    // The fastest output (2700 Hz, unit amplitude) moves at most 2 pi 2700 / rate per sample;
    // a phase jump would move it by up to 2.
    const double max_step = 2 * sorbel_test::pi * 2700 / rate * 1.05;
    // The limit works out to about 0.385 * 1.05 = 0.404 per sample. The first 2048 samples are
    // left out as start-up, while the change at 4096 lies inside the range checked.
    for (size_t i = 2048; i < out.size (); ++i)
        ASSERT_LT (std::abs (out[i] - out[i - 1]), max_step) << i;
}

TEST (FreqShift, HighPassFollowsDownwardShifts)
{
    const double rate = 48000;
    FreqShift fs;
    int lat = 0;
    fs.reset (rate, 64, lat);
    struct Case { float shift; double corner; };
    // The corner is the size of a downward shift, with a floor of 20 Hz: -500 gives 500, while -10
    // and +300 give 20. Content below the size of a downward shift would otherwise pass through 0
    // Hz and fold back.
    for (const Case& c : { Case { 300, 20 }, Case { -10, 20 }, Case { -500, 500 } })
    {
        fs.set_freq (c.shift);
        // Channel 1 is read here, so set_freq has to update the filters beyond the first channel
        // too.
        const auto& h = fs.use_hpf (1);
        const double mag = sorbel_test::biquad_mag (h._b, h._a, c.corner / rate);
        EXPECT_NEAR (sorbel_test::to_db (mag), -3.01, 0.05) << c.shift;
        // Two octaves under the corner a second-order high-pass is about 24 dB down, which leaves
        // some margin to the -20 dB limit.
        EXPECT_LT (sorbel_test::to_db (sorbel_test::biquad_mag (h._b, h._a, c.corner / 4 / rate)), -20);
    }
}

TEST (FreqShift, ClearRestartsTheOscillatorAndEmptiesTheFilters)
{
    std::mt19937 gen (9);
    std::uniform_real_distribution<float> dist (-1, 1);
    std::vector<float> noise (300);
    for (auto& x : noise)
        x = dist (gen);

    FreqShift used;
    int lat = 0;
    used.reset (44100, 300, lat);
    used.set_freq (300);
    // The output is discarded; the run just fills the filters and moves the oscillator away from
    // its starting phase.
    shift_signal (used, noise, 300);
    // Silence before the clear keeps the splitter's remembered previous input (the high-pass
    // output) small: what remains of the past is that one sample.
    shift_signal (used, std::vector<float> (256, 0.0f), 64);
    used.clear_buffers ();
    // At zero shift the oscillator no longer advances, so a phase left over from before the clear
    // would alter the whole comparison instead of fading away.
    used.set_freq (0);

    FreqShift fresh;
    fresh.reset (44100, 300, lat);
    fresh.set_freq (0);
    const auto a = shift_signal (used, noise, 300);
    const auto b = shift_signal (fresh, noise, 300);
    for (size_t i = 0; i < a.size (); ++i)
        ASSERT_NEAR (a[i], b[i], 5e-3) << i;
}
