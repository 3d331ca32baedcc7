// Comb filter: sizing and tuning defaults, and its measured resonances.
#include "dsp/foundation/iir/FilterComb.h"
#include "dsp/foundation/SineFit.h"

#include <gtest/gtest.h>

using namespace ziv::dsp;
using namespace sorbel_test;

TEST (FilterComb, DefaultsAndSizing)
{
    iir::FilterCombStd c;
    // The delay is the period plus one sample: 44100 / 441 = 100, so 101.
    EXPECT_FLOAT_EQ (c.get_delay (), 101.0f);
    EXPECT_EQ (c.get_int_delay (), 101);
    const float taps[4] = { 0, 1, 0, 0 }, fb[4] = { 0, 0.5f, 0, 0 };
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_NEAR (c.get_taps ()[k], taps[k], 1e-7f);
        EXPECT_NEAR (c.get_fdbk_taps ()[k], fb[k], 1e-7f);
    }
    EXPECT_EQ (c.get_max_delay (), 884);
    EXPECT_EQ (c.use_buffer ().get_len (), 1024);
    EXPECT_NEAR (c.use_fdbk_filter ().get<2> ().get_coef (), 0.022421021f, 1e-7f);

    c.set_min_freq (20);
    // At 20 Hz the period is 2205 samples and the limit lies two above it. The buffer length is a
    // power of two: 2207 no longer fits in 2048, so it becomes 4096.
    EXPECT_EQ (c.get_max_delay (), 2207);
    EXPECT_EQ (c.use_buffer ().get_len (), 4096);
    // Already above 20 Hz: the tuning stays.
    EXPECT_FLOAT_EQ (c.get_freq (), 441.0f);
    // An integer period gives a pure integer delay.
    c.set_freq_and_feedback (44100.0f / 150, -0.3f);
    EXPECT_FLOAT_EQ (c.get_delay (), 151.0f);
    EXPECT_NEAR (c.get_fdbk_taps ()[1], -0.3f, 1e-6f);
}

TEST (FilterComb, ResonatesAtItsFrequency)
{
    // Feedback 0.5: gain 1 / (1 - 0.5) = 2 at the harmonics, 1 / (1 + 0.5) between them.
    iir::FilterCombStd c;
    c.set_sample_freq (44100);
    c.set_min_freq (20);
    const double fr = 440; // period 100.23 samples: a fractional read
    c.set_freq_and_feedback (float (fr), 0.5f);
    const int win = 16384;
    auto gain_at = [&] (double f_hz) {
        // Whole periods in the window again: 440 Hz gives 163.47 periods, rounded to 163, about
        // 438.7 Hz. The tolerances leave room for this shift.
        const double f = std::round (f_hz / 44100 * win) / win;
        c.clear_buffers ();
        const auto x = make_sine (win * 2, f);
        std::vector<float> y (x.size ());
        for (size_t i = 0; i < x.size (); ++i)
            y[i] = c.process_sample (x[i]);
        // The first window lets the resonance build up; only the second is fitted.
        return std::abs (sine_fit (y.data (), win, win, f));
    };
    EXPECT_NEAR (gain_at (fr), 2.0, 0.05);
    EXPECT_NEAR (gain_at (2 * fr), 2.0, 0.08);
    // Halfway between harmonics the fed-back signal returns in opposite phase and lowers the gain
    // to 0.667.
    EXPECT_NEAR (gain_at (1.5 * fr), 1 / 1.5, 0.03);
}
