// A node's transfer through its shape read one value at a time against the same transfer read as a
// run (the road every stream takes, and the one a single value took before it had its own), and a
// short run against the line kernel it no longer calls: each kind of shape, shifted and not,
// positions that include the segment joins, the ends, the zeros, NaN and the infinities.
#include "shapes/ShapeTransfer.h"

#include "ShapeTestSupport.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

namespace shape_transfer_test
{
using sorbel::shapes::ShapeTransfer;
using shape_test::Seg;

uint32_t transfer_bits (float v)
{
    return std::bit_cast<uint32_t> (v);
}

struct Case
{
    const char* name;
    std::initializer_list<Seg> segs; // empty: no shape at all (the transfer gives 0.5)
    float st, sp;
    bool two_segments;
};

const Case kCases[] = {
    { "no shape", {}, 0.0f, 1.0f, true },
    { "one line", { { 0.0f, 0.1f, 0.5f, 0.5f, 1.0f, 0.9f } }, 0.0f, 1.0f, true },
    { "one line shifted", { { 0.0f, 0.8f, 0.3f, 0.3f, 1.0f, 0.2f } }, 0.3f, 2.0f, true },
    { "flat line", { { 0.0f, 0.4f, 0.5f, 0.5f, 1.0f, 0.4f } }, 0.0f, 1.0f, true },
    // A step at the join, so that the side a join's position is read from shows.
    { "two lines", { { 0.0f, 0.0f, 0.5f, 0.5f, 0.25f, 1.0f }, { 0.25f, 0.5f, 0.5f, 0.5f, 1.0f, 0.0f } }, 0.0f, 1.0f, true },
    { "two lines shifted", { { 0.0f, 0.2f, 0.5f, 0.5f, 0.6f, 0.7f }, { 0.6f, 0.7f, 0.5f, 0.5f, 1.0f, 0.1f } }, -0.4f, 0.5f, true },
    { "two lines as a curve", { { 0.0f, 0.0f, 0.5f, 0.5f, 0.25f, 1.0f }, { 0.25f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f } }, 0.0f, 1.0f, false },
    { "curve", { { 0.0f, 0.0f, 0.2f, 0.8f, 0.4f, 1.0f }, { 0.4f, 1.0f, 0.7f, 0.3f, 1.0f, 0.0f } }, 0.0f, 1.0f, true },
    { "curve shifted", { { 0.0f, 0.1f, 0.9f, 0.1f, 1.0f, 0.9f } }, 0.75f, 3.0f, true },
};
}

TEST (ShapeTransfer, OneValueAndShortRunsAreTheLongRunsValuesToTheBit)
{
    using namespace shape_transfer_test;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float odd[] = { 0.0f, -0.0f, 1.0f, 0.25f, 0.6f, std::nextafter (0.25f, 0.0f), std::nextafter (0.6f, 1.0f),
                          std::nextafter (1.0f, 0.0f), nan, inf, -inf, -0.5f, 1.5f, 7.0f,
                          std::numeric_limits<float>::denorm_min() };
    juce::Random random (72);
    const auto pick = [&]
    {
        return random.nextInt (3) == 0 ? odd[random.nextInt (static_cast<int> (std::size (odd)))]
                                       : random.nextFloat() * 1.4f - 0.2f;
    };
    constexpr int kRun = ShapeTransfer::kStreamSize;
    int checks = 0;
    for (const auto& c : kCases)
    {
        fast_Bezier tables (shape_test::tables());
        std::unique_ptr<NIRD_SHAPE_Store> store;
        if (c.segs.size() > 0)
        {
            store = shape_test::store_of (c.segs);
            store->ST = c.st;
            store->SP = c.sp;
        }
        const ShapeTransfer transfer (store.get(), &tables, c.two_segments);
        for (int round = 0; round < 40; ++round)
        {
            float xs[kRun], run[kRun];
            for (float& x : xs)
                x = pick();
            transfer.read (xs, run, kRun);
            for (int i = 0; i < kRun; ++i)
            {
                const float one = transfer (xs[i]);
                ASSERT_EQ (transfer_bits (one), transfer_bits (run[i])) << c.name << " at " << xs[i];
                ++checks;
            }
            // Every shorter run, from every start the stream's run allows, gives the same values.
            const int count = 1 + round % 8;
            for (int start = 0; start + count <= kRun; start += 7)
            {
                float part[kRun];
                std::fill (std::begin (part), std::end (part), -123.25f);
                transfer.read (xs + start, part, count);
                for (int i = 0; i < count; ++i)
                    ASSERT_EQ (transfer_bits (part[i]), transfer_bits (run[start + i])) << c.name << " run of " << count << " at " << xs[start + i];
                for (int i = count; i < kRun; ++i)
                    ASSERT_EQ (part[i], -123.25f) << c.name << ": written past the run";
            }
        }
    }
    EXPECT_GT (checks, 20000);
}

// A run of a line below four values is made value by value where the line kernel made it: the
// kernel's values for every short length, unshifted (the positions read as they are).
TEST (ShapeTransfer, AShortRunOfALineIsTheLineKernelsValues)
{
    using namespace shape_transfer_test;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    juce::Random random (73);
    const float ends[][2] = { { 0.1f, 0.9f }, { 0.9f, 0.2f }, { 0.0f, 1.0f }, { -0.0f, 0.0f }, { 0.4f, 0.4f } };
    for (const auto& e : ends)
    {
        fast_Bezier tables (shape_test::tables());
        auto store = shape_test::store_of ({ { 0.0f, e[0], 0.5f, 0.5f, 1.0f, e[1] } });
        const ShapeTransfer transfer (store.get(), &tables, true);
        for (int count = 1; count < 8; ++count)
            for (int round = 0; round < 50; ++round)
            {
                float xs[8], got[8], want[8];
                for (float& x : xs)
                {
                    const int k = random.nextInt (8);
                    x = k == 0 ? nan : k == 1 ? inf : k == 2 ? -0.0f : random.nextFloat() * 1.2f - 0.1f;
                }
                transfer.read (xs, got, count);
                sorbel::shapes::line_run (xs, want, count, e[0], e[1] - e[0]);
                for (int i = 0; i < count; ++i)
                    ASSERT_EQ (transfer_bits (got[i]), transfer_bits (want[i])) << count << " at " << xs[i];
            }
    }
}
