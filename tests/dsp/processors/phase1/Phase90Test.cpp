// 90-degree phase-difference filters: pipeline delays, block/sample identity and quadrature.
#include "dsp/foundation/hiir/PolyphaseIir2Designer.h"
#include "dsp/processors/phase1/Phase90Simd.h"
#include "../../foundation/SineFit.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

using namespace ziv::pi::phase1;

namespace
{

// Builds one filter on the heap and hands its ownership to the caller. A tbw of 0 or less skips
// the design and leaves the filter with the coefficients it was constructed with, which the delay
// and clear tests need to be zero.
template <int N>
std::unique_ptr<Phase90Simd<N>> make_filter (double tbw)
{
    auto f = std::make_unique<Phase90Simd<N>> ();
    if (tbw > 0)
    {
        double c[static_cast<size_t> (N)];
        hiir::PolyphaseIir2Designer::compute_coefs_spec_order_tbw (c, N, tbw);
        f->set_coefs (c);
    }
    return f;
}

// Sends a unit impulse at n = 0 and expects it back untouched, at N + 2 on output 0 and at N + 3
// on output 1. With N = 4 that is n = 6 and n = 7. The loop goes on to N + 7, so a late echo or a
// second copy fails too, and exact comparison is fair because just 0 and 1 pass through.
template <int N>
void check_zero_coef_delays ()
{
    auto f = make_filter<N> (0);
    EXPECT_EQ (f->get_nbr_coefs (), N);
    for (int n = 0; n < N + 8; ++n)
    {
        float o0 = 0;
        float o1 = 0;
        f->process_sample (o0, o1, (n == 0) ? 1.0f : 0.0f);
        EXPECT_EQ (o0, (n == N + 2) ? 1.0f : 0.0f) << "N " << N << " n " << n;
        EXPECT_EQ (o1, (n == N + 3) ? 1.0f : 0.0f) << "N " << N << " n " << n;
    }
}

// Filters a and b get the same input and keep their state from one length to the next, so a block
// must also hand over correctly to the block after it. The lengths make blocks start after 0, 1,
// 4, 8, 15 and 28 samples, which covers even and odd starts.
template <int N>
void check_block_matches_samples (double tbw)
{
    auto a = make_filter<N> (tbw);
    auto b = make_filter<N> (tbw);
    std::mt19937 gen (N);
    std::uniform_real_distribution<float> dist (-1, 1);
    for (int len : { 1, 3, 4, 7, 13, 64 })
    {
        std::vector<float> in (static_cast<size_t> (len));
        for (auto& x : in)
            x = dist (gen);
        std::vector<float> o0 (in.size ());
        std::vector<float> o1 (in.size ());
        a->process_block (o0.data (), o1.data (), in.data (), len);
        for (int i = 0; i < len; ++i)
        {
            float r0 = 0;
            float r1 = 0;
            b->process_sample (r0, r1, in[size_t (i)]);
            ASSERT_EQ (o0[size_t (i)], r0);
            ASSERT_EQ (o1[size_t (i)], r1);
        }
    }
}

// Phase of out_0 minus out_1 (degrees) and both gains at f (cycles per sample).
template <int N>
void measure (double tbw, double f, double& diff_deg, double& g0, double& g1)
{
    auto filt = make_filter<N> (tbw);
    const int len = 48000;
    const auto in = sorbel_test::make_sine (len, f);
    std::vector<float> o0 (static_cast<size_t> (len));
    std::vector<float> o1 (static_cast<size_t> (len));
    filt->process_block (o0.data (), o1.data (), in.data (), len);
    // The fit skips the first 24000 samples, so the filter's start-up transient does not disturb
    // gain or phase.
    const int beg = len / 2;
    const auto c0 = sorbel_test::sine_fit (o0.data (), beg, len - beg, f);
    const auto c1 = sorbel_test::sine_fit (o1.data (), beg, len - beg, f);
    g0 = std::abs (c0);
    g1 = std::abs (c1);
    // The remainder folds the difference into -180 to 180 degrees. Phases of -170 and 100 differ
    // by -270, which folds to the 90 the tests look for.
    diff_deg = std::remainder (std::arg (c0) - std::arg (c1), 2 * sorbel_test::pi) * 180 / sorbel_test::pi;
}

} // namespace

TEST (Phase90Simd, ZeroCoefficientsGivePureDelays)
{
    check_zero_coef_delays<4> ();
    check_zero_coef_delays<8> ();
    check_zero_coef_delays<16> ();
    check_zero_coef_delays<32> ();
}

TEST (Phase90Simd, BlockEqualsSampleBySampleWhateverTheToggle)
{
    check_block_matches_samples<4> (0.01);
    check_block_matches_samples<8> (0.001);
    check_block_matches_samples<16> (0.00005);
    check_block_matches_samples<32> (0.00005);
}

TEST (Phase90Simd, OutputZeroLeadsByNinetyDegreesWithUnitGain)
{
    struct Case { double f; double tol_deg; };
    for (const Case& c : { Case { 0.02, 3.0 }, Case { 0.1, 3.0 }, Case { 0.3, 3.0 }, Case { 0.45, 3.0 } })
    {
        double d = 0, g0 = 0, g1 = 0;
        measure<4> (0.01, c.f, d, g0, g1);
        EXPECT_NEAR (d, 90.0, c.tol_deg) << c.f;
        EXPECT_NEAR (g0, 1.0, 1e-3);
        EXPECT_NEAR (g1, 1.0, 1e-3);
    }
    // These frequencies stay further than either transition bandwidth from both 0 and 0.5, where
    // the phase difference can no longer hold.
    for (double f : { 0.005, 0.05, 0.25, 0.49 })
    {
        double d = 0, g0 = 0, g1 = 0;
        measure<8> (0.001, f, d, g0, g1);
        EXPECT_NEAR (d, 90.0, 0.5) << f;
        measure<32> (0.00005, f, d, g0, g1);
        EXPECT_NEAR (d, 90.0, 0.1) << f;
        EXPECT_NEAR (g0, 1.0, 1e-3);
    }
}

TEST (Phase90Simd, ClearKeepsThePreviousInput)
{
    auto f = make_filter<4> (0);
    float o0 = 0;
    float o1 = 0;
    f->process_sample (o0, o1, 1.0f);
    f->clear_buffers ();
    // The last input before the clear still enters the odd path, which was not yet reached by
    // it; the even path has lost it.
    bool seen = false;
    // Here n = 0 is the sample after the impulse, so n runs one behind the delay counted from the
    // impulse.
    for (int n = 0; n < 12; ++n)
    {
        f->process_sample (o0, o1, 0.0f);
        EXPECT_EQ (o0, 0.0f);
        if (o1 != 0)
        {
            EXPECT_EQ (n, 6); // the impulse of sample 0 leaves the odd path at sample N + 3 = 7
            seen = true;
        }
    }
    // Without this check an odd path that lost the impulse as well would pass, since the loop
    // tests n just when something comes out.
    EXPECT_TRUE (seen);
}
