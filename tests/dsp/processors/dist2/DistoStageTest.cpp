// One distortion stage: gain law, the closed-form and bit shapes, slew, bounce, pass-through.
#include "dsp/processors/dist2/DistoStage.h"

#include "dsp/processors/support/ProcDriver.h"

#include <gtest/gtest.h>

using namespace ziv;
using pi::dist2::DistoStage;

namespace
{

// Exercises a single distortion stage below the level of the full processor. Shapes are checked by
// passing samples straight to the in-place shaping call, which skips gain and filters, while the
// gain and stress tests send signals through the whole stage by way of a fixture. A stage has to
// be reset before use, and it keeps its shaper state from block to block, which the slew test
// relies on.
float shape_one (DistoStage& st, int type, float x)
{
    st.set_type (float (type));
    st.shape_block (0, &x, 1);
    return x;
}

struct StageFixture
{
    // Brings a stage to a usable state: reset first, then the envelope filter design and the two
    // band limits.
    StageFixture ()
    {
        double lat = 0;
        st.reset (44100, 256, lat);
        latency = lat;
        st.design_env_lpf ();
        // 5 Hz and 20 kHz lie well outside the 1 kHz and 3 kHz test tones, so the filters hardly
        // change their level.
        st.set_hpf_freq (5);
        st.set_lpf_freq (20000);
    }
    // Cuts x into blocks of blk samples and returns the joined output. blk has to be above 0, or
    // the loop never advances, and within the 256 given to reset. Stage state carries over between
    // blocks and between calls.
    std::vector<float> run (const std::vector<float>& x, int blk = 64)
    {
        std::vector<float> out (x.size ());
        for (size_t pos = 0; pos < x.size (); pos += size_t (blk))
        {
            // The last block takes what is left: 2048 samples in blocks of 37 end with one of 13.
            const int n = int (std::min (size_t (blk), x.size () - pos));
            const float* src[1] = { x.data () + pos };
            float* dst[1] = { out.data () + pos };
            st.process_block (dst, src, n, 1);
        }
        return out;
    }
    DistoStage st;
    double latency = 0;
};

} // namespace

TEST (DistoStage, ClosedFormAndBitShapes)
{
    DistoStage st;
    double lat;
    st.reset (44100, 64, lat);
    EXPECT_FLOAT_EQ (shape_one (st, DistoStage::Type_SQRT, 4.0f), 2.0f);
    EXPECT_FLOAT_EQ (shape_one (st, DistoStage::Type_SQRT, -4.0f), -2.0f);
    // 1e-39 is below the smallest normal float, about 1.18e-38, and is expected to come out as
    // zero.
    EXPECT_FLOAT_EQ (shape_one (st, DistoStage::Type_SQRT, 1e-39f), 0.0f);
    // 3 is 1.5 x 2, and only the power of two remains.
    EXPECT_FLOAT_EQ (shape_one (st, DistoStage::Type_LIGHT3, 3.0f), 2.0f);
    EXPECT_FLOAT_EQ (shape_one (st, DistoStage::Type_LIGHT3, -3.0f), -2.0f);
    EXPECT_FLOAT_EQ (shape_one (st, DistoStage::Type_BITCRUSH, 0.6f), 0.5f);
    EXPECT_FLOAT_EQ (shape_one (st, DistoStage::Type_BITCRUSH, 0.625f), 0.5f);
    EXPECT_FLOAT_EQ (shape_one (st, DistoStage::Type_BITCRUSH, 7.0f), 1.0f);
    EXPECT_NEAR (shape_one (st, DistoStage::Type_SUDDEN, 1.0f), 0.75f, 1e-5f);
    EXPECT_NEAR (shape_one (st, DistoStage::Type_SUDDEN, -1.0f), -0.75f, 1e-5f);
    EXPECT_NEAR (shape_one (st, DistoStage::Type_SUDDEN, 0.3f), 0.3f, 1e-6f);
    EXPECT_FLOAT_EQ (shape_one (st, DistoStage::Type_HARDCLIP, -5.0f), -1.0f);
    EXPECT_NEAR (shape_one (st, DistoStage::Type_PROG3, 1.0f), 0.5f, 1e-6f);
    // The input is shifted by 0.2, shaped as u - u^9 / 9 and shifted back, which leaves about
    // -5.7e-8 at zero.
    EXPECT_NEAR (shape_one (st, DistoStage::Type_ASYM1, 0.0f), 0.2f - 0.2f * 0.2f * 0.2f * 0.2f * 0.2f * 0.2f * 0.2f * 0.2f * 0.2f / 9 - 0.2f, 1e-6f);
    // Belt: exponent halved around 1 (4 -> 2 ^ (129 / 2 + 63 - 127) = 1 ...), Bad mood flips odd exponents.
    EXPECT_FLOAT_EQ (shape_one (st, DistoStage::Type_BELT, 4.0f), std::ldexp (1.0f, (129 / 2 + 63) - 127));
    EXPECT_FLOAT_EQ (shape_one (st, DistoStage::Type_BADMOOD, 4.0f), -std::ldexp (1.0f, (129 / 2 + 63) - 127));
    // 2.0 has exponent field 128, which is even, so the sign stays; 64 + 63 - 127 = 0 gives 1.
    EXPECT_FLOAT_EQ (shape_one (st, DistoStage::Type_BADMOOD, 2.0f), std::ldexp (1.0f, (128 / 2 + 63) - 127));
    // Light 1 squares the mantissa fraction: 1.5 -> 1.25.
    EXPECT_FLOAT_EQ (shape_one (st, DistoStage::Type_LIGHT1, 1.5f), 1.25f);
    EXPECT_GE (shape_one (st, DistoStage::Type_LIGHT2, 1.999f), 1.0f);
    // Unknown types pass through.
    EXPECT_FLOAT_EQ (shape_one (st, 30, 0.77f), 0.77f);
    EXPECT_FLOAT_EQ (shape_one (st, -1, 0.77f), 0.77f);
}

TEST (DistoStage, GainLawOfDriveAndMakeUp)
{
    // Hardclip keeps small signals linear, so the stage gain is drive x make-up.
    const struct { float g; double expect; } cases[] = { { 0.1f, 1.0 }, { 1.0f, 1.0 }, { 10.0f, 10.0 } };
    for (const auto& tc : cases)
    {
        StageFixture f;
        EXPECT_GT (f.latency, 3.5);
        EXPECT_LT (f.latency, 4.5);
        f.st.set_type (DistoStage::Type_HARDCLIP);
        f.st.set_gain (tc.g);
        const auto x = test::make_sine (1000, 44100, 8192, 0.001);
        const auto y = f.run (x);
        // A gain of 0.1 must come back to unity through the make-up, while 10 passes in full.
        EXPECT_NEAR (test::rms (y, 4096) / test::rms (x, 4096), tc.expect, 0.03 * tc.expect) << tc.g;
    }
}

TEST (DistoStage, SlewRateLimitsTheSlopeAndCarriesOver)
{
    DistoStage st;
    double lat;
    st.reset (44100, 64, lat);
    st.set_type (DistoStage::Type_SLEWRATE);
    std::vector<float> step (64, 1.0f);
    st.shape_block (0, step.data (), 64);
    // The largest step per sample is about 0.00356, worked out for four times the rate given to
    // reset.
    const float s = 628.31854f / (4 * 44100);
    EXPECT_NEAR (step[0], s, 1e-7f);
    // After 64 samples the output is only at 0.228, still climbing towards 1, so each sample adds
    // a full step.
    EXPECT_NEAR (step[63], 64 * s, 1e-5f);
    std::vector<float> more (1, 1.0f);
    // A separate call must go on from the last value, giving 65 steps rather than starting again
    // at one.
    st.shape_block (0, more.data (), 1);
    EXPECT_NEAR (more[0], 65 * s, 1e-5f);
}

TEST (DistoStage, BounceSettlesAndStaysNearTheSignal)
{
    DistoStage st;
    double lat;
    st.reset (44100, 4096, lat);
    st.set_type (DistoStage::Type_BOUNCE);
    std::vector<float> x (4096, 0.0f);
    for (size_t i = 100; i < x.size (); ++i)
        x[i] = 0.5f; // a fast rise: the ball overshoots, then falls back onto the signal
    // Shaping works in place, so a copy is handed over.
    std::vector<float> y = x;
    st.shape_block (0, y.data (), int (y.size ()));
    const float top = *std::max_element (y.begin (), y.end ());
    EXPECT_GT (top, std::tanh (0.5f) + 1e-3f);
    // The resting point is tanh of the input, here about 0.462.
    EXPECT_NEAR (y.back (), std::tanh (0.5f), 1e-3f);
}

TEST (DistoStage, EveryTypeStaysFiniteUnderExtremeDrive)
{
    for (int type = 0; type < DistoStage::Type_NBR_ELT; ++type)
    {
        StageFixture f;
        f.st.set_type (float (type));
        f.st.set_gain (1000);
        f.st.set_bias (1);
        // An amplitude of 2 with a gain of 1000 puts the drive in the thousands, with full bias on
        // top.
        const auto x = test::make_sine (3000, 44100, 2048, 2.0);
        const auto y = f.run (x, 37);
        EXPECT_TRUE (test::all_finite (y)) << type;
        f.st.clear_buffers ();
    }
}
