// Hit test, rectangle selection and dragging of the editing form.
#include "ShapeTestSupport.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

using shape_test::shape_of;
using shape_test::tables;

namespace
{
// A rising curve, a flat segment and a falling straight segment on a square surface of 100 x 100 pixels.
NIRD_SHAPE sample_shape()
{
    return shape_of ({ { 0.0f, 0.0f, 0.2f, 0.8f, 0.4f, 0.6f }, { 0.4f, 0.6f, 0.5f, 0.5f, 0.7f, 0.6f },
                       { 0.7f, 0.6f, 0.5f, 0.5f, 1.0f, 0.2f } });
}

int hit (NIRD_SHAPE& s, float mx, float y, int* index = nullptr, float* px = nullptr, bool no_handles = false)
{
    fast_Bezier fb (tables());
    float ox = -1.0f, oy = -1.0f;
    int i = -1;
    const int r = NIRD_SHAPE::get_X_Y_From_shape (&s.segments, mx, 1.0f - y, 100, 100, &ox, &oy, &i, &fb, no_handles, 1.0f);
    if (index != nullptr) *index = i;
    if (px != nullptr) *px = ox;
    return r;
}
}

TEST (EditShapeSelection, HitTestFindsPointsHandlesAndCurve)
{
    auto s = sample_shape();
    int index = -1;
    EXPECT_EQ (hit (s, 0.42f, 0.61f, &index), 2);
    EXPECT_EQ (index, 1);
    EXPECT_EQ (hit (s, 0.99f, 0.21f, &index), 4);
    EXPECT_EQ (index, 2);
    EXPECT_EQ (hit (s, 0.08f, 0.48f, &index), 3); // handle of the first segment at (0.08, 0.48)
    EXPECT_EQ (index, 0);
    EXPECT_EQ (hit (s, 0.08f, 0.48f, &index, nullptr, true), 0); // handles off

    EXPECT_EQ (hit (s, 0.55f, 0.605f, &index), 1); // on the flat segment
    EXPECT_EQ (index, 1);
    EXPECT_EQ (hit (s, 0.55f, 0.7f, &index), 0);
    EXPECT_EQ (index, 1);
}

TEST (EditShapeSelection, WithoutCurveTablesACurvedSegmentIsHitOnItsChord)
{
    // A view not yet bound to an engine has no tables; its curved segments read as lines.
    auto s = sample_shape();
    struct Case { float mx, y; int kind; };
    for (const Case c : { Case { 0.2f, 0.305f, 1 }, Case { 0.2f, 0.4f, 0 }, Case { 0.55f, 0.605f, 1 } })
    {
        int index = -1;
        EXPECT_EQ (NIRD_SHAPE::get_X_Y_From_shape (&s.segments, c.mx, 1.0f - c.y, 100, 100, nullptr, nullptr,
                                                   &index, nullptr, false, 1.0f), c.kind) << c.mx << ", " << c.y;
        EXPECT_EQ (index, c.mx < 0.4f ? 0 : 1);
    }
}

TEST (EditShapeSelection, SelectedPointsAreEasierToHit)
{
    auto s = sample_shape();
    EXPECT_EQ (hit (s, 0.4f + 0.031f, 0.602f), 1); // too far for an unselected point: the curve
    s.segments[1].start_selected = true;
    EXPECT_EQ (hit (s, 0.4f + 0.031f, 0.602f), 2);

    // A handle within 0.028 of its points only answers right on top of it.
    auto close = shape_of ({ { 0.0f, 0.0f, 0.03f, 0.04f, 0.4f, 0.6f }, { 0.4f, 0.6f, 0.5f, 0.5f, 1.0f, 0.6f } });
    // The handle sits at (0.012, 0.024), within 0.028 of the start point.
    EXPECT_NE (hit (close, 0.017f, 0.024f), 3);
    EXPECT_EQ (hit (close, 0.014f, 0.024f), 3);
}

TEST (EditShapeSelection, RectangleSelection)
{
    auto s = sample_shape();
    const juce::Rectangle<float> around_middle (0.35f, 0.3f, 0.4f, 0.2f); // screen y runs downward
    NIRD_SHAPE::Selection_Point_Select (&s.segments, &around_middle, false, false);
    EXPECT_FALSE (s.segments[0].end_selected); // the shared point is selected once, as a start
    EXPECT_TRUE (s.segments[1].start_selected);
    EXPECT_TRUE (s.segments[2].start_selected);
    EXPECT_FALSE (s.segments[1].end_selected);
    EXPECT_FALSE (s.segments[0].start_selected);

    const juce::Rectangle<float> first_point (0.0f, 0.95f, 0.05f, 0.1f);
    NIRD_SHAPE::Selection_Point_Select (&s.segments, &first_point, true, true);
    EXPECT_TRUE (s.segments[0].start_selected);
    EXPECT_TRUE (s.segments[1].start_selected); // added, not replaced

    const juce::Rectangle<float> empty;
    NIRD_SHAPE::Selection_Point_Select (&s.segments, &empty, true, false);
    for (const auto& g : s.segments)
        EXPECT_FALSE (g.start_selected || g.end_selected || g.handle_selected);
}

TEST (EditShapeSelection, DragWithLimitsAndGrid)
{
    auto s = sample_shape();
    s.Drag_Start_X1 (1, 100, 100);
    s.Drag (-10.0f, 0.0f, 4, 0, true, 0.0f, 1.0f, 0.0f); // to x = 0.3 on a grid of 4
    EXPECT_FLOAT_EQ (s.segments[1].x1, 0.25f);
    EXPECT_FLOAT_EQ (s.segments[0].x2, 0.25f); // the previous end follows
    s.Drag (-90.0f, -50.0f, 0, 0, true, 0.0f, 1.0f, 0.0f); // beyond the previous point
    EXPECT_FLOAT_EQ (s.segments[1].x1, 0.0f);
    EXPECT_FLOAT_EQ (s.segments[1].y1, 1.0f);

    // Nearest grid line outside the limits: the nearest one inside.
    auto t = sample_shape();
    t.segments[1].x1 = 0.45f;
    t.segments[0].x2 = 0.45f;
    t.segments[1].x2 = 0.55f;
    t.segments[2].x1 = 0.55f;
    t.Drag_Start_X1 (2, 100, 100);
    t.Drag (-10.0f, 0.0f, 2, 0, true, 0.0f, 1.0f, 0.0f); // wants 0.45, grid says 0.5
    EXPECT_FLOAT_EQ (t.segments[2].x1, 0.5f);
    t.Drag (-20.0f, 0.0f, 4, 0, true, 0.0f, 1.0f, 0.0f); // nearest line 0.25 lies left of 0.45
    EXPECT_FLOAT_EQ (t.segments[2].x1, 0.5f);
}

TEST (EditShapeSelection, EndPointsKeepTheirX)
{
    auto s = sample_shape();
    s.Drag_Start_X1 (0, 100, 100);
    s.Drag (30.0f, -20.0f, 0, 0, true, 0.0f, 1.0f, 0.0f);
    EXPECT_EQ (s.segments[0].x1, 0.0f);
    EXPECT_FLOAT_EQ (s.segments[0].y1, 0.2f);

    // Moving a selected block with the last end: the last point stays at x = 1.
    auto b = sample_shape();
    b.segments[1].start_selected = true;
    b.segments[2].start_selected = true;
    b.segments[2].end_selected = true;
    b.Drag_Start_X1 (1, 100, 100);
    b.Drag (10.0f, 10.0f, 0, 0, true, 0.0f, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ (b.segments[1].x1, 0.5f);
    EXPECT_FLOAT_EQ (b.segments[2].x1, 0.8f);
    EXPECT_EQ (b.segments[2].x2, 1.0f);
    EXPECT_FLOAT_EQ (b.segments[2].y2, 0.1f);
}

TEST (EditShapeSelection, HandleDrag)
{
    auto s = sample_shape();
    s.Drag_Start_XC (1, 100, 100, 1.0f); // flat: no handle
    auto result = s.Drag (10.0f, 10.0f, 0, 0, true, 0.0f, 1.0f, 0.0f);
    EXPECT_EQ (result, std::make_pair (0.5f, 0.5f));

    s.Drag_Start_XC (2, 100, 100, 1.0f);
    result = s.Drag (3.0f, 2.0f, 0, 0, true, 0.0f, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ (result.first, 0.6f);
    EXPECT_FLOAT_EQ (result.second, 0.55f); // falling segment: downward mouse raises c2
    EXPECT_EQ (s.segments[2].c1, result.first);

    s.Drag_Start_XC (2, 100, 100, 1.0f);
    result = s.Drag (3.0f, 0.0f, 4, 0, true, 0.0f, 1.0f, 0.0f); // handle x 0.7 + 0.69 * 0.3 snaps to 1.0
    EXPECT_FLOAT_EQ (result.first, 1.0f);
}

TEST (EditShapeSelection, StretchScalesAboutTheAnchor)
{
    auto s = shape_of ({ { 0.0f, 0.2f, 0.5f, 0.5f, 0.2f, 0.4f }, { 0.2f, 0.4f, 0.5f, 0.5f, 0.6f, 0.8f },
                         { 0.6f, 0.8f, 0.5f, 0.5f, 1.0f, 0.6f } });
    for (auto& g : s.segments)
        g.start_selected = true;
    s.segments[2].end_selected = true;
    s.Drag_Start_X1 (1, 100, 100);
    s.Drag (10.0f, 0.0f, 0, 0, false, 0.0f, 1.0f, 0.0f); // anchor 0.2 -> 0.3
    EXPECT_FLOAT_EQ (s.segments[1].x1, 0.3f);
    EXPECT_FLOAT_EQ (s.segments[2].x1, 1.0f - 0.4f * 0.7f / 0.8f); // right of the anchor
    EXPECT_EQ (s.segments[0].x1, 0.0f);
    EXPECT_FLOAT_EQ (s.segments[2].y2, 0.6f);
}
