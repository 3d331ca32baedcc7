// The decimator's block loop, on both builds, against its own per-sample step (Run::step): the
// same samples and end state to the bit, over runs of blocks of every length around the
// four-output pass, from buffers one float off a 16-byte boundary.
#include "dsp/foundation/rsplold/Downsampler2Flt.h"
#include "dsp/foundation/rsplold/KernelPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace rsplold;

TEST (Downsampler2Flt, BlocksOnEitherBuildEqualTheSampleStepToTheBit)
{
    std::vector<bool> builds { false };
    if (kernel_path_runs (KernelPath::avx))
        builds.push_back (true);
    for (const bool avx : builds)
    {
        std::mt19937 rng (23);
        std::uniform_real_distribution<float> u (-2.0f, 2.0f);
        Downsampler2Flt blocks, steps;
        // A running state first, so the loop starts from one that is not zero.
        float warm[16], warm_in[32];
        for (auto& v : warm_in)
            v = u (rng);
        blocks.downsample_block_on (avx, warm, warm_in, 16);
        steps.set_state (blocks.get_state());
        // Lengths 1..13 cover every remainder after the four-output passes, twice over; 64 is the
        // longest block the voices hand over.
        std::vector<long> lengths;
        for (long n = 1; n <= 13; ++n)
            lengths.push_back (n);
        lengths.push_back (64);
        lengths.push_back (61);
        for (const long n : lengths)
        {
            alignas (16) float src[2 * 64 + 4], dst[64 + 4];
            for (auto& v : src)
                v = u (rng);
            // Now and then a loud or a vanishing input.
            src[1 + (size_t) (n % 7)] = 1e6f;
            src[1 + (size_t) (2 * n - 1)] = 1e-30f;
            const float* in = src + 1;
            float* out = dst + 1;
            blocks.downsample_block_on (avx, out, in, n);

            auto r = steps.begin();
            float ref[64];
            for (long i = 0; i < n; ++i)
                ref[i] = r.step (in[2 * i], in[2 * i + 1]);
            steps.end (r);
            ASSERT_EQ (std::memcmp (ref, out, sizeof (float) * (size_t) n), 0) << "avx " << avx << " n " << n;
            const auto a = blocks.get_state(), b = steps.get_state();
            ASSERT_EQ (std::memcmp (&a, &b, sizeof (a)), 0) << "avx " << avx << " n " << n;
        }
    }
}

namespace
{
// Width decimators side by side (kernel: downsample_four_avx's arguments for that many) against
// each one's per-sample step: the same samples and end states to the bit, from different running
// states, over blocks of every remainder after the four-output pass, with inputs and outputs one
// float off a 16-byte boundary and now and then a loud or a vanishing input.
template <int Width, class Kernel>
void check_side_by_side (Kernel kernel, unsigned seed)
{
    constexpr auto W = static_cast<size_t> (Width);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> u (-2.0f, 2.0f);
    Downsampler2Flt::State lanes[W];
    Downsampler2Flt steps[W];
    for (int k = 0; k < Width; ++k)
    {
        float warm[16], warm_in[32];
        for (auto& v : warm_in)
            v = u (rng);
        steps[k].downsample_block (warm, warm_in, 8 + k);
        lanes[k] = steps[k].get_state();
    }
    for (const long n : { 1L, 2L, 3L, 4L, 5L, 6L, 7L, 8L, 9L, 13L, 32L, 61L, 64L })
    {
        alignas (32) float src[W][2 * 64 + 8], dst[W][64 + 8];
        Downsampler2Flt::State* st[W];
        const float* in[W];
        float* out[W];
        for (int k = 0; k < Width; ++k)
        {
            for (auto& v : src[k])
                v = u (rng);
            src[k][1 + (size_t) ((n + k) % 5)] = 1e6f;
            src[k][1 + (size_t) (2 * n - 1)] = 1e-30f;
            st[k] = &lanes[k];
            in[k] = src[k] + 1;
            out[k] = dst[k] + 1;
        }
        kernel (Downsampler2Flt::_coef_arr, st, in, out, n);
        for (int k = 0; k < Width; ++k)
        {
            auto r = steps[k].begin();
            float ref[64];
            for (long i = 0; i < n; ++i)
                ref[i] = r.step (in[k][2 * i], in[k][2 * i + 1]);
            steps[k].end (r);
            ASSERT_EQ (std::memcmp (ref, out[k], sizeof (float) * (size_t) n), 0) << Width << " wide, decimator " << k << " n " << n;
            const auto a = steps[k].get_state();
            ASSERT_EQ (std::memcmp (&a, &lanes[k], sizeof (a)), 0) << Width << " wide, decimator " << k << " n " << n;
        }
    }
}
}

// Four decimators side by side, both paths of each in one register's halves.
TEST (Downsampler2Flt, FourSideBySideEqualEachOnesSampleStepToTheBit)
{
    if (! kernel_path_runs (KernelPath::avx))
        GTEST_SKIP() << "no AVX on this processor";
    check_side_by_side<4> (downsample_four_avx, 41);
}

// Two decimators side by side, the two paths of each in a pair of lanes of one 128-bit register.
TEST (Downsampler2Flt, TwoSideBySideEqualEachOnesSampleStepToTheBit)
{
    if (! kernel_path_runs (KernelPath::avx))
        GTEST_SKIP() << "no AVX on this processor";
    check_side_by_side<2> (downsample_two_avx, 43);
}

// The state test the voices' owners make before they take over a block rendered ahead: true for
// the decimator's own state, false where any one field differs in any bit (the smallest step, a
// zero of the other sign), and true for a NaN field that keeps its bits.
TEST (Downsampler2Flt, HoldsItsOwnStateAndNoStateThatDiffersInOneFieldsBits)
{
    std::mt19937 rng (41);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    Downsampler2Flt d;
    std::vector<float> in (64), out (32);
    for (auto& x : in)
        x = u (rng);
    d.downsample_block (out.data(), in.data(), 32);
    const Downsampler2Flt::State own = d.get_state();
    EXPECT_TRUE (d.holds_state (own));

    const auto field = [] (Downsampler2Flt::State& s, int k) -> float& { return Downsampler2Flt::fields_of (s)[k]; };
    const auto other_zero = [] (float x) { return x == 0.0f && ! std::signbit (x) ? -0.0f : 0.0f; };
    for (int k = 0; k < 9; ++k)
    {
        // The smallest step up, and the value of the other sign.
        for (float (*change) (float) : { +[] (float x) { return std::nextafter (x, 2.0f); }, +[] (float x) { return -x; } })
        {
            Downsampler2Flt::State s = own;
            field (s, k) = change (field (s, k));
            EXPECT_FALSE (d.holds_state (s)) << "field " << k;
        }
        // Zeros of either sign: the decimator holding one, the state the other.
        Downsampler2Flt::State zero = own;
        field (zero, k) = 0.0f;
        Downsampler2Flt z;
        z.set_state (zero);
        EXPECT_TRUE (z.holds_state (zero)) << "field " << k;
        field (zero, k) = other_zero (field (zero, k));
        EXPECT_FALSE (z.holds_state (zero)) << "field " << k;
        // A NaN matches its own bits.
        Downsampler2Flt::State nan = own;
        field (nan, k) = std::numeric_limits<float>::quiet_NaN();
        z.set_state (nan);
        EXPECT_TRUE (z.holds_state (nan)) << "field " << k;
    }
}
