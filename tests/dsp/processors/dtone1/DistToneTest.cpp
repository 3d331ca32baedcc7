// Distortion tone stage: DC and treble gains of the tilt, mid boost, untouched extra outputs.
#include "dsp/processors/dtone1/DistTone.h"

#include "dsp/processors/support/ProcDriver.h"

#include <gtest/gtest.h>

using namespace ziv;
using namespace ziv::pi::dtone1;
using Runner = test::ProcHost<DistTone>;

namespace
{
// At 0 Hz each delay term equals 1, so the response is the sum of the b coefficients over the sum
// of the a ones, with a0 taken as 1.
double dc_gain (const dsp::iir::Biquad& f)
{
    return (f._b[0] + f._b[1] + f._b[2]) / (1.0 + f._a[1] + f._a[2]);
}
// At half the sample rate a one-sample delay is a factor of -1, so the odd coefficients change
// sign.
double nyq_gain (const dsp::iir::Biquad& f)
{
    return (f._b[0] - f._b[1] + f._b[2]) / (1.0 - f._a[1] + f._a[2]);
}
// Compares the second half of both signals, once the filter has settled; the input's amplitude
// cancels out.
double gain_at (Runner& r, double freq)
{
    const auto x = test::make_sine (freq, 44100, 8192, 0.1);
    const auto out = r.run ({ x, x });
    return test::rms (out[0], 4096) / test::rms (x, 4096);
}
} // namespace

TEST (DistTone, TiltEndsMatchThePrototype)
{
    Runner r;
    EXPECT_EQ (r.reset (44100), 0);
    EXPECT_EQ (r._plugin.get_desc ().get_info ().unique_id, "dtone1");
    r.set_nat (r._plugin.get_desc (), Param_TONE, 0);
    // 64 samples are far fewer than the 441 of a 10 ms glide, so the first setting after a reset
    // has to act at once.
    r.run_mono (std::vector<float> (64, 0.0f));
    EXPECT_NEAR (dc_gain (r._plugin.use_filter (0)), 53600.0 / 33600, 1e-3);
    EXPECT_NEAR (nyq_gain (r._plugin.use_filter (0)), 0.0, 0.02);

    r.set_nat (r._plugin.get_desc (), Param_TONE, 1);
    r.run_mono (std::vector<float> (1024, 0.0f)); // past the 10 ms glide
    EXPECT_NEAR (dc_gain (r._plugin.use_filter (1)), 13600.0 / 33600, 1e-3);
    EXPECT_NEAR (nyq_gain (r._plugin.use_filter (1)), 1143.0157 / 819.2734375, 0.02);
}

TEST (DistTone, MidBoostRaisesTheMidFrequency)
{
    double g[2];
    for (int k = 0; k < 2; ++k)
    {
        Runner r;
        r.reset (44100);
        r.set_nat (r._plugin.get_desc (), Param_MID, k == 0 ? -1.0 : 1.0);
        r.set_nat (r._plugin.get_desc (), Param_FREQ, 800);
        g[k] = gain_at (r, 800);
    }
    // 0.94 / 0.79 is about 1.19, which leaves a small margin over 1.15.
    EXPECT_GT (g[1], 1.15 * g[0]); // about 0.94 against 0.79 at the mid frequency
}

TEST (DistTone, MonoInputLeavesOutputOneUntouched)
{
    Runner r (1, 2);
    r.reset (44100);
    piapi::ProcInfo info;
    // Output 1 is filled with 7 beforehand: writing anything else there, even silence, would show.
    // The block is set up by hand to control that content.
    std::vector<float> in (64, 0.5f), o0 (64, 0.0f), o1 (64, 7.0f);
    const float* src[1] = { in.data () };
    float* dst[2] = { o0.data (), o1.data () };
    info.src_arr = src;
    info.dst_arr = dst;
    info.nbr_chn_in = 1;
    info.nbr_chn_out = 2;
    info.nbr_spl = 64;
    r._plugin.process_block (info);
    EXPECT_NE (o0[10], 0.0f);
    for (float v : o1)
        EXPECT_EQ (v, 7.0f);
}
