// Delay-time transition readers: glides, crossfades, queued requests and pitch-shifting grains.
#include "dsp/foundation/dly/DelayLine.h"
#include "dsp/foundation/dly/DelayLineReader.h"
#include "dsp/foundation/dly/DelayLineReaderPitch.h"
#include "dsp/foundation/rspl/InterpolatorHermite43.h"
#include "dsp/foundation/SineFit.h"

#include <gtest/gtest.h>

using namespace ziv::dsp;
using namespace sorbel_test;

namespace
{

// A line fed with a ramp x[n] = n: a read at delay D returns (time - D) exactly (Hermite is
// exact on straight lines), so the output tells the delay that was read. Blocks are pushed
// before they are read, so output sample i of a block of n starting at t0 is at time t0 + n + i.
struct RampFixture
{
    rspl::InterpolatorHermite43 interp;
    dly::DelayLine line;
    double fs = 1000;
    int    t  = 0;

    RampFixture ()
    {
        line.set_sample_freq (fs, 0);
        line.set_max_delay_time (0.5);
        line.set_interpolator (interp);
    }
    // Pushes one block of the ramp, then reads it back through the reader.
    template <typename R>
    std::vector<float> block (R& reader, int n)
    {
        std::vector<float> x (static_cast<size_t> (n)), y (static_cast<size_t> (n));
        for (int i = 0; i < n; ++i) x[static_cast<size_t> (i)] = float (t + i);
        line.push_block (x.data (), n);
        reader.read_data (y.data (), n, 0);
        t += n;
        return y;
    }
    // Connects r (work buffer: all of work) with a 64-sample crossfade, settles it at 100 samples
    // of delay and runs 200 samples through it.
    void settle_at_100 (dly::DelayLineReader& r, std::vector<float>& work)
    {
        r.set_delay_line (line);
        r.set_work_buffer (work.data (), int (work.size ()));
        r.set_fade (64, nullptr);
        r.request_delay (0.1, 0);
        r.clear_buffers ();
        for (int b = 0; b < 4; ++b) block (r, 50);
    }
};

} // namespace

TEST (DelayLineReader, GlidesWithinTheRateLimits)
{
    RampFixture fx;
    dly::DelayLineReader r;
    std::vector<float> work (64);
    r.set_delay_line (fx.line);
    r.set_work_buffer (work.data (), 64);
    r.request_delay (0.1, 0);
    r.clear_buffers (); // jump straight to 100 samples
    EXPECT_DOUBLE_EQ (r.get_delay (), 0.1);

    fx.t = 0;
    for (int b = 0; b < 4; ++b) fx.block (r, 50);
    // 100 -> 150 samples over 100 samples: speed 0.5, inside [-2, 2]: a glide.
    r.request_delay (0.15, 100);
    EXPECT_FALSE (r.is_crossfading ());
    const int t0 = fx.t;
    auto y = fx.block (r, 100);
    for (int i = 0; i < 100; i += 10)
    {
        // Read position relative to the write position: i - delay; the delay rises linearly.
        const double expected_dly = 100 + 50.0 * i / 100;
        EXPECT_NEAR (y[static_cast<size_t> (i)], double (t0 + 100 + i) - expected_dly, 1e-2) << i;
    }
    EXPECT_DOUBLE_EQ (r.get_delay (), 0.15);
    EXPECT_FALSE (r.is_in_transition ());
}

TEST (DelayLineReader, TooFastOrZeroLengthCrossfades)
{
    for (int len : { 0, 10 })
    {
        SCOPED_TRACE (len);
        RampFixture fx;
        dly::DelayLineReader r;
        std::vector<float> work (64);
        fx.settle_at_100 (r, work);
        // 100 -> 300 samples in 10 samples would read backwards at speed -19: crossfade instead.
        r.request_delay (0.3, len);
        EXPECT_TRUE (r.is_crossfading ());
        const int t0 = fx.t;
        auto y = fx.block (r, 100);
        for (int i = 0; i < 64; i += 8)
        {
            const double g   = double (i) / 64;
            const double ref = (1 - g) * (t0 + 100 + i - 100) + g * (t0 + 100 + i - 300);
            EXPECT_NEAR (y[static_cast<size_t> (i)], ref, 0.05) << i;
        }
        for (int i = 64; i < 100; ++i)
            EXPECT_NEAR (y[static_cast<size_t> (i)], double (t0 + 100 + i - 300), 1e-2) << i;
    }
}

TEST (DelayLineReader, RequestDuringACrossfadeStillEndsOnTime)
{
    RampFixture fx;
    dly::DelayLineReader r;
    std::vector<float> work (16);
    fx.settle_at_100 (r, work);
    r.request_delay (0.3, 0); // crossfade of 64 samples
    fx.block (r, 16);
    // Queued: 300 -> 280 over 100 samples (speed 1.2, a glide once the crossfade is over).
    r.request_delay (0.28, 100);
    EXPECT_TRUE (r.is_crossfading ());
    const int t0 = fx.t;
    auto y = fx.block (r, 100);
    // 48 samples of crossfade remain, then a 52-sample glide that ends exactly at 280.
    // The glide reaches 280 just after the block's last sample.
    EXPECT_NEAR (y[99], double (t0 + 100 + 99) - (300 - 20.0 * 51 / 52), 1e-2);
    EXPECT_DOUBLE_EQ (r.get_delay (), 0.28);
    EXPECT_NEAR (y[60], double (t0 + 100 + 60) - (300 - 20.0 * 12 / 52), 0.05);
    EXPECT_FALSE (r.is_in_transition ());

    // clear_buffers right after a request jumps to it.
    r.request_delay (0.2, 500);
    r.clear_buffers ();
    EXPECT_DOUBLE_EQ (r.get_delay (), 0.2);
    EXPECT_FALSE (r.is_in_transition ());
}

TEST (DelayLineReaderPitch, GrainsAtRatioOneGiveThePlainDelayAndRatioTwoDoublesTheFrequency)
{
    for (float ratio : { 1.0f, 2.0f, 0.5f })
    {
        SCOPED_TRACE (ratio);
        rspl::InterpolatorHermite43 interp;
        dly::DelayLine line;
        const double fs = 48000;
        line.set_sample_freq (fs, 0);
        line.set_max_delay_time (0.2);
        line.set_interpolator (interp);
        dly::DelayLineReaderPitch<float> r;
        std::vector<float> work (256);
        r.set_delay_line (line);
        r.set_work_buffer (work.data (), 256);
        r.set_fade (64, nullptr, 1024, nullptr);
        r.set_pitch_ratio (ratio);
        r.set_delay (0.05f);
        r.set_pitch_mode (true);

        const int    n   = 16384, blk = 64;
        // Whole periods in a grain (1024 samples), at the input and at the shifted pitches, so that
        // the grains repeat exactly and the shifted tone falls on one spectral line.
        const double f   = 1504.0 / 16384;
        const auto   x   = make_sine (n * 2, f);
        std::vector<float> y (static_cast<size_t> (n * 2));
        for (int pos = 0; pos < n * 2; pos += blk)
        {
            line.push_block (&x[static_cast<size_t> (pos)], blk);
            r.read_data (&y[static_cast<size_t> (pos)], blk);
        }
        const double at_f   = std::abs (sine_fit (y.data (), n, n, f));
        const double at_sh  = std::abs (sine_fit (y.data (), n, n, f * ratio));
        if (ratio == 1.0f)
        {
            // Constant delay: the grains crossfade the same signal with itself.
            for (int i = n; i < n + 2000; ++i)
                ASSERT_NEAR (y[static_cast<size_t> (i)], std::sin (2 * pi * f * (i - 0.05 * fs)), 1e-3) << i;
        }
        else
        {
            EXPECT_GT (at_sh, 0.5);
            EXPECT_LT (at_f, 0.1);
        }
    }
}
