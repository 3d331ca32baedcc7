// The Distortion module's prepared curve reading against the shape store's own lookup through the
// curve tables: the same value for random curved, straight, vertical and identity segments,
// gaps and overlaps, controls outside 0..1 or not numbers, and inputs from below 0 to above 1.
#include "DistortionTestSupport.h"
#include "modules/distortion/CurveReader.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace dist_test;
using sorbel::distortion::BlendPool;
using sorbel::distortion::CurveReader;

TEST (CurveReader, ReadsEveryShapeAsTheStoreLookupDoes)
{
    std::mt19937 rng (17);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const float odd_controls[] = { -0.3f, 1.4f, std::numeric_limits<float>::quiet_NaN(), 0.5f, 1.0f, 0.0f };
    BlendPool pool;
    CurveReader reader, lean;
    fast_Bezier lookup (tables());
    for (int round = 0; round < 200; ++round)
    {
        std::vector<NIRD_SHAPE_SEGMENT_Store> segs;
        const int n = 1 + (int) (rng() % 8);
        float x = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            NIRD_SHAPE_SEGMENT_Store s;
            s.x1 = round % 9 == 4 ? x + 0.05f * (unit (rng) - 0.5f) : x; // gaps and overlaps now and then
            s.x2 = i + 1 == n ? 1.0f : (rng() % 10 == 0 ? s.x1 : x + (1.0f - x) * unit (rng) * 0.6f);
            s.y1 = unit (rng);
            s.y2 = unit (rng);
            const int kind = (int) (rng() % 6);
            s.c1 = kind == 0 ? odd_controls[rng() % 6] : unit (rng);
            s.c2 = kind == 1 ? s.c1 : (kind == 2 ? odd_controls[rng() % 6] : unit (rng));
            if (kind == 3) // the identity line
            {
                s.y1 = s.x1;
                s.y2 = s.x2;
                s.c2 = s.c1;
            }
            segs.push_back (s);
            x = s.x2;
        }
        auto shape = std::make_unique<NIRD_SHAPE_Store>();
        for (const auto& s : segs)
            shape->push_segment (s);
        reader.prepare (*shape, tables(), pool, round & 1);
        // The lean reading (no blends held) gives the same values, also once its room has grown
        // after it was prepared.
        lean.prepare_lean (*shape, tables());
        if (round % 3 == 0)
            lean.reserve (lean.lean_capacity() + 7, true);
        int32_t cache = 0, lean_cache = 0;
        shape->cached_segment = 0;
        for (int k = 0; k < 300; ++k)
        {
            const float at = k < 4 ? (float) k * 0.5f - 0.5f : 1.2f * unit (rng) - 0.1f;
            const float expected = shape->get_value_at_X_Position (at, &lookup);
            ASSERT_EQ (reader.value (at, cache), expected) << "round " << round << " x " << at;
            ASSERT_EQ (cache, shape->cached_segment);
            ASSERT_EQ (lean.value (at, lean_cache), expected) << "lean, round " << round << " x " << at;
        }
    }
}
