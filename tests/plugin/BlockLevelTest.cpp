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

TEST (BlockLevel, BelowTheThresholdIsWhatTheLevelItselfSays)
{
    // The level compared as the idle watch compared it, against the decision from the samples'
    // magnitudes. A lone spike in one channel beside a silent one is the block whose level lies
    // lowest for its largest sample (the loud bound's worst case); a constant block is the one
    // whose level lies highest (the quiet bound's). Scales step finely through both bounds and the
    // threshold; NaN and infinity must leave the decision to the level; lengths around the
    // eight-sample step, buffers one float off a 16-byte boundary, one channel or two.
    constexpr float kThreshold = 5e-6f;
    const auto level_below = [&] (const float* a, const float* b, int n) {
        if (b == nullptr)
            return (float) sorbel::block_rms (a, n) < kThreshold;
        double ra = 0.0, rb = 0.0;
        sorbel::block_rms_pair (a, b, n, ra, rb);
        return (float) (0.5 * (ra + rb)) < kThreshold;
    };
    enum class Shape { spike, constant, noise, noise_with_nan, noise_with_inf };
    std::mt19937 gen (37);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    int belowSeen = 0, aboveSeen = 0;
    for (const int len : { 1, 2, 7, 8, 9, 64, 256, 513 })
        for (const Shape shape : { Shape::spike, Shape::constant, Shape::noise, Shape::noise_with_nan, Shape::noise_with_inf })
            for (const bool pair : { false, true })
                for (double scale = 1e-7; scale < 1e-1; scale *= 1.03)
                {
                    std::vector<float> a ((size_t) len + 1, 0.0f), b ((size_t) len + 1, 0.0f);
                    float* x = a.data() + 1;
                    float* y = b.data() + 1;
                    switch (shape)
                    {
                        case Shape::spike: x[len / 2] = (float) scale; break;
                        case Shape::constant:
                            std::fill (x, x + len, (float) -scale);
                            std::fill (y, y + len, (float) scale);
                            break;
                        case Shape::noise: case Shape::noise_with_nan: case Shape::noise_with_inf:
                            for (int i = 0; i < len; ++i)
                            {
                                x[i] = (float) scale * u (gen);
                                y[i] = (float) scale * u (gen) * 0.25f;
                            }
                            if (shape == Shape::noise_with_nan)
                                y[len - 1] = std::numeric_limits<float>::quiet_NaN();
                            if (shape == Shape::noise_with_inf)
                                x[0] = -std::numeric_limits<float>::infinity();
                            break;
                    }
                    const float* second = pair ? y : nullptr;
                    const bool expected = level_below (x, second, len);
                    (expected ? belowSeen : aboveSeen) += 1;
                    ASSERT_EQ (sorbel::block_level_below (x, second, len, kThreshold), expected)
                        << "length " << len << " shape " << (int) shape << " pair " << pair << " scale " << scale;
                }
    EXPECT_GT (belowSeen, 0);
    EXPECT_GT (aboveSeen, 0);

    // At the edges themselves: a constant block of the threshold is not below it, one a float
    // under it is; a spike at twice the threshold times sqrt(n) beside silence is the threshold.
    for (const int len : { 1, 16, 256 })
    {
        std::vector<float> a ((size_t) len, kThreshold), b ((size_t) len, kThreshold);
        EXPECT_EQ (sorbel::block_level_below (a.data(), b.data(), len, kThreshold), level_below (a.data(), b.data(), len));
        const float under = std::nextafter (kThreshold, 0.0f);
        std::fill (a.begin(), a.end(), under);
        std::fill (b.begin(), b.end(), under);
        EXPECT_EQ (sorbel::block_level_below (a.data(), b.data(), len, kThreshold), level_below (a.data(), b.data(), len));
        std::fill (a.begin(), a.end(), 0.0f);
        std::fill (b.begin(), b.end(), 0.0f);
        for (const float spike : { std::nextafter (2.0f * kThreshold * std::sqrt ((float) len), 0.0f),
                                   2.0f * kThreshold * std::sqrt ((float) len),
                                   std::nextafter (2.0f * kThreshold * std::sqrt ((float) len), 1.0f) })
        {
            a[(size_t) len - 1] = spike;
            EXPECT_EQ (sorbel::block_level_below (a.data(), b.data(), len, kThreshold), level_below (a.data(), b.data(), len))
                << "length " << len << " spike " << spike;
        }
    }
}
