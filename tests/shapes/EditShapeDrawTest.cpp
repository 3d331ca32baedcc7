// Step drawing: splitting, pasting into a range, strokes and the step stamp.
#include "ShapeTestSupport.h"
#include "shapes/ShapeDrawData.h"

#include <gtest/gtest.h>

using shape_test::is_well_formed;
using shape_test::shape_of;
using shape_test::tables;

TEST (EditShapeDraw, ChopKeepsTheCurveAndSkipsExistingPoints)
{
    fast_Bezier fb (tables());
    // Controls of 0.5 and 0.5 make a straight segment, so values along it can be worked out by
    // hand.
    auto s = shape_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f }, { 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 0.1f } });
    s.Chop_Segment (0.5f, &fb);
    EXPECT_EQ (s.segments.size(), 2u);

    bool nothing = false;
    // The cut falls halfway along the line from (0, 0) to (0.5, 0.5), so the new point has to be
    // (0.25, 0.25).
    s.Chop_Segment_with_index_returned (0.25f, &fb, nothing);
    EXPECT_FALSE (nothing);
    ASSERT_EQ (s.segments.size(), 3u);
    EXPECT_EQ (s.segments[1].x1, 0.25f);
    EXPECT_FLOAT_EQ (s.segments[1].y1, 0.25f);
    // Both ends of the range and the point just made already exist. The flag must report that, and
    // the segment count must stay at 3, or repeated cuts would pile up zero-width segments.
    for (float x : { 0.0f, 1.0f, 0.25f })
    {
        s.Chop_Segment_with_index_returned (x, &fb, nothing);
        EXPECT_TRUE (nothing) << x;
    }
    EXPECT_EQ (s.segments.size(), 3u);
}

TEST (EditShapeDraw, PasteIntoARangeAndReversed)
{
    fast_Bezier fb (tables());
    const auto ramp = shape_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f } });

    auto target = shape_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f } });
    // Cutting at both borders first means the range holds whole segments, so the paste can replace
    // them without touching the curve outside.
    target.Chop_Segment (0.25f, &fb);
    target.Chop_Segment (0.5f, &fb);
    // The insertion leaves repair to the caller, so the shape is checked only after the repair
    // pass. The whole ramp is squeezed into a quarter of the width: its middle, 0.5, lands at
    // 0.375, where the old curve had 0.375.
    target.insert_shape_STEP_no_repare (&ramp, 0.25f, 0.5f, true);
    target.Repare_in_case_lot_of_point_mess (false);
    EXPECT_TRUE (is_well_formed (target));
    EXPECT_FLOAT_EQ (target.get_value_at_X_Position (0.375f, &fb), 0.5f);  // rising copy
    EXPECT_FLOAT_EQ (target.get_value_at_X_Position (0.125f, &fb), 0.125f); // outside unchanged
    EXPECT_FLOAT_EQ (target.get_value_at_X_Position (0.75f, &fb), 0.75f);

    auto reversed = shape_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f } });
    reversed.Chop_Segment (0.25f, &fb);
    reversed.Chop_Segment (0.5f, &fb);
    // Giving the borders in falling order reverses the copy. At x = 0.3 it reads the ramp at (0.5
    // - 0.3) / 0.25 = 0.8.
    reversed.insert_shape_STEP_no_repare (&ramp, 0.5f, 0.25f, true);
    reversed.Repare_in_case_lot_of_point_mess (false);
    EXPECT_TRUE (is_well_formed (reversed));
    EXPECT_FLOAT_EQ (reversed.get_value_at_X_Position (0.3f, &fb), 0.8f); // falling copy
    EXPECT_FLOAT_EQ (reversed.get_value_at_X_Position (0.75f, &fb), 0.75f);
    // Connecting segments join the copy to the untouched parts.
    bool highlighted = false;
    for (const auto& g : reversed.segments)
        highlighted = highlighted || g.start_glow == 1.0f;
    EXPECT_TRUE (highlighted);
}

TEST (EditShapeDraw, Strokes)
{
    fast_Bezier fb (tables());
    NIRD_SHAPE empty;
    // Drawing into a shape with no segments must leave it empty.
    empty.draw_step_H (0.2f, 0.4f, 0.7f, &fb);
    EXPECT_TRUE (empty.segments.empty());

    auto s = shape_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f } });
    // The level 1.5 is limited to 1.0, the top of the value range.
    s.draw_step_H (0.25f, 0.5f, 1.5f, &fb);
    EXPECT_TRUE (is_well_formed (s));
    EXPECT_EQ (s.get_value_at_X_Position (0.3f, &fb), 1.0f);
    EXPECT_FLOAT_EQ (s.get_value_at_X_Position (0.75f, &fb), 0.75f);

    auto line = shape_of ({ { 0.0f, 0.2f, 0.5f, 0.5f, 1.0f, 0.2f } });
    line.draw_step_Lin (0.25f, 0.5f, 0.1f, 0.8f, &fb); // moving right: from the new value to the old
    EXPECT_TRUE (is_well_formed (line));
    EXPECT_FLOAT_EQ (line.get_value_at_X_Position (0.25f, &fb), 0.8f);
    // The stroke falls from 0.8 to 0.2 over a width of 0.25, so 0.0001 before its end it is still
    // about 0.00024 too high, well within the tolerance.
    EXPECT_NEAR (line.get_value_at_X_Position (0.4999f, &fb), 0.2f, 1e-3f);
}

TEST (EditShapeDraw, StampShapeFollowsTheTools)
{
    SHAPE_DRAW_Data tools;
    ASSERT_EQ (tools.stamp->segments.size(), 3u);
    EXPECT_EQ (tools.stamp->segments[0].x2, 0.0f); // default: vertical rise, fall over the whole step
    EXPECT_EQ (tools.stamp->segments[1].x2, 1.0f);

    // Changing the fields does not show in the stamp until the update call. Attack and decay add
    // up to 1.2, more than one step, so each is scaled to 0.5; the control value 2.0 is limited to
    // 1.0.
    tools.attack = 0.6f;
    tools.decay = 0.6f;
    tools.decay_c1 = 2.0f;
    tools.update_from_current_tools();
    EXPECT_FLOAT_EQ (tools.stamp->segments[0].x2, 0.5f); // rescaled by 1 / (attack + decay)
    EXPECT_FLOAT_EQ (tools.stamp->segments[1].x2, 1.0f);
    EXPECT_EQ (tools.stamp->segments[1].c1, 1.0f);

    auto* same = new NIRD_SHAPE_Store();
    same->add_segment_abcdef (0, 0, 50000, 50000, 20, 0);
    same->add_segment_abcdef (20, 0, 50000, 50000, 40, 0);
    same->add_segment_abcdef (40, 0, 50000, 50000, 64, 0);
    // A store that already has three segments is refilled and handed back as the same object, so
    // it must have only one owner afterwards. The points 20, 40 and 64 are overwritten by those of
    // the tools.
    std::unique_ptr<NIRD_SHAPE_Store> kept (tools.get_store_shape_from_tool (same));
    EXPECT_EQ (kept.get(), same);
    EXPECT_FLOAT_EQ (kept->segments()[0].x2, 0.5f);

    std::unique_ptr<NIRD_SHAPE_Store> fresh (tools.get_store_shape_from_tool (new NIRD_SHAPE_Store()));
    EXPECT_EQ (fresh->segment_count(), 3);
}

TEST (EditShapeDraw, InsertStepLandsInTheRightStep)
{
    fast_Bezier fb (tables());
    SHAPE_DRAW_Data tools;
    struct Case { int step, steps; float from, to; };
    // Step 2 of 8 starts at 2 / 8 = 0.25 and is 0.125 wide.
    const Case cases[] = {
        { 7, 4, 0.75f, 1.0f }, // index beyond the grid: the last step
        { 0, 1, 0.0f, 0.5f },  // one or two steps are half the shape wide
        { 1, 2, 0.5f, 1.0f },
        { 2, 8, 0.25f, 0.375f },
    };
    for (const auto& c : cases)
    {
        auto s = shape_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 0.0f } });
        tools.Insert_Step (c.step, 0.8f, -1, -1, -1, -1, &fb, 1.0f, 0.0f, &s, c.steps);
        EXPECT_TRUE (is_well_formed (s));
        // Vertical rise to the peak at the step start, falling to 0 at its end.
        EXPECT_FLOAT_EQ (s.get_value_at_X_Position (c.from + 0.0001f, &fb), 0.8f - 0.8f * 0.0001f / (c.to - c.from)) << c.step;
        EXPECT_NEAR (s.get_value_at_X_Position (c.to - 0.0001f, &fb), 0.0f, 1e-3f) << c.step;
        // A step that starts at 0 has no curve before it to check.
        if (c.from > 0.0f)
        {
            EXPECT_EQ (s.get_value_at_X_Position (c.from - 0.01f, &fb), 0.0f);
        }
    }
}

TEST (EditShapeDraw, InsertStepRepeatsAndFlatSteps)
{
    fast_Bezier fb (tables());
    SHAPE_DRAW_Data tools;
    auto s = shape_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 0.0f } });
    // Step 0 of 4 covers 0 to 0.25. Two repeats make each 0.125 wide, and the second peak is
    // raised by 0.25, from 0.5 to 0.75.
    tools.Insert_Step (0, 0.5f, -1, -1, -1, -1, &fb, 2.0f, 0.25f, &s, 4);
    EXPECT_TRUE (is_well_formed (s));
    EXPECT_NEAR (s.get_value_at_X_Position (0.0001f, &fb), 0.5f, 1e-3f);
    EXPECT_NEAR (s.get_value_at_X_Position (0.1251f, &fb), 0.75f, 1e-3f); // the second repeat is higher

    // With neither attack nor decay the step holds its level over its full width, here 0.25 to
    // 0.5, instead of rising and falling.
    tools.attack = 0.0f;
    tools.decay = 0.0f;
    tools.update_from_current_tools();
    auto flat = shape_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 0.0f } });
    tools.Insert_Step (1, 0.6f, -1, -1, -1, -1, &fb, 1.0f, 0.0f, &flat, 4);
    EXPECT_EQ (flat.get_value_at_X_Position (0.3f, &fb), 0.6f);
    EXPECT_EQ (flat.get_value_at_X_Position (0.6f, &fb), 0.0f);
}

TEST (EditShapeDraw, ShiftToPeakWrapsAroundTheStart)
{
    fast_Bezier fb (tables());
    SHAPE_DRAW_Data tools;
    tools.attack = 0.5f;
    tools.decay = 0.5f;
    // Without the shift the peak would lie in the middle of the step, at 0.125. Moving it to 0
    // pushes the rise below the start, so it wraps to 0.875 to 1, with its halfway point at
    // 0.9375.
    tools.shift_to_peak = true;
    tools.update_from_current_tools();
    auto s = shape_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 0.0f } });
    tools.Insert_Step (0, 1.0f, -1, -1, -1, -1, &fb, 1.0f, 0.0f, &s, 4);
    EXPECT_TRUE (is_well_formed (s));
    // The peak sits at the step start; the rise comes at the end of the shape.
    EXPECT_NEAR (s.get_value_at_X_Position (0.0f, &fb), 1.0f, 1e-3f);
    EXPECT_NEAR (s.get_value_at_X_Position (0.9375f, &fb), 0.5f, 0.02f);
    EXPECT_NEAR (s.get_value_at_X_Position (0.0625f, &fb), 0.5f, 0.02f);
    EXPECT_EQ (s.get_value_at_X_Position (0.5f, &fb), 0.0f);
}
