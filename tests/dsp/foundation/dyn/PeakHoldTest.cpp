// A meter's held peak: the block path gives the peak one sample after another gives.
#include "dsp/foundation/dyn/PeakHold.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using ziv::dsp::dyn::PeakHold;

namespace
{
float one_by_one (float peak, const float* x, int n)
{
    for (int i = 0; i < n; ++i)
        peak = peak < std::abs (x[i]) ? std::abs (x[i]) : peak;
    return peak;
}
}

TEST (PeakHold, RaisesThePeakAsOneSampleAfterAnotherToTheBit)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::mt19937 gen (7);
    std::uniform_real_distribution<float> level (-2.0f, 2.0f);
    std::uniform_int_distribution<int> pick (0, 40);
    // Lengths around the 8- and 16-sample steps, buffers off alignment by 0..3 floats, samples
    // that are NaN, infinite or -0, and held peaks of 0, in range, above every sample and NaN.
    for (const int n : { 0, 1, 7, 8, 9, 15, 16, 17, 31, 63, 64, 65, 200 })
        for (const int offset : { 0, 1, 2, 3 })
            for (const float held : { 0.0f, 0.5f, 3.0f, nan })
                for (int round = 0; round < 4; ++round)
                {
                    std::vector<float> buf ((size_t) (n + offset));
                    for (auto& v : buf)
                    {
                        const int k = pick (gen);
                        v = k == 0 ? nan : k == 1 ? -inf : k == 2 ? -0.0f : level (gen);
                    }
                    if (round == 0 && n > 0)
                        buf[(size_t) offset] = inf; // the largest first: later ones do not pass it
                    const float* x = buf.data() + offset;
                    const float want = one_by_one (held, x, n);
                    const float got = PeakHold::raise (held, x, n);
                    ASSERT_EQ (std::bit_cast<uint32_t> (got), std::bit_cast<uint32_t> (want))
                        << "n " << n << " offset " << offset << " held " << held << " round " << round;
                }
}
