// Every wrapped effect type stays finite under any sequence of valid parameter values: 30 s of
// full-scale noise while every parameter jumps between random values in every sub-block.
#include "wrappers/support/WrappedSlot.h"

#include "engine/catalogue/EffectTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

TEST (WrappedStaysFinite, EveryTypeUnderParametersThatJumpEveryBlock)
{
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 64;
    constexpr int kBlocks = (int) (30.0 * kRate) / kBlock;
    for (int type = 0; type < FX_TYPE_COUNT; ++type)
    {
        if (! FX_type_is_wrapped (type))
            continue;
        SCOPED_TRACE (type);
        sorbel_test::WrappedSlot slot (type, kRate);
        std::mt19937 random (1234u + (unsigned) type);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f), noise (-1.0f, 1.0f);
        // Every parameter switches between two random values, and now and then draws a new
        // pair: sharp settings held against their neighbours are where filters pump.
        std::vector<float> pair[2];
        for (auto& values : pair)
            for (int k = 0; k < slot.param_count(); ++k)
                values.push_back (unit (random));
        float left[kBlock], right[kBlock];
        long firstBad = -1;
        for (int b = 0; b < kBlocks && firstBad < 0; ++b)
        {
            if (b % 750 == 749) // every second
                for (auto& values : pair)
                    for (auto& v : values)
                        v = unit (random);
            for (int k = 0; k < slot.param_count(); ++k)
                slot.set (k, pair[b & 1][(size_t) k]);
            slot.set_on (true);
            for (int i = 0; i < kBlock; ++i)
            {
                left[i] = noise (random);
                right[i] = noise (random);
            }
            slot.run (left, right, kBlock);
            for (int i = 0; i < kBlock && firstBad < 0; ++i)
                if (! std::isfinite (left[i]) || ! std::isfinite (right[i]))
                    firstBad = (long) b * kBlock + i;
        }
        EXPECT_EQ (firstBad, -1) << "first non-finite sample";
    }
}
