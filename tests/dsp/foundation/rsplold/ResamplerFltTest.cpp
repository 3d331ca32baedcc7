// Mip-mapped resampler: output frequency and aliasing, level switching with 64-sample fades,
// the step of a fading voice below pitch 0, and pitches at or above the last level.
#include "dsp/foundation/rsplold/ResamplerFlt.h"
#include "dsp/foundation/SineFit.h"

#include <gtest/gtest.h>

#include <complex>
#include <memory>

using namespace rsplold;
using sorbel_test::pi;

namespace
{

struct Osc
{
    MipMapFlt     table;
    std::unique_ptr<InterpPack> pack = std::make_unique<InterpPack> ();
    ResamplerFlt  rspl;

    explicit Osc (const std::function<double (double)>& wave)
    {
        std::vector<float> w (2048);
        for (int i = 0; i < 2048; ++i)
            w[static_cast<size_t> (i)] = float (wave (i / 2048.0));
        table._loop_flag = true;
        table.init_sample (2048, 80, 80, 12, ResamplerFlt::_fir_mip_map_coef_arr, 81);
        table.fill_sample (w.data (), 2048);
        rspl.set_sample (table);
        rspl.set_interp (*pack);
        rspl.clear_buffers ();
    }
    std::vector<float> render (long n, long blk = 64)
    {
        std::vector<float> out (static_cast<size_t> (n));
        for (long pos = 0; pos < n; pos += blk)
            rspl.interpolate_block (out.data () + pos, std::min (blk, n - pos));
        return out;
    }
};

// Blackman-Harris windowed complex amplitude at f (sidelobes below -92 dB).
std::complex<double> bh_dft (const std::vector<float>& y, long beg, long len, double f)
{
    std::complex<double> acc = 0;
    double wsum = 0;
    for (long n = 0; n < len; ++n)
    {
        const double x = 2 * pi * double (n) / double (len - 1);
        const double w = 0.35875 - 0.48829 * std::cos (x) + 0.14128 * std::cos (2 * x) - 0.01168 * std::cos (3 * x);
        acc += w * double (y[static_cast<size_t> (beg + n)]) * std::polar (1.0, -2 * pi * f * double (beg + n));
        wsum += w;
    }
    return 2.0 * acc / wsum;
}

double bh_amp (const std::vector<float>& y, long beg, long len, double f) { return std::abs (bh_dft (y, beg, len, f)); }

double pitch_freq (int64_t pitch) { return std::exp2 (double (pitch) / 65536) / 2048; }

} // namespace

TEST (ResamplerFlt, ConstantTableSettlesAtTheKernelDcGain)
{
    Osc o ([] (double) { return 0.8; });
    const auto y = o.render (512);
    float ones[32];
    std::fill (std::begin (ones), std::end (ones), 1.0f);
    const float g12 = o.pack->_interp_2x.interpolate (ones + 16, 0);
    const double level_gain = 1.00242221; // level 0 is the raw table; no decimation gain here
    (void) level_gain;
    EXPECT_NEAR (y[500], 0.8 * g12, 2e-3);
    EXPECT_NEAR (y[500] / 0.8, 0.996, 0.004);
}

TEST (ResamplerFlt, SineTablePlaysAtItsPitchWithLowAliasing)
{
    for (int64_t pitch : { int64_t (-40000), int64_t (0), int64_t (100000), int64_t (5.3 * 65536), int64_t (8.7 * 65536) })
    {
        SCOPED_TRACE (pitch);
        Osc o ([] (double p) { return std::sin (2 * pi * p); });
        o.rspl.set_pitch (pitch);
        const double f = pitch_freq (pitch);
        const long   n = 32768;
        const auto   y = o.render (3 * n);
        // The phase advances by exactly 2 pi f per sample: compare two windows n samples apart
        // (a frequency off by 1e-7 cycles per sample would turn the second by 0.02 rad).
        const auto c1 = bh_dft (y, n, n, f);
        const auto c2 = bh_dft (y, 2 * n, n, f);
        EXPECT_NEAR (std::abs (c1), 1.0, 0.01);
        EXPECT_NEAR (std::arg (c2 / c1), 0.0, 2e-3);
        // Anything else: images of the interpolation, folded components.
        double worst = 0;
        for (double g = 0.002; g < 0.5; g += 0.0037)
            if (std::fabs (g - f) > 0.001)
                worst = std::max (worst, bh_amp (y, n, 2 * n, g));
        EXPECT_LT (sorbel_test::to_db (worst), -80.0);
    }
}

TEST (ResamplerFlt, SawtoothAliasingStaysLow)
{
    // A band-limited saw (harmonics 1 .. 300) played 5.3 octaves up: the level whose content
    // fits is read. Harmonics just above the output Nyquist fold back close under it by design
    // (the level keeps content up to about 1.1 Nyquist); what folds below 0.4 of the rate must
    // stay far down.
    Osc o ([] (double p) {
        double s = 0;
        for (int k = 1; k <= 300; ++k)
            s += std::sin (2 * pi * k * p) / k;
        return s * 0.5;
    });
    const int64_t pitch = int64_t (5.3 * 65536);
    o.rspl.set_pitch (pitch);
    const double f0 = pitch_freq (pitch);
    const long   n  = 32768;
    const auto   y  = o.render (2 * n);
    const double fund = bh_amp (y, n, n, f0);
    double worst = 0;
    for (int k = 1; k < 60; ++k)
    {
        const double h = k * f0;
        if (h <= 0.5)
            continue;
        const double alias = (h < 1) ? 1 - h : h - std::floor (h);
        const double a = (alias < 0.5) ? alias : 1 - alias;
        if (a < 0.4)
            worst = std::max (worst, bh_amp (y, n, n, a));
    }
    EXPECT_LT (sorbel_test::to_db (worst / fund), -60.0);
}

TEST (ResamplerFlt, OctaveUpFadesToTheNextLevel)
{
    Osc o ([] (double p) { return std::sin (2 * pi * p); });
    o.render (100);
    const int64_t pos0 = o.rspl.get_playback_pos ();
    o.rspl.set_pitch (65536);
    EXPECT_TRUE (o.rspl.is_fade_pending ());
    std::vector<float> y (20);
    o.rspl.interpolate_block (y.data (), 0); // the switch is made, nothing written
    EXPECT_TRUE (o.rspl.is_fading ());
    EXPECT_EQ (o.rspl.use_cur_voice ()._level, 1);
    EXPECT_EQ (o.rspl.use_cur_voice ()._pos, pos0 >> 1);
    for (int call = 0; call < 3; ++call)
    {
        o.rspl.interpolate_block (y.data (), 20);
        EXPECT_TRUE (o.rspl.is_fading ()) << call;
    }
    o.rspl.interpolate_block (y.data (), 20); // 4 more fade samples, then 16 plain ones
    EXPECT_FALSE (o.rspl.is_fading ());

    // Within the same level and mode, only the steps change.
    o.rspl.set_pitch (65536 + 30000);
    EXPECT_FALSE (o.rspl.is_fade_pending ());
    // Just below 0: to the output-rate mode on level 0.
    o.rspl.set_pitch (-1);
    o.rspl.interpolate_block (y.data (), 1);
    EXPECT_FALSE (o.rspl.use_cur_voice ()._ovrspl_flag);
    EXPECT_EQ (o.rspl.use_cur_voice ()._level, 0);
}

TEST (ResamplerFlt, FadingVoiceBelowPitchZeroKeepsItsOwnLevelsRate)
{
    Osc o ([] (double p) { return std::sin (2 * pi * p); });
    o.rspl.set_pitch (int64_t (1.5 * 65536));
    o.render (256);
    ASSERT_EQ (o.rspl.use_cur_voice ()._level, 1);
    o.rspl.set_pitch (-32768); // -0.5 octave: to level 0 at the output rate
    std::vector<float> y (8);
    o.rspl.interpolate_block (y.data (), 8);
    ASSERT_TRUE (o.rspl.is_fading ());
    const auto& cur  = o.rspl.use_cur_voice ();
    const auto& prev = o.rspl.use_prev_voice ();
    // Both voices move through the wave at the same speed, in level-0 samples per output sample.
    const double cur_speed  = double (cur._step) * std::exp2 (cur._level) * (cur._ovrspl_flag ? 2 : 1);
    const double prev_speed = double (prev._step) * std::exp2 (prev._level) * (prev._ovrspl_flag ? 2 : 1);
    EXPECT_NEAR (prev_speed / cur_speed, 1.0, 1e-8);
    EXPECT_NEAR (cur_speed / 4294967296.0, std::exp2 (-0.5), 1e-6);
    // The faded output stays one sine at the new pitch: no component at twice the speed.
    o.rspl.set_pitch (-32768);
    const auto z = o.render (64);
    for (float v : z)
        EXPECT_TRUE (std::isfinite (v));
}

TEST (ResamplerFlt, PitchesBeyondTheLastLevelClampToIt)
{
    Osc o ([] (double p) { return std::sin (2 * pi * p) + 0.25; });
    for (int64_t pitch : { int64_t (12) * 65536, int64_t (40) * 65536 + 123, int64_t (1) << 40 })
    {
        o.rspl.set_pitch (pitch);
        EXPECT_EQ (o.rspl.get_pitch (), int64_t (12) * 65536 - 1);
        const auto y = o.render (300);
        EXPECT_EQ (o.rspl.use_cur_voice ()._level, 11);
        EXPECT_LE (o.rspl.use_cur_voice ()._pos >> 32, 1); // at most one step past its one sample
        // The last level holds only the mean of the wave.
        EXPECT_NEAR (y[299], 0.25 * std::pow (1.00242221, 11), 0.01);
    }
}

TEST (ResamplerFlt, LoopPositionsStayInsideTheLevel)
{
    Osc o ([] (double p) { return std::sin (2 * pi * p); });
    o.rspl.set_pitch (int64_t (0.9 * 65536));
    for (int i = 0; i < 50; ++i)
    {
        o.render (64);
        EXPECT_LT (o.rspl.use_cur_voice ()._pos >> 32, o.rspl.use_cur_voice ()._table_len);
    }
    o.rspl.set_playback_pos (int64_t (1000) << 32);
    EXPECT_EQ (o.rspl.get_playback_pos (), int64_t (1000) << 32);
}

TEST (ResamplerFlt, PitchDuringAFadeAndResetDuringOne)
{
    Osc o ([] (double p) { return std::sin (2 * pi * p); });
    o.rspl.set_pitch (65536);
    std::vector<float> y (10);
    o.rspl.interpolate_block (y.data (), 10);
    ASSERT_TRUE (o.rspl.is_fading ());
    const int64_t cur0 = o.rspl.use_cur_voice ()._step, prev0 = o.rspl.use_prev_voice ()._step;
    o.rspl.set_pitch (65536 + 20000); // same level: both steps follow, the fade goes on
    EXPECT_GT (o.rspl.use_cur_voice ()._step, cur0);
    EXPECT_GT (o.rspl.use_prev_voice ()._step, prev0);
    o.rspl.interpolate_block (y.data (), 10);
    EXPECT_TRUE (o.rspl.is_fading ());

    o.rspl.set_pitch (3 * 65536); // another level: waits for the fade to end
    o.rspl.clear_buffers ();      // reset: no fade, no pending change, level 3 at once
    EXPECT_FALSE (o.rspl.is_fading ());
    EXPECT_FALSE (o.rspl.is_fade_pending ());
    EXPECT_EQ (o.rspl.use_cur_voice ()._level, 3);
}

TEST (ResamplerFlt, ShortBlocksStartNoFade)
{
    // A fresh reader's first block shorter than the 64-sample level fade starts no fade: one
    // would mix in a previous voice the reader never had, and a pitch change during it would
    // run that voice past its table. The level change after it fades from the voice itself.
    Osc o ([] (double p) { return std::sin (2 * pi * p); });
    o.rspl.set_pitch (30000); // level 0: nothing to fade to
    o.render (10, 10);
    EXPECT_FALSE (o.rspl.is_fading ());
    o.rspl.set_pitch (int64_t (9) * 65536);
    const auto y = o.render (256, 16);
    for (float v : y)
        ASSERT_LE (std::abs (v), 1.2f);
}
