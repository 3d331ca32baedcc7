// The Distortion's transfer read a run at a time against the one-sample read: the same bits and the
// same last segment for shapes whose segments overlap (where the segment found depends on the
// one before), with and without the bend, at several drives, over inputs that fold many times,
// are not finite or are signed zeros, lie on the fold's edges or past where a float holds fractions,
// for run lengths around the kernel's own and its four lanes, on unaligned data.
#include "DistortionTestSupport.h"
#include "modules/distortion/TransferBlock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

using namespace dist_test;
using namespace sorbel::distortion;

TEST (TransferBlock, ARunReadsWhatSampleBySampleReadsGiveToTheBit)
{
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[] = { std::numeric_limits<float>::quiet_NaN(), inf, -inf, 0.0f, -0.0f, 1.0f, -1.0f,
                               2.0f, 3.0f, 4.0f, 8.0f, 33554432.0f, -33554436.0f, 1e30f, -1e-30f, 0.25f, 0.5f };
    BlendPool pool, bend_pool;
    CurveReader reader;
    for (int round = 0; round < 40; ++round)
    {
        NIRD_SHAPE_Store shape;
        const int segments = 1 + (int) (rng() % 6);
        float x = 0.0f;
        for (int i = 0; i < segments; ++i)
        {
            NIRD_SHAPE_SEGMENT_Store s;
            s.x1 = round % 3 == 1 ? std::max (0.0f, x - 0.1f * unit (rng)) : x; // overlaps now and then
            s.x2 = i + 1 == segments ? 1.0f : x + (1.0f - x) * unit (rng) * 0.7f;
            s.y1 = unit (rng);
            s.y2 = unit (rng);
            s.c1 = unit (rng);
            s.c2 = rng() % 4 == 0 ? s.c1 : unit (rng);
            shape.push_segment (s);
            x = s.x2;
        }
        reader.prepare (shape, tables(), pool, 0);

        TransferValues v;
        const float bends[] = { 0.5f, 0.0f, 0.2f, 0.9f, 1.0f };
        const float drives[] = { 1.0f, 3.7f, 0.25f, 16.0f };
        const float s = bends[round % 5];
        v.g = drives[(round / 5) % 4];
        ReadySegment bend;
        if (s != 0.5f)
        {
            NIRD_SHAPE_SEGMENT_Store unit_box;
            unit_box.x1 = unit_box.y1 = 0.0f;
            unit_box.x2 = unit_box.y2 = 1.0f;
            unit_box.c1 = 1.0f - s;
            unit_box.c2 = s;
            bend_pool.release (0);
            bend = ReadySegment::make (unit_box, tables(), bend_pool, 0);
            ASSERT_EQ (bend.kind, ReadySegment::curved);
            v.bend = &bend;
        }

        for (const int length : { 1, 63, 64, 65, 200 })
        {
            std::vector<float> storage ((size_t) length + 1);
            float* in = storage.data() + 1; // not on a vector boundary
            for (int i = 0; i < length; ++i)
                in[i] = rng() % 9 == 0 ? specials[rng() % std::size (specials)] : 6.0f * (unit (rng) - 0.5f);
            std::vector<float> expected (in, in + length);
            int32_t one_cache = (int32_t) (rng() % (unsigned) segments), block_cache = one_cache;
            for (auto& e : expected)
                e = transfer_one (reader, one_cache, e, v);
            transfer_block (reader, block_cache, in, length, v);
            ASSERT_EQ (std::memcmp (in, expected.data(), sizeof (float) * (size_t) length), 0)
                << "round " << round << " length " << length;
            ASSERT_EQ (block_cache, one_cache) << "round " << round << " length " << length;
        }
    }
}
