// A module's report beside a curve travels with the copies of its store into the surface's short
// form; copying it into a store that holds a block (the record pool's) allocates nothing, and a
// pooled store lent again carries no earlier report. A node's morph names the math transforms of
// the shapes it stands between, for the report.
#include "messages/RecordPool.h"
#include "shapes/SG.h"
#include "shapes/ShapeShort.h"
#include "shapes/ShapeStore.h"
#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
NIRD_SHAPE_Store reported (int voices)
{
    NIRD_SHAPE_Store s;
    s.push_segment (NIRD_SHAPE_SEGMENT_Store { 0.0f, 0.1f, 0.5f, 0.5f, 1.0f, 0.8f });
    auto& d = s.display_for_edit();
    for (int v = 0; v < voices; ++v)
    {
        NIRD_SHAPE_Voice_Point p;
        p.x = (float) v / (float) voices;
        p.y = 0.25f;
        p.level = 0.5f + 0.01f * (float) v;
        p.voice = v;
        p.transform_a = v % 3 == 0 ? 270 : 0;
        p.transform_mix = 0.3f;
        d.add_voice (p);
    }
    d.voice_counts = NIRD_SHAPE_Display::pack_counts (voices, 2);
    d.transform_a = 271;
    d.transform_b = 270;
    d.transform_mix = 0.6f;
    return s;
}
}

TEST (ShapeDisplay, TheReportReachesTheShortFormWithEveryVoice)
{
    const auto source = reported (5);
    const NIRD_SHAPE_Store copy (&source); // the heap copy a record carries
    NIRD_SHAPE_Short s;
    copy.copy_to_short_remove_zero_points (&s);
    ASSERT_EQ (s.voice_points.size(), 5u);
    for (size_t v = 0; v < 5; ++v)
    {
        EXPECT_EQ (s.voice_points[v].x, source.display()->voice_points[v].x);
        EXPECT_EQ (s.voice_points[v].level, source.display()->voice_points[v].level);
        EXPECT_EQ (s.voice_points[v].voice, (int) v);
        EXPECT_EQ (s.voice_points[v].transform_a, v % 3 == 0 ? 270 : 0);
    }
    EXPECT_EQ (s.voice_counts, 5 | (2 << 16));
    EXPECT_EQ (s.transform_a, 271);
    EXPECT_EQ (s.transform_b, 270);
    EXPECT_EQ (s.transform_mix, 0.6f);

    // A store without a report leaves a reused short form without one.
    NIRD_SHAPE_Store plain;
    plain.push_segment (NIRD_SHAPE_SEGMENT_Store {});
    plain.copy_to_short_remove_zero_points (&s);
    EXPECT_TRUE (s.voice_points.empty());
    EXPECT_EQ (s.voice_counts, 0);
    EXPECT_EQ (s.transform_a, 0);
}

TEST (ShapeDisplay, APooledCopyTakesTheReportWithoutAllocatingAndIsLentAgainWithoutIt)
{
    sorbel::RecordPool pool (8, 8, 1, 1);
    const auto source = reported (NIRD_SHAPE_Display::kMaxVoicePoints + 3); // more than the block holds
    ASSERT_EQ (source.display()->voice_point_count, NIRD_SHAPE_Display::kMaxVoicePoints);

    NIRD_SHAPE_Store* lent = pool.take_shape();
    ASSERT_NE (lent, nullptr);
    long allocations = -1;
    {
        sorbel_test::AllocationCounter counter;
        lent->copy_from_store (&source);
        allocations = counter.count();
    }
    EXPECT_EQ (allocations, 0);
    ASSERT_NE (lent->display(), nullptr);
    EXPECT_EQ (lent->display()->voice_point_count, NIRD_SHAPE_Display::kMaxVoicePoints);
    EXPECT_EQ (lent->display()->voice_points[9].level, source.display()->voice_points[9].level);

    pool.give_shape (lent);
    NIRD_SHAPE_Store* again = pool.take_shape();
    ASSERT_EQ (again, lent);
    ASSERT_NE (again->display(), nullptr);
    EXPECT_EQ (again->display()->voice_point_count, 0);

    // A copy from a store without a report clears the block it finds.
    again->copy_from_store (&source);
    NIRD_SHAPE_Store plain;
    again->copy_from_store (&plain);
    EXPECT_EQ (again->display()->voice_point_count, 0);
    pool.give_shape (again);
}

// The math transforms a node's morph stands between: the lower shape's and the upper one's with
// the place between them, the nearest shape's alone when the node steps, none without any.
TEST (ShapeDisplay, AMorphNamesTheTransformsOfTheShapesItStandsBetween)
{
    const auto node = [] (std::initializer_list<int> transforms, int mode) {
        auto n = std::make_unique<SG>();
        n->shapes.clear();
        for (int id : transforms)
        {
            n->shapes.push_back (std::make_unique<NIRD_SHAPE_Store>());
            n->shapes.back()->SMM = id;
        }
        n->rec->SG_SHAPE_MORPH_MODE = mode;
        return n;
    };
    struct Case
    {
        std::initializer_list<int> transforms;
        int mode;
        float position;
        int a, b;
        float mix;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto& c : { Case { { 270, 0, 271 }, 2, 0.0f, 270, 0, 0.0f }, Case { { 270, 0, 271 }, 2, 0.25f, 270, 0, 0.5f },
                           Case { { 270, 0, 271 }, 1, 0.75f, 0, 271, 0.5f }, Case { { 270, 0, 271 }, 2, 1.0f, 0, 271, 1.0f },
                           Case { { 270, 0, 271 }, 2, 3.0f, 0, 271, 1.0f }, Case { { 270, 0, 271 }, 2, nan, 270, 0, 0.0f },
                           Case { { 270, 0, 271 }, 0, 0.3f, 0, 0, 0.0f },  // steps to the middle shape
                           Case { { 270, 0, 271 }, 0, 0.8f, 271, 0, 0.0f }, Case { { 5 }, 2, 0.6f, 5, 0, 0.0f },
                           Case { { 0, 0 }, 2, 0.5f, 0, 0, 0.0f } })
    {
        const auto t = node (c.transforms, c.mode)->morph_transforms (c.position);
        EXPECT_EQ (t.a, c.a) << c.mode << " at " << c.position;
        EXPECT_EQ (t.b, c.b) << c.mode << " at " << c.position;
        EXPECT_NEAR (t.mix, c.mix, 1e-6f) << c.mode << " at " << c.position;
    }
}
