// Block-constant gains on two channels: the eight-sample steps against the plain loops.
#include "dsp/foundation/mix/StereoGains.h"

#include "dsp/foundation/rsplold/KernelPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using ziv::dsp::mix::StereoGains;

namespace
{
// Random samples with the odd ones among them (NaN, infinities, signed zeros, denormals), on
// buffers one float off alignment so that no step finds its data aligned.
std::vector<float> samples (std::mt19937& gen, int n)
{
    std::uniform_real_distribution<float> d (-2.0f, 2.0f);
    const float odd[] = { NAN, INFINITY, -INFINITY, 0.0f, -0.0f, 1e-40f, -3e-39f };
    std::vector<float> v (size_t (n) + 1);
    for (auto& x : v)
        x = d (gen);
    for (size_t k = 0; k < std::size (odd); ++k)
        if (n > 0)
            v[1 + (k * 7 + size_t (n)) % size_t (n)] = odd[k];
    return v;
}

bool same_bits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), sizeof (float) * a.size()) == 0;
}
} // namespace

TEST (StereoGains, EightAtATimeGiveThePlainLoopsSamplesToTheBit)
{
    // Every length from empty to past a sub-block (the steps and the tail), gains that scale,
    // pass, clear, flip or are not numbers at all, and the dry/wet law's weights.
    if (! rsplold::avx_path_runs())
        GTEST_SKIP() << "no AVX on this processor: both calls take the plain loops";
    std::mt19937 gen (5);
    const float gains[][2] = { { 0.7f, 1.3f }, { 1.0f, 1.0f }, { 0.0f, -0.0f }, { -1.0f, 2.5f }, { NAN, 0.35f }, { 1e-30f, 1e30f } };
    for (int n = 0; n <= 72; ++n)
        for (const auto& g : gains)
        {
            SCOPED_TRACE (testing::Message() << "length " << n << ", gains " << g[0] << " " << g[1]);
            const auto l = samples (gen, n), r = samples (gen, n), dl = samples (gen, n), dr = samples (gen, n);
            auto wide_l = l, wide_r = r, plain_l = l, plain_r = r;
            StereoGains::scale (wide_l.data() + 1, wide_r.data() + 1, n, g[0], g[1]);
            StereoGains::scale (plain_l.data() + 1, plain_r.data() + 1, n, g[0], g[1], false);
            ASSERT_TRUE (same_bits (wide_l, plain_l) && same_bits (wide_r, plain_r)) << "scale";

            // A scaled copy from other buffers, then onto its own sources.
            wide_l = l, wide_r = r, plain_l = l, plain_r = r;
            StereoGains::scale_from (wide_l.data() + 1, wide_r.data() + 1, dl.data() + 1, dr.data() + 1, n, g[0], g[1]);
            StereoGains::scale_from (plain_l.data() + 1, plain_r.data() + 1, dl.data() + 1, dr.data() + 1, n, g[0], g[1], false);
            ASSERT_TRUE (same_bits (wide_l, plain_l) && same_bits (wide_r, plain_r)) << "scale_from";
            wide_l = l, wide_r = r, plain_l = l, plain_r = r;
            StereoGains::scale_from (wide_l.data() + 1, wide_r.data() + 1, wide_l.data() + 1, wide_r.data() + 1, n, g[0], g[1]);
            StereoGains::scale (plain_l.data() + 1, plain_r.data() + 1, n, g[0], g[1], false);
            ASSERT_TRUE (same_bits (wide_l, plain_l) && same_bits (wide_r, plain_r)) << "scale_from in place";

            wide_l = l, wide_r = r, plain_l = l, plain_r = r;
            StereoGains::blend (wide_l.data() + 1, wide_r.data() + 1, dl.data() + 1, dr.data() + 1, n, g[0], g[1]);
            StereoGains::blend (plain_l.data() + 1, plain_r.data() + 1, dl.data() + 1, dr.data() + 1, n, g[0], g[1], false);
            ASSERT_TRUE (same_bits (wide_l, plain_l) && same_bits (wide_r, plain_r)) << "blend";
            // The float before the buffer is never touched.
            ASSERT_EQ (std::memcmp (&wide_l[0], &l[0], sizeof (float)), 0);
        }
}
