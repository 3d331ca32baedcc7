// The decimator's block loop, on both builds, against its own per-sample step (Run::step): the
// same samples and end state to the bit, over runs of blocks of every length around the
// four-output pass, from buffers one float off a 16-byte boundary.
#include "dsp/foundation/rsplold/Downsampler2Flt.h"
#include "dsp/foundation/rsplold/KernelPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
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
