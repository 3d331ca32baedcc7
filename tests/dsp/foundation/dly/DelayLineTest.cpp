// Delay lines: ring sizing, mirrored writes, fractional reads against the interpolation formulas.
#include "dsp/foundation/dly/DelayLine.h"
#include "dsp/foundation/dly/RingBufVectorizer.h"
#include "dsp/foundation/rspl/InterpolatorHermite43.h"
#include "dsp/foundation/rspl/InterpolatorLerp.h"
#include "dsp/foundation/SineFit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace ziv::dsp;
using namespace sorbel_test;

namespace
{

float hermite_ref (const std::vector<float>& h, double pos)
{
    const int    i = int (std::floor (pos));
    const float  f = float (pos - i);
    const float* x = &h[static_cast<size_t> (i)];
    const float c1 = 0.5f * (x[2] - x[0]);
    const float c3 = 0.5f * (x[3] - x[0]) + 1.5f * (x[1] - x[2]);
    const float c2 = x[0] - x[1] + c1 - c3;
    return ((c3 * f + c2) * f + c1) * f + x[1];
}

} // namespace

TEST (DelayLineData, RingSizing)
{
    {
        rspl::InterpolatorHermite43 interp;
        dly::DelayLine line;
        line.set_sample_freq (44100, 0);
        line.set_max_delay_time (4.0);
        line.set_interpolator (interp);
        EXPECT_EQ (line.use_data ().get_len (), 1 << 18);
        EXPECT_EQ (line.use_data ().get_trail_margin (), 4);
        EXPECT_DOUBLE_EQ (line.get_min_delay_time (), 4.0 / 44100);
    }
    // Exact sample counts without extra length: the ring is the smallest power of two >= x.
    const std::pair<double, int> cases[] = { { 1000, 1024 }, { 1024, 1024 }, { 1025, 2048 }, { 1, 1 }, { 2, 2 } };
    for (auto [x, len] : cases)
    {
        dly::DelayLineData<float> d;
        d.set_sample_freq (1);
        d.set_max_delay_time (x);
        d.update_buffer_size ();
        EXPECT_EQ (d.get_len (), len) << x;
        EXPECT_EQ (reinterpret_cast<uintptr_t> (d.get_buffer ()) % 16, 0u) << x; // SIMD-ready storage
    }
    // Rate or maximum 0: untouched.
    dly::DelayLineData<float> d;
    d.set_max_delay_time (1);
    d.update_buffer_size ();
    EXPECT_EQ (d.get_buffer (), nullptr);
}

TEST (DelayLine, FractionalReadsFollowTheInterpolationFormulas)
{
    rspl::InterpolatorHermite43 herm;
    rspl::InterpolatorLerp      lerp;
    const double fs = 1000;
    // A ring of 64 samples: 200 pushed samples wrap it three times, so reads cross its end.
    for (int which = 0; which < 2; ++which)
    {
        SCOPED_TRACE (which == 0 ? "hermite" : "lerp");
        dly::DelayLine line;
        line.set_sample_freq (fs, 0);
        line.set_max_delay_time (0.05);
        line.set_interpolator (which == 0 ? static_cast<rspl::InterpolatorInterface&> (herm) : lerp);
        ASSERT_EQ (line.use_data ().get_len (), 64);
        const auto h = make_sine (200, 0.0123, 1.0, 0.3);
        line.push_block (h.data (), 150);
        line.push_block (h.data () + 150, 50);
        for (double dly : { 6.0, 7.25, 12.5, 20.9 })
        {
            std::vector<float> out (30);
            // The delay glides from dly + 35 down to dly + 25 samples over the block (reads
            // stay on samples already written).
            line.read_block (out.data (), 30, (dly + 35) / fs, (dly + 25) / fs, 0);
            const double rate = 1 + 10.0 / 30;
            for (int k = 0; k < 30; ++k)
            {
                const double pos = 200 - (dly + 35) - (which == 0 ? 1 : 0) + k * rate;
                const int    i   = int (std::floor (pos));
                const float  f   = float (pos - i);
                const float  ref = (which == 0) ? hermite_ref (h, pos)
                                 : (h[static_cast<size_t> (i + 1)] - h[static_cast<size_t> (i)]) * f + h[static_cast<size_t> (i)];
                ASSERT_NEAR (out[static_cast<size_t> (k)], ref, 2e-6f) << dly << " " << k;
                // And close to the true delayed sine.
                const double t = pos + (which == 0 ? 1 : 0);
                ASSERT_NEAR (out[static_cast<size_t> (k)], std::sin (2 * pi * 0.0123 * t + 0.3), 2e-3) << k;
            }
        }
        EXPECT_NEAR (line.read_sample (float (10.0 / fs)), h[190], 1e-5f);
    }
}

TEST (DelayLine, WritesAcrossTheRingEndAreMirrored)
{
    rspl::InterpolatorHermite43 herm;
    dly::DelayLine line;
    line.set_sample_freq (100, 0);
    line.set_max_delay_time (0.1); // 10 samples + 4 extra -> ring 16
    line.set_interpolator (herm);
    ASSERT_EQ (line.use_data ().get_len (), 16);
    std::vector<float> a (13, 1.0f), b (6);
    for (int i = 0; i < 6; ++i) b[static_cast<size_t> (i)] = float (i + 2);
    line.push_block (a.data (), 13);
    line.push_block (b.data (), 6); // 3 before the end, 3 after
    const float* buf = line.use_data ().get_buffer ();
    EXPECT_EQ (buf[15], 4.0f);
    EXPECT_EQ (buf[0], 5.0f);
    EXPECT_EQ (buf[2], 7.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (buf[16 + i], buf[i]) << i;
    EXPECT_EQ (line.get_write_pos (), 3);
    // At the minimum delay one sample can be read before unwritten ones are needed.
    EXPECT_EQ (line.estimate_max_one_shot_proc_w_feedback (line.get_min_delay_time ()), 1);
    line.clear_buffers ();
    EXPECT_EQ (line.get_write_pos (), 0);
    EXPECT_EQ (line.use_data ().get_buffer ()[0], 0.0f);
}

TEST (Interpolators, FractionZeroReturnsTheSampleExactly)
{
    rspl::InterpolatorHermite43 herm;
    rspl::InterpolatorLerp      lerp;
    const float src[5] = { 0.3f, -1.7f, 2.5f, 0.1f, 9.0f };
    EXPECT_EQ (herm.process_sample (src, fstb::FixedPoint (0, 0), fstb::FixedPoint ()), src[1]);
    EXPECT_EQ (lerp.process_sample (src, fstb::FixedPoint (2, 0), fstb::FixedPoint ()), src[2]);
    EXPECT_FLOAT_EQ (lerp.process_sample (src, fstb::FixedPoint (0, 0x80000000u), fstb::FixedPoint ()), -0.7f);
    EXPECT_EQ (herm.get_impulse_len (), 4);
    EXPECT_EQ (herm.get_group_delay (), fstb::FixedPoint (1, 0));
    EXPECT_EQ (lerp.get_group_delay (), fstb::FixedPoint (0, 0));
}

TEST (RingBufVectorizer, RunsStopAtTheRingEnd)
{
    dly::RingBufVectorizer v;
    const int curs[2] = { 10, 1000 };
    v.start (1024, 100, curs, 2);
    EXPECT_EQ (v.get_seg_len (), 24);
    v.next ();
    EXPECT_EQ (v.get_curs_pos (1), 0);
    EXPECT_EQ (v.get_curs_pos (0), 34);
    EXPECT_EQ (v.get_seg_len (), 76);
    v.next ();
    EXPECT_TRUE (v.end ());

    v.start (1024, 50, nullptr, 0);
    EXPECT_EQ (v.get_seg_len (), 50);
}

// A cleared line reads as a fresh one, whatever was pushed before (nothing, a little, the ring
// over several times) and however often it was cleared since: the same reads at every delay up to
// the longest, before and after the same pushes, to the bit.
TEST (DelayLine, AClearedLineReadsAsAFreshOne)
{
    rspl::InterpolatorHermite43 herm;
    const auto make = [&herm] (dly::DelayLine& line) {
        line.set_sample_freq (1000, 0);
        line.set_max_delay_time (0.05);
        line.set_interpolator (herm);
    };
    const auto sound = make_sine (300, 0.021, 0.8, 0.1);
    const auto noise = make_sine (300, 0.37, 1.0, 0.7);
    struct Case { int before; int clears; };
    for (const Case k : { Case { 0, 1 }, Case { 9, 1 }, Case { 300, 1 }, Case { 300, 2 }, Case { 9, 3 } })
    {
        dly::DelayLine cleared, fresh;
        make (cleared);
        make (fresh);
        cleared.push_block (noise.data (), k.before);
        for (int c = 0; c < k.clears; ++c)
        {
            cleared.clear_buffers ();
            if (c + 1 < k.clears)
                cleared.push_block (noise.data () + 100, 7); // pushed between two clears
        }
        for (int step = 0; step < 4; ++step)
        {
            for (double d : { 1.5, 6.0, 20.25, 45.0, 49.5 })
            {
                std::vector<float> a (16), b (16);
                cleared.read_block (a.data (), 16, d / 1000.0, (d - 0.5) / 1000.0, 0);
                fresh.read_block (b.data (), 16, d / 1000.0, (d - 0.5) / 1000.0, 0);
                ASSERT_EQ (0, std::memcmp (a.data (), b.data (), a.size () * sizeof (float)))
                    << "before " << k.before << " clears " << k.clears << " step " << step << " delay " << d;
            }
            EXPECT_EQ (cleared.get_write_pos (), fresh.get_write_pos ());
            cleared.push_block (sound.data () + step * 20, 20);
            fresh.push_block (sound.data () + step * 20, 20);
        }
    }
}
