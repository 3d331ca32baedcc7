// Attractor and random-walk helpers of the distortion stages.
#include "dsp/foundation/shape/DistAttract.h"
#include "dsp/foundation/shape/DistRandWalk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace ziv::dsp::shape;

TEST (DistAttract, SmallInputsFollowLargeOnesAreCapturedAndBounded)
{
    DistAttract da;
    da.set_sample_freq (44100);
    da.clear_buffers ();
    std::vector<float> buf (1000);

    // Below 0.001 the output is the input itself.
    for (auto& x : buf)
        x = 0.0005f;
    da.process_block (buf.data (), buf.data (), int (buf.size ()));
    EXPECT_FLOAT_EQ (buf.back (), 0.0005f);

    // A moderate constant is pulled towards +1, beyond the input.
    for (auto& x : buf)
        x = 0.5f;
    da.process_block (buf.data (), buf.data (), int (buf.size ()));
    EXPECT_GT (buf.back (), 0.5f);
    EXPECT_LT (buf.back (), 1.0f);

    // A level beyond the trigger captures the output: it swings, bounded, finite.
    std::vector<float> big (44100, 3.0f);
    da.process_block (big.data (), big.data (), int (big.size ()));
    float lo = 1e9f, hi = -1e9f;
    for (size_t i = 4410; i < big.size (); ++i)
    {
        ASSERT_TRUE (std::isfinite (big[i]));
        lo = std::min (lo, big[i]);
        hi = std::max (hi, big[i]);
    }
    EXPECT_GT (hi - lo, 0.5f);
    EXPECT_LT (hi, 10.0f);
    EXPECT_GT (lo, -10.0f);
}

TEST (DistRandWalk, RampsTowardsTheSegmentMeanWithRandomLengths)
{
    DistRandWalk rw;
    rw.set_sample_freq (176400);
    rw.clear_buffers ();
    std::vector<float> buf (20000, 0.5f);
    rw.process_block (buf.data (), buf.data (), int (buf.size ()));
    EXPECT_FLOAT_EQ (buf[0], 0.0f);           // the first segment starts from 0
    EXPECT_NEAR (buf.back (), 0.5f, 1e-3f);   // then settles on the input's mean
    // Segment lengths stay within 1/4 .. 4 times the base of fs / 2300 (about 77 samples).
    for (int k = 0; k < 200; ++k)
    {
        float x = 0;
        rw.process_block (&x, &x, 1);
        EXPECT_GE (rw.get_seg_len (), 76 / 4 - 1);
        EXPECT_LE (rw.get_seg_len (), 77 * 4 + 1);
    }
    // A clear restarts from 0 but the generator goes on.
    rw.clear_buffers ();
    float x = 1.0f;
    rw.process_block (&x, &x, 1);
    EXPECT_FLOAT_EQ (x, 0.0f);
}
