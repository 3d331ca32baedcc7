// Shape functions and the repair passes of the editing form.
#include "ShapeTestSupport.h"

#include <gtest/gtest.h>

using shape_test::is_well_formed;
using shape_test::shape_of;
using shape_test::tables;

namespace
{
// Looks at segment ends only, so a curve bulging past its end points is not noticed. Starting from
// 1 relies on values staying within 0 to 1.
float lowest (const NIRD_SHAPE& s)
{
    float m = 1.0f;
    for (const auto& g : s.segments)
        m = std::min ({ m, g.y1, g.y2 });
    return m;
}

float highest (const NIRD_SHAPE& s)
{
    float m = 0.0f;
    for (const auto& g : s.segments)
        m = std::max ({ m, g.y1, g.y2 });
    return m;
}

// Builds a zigzag of n equally wide straight segments, alternating between 0 and 1. Each end is
// computed by the same expression as the next start, so neighbours meet exactly and the last end
// is exactly 1.
NIRD_SHAPE many_segments (int n)
{
    NIRD_SHAPE s;
    for (int i = 0; i < n; ++i)
        s.segments.emplace_back (float (i) / n, float (i % 2), 0.5f, 0.5f, float (i + 1) / n, float ((i + 1) % 2));
    return s;
}
}

TEST (EditShapeFunctions, RepairJoinsSegmentsAndSpansTheRange)
{
    auto s = shape_of ({ { 0.1f, 0.2f, 0.5f, 0.5f, 0.4f, 0.3f }, { 0.5f, 0.6f, 0.5f, 0.5f, 0.8f, 0.9f } });
    s.segments[1].x1 = 0.45f; // out of step with the previous end
    // Where neighbours disagree, the start of the later segment wins: the first segment's end
    // moves from (0.4, 0.3) to (0.45, 0.6). The outer ends are then stretched to 0 and 1.
    s.Repare_in_case_lot_of_point_mess (false);
    EXPECT_TRUE (is_well_formed (s));
    EXPECT_EQ (s.segments[0].x2, 0.45f);
    EXPECT_EQ (s.segments[0].y2, 0.6f);

    // A lone segment is both first and last, so both of its ends must move. Its rise of only 0.001
    // has to count as flat.
    auto single = shape_of ({ { 0.3f, 0.2f, 0.5f, 0.5f, 0.6f, 0.201f } });
    single.Repare_in_case_lot_of_point_mess (false);
    EXPECT_EQ (single.segments[0].x1, 0.0f);
    EXPECT_EQ (single.segments[0].x2, 1.0f);
    EXPECT_EQ (single.segments[0].steepness, 0.0f);
}

TEST (EditShapeFunctions, RepairWithMergingJoinsOppositeVerticals)
{
    // Up then down at x = 0.5 collapses into one vertical segment.
    auto spike = shape_of ({ { 0.0f, 0.2f, 0.5f, 0.5f, 0.5f, 0.2f }, { 0.5f, 0.2f, 0.5f, 0.5f, 0.5f, 0.9f },
                             { 0.5f, 0.9f, 0.5f, 0.5f, 0.5f, 0.4f }, { 0.5f, 0.4f, 0.5f, 0.5f, 1.0f, 0.4f } });
    // The argument turns merging on. The two verticals 0.2 to 0.9 and 0.9 to 0.4 become one from
    // 0.2 to 0.4, so four segments turn into three.
    spike.Repare_in_case_lot_of_point_mess (true);
    EXPECT_EQ (spike.segments.size(), 3u);
    EXPECT_TRUE (is_well_formed (spike));

    // Two verticals in the same direction stay.
    auto stairs = shape_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.0f }, { 0.5f, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f },
                              { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.9f }, { 0.5f, 0.9f, 0.5f, 0.5f, 1.0f, 0.9f } });
    stairs.Repare_in_case_lot_of_point_mess (true);
    EXPECT_EQ (stairs.segments.size(), 4u);
}

TEST (EditShapeFunctions, CleanSegmentMergesStraightRunsAndStackedPoints)
{
    auto s = shape_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 0.25f, 0.25f }, { 0.25f, 0.25f, 0.5f, 0.5f, 0.5f, 0.5f },
                         { 0.5f, 0.5f, 0.5f, 0.5f, 0.5004f, 0.5004f }, { 0.5004f, 0.5004f, 0.2f, 0.8f, 1.0f, 0.1f } });
    // The first two segments lie on one straight line and the third is only 0.0004 wide, so all
    // three collapse into one. The last is curved and has to keep its controls, which the check on
    // c1 confirms.
    s.Clean_Segment (true, false);
    EXPECT_TRUE (is_well_formed (s));
    ASSERT_EQ (s.segments.size(), 2u);
    EXPECT_EQ (s.segments[0].x1, 0.0f);
    EXPECT_EQ (s.segments[1].c1, 0.2f);
}

TEST (EditShapeFunctions, SimplifyKeepsPeaksAndRangeLimits)
{
    // Points on a straight run go, the peak stays.
    auto s = shape_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 0.2f, 0.2f }, { 0.2f, 0.2f, 0.5f, 0.5f, 0.4f, 0.4f },
                         { 0.4f, 0.4f, 0.5f, 0.5f, 0.6f, 0.8f }, { 0.6f, 0.8f, 0.5f, 0.5f, 1.0f, 0.1f } });
    // The slope is 1 on both sides of 0.2, so that point is redundant. At 0.4 it changes from 1 to
    // 2 and at 0.6 it turns downward, so both points stay.
    s.SIMPLIFY (0.0f, 1.0f, 0, false);
    ASSERT_EQ (s.segments.size(), 3u);
    EXPECT_EQ (s.segments[1].x1, 0.4f);
    EXPECT_EQ (s.segments[2].x1, 0.6f); // the peak

    auto outside = shape_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 0.2f, 0.2f }, { 0.2f, 0.2f, 0.5f, 0.5f, 1.0f, 1.0f } });
    // The join at 0.2 lies outside the range 0.5 to 1 and must survive, although the line through
    // it is straight. Over the full range the same join goes.
    outside.SIMPLIFY (0.5f, 1.0f, 0, false);
    EXPECT_EQ (outside.segments.size(), 2u);
    outside.SIMPLIFY (0.0f, 1.0f, 0, false);
    EXPECT_EQ (outside.segments.size(), 1u);
}

TEST (EditShapeFunctions, NormalizeMapsIntoTheRange)
{
    struct Case { float y_lo, y_hi, lo, hi; };
    const Case cases[] = {
        { 0.4f, 0.6f, 0.2f, 0.8f }, // stretched, then mapped
        { 0.0f, 1.0f, 0.2f, 0.8f }, // already spanning 0..1: still mapped
        { 0.1f, 0.7f, 0.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        auto s = shape_of ({ { 0.0f, c.y_lo, 0.5f, 0.5f, 0.5f, c.y_hi }, { 0.5f, c.y_hi, 0.3f, 0.7f, 1.0f, 0.5f * (c.y_lo + c.y_hi) } });
        // Values are moved linearly: with 0.4 to 0.6 mapped to 0.2 to 0.8, the midpoint 0.5 stays
        // 0.5. The controls describe the curve relative to its segment, so they must not change.
        s.function_Normalize (c.lo, c.hi);
        EXPECT_NEAR (lowest (s), c.lo, 1e-6f) << c.y_lo << ".." << c.y_hi;
        EXPECT_NEAR (highest (s), c.hi, 1e-6f) << c.y_lo << ".." << c.y_hi;
        EXPECT_NEAR (s.segments[1].y2, 0.5f * (c.lo + c.hi), 1e-6f);
        EXPECT_EQ (s.segments[1].c1, 0.3f);
    }

    // A flat shape has no height to divide by, so it must come back unchanged.
    auto flat = shape_of ({ { 0.0f, 0.4f, 0.5f, 0.5f, 1.0f, 0.4f } });
    flat.function_Normalize (0.2f, 0.8f);
    EXPECT_EQ (flat.segments[0].y1, 0.4f);
}

TEST (EditShapeFunctions, DoubleAndMirror)
{
    fast_Bezier fb (tables());
    auto ramp = shape_of ({ { 0.0f, 0.0f, 0.8f, 0.2f, 1.0f, 1.0f } });
    const NIRD_SHAPE original (&ramp);

    NIRD_SHAPE twice (&ramp);
    // The shape is squeezed to half width and repeated: x = 0.3 shows what the original had at
    // 0.6, and 0.8 shows the same again.
    twice.function_DIV (&fb);
    EXPECT_TRUE (is_well_formed (twice));
    for (float x : { 0.1f, 0.3f, 0.45f })
    {
        // The split at 0.5 refits the curve's controls, so the copies follow it closely, not exactly.
        EXPECT_NEAR (twice.get_value_at_X_Position (x, &fb), original.get_value_at_X_Position (2 * x, &fb), 0.02f) << x;
        // The second half is compared with the first, not with the original. Any refitting error
        // is common to both, so the tolerance can be much tighter.
        EXPECT_NEAR (twice.get_value_at_X_Position (x + 0.5f, &fb), twice.get_value_at_X_Position (x, &fb), 1e-6f) << x;
    }

    NIRD_SHAPE mirrored (&ramp);
    // The second half runs backwards here, so x and 1 - x both show the original at 2x.
    mirrored.function_Mirror (&fb);
    EXPECT_TRUE (is_well_formed (mirrored));
    for (float x : { 0.1f, 0.3f, 0.45f })
    {
        EXPECT_NEAR (mirrored.get_value_at_X_Position (x, &fb), original.get_value_at_X_Position (2 * x, &fb), 2e-3f) << x;
        EXPECT_NEAR (mirrored.get_value_at_X_Position (1.0f - x, &fb), original.get_value_at_X_Position (2 * x, &fb), 2e-3f) << x;
    }

    // Doubling 513 segments would need at least 1026. Both functions must decline such a shape and
    // leave its segment count alone.
    auto big = many_segments (513);
    big.function_DIV (&fb);
    EXPECT_EQ (big.segments.size(), 513u);
    big.function_Mirror (&fb);
    EXPECT_EQ (big.segments.size(), 513u);
}

TEST (EditShapeFunctions, Flips)
{
    fast_Bezier fb (tables());
    auto s = shape_of ({ { 0.0f, 0.1f, 0.9f, 0.2f, 0.3f, 0.8f }, { 0.3f, 0.8f, 0.5f, 0.5f, 1.0f, 0.4f } });
    const NIRD_SHAPE original (&s);
    s.function_FLIP_H();
    EXPECT_TRUE (is_well_formed (s));
    for (float x : { 0.1f, 0.25f, 0.6f })
        EXPECT_NEAR (s.get_value_at_X_Position (1.0f - x, &fb), original.get_value_at_X_Position (x, &fb), 2e-4f);
    // This acts on the shape already flipped left to right. Its first point is the old last one,
    // so 0.4 becomes 0.6, and the old first value 0.1 ends up last as 0.9.
    s.function_FLIP_V();
    EXPECT_FLOAT_EQ (s.segments[0].y1, 0.6f);
    EXPECT_FLOAT_EQ (s.segments[1].y2, 0.9f);
}

TEST (EditShapeFunctions, ShiftRightThenLeftRestoresThePoints)
{
    auto s = shape_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 0.25f, 1.0f }, { 0.25f, 1.0f, 0.5f, 0.5f, 0.5f, 0.0f },
                         { 0.5f, 0.0f, 0.5f, 0.5f, 1.0f, 0.5f } });
    // The shift is half the width. The segments starting at 0 and 0.25 move to 0.5 and 0.75, and
    // the one starting at 0.5 wraps round to 0.
    s.do_Shift (true);
    EXPECT_TRUE (is_well_formed (s));
    EXPECT_FALSE (s.LI);
    // The last half moves to the front, followed by the closing jump from 0.5 back to 0.
    const auto starts = [&s]
    {
        std::vector<float> x;
        for (const auto& g : s.segments)
            x.push_back (g.x1);
        return x;
    };
    // The repeated 0.5 is the zero-width closing segment, needed because the old end value 0.5 and
    // start value 0 differ. Quarters are exact in floating point, so the lists can be compared
    // directly.
    EXPECT_EQ (starts(), (std::vector<float> { 0.0f, 0.5f, 0.5f, 0.75f }));
    EXPECT_EQ (s.segments[1].y1, 0.5f);
    EXPECT_EQ (s.segments[1].y2, 0.0f);

    // Back to the old positions, the closing jump now at the start.
    s.do_Shift (false);
    EXPECT_TRUE (is_well_formed (s));
    EXPECT_EQ (starts(), (std::vector<float> { 0.0f, 0.0f, 0.25f, 0.5f }));
    EXPECT_EQ (s.segments[2].y1, 1.0f);
    EXPECT_EQ (s.segments[3].y2, 0.5f);
}

TEST (EditShapeFunctions, RemoveTangentsKeepsTurns)
{
    auto s = shape_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 0.2f, 0.2f }, { 0.2f, 0.2f, 0.5f, 0.5f, 0.4f, 0.41f },
                         { 0.4f, 0.41f, 0.5f, 0.5f, 0.6f, 0.9f }, { 0.6f, 0.9f, 0.5f, 0.5f, 1.0f, 0.2f } });
    // At 0.2 the slope goes from 1 to 1.05, within the tolerance. At 0.4 it jumps to 2.45 and at
    // 0.6 it changes sign, so these points stay. The first segment is then extended to 0.4 to
    // close the gap.
    s.function_REMOVE_TANGEANTE (0.1f);
    ASSERT_EQ (s.segments.size(), 3u); // the nearly straight point at 0.2 goes
    EXPECT_EQ (s.segments[0].x2, 0.4f);
    EXPECT_EQ (s.segments[1].x1, 0.4f);
    EXPECT_EQ (s.segments[2].x1, 0.6f);
}

TEST (EditShapeFunctions, SmoothKeepsTheShapeWellFormed)
{
    auto s = many_segments (8);
    // One point is selected beforehand so that the check for cleared selections has something to
    // clear.
    s.segments[3].start_selected = true;
    s.function_SMOOTH();
    EXPECT_TRUE (is_well_formed (s));
    // At least two segments must remain, or the loop over the inner points below would check
    // nothing.
    EXPECT_GE (s.segments.size(), 2u);
    for (const auto& g : s.segments)
        EXPECT_FALSE (g.start_selected || g.end_selected);
    // Corners are cut: no point reaches the old extremes inside the shape.
    for (size_t k = 1; k < s.segments.size(); ++k)
        EXPECT_TRUE (s.segments[k].y1 > 0.0f && s.segments[k].y1 < 1.0f) << k;
}
