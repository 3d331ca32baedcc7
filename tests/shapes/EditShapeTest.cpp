// Editing form: segment copies, shape copies, value at x, point lists, inserting, removing and
// linking points.
#include "ShapeTestSupport.h"

#include <gtest/gtest.h>

using shape_test::shape_of;
using shape_test::tables;

// Builds small shapes from rows of x1, y1, c1, c2, x2, y2 and checks what copying, cutting,
// reading and editing do to their segments. The tests share no shape; what they share is the set
// of curve tables, and each test that reads heights wraps it in its own fast_Bezier, which is
// passed to every lookup. Edits change a shape in place, so a test that compares before and after
// takes its copy first.
TEST (EditShape, SegmentCopies)
{
    NIRD_SHAPE_SEGMENT s (0.2f, 0.1f, 0.3f, 0.9f, 0.6f, 0.7f);
    EXPECT_FLOAT_EQ (s.width, 0.4f);
    EXPECT_FLOAT_EQ (s.height, 0.6f);
    EXPECT_FLOAT_EQ (s.steepness, 0.4f * 100.0f);
    s.start_selected = true;
    s.remove_mark = true;
    s.start_glow = 0.4f;

    // The second argument turns the segment and the third keeps the selection. The removal mark is
    // dropped even when the selection is kept, while the glow is carried over.
    const NIRD_SHAPE_SEGMENT kept (&s, false, true);
    EXPECT_TRUE (kept.start_selected);
    EXPECT_FALSE (kept.remove_mark);
    EXPECT_EQ (kept.start_glow, 0.4f);

    // Read sideways: (x, y) -> (y, 1 - x), controls exchanged.
    const NIRD_SHAPE_SEGMENT rotated (&s, true, false);
    EXPECT_FALSE (rotated.start_selected);
    // The start (0.2, 0.1) becomes (0.1, 1 - 0.2 = 0.8) and the end (0.6, 0.7) becomes (0.7, 1 -
    // 0.6 = 0.4).
    EXPECT_FLOAT_EQ (rotated.x1, 0.1f);
    EXPECT_FLOAT_EQ (rotated.y1, 0.8f);
    EXPECT_FLOAT_EQ (rotated.x2, 0.7f);
    EXPECT_FLOAT_EQ (rotated.y2, 0.4f);
    EXPECT_EQ (rotated.c1, 0.9f);
    EXPECT_EQ (rotated.c2, 0.3f);

    const NIRD_SHAPE_SEGMENT flat (0.0f, 0.5f, 0.5f, 0.5f, 1.0f, 0.502f);
    EXPECT_EQ (flat.steepness, 0.0f);
    // Ends given right to left are put in order, and controls are limited to 0..1. The controls do
    // not change places with the ends: c1 is 1.0 from 1.5, not 0.0 from -2.0.
    const NIRD_SHAPE_SEGMENT swapped (0.8f, 0.1f, 1.5f, -2.0f, 0.2f, 0.9f);
    EXPECT_EQ (swapped.x1, 0.2f);
    EXPECT_EQ (swapped.x2, 0.8f);
    EXPECT_EQ (swapped.c1, 1.0f);
    EXPECT_EQ (swapped.c2, 0.0f);
}

TEST (EditShape, ValueAtXAndPointLists)
{
    fast_Bezier fb (tables());
    NIRD_SHAPE empty;
    // With no segments, a lookup still answers with the middle height 0.5, and the point list
    // holds a single (0, 0).
    EXPECT_EQ (NIRD_SHAPE::get_value_at_X_Position (&empty.segments, 0.3f, &fb), 0.5f);
    ASSERT_EQ (empty.get_points_vector().size(), 1u);
    EXPECT_EQ (empty.get_points_vector()[0], std::make_pair (0.0f, 0.0f));

    auto s = shape_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.0f }, { 0.5f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f },
                         { 0.5f, 1.0f, 0.7f, 0.2f, 1.0f, 0.6f } });
    EXPECT_EQ (s.get_value_at_X_Position (0.25f, &fb), 0.0f);
    // The second segment is vertical at x = 0.5, from 0 up to 1. A lookup exactly on the jump
    // gives the height after it.
    EXPECT_EQ (s.get_value_at_X_Position (0.5f, &fb), 1.0f);
    EXPECT_EQ (s.get_value_at_X_Position (1.0f, &fb), 0.6f);
    EXPECT_EQ (s.get_value_at_X_Position (-1.0f, &fb), 0.0f);
    // Three joined segments give four points: each start once, plus the last end.
    EXPECT_EQ (s.get_points_vector().size(), 4u);
    const auto controls = s.get_points_vector_XYC();
    ASSERT_EQ (controls.size(), 3u);
    // The pair is the segment's c1 and c2 as stored, relative to its box, not a position in the
    // shape.
    EXPECT_EQ (controls[2], std::make_pair (0.7f, 0.2f));
}

TEST (EditShape, ShapeCopies)
{
    auto s = shape_of ({ { 0.0f, 0.2f, 0.3f, 0.8f, 0.4f, 0.9f }, { 0.4f, 0.9f, 0.5f, 0.5f, 1.0f, 0.1f } });
    s.SP = 2.0f;
    s.drag_index = 1;
    s.segments[0].start_selected = true;

    const NIRD_SHAPE copy (&s);
    EXPECT_EQ (copy.segments.size(), 2u);
    EXPECT_TRUE (copy.segments[0].start_selected);
    EXPECT_EQ (copy.SP, 2.0f);
    // The drag index belongs to the editing in progress, so a copy starts at 0 although the source
    // held 1.
    EXPECT_EQ (copy.drag_index, 0);

    // This form takes the settings, such as SP, and leaves the segments out.
    const NIRD_SHAPE header (false, &s);
    EXPECT_TRUE (header.segments.empty());
    EXPECT_EQ (header.SP, 2.0f);

    fast_Bezier fb (tables());
    // Both copies run right to left, and true also turns the heights over. The value v at x = 0.1
    // must therefore appear at 0.9, as v in the first copy and as 1 - v in the second.
    const NIRD_SHAPE reversed (&s, false);
    const NIRD_SHAPE upside (&s, true);
    for (float x : { 0.1f, 0.3f, 0.55f, 0.8f })
    {
        const float v = s.get_value_at_X_Position (x, &fb);
        EXPECT_NEAR (reversed.get_value_at_X_Position (1.0f - x, &fb), v, 2e-4f) << x;
        EXPECT_NEAR (upside.get_value_at_X_Position (1.0f - x, &fb), 1.0f - v, 2e-4f) << x;
    }
}

TEST (EditShape, PartOfAShape)
{
    auto s = shape_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 0.25f, 0.5f }, { 0.25f, 0.5f, 0.5f, 0.5f, 0.25f, 0.8f },
                         { 0.25f, 0.8f, 0.2f, 0.7f, 0.75f, 0.3f }, { 0.75f, 0.3f, 0.5f, 0.5f, 1.0f, 1.0f } });
    s.segments[2].start_selected = true;

    bool ok = false;
    const NIRD_SHAPE part (&s, 0.25f, 0.75f, &ok);
    EXPECT_TRUE (ok);
    ASSERT_EQ (part.segments.size(), 1u); // the leading vertical segment is dropped
    // The cut range 0.25..0.75 is stretched to 0..1, while heights stay as they were (0.8) and the
    // selection is cleared.
    EXPECT_EQ (part.segments[0].x1, 0.0f);
    EXPECT_EQ (part.segments[0].x2, 1.0f);
    EXPECT_EQ (part.segments[0].y1, 0.8f);
    EXPECT_FALSE (part.segments[0].start_selected);

    // Bounds in the wrong order report failure, but the result is a full copy, not an empty shape.
    const NIRD_SHAPE whole (&s, 0.6f, 0.2f, &ok);
    EXPECT_FALSE (ok);
    EXPECT_EQ (whole.segments.size(), 4u);

    // The range 0.3..0.4 lies inside the third segment and contains no whole segment, so nothing
    // is taken and the call reports failure.
    const NIRD_SHAPE nothing (&s, 0.3f, 0.4f, &ok);
    EXPECT_FALSE (ok);
    EXPECT_TRUE (nothing.segments.empty());
}

TEST (EditShape, InsertPointKeepsTheCurve)
{
    auto line = shape_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f } });
    line.insert_point_in_segment (0, 0.3f, 0.3f);
    ASSERT_EQ (line.segments.size(), 2u);
    for (const auto& g : line.segments)
    {
        // Splitting a straight line must leave both halves straight, with the controls at the
        // middle of their boxes.
        EXPECT_EQ (g.c1, 0.5f);
        EXPECT_EQ (g.c2, 0.5f);
    }
    EXPECT_EQ (line.segments[0].x2, 0.3f);
    EXPECT_EQ (line.segments[1].x1, 0.3f);

    fast_Bezier fb (tables());
    auto curve = shape_of ({ { 0.0f, 0.0f, 0.9f, 0.1f, 1.0f, 1.0f } });
    const float x = 0.6f;
    // The new point's height is read from the curve itself, so the insertion should not move the
    // curve at x.
    const float y = curve.get_value_at_X_Position (x, &fb);
    // Taken before the insertion, which replaces the segment in place.
    const NIRD_SHAPE before (&curve);
    curve.insert_point_in_segment (0, x, y);
    ASSERT_EQ (curve.segments.size(), 2u);
    EXPECT_TRUE (shape_test::is_well_formed (curve));
    // The tangent fit keeps both halves bent like the original.
    for (float p : { 0.2f, 0.4f, 0.75f, 0.9f })
        EXPECT_NEAR (curve.get_value_at_X_Position (p, &fb), before.get_value_at_X_Position (p, &fb), 0.06f) << p;

    curve.insert_point_in_segment (1, 0.1f, 0.5f); // outside segment 1: nothing
    // An index past the last segment is ignored as well.
    curve.insert_point_in_segment (5, 0.5f, 0.5f);
    EXPECT_EQ (curve.segments.size(), 2u);
}

TEST (EditShape, RemovePointTurnsItIntoTheControlPoint)
{
    auto s = shape_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f }, { 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f } });
    s.segments[1].start_selected = true;
    // Index 1 names the start of the second segment, which is the joint between the two. Removing
    // it merges them into one segment from (0, 0) to (1, 1), with the old joint at the middle of
    // the box.
    EXPECT_TRUE (s.remove_point_X1 (1));
    ASSERT_EQ (s.segments.size(), 1u);
    EXPECT_EQ (s.segments[0].x2, 1.0f);
    EXPECT_EQ (s.segments[0].c1, 0.5f);
    EXPECT_EQ (s.segments[0].c2, 0.5f);

    auto falling = shape_of ({ { 0.0f, 1.0f, 0.5f, 0.5f, 0.2f, 0.3f }, { 0.2f, 0.3f, 0.5f, 0.5f, 1.0f, 0.0f } });
    // False does not mean that nothing was removed: this unselected point goes too, whereas the
    // selected one above gave true.
    EXPECT_FALSE (falling.remove_point_X1 (1));
    // The joint (0.2, 0.3) is measured within the merged box from (0, 1) to (1, 0): c1 = 0.2 / 1
    // and c2 = (0.3 - 1) / (0 - 1) = 0.7.
    EXPECT_FLOAT_EQ (falling.segments[0].c1, 0.2f);
    EXPECT_FLOAT_EQ (falling.segments[0].c2, 0.7f);

    // The first point of a shape cannot be removed, and index 1 no longer exists after the merge.
    EXPECT_FALSE (falling.remove_point_X1 (0));
    EXPECT_FALSE (falling.remove_point_X1 (1));
    EXPECT_EQ (falling.segments.size(), 1u);
}

TEST (EditShape, LinkUnlink)
{
    auto s = shape_of ({ { 0.0f, 0.2f, 0.5f, 0.5f, 0.5f, 0.6f }, { 0.5f, 0.6f, 0.5f, 0.5f, 1.0f, 0.9f } });
    s.link_unlink (1, true); // a middle point: nothing
    EXPECT_FALSE (s.LI);
    s.link_unlink (0, false);
    EXPECT_FALSE (s.LI);
    s.link_unlink (0, true);
    EXPECT_TRUE (s.LI);
    // Linking makes the ends equal by giving the first point the last point's height: 0.2 becomes
    // 0.9.
    EXPECT_EQ (s.segments[0].y1, 0.9f);
    // Unlinking works from index 1, where linking was ignored.
    s.link_unlink (1, false);
    EXPECT_FALSE (s.LI);
}

TEST (EditShape, SettingPointLists)
{
    NIRD_SHAPE s;
    // Three points need two control pairs, one for each segment between them. The height 1.2 is
    // limited to 1.
    s.set_points_vector_with_XY_AND_PC ({ { 0.1f, 0.0f }, { 0.5f, 1.2f }, { 0.9f, 0.3f } }, { { 0.2f, 0.7f }, { 0.5f, 0.5f } });
    ASSERT_EQ (s.segments.size(), 2u);
    EXPECT_TRUE (shape_test::is_well_formed (s)); // the repair pass stretched it to 0..1
    EXPECT_EQ (s.segments[0].y2, 1.0f);
    EXPECT_EQ (s.segments[0].c1, 0.2f);

    // Points and control pairs alternate here, so seven entries are four points with three pairs
    // between them. The call replaces the earlier segments and does not add to them.
    s.set_points_vector_with_XYC ({ { 0.0f, 0.0f }, { 0.3f, 0.6f }, { -1.0f, 0.5f }, { 0.5f, 0.5f }, { 0.6f, 0.2f },
                                    { 0.5f, 0.5f }, { 1.0f, 1.0f } });
    ASSERT_EQ (s.segments.size(), 2u); // the segment from a point with negative x is skipped
    EXPECT_EQ (s.segments[0].c1, 0.3f);
    EXPECT_TRUE (shape_test::is_well_formed (s));
}
