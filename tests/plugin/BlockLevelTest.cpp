// The block level's sum of squares against the plain loop it replaces, to the bit.
#include "plugin/BlockLevel.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace
{
double plain_sum (const float* x, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * (double) x[i];
    return sum;
}
} // namespace

TEST (BlockLevel, SumOfSquaresIsThePlainLoopsToTheBit)
{
    // Random samples over a wide range of levels (the order of the additions decides the last
    // bits of a double sum, so an early loud sample and later quiet ones tell a reordered sum
    // apart), subnormals, the largest floats, lengths around the four-sample step, on a buffer one
    // float off a 16-byte boundary.
    std::mt19937 gen (11);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    std::uniform_int_distribution<int> e (-40, 10);
    for (const int len : { 0, 1, 3, 4, 5, 7, 8, 31, 32, 33, 256, 512, 1023 })
        for (int trial = 0; trial < 4; ++trial)
        {
            std::vector<float> buf ((size_t) len + 1);
            for (auto& v : buf)
                v = std::ldexp (u (gen), e (gen));
            if (trial == 1 && len > 2)
            {
                buf[1] = std::numeric_limits<float>::max();
                buf[2] = std::numeric_limits<float>::denorm_min();
            }
            if (trial == 2 && len > 0)
                buf[1] = 1e3f; // loud first, quiet after
            const float* x = buf.data() + 1;
            EXPECT_EQ (std::bit_cast<uint64_t> (sorbel::sum_of_squares (x, len)), std::bit_cast<uint64_t> (plain_sum (x, len)))
                << "length " << len << " trial " << trial;
            if (len > 0)
            {
                EXPECT_EQ (sorbel::block_rms (x, len), std::sqrt (plain_sum (x, len) / len));
            }
        }
}

TEST (BlockLevel, ThePairsLevelsAreEachChannelsOwnToTheBit)
{
    // Two channels of unlike levels (one loud early, the other quiet with a late peak) so a pair
    // that mixed their sums, swapped them or reordered either one's additions shows in the bits;
    // lengths around the four-sample step; buffers off a 16-byte boundary by one and by three.
    std::mt19937 gen (23);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    std::uniform_int_distribution<int> e (-40, 10);
    for (const int len : { 1, 2, 3, 4, 5, 7, 8, 9, 33, 64, 511, 512 })
        for (int trial = 0; trial < 3; ++trial)
        {
            std::vector<float> a ((size_t) len + 1), b ((size_t) len + 3);
            for (auto& v : a)
                v = std::ldexp (u (gen), e (gen));
            for (auto& v : b)
                v = std::ldexp (u (gen), e (gen) - 20);
            a[1] = 1e3f;
            b.back() = trial == 1 ? std::numeric_limits<float>::max() : 0.5f;
            if (trial == 2)
                std::fill (b.begin(), b.end(), 0.0f);
            const float* x = a.data() + 1;
            const float* y = b.data() + 3;
            double rx = -1.0, ry = -1.0;
            sorbel::block_rms_pair (x, y, len, rx, ry);
            EXPECT_EQ (std::bit_cast<uint64_t> (rx), std::bit_cast<uint64_t> (sorbel::block_rms (x, len)))
                << "length " << len << " trial " << trial;
            EXPECT_EQ (std::bit_cast<uint64_t> (ry), std::bit_cast<uint64_t> (sorbel::block_rms (y, len)))
                << "length " << len << " trial " << trial;
        }
}
