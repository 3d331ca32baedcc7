// 4x up/down-samplers: round-trip latency and pass-band ripple, image rejection, clearing.
#include "dsp/foundation/hiir/PolyphaseIir2Designer.h"
#include "dsp/foundation/iir/Downsampler4xSimd.h"
#include "dsp/foundation/iir/Resampler4xPair.h"
#include "dsp/foundation/iir/Upsampler4xSimd.h"
#include "dsp/foundation/SineFit.h"

#include <gtest/gtest.h>

#include <random>

using namespace ziv::dsp::iir;
using namespace sorbel_test;

namespace
{

struct Os
{
    Upsampler4xSimd<3, 8>   up;
    Downsampler4xSimd<3, 8> dn;

    Os ()
    {
        double c42[3], c21[8];
        hiir::PolyphaseIir2Designer::compute_coefs_spec_order_tbw (c42, 3, 0.225513);
        hiir::PolyphaseIir2Designer::compute_coefs_spec_order_tbw (c21, 8, 0.0159287);
        up.set_coefs (c42, c21);
        dn.set_coefs (c42, c21);
    }
    std::vector<float> round_trip (const std::vector<float>& x)
    {
        std::vector<float> x4 (x.size () * 4), y (x.size ());
        up.process_block (x4.data (), x.data (), long (x.size ()));
        dn.process_block (y.data (), x4.data (), long (x.size ()));
        return y;
    }
};

} // namespace

TEST (Oversampler4x, RoundTripLatencyAndPassBandRipple)
{
    Os os;
    // Latency: the impulse response's peak, and the phase delay of low frequencies around it.
    std::vector<float> imp (256, 0.0f);
    imp[0] = 1;
    const auto h = os.round_trip (imp);
    const int peak = int (std::max_element (h.begin (), h.end (), [] (float a, float b) {
        return std::fabs (a) < std::fabs (b); }) - h.begin ());
    EXPECT_GE (peak, 3);
    EXPECT_LE (peak, 6);

    const int win = 4096;
    double min_db = 0, max_db = -100;
    for (int k : { 10, 100, 400, 800, 1200, 1600, 1800 }) // up to 0.44 of the base rate
    {
        const double f = double (k) / win;
        Os o;
        const auto x = make_sine (win * 2, f);
        const auto y = o.round_trip (x);
        const auto c = sine_fit (y.data (), win, win, f) / sine_fit (x.data (), win, win, f);
        const double g = to_db (std::abs (c));
        min_db = std::min (min_db, g);
        max_db = std::max (max_db, g);
        if (k <= 100)
        {
            const double delay = -std::arg (c) / (2 * pi * f);
            EXPECT_NEAR (delay, peak, 1.0) << f;
        }
    }
    EXPECT_GT (min_db, -0.001);
    EXPECT_LT (max_db, 0.001);
}

TEST (Oversampler4x, UpsamplerRejectsImages)
{
    Os os;
    const int win = 4096;
    const double f = 300.0 / win; // base-rate frequency
    const auto x = make_sine (win * 2, f);
    std::vector<float> x4 (x.size () * 4);
    os.up.process_block (x4.data (), x.data (), long (x.size ()));
    const int beg = win * 4, len = win * 4;
    EXPECT_NEAR (std::abs (sine_fit (x4.data (), beg, len, f / 4)), 1.0, 1e-3);
    // Images of the 1x->2x stage at (1 - f) / 4 and of the 2x->4x stage at (2 -+ f) / 4.
    for (double img : { (1 - f) / 4, (1 + f) / 4, (2 - f) / 4 })
        EXPECT_LT (to_db (std::abs (sine_fit (x4.data (), beg, len, img))), -75.0) << img;
}

TEST (Oversampler4x, ClearingForgetsThePast)
{
    Os a, b;
    const auto x = make_sine (100, 0.1);
    a.round_trip (x);
    a.up.clear_buffers ();
    a.dn.clear_buffers ();
    const auto y1 = a.round_trip (x);
    const auto y2 = b.round_trip (x);
    EXPECT_EQ (y1, y2);
}

TEST (Oversampler4x, ChannelPairEqualsTwoSamplersToTheBit)
{
    // Both channels in one vector pass against each channel's own sampler: random input in
    // blocks of odd lengths, buffers one float off a 16-byte boundary, the two channels with
    // different histories. Outputs and the states carried into the next block are equal.
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> u (-2.0f, 2.0f);
    Os pl, pr, sl, sr;
    std::vector<float> in_l (130), in_r (130), up_pl (4 * 130), up_pr (4 * 130), up_sl (4 * 130), up_sr (4 * 130);
    std::vector<float> dn_pl (130), dn_pr (130), dn_sl (130), dn_sr (130);
    for (int len : { 1, 7, 64, 3, 129, 64 })
    {
        for (int i = 0; i <= len; ++i)
        {
            in_l[(size_t) i] = u (rng);
            in_r[(size_t) i] = 0.25f * u (rng);
        }
        upsample_4x_pair (pl.up, pr.up, up_pl.data() + 1, up_pr.data() + 1, in_l.data() + 1, in_r.data() + 1, len);
        sl.up.process_block (up_sl.data() + 1, in_l.data() + 1, len);
        sr.up.process_block (up_sr.data() + 1, in_r.data() + 1, len);
        for (int i = 1; i <= 4 * len; ++i)
        {
            ASSERT_EQ (up_pl[(size_t) i], up_sl[(size_t) i]) << len << " " << i;
            ASSERT_EQ (up_pr[(size_t) i], up_sr[(size_t) i]) << len << " " << i;
        }
        // The up-sampled signals plus a little noise, so that the down-samplers see more than the
        // images of their own input.
        for (int i = 1; i <= 4 * len; ++i)
        {
            const float d = 0.01f * u (rng);
            up_pl[(size_t) i] = up_sl[(size_t) i] += d;
            up_pr[(size_t) i] = up_sr[(size_t) i] -= d;
        }
        downsample_4x_pair (pl.dn, pr.dn, dn_pl.data() + 1, dn_pr.data() + 1, up_pl.data() + 1, up_pr.data() + 1, len);
        sl.dn.process_block (dn_sl.data() + 1, up_sl.data() + 1, len);
        sr.dn.process_block (dn_sr.data() + 1, up_sr.data() + 1, len);
        for (int i = 1; i <= len; ++i)
        {
            ASSERT_EQ (dn_pl[(size_t) i], dn_sl[(size_t) i]) << len << " " << i;
            ASSERT_EQ (dn_pr[(size_t) i], dn_sr[(size_t) i]) << len << " " << i;
        }
    }
    // In place, as the down-sampler allows.
    std::vector<float> a (up_sl), b (up_sr);
    downsample_4x_pair (pl.dn, pr.dn, a.data() + 1, b.data() + 1, a.data() + 1, b.data() + 1, 32);
    sl.dn.process_block (dn_sl.data() + 1, up_sl.data() + 1, 32);
    sr.dn.process_block (dn_sr.data() + 1, up_sr.data() + 1, 32);
    for (int i = 1; i <= 32; ++i)
    {
        EXPECT_EQ (a[(size_t) i], dn_sl[(size_t) i]);
        EXPECT_EQ (b[(size_t) i], dn_sr[(size_t) i]);
    }
}
