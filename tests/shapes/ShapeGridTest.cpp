// Grid rebuilds of a store: equal steps, steps that keep on-grid segments, and given positions.
#include "ShapeTestSupport.h"

#include <gtest/gtest.h>

using shape_test::store_of;
using shape_test::tables;

namespace
{
std::unique_ptr<NIRD_SHAPE_Store> square()
{
    return store_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.0f },
                       { 0.5f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f },
                       { 0.5f, 1.0f, 0.5f, 0.5f, 1.0f, 1.0f } });
}
}

TEST (ShapeGrid, DiagonalOnFourSteps)
{
    fast_Bezier fb (tables());
    auto s = std::unique_ptr<NIRD_SHAPE_Store> (NIRD_SHAPE_Store::make_default());
    s->chop_on_grid (4, &fb);
    ASSERT_EQ (s->segment_count(), 4);
    for (int i = 0; i < 4; ++i)
    {
        const auto g = s->segments()[static_cast<size_t> (i)];
        EXPECT_EQ (g.x1, i * 0.25f);
        EXPECT_EQ (g.y1, i * 0.25f);
        EXPECT_EQ (g.c1, 0.5f);
        EXPECT_EQ (g.c2, 0.5f);
    }
    EXPECT_EQ (s->segments().back().x2, 1.0f);
}

TEST (ShapeGrid, JumpsAtGridPositionsStayVertical)
{
    fast_Bezier fb (tables());
    auto s = square();
    s->chop_on_grid (4, &fb);
    ASSERT_EQ (s->segment_count(), 5);
    const auto jump = s->segments()[2];
    EXPECT_EQ (jump.x1, 0.5f);
    EXPECT_EQ (jump.x2, 0.5f);
    EXPECT_EQ (jump.y1, 0.0f);
    EXPECT_EQ (jump.y2, 1.0f);

    // A step smaller than 1/256 is not kept as a jump.
    auto small = store_of ({ { 0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f }, { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.502f },
                             { 0.5f, 0.502f, 0.5f, 0.5f, 1.0f, 0.502f } });
    small->chop_on_grid (4, &fb);
    EXPECT_EQ (small->segment_count(), 4);
}

TEST (ShapeGrid, CurvedSegmentsGetFittedControls)
{
    fast_Bezier fb (tables());
    auto s = store_of ({ { 0.0f, 0.0f, 0.9f, 0.1f, 1.0f, 1.0f } });
    auto reference = store_of ({ { 0.0f, 0.0f, 0.9f, 0.1f, 1.0f, 1.0f } });
    s->chop_on_grid (8, &fb);
    ASSERT_EQ (s->segment_count(), 8);
    // The grid points lie on the old curve; between them the fitted controls keep it close.
    for (int k = 0; k < 8; ++k)
    {
        const float a = k / 8.0f, m = (k + 0.5f) / 8.0f;
        EXPECT_EQ (s->segments()[static_cast<size_t> (k)].y1, reference->get_value_at_X_Position (a, &fb));
        EXPECT_NEAR (s->get_value_at_X_Position (m, &fb), reference->get_value_at_X_Position (m, &fb), 0.05f) << m;
    }
}

TEST (ShapeGrid, KeepVerticalKeepsOnGridSegments)
{
    fast_Bezier fb (tables());
    auto s = store_of ({ { 0.0f, 0.0f, 0.8f, 0.2f, 0.25f, 0.6f },
                         { 0.25f, 0.6f, 0.5f, 0.5f, 0.25f, 0.1f },
                         { 0.25f, 0.1f, 0.3f, 0.9f, 0.5f, 0.4f },
                         { 0.5f, 0.4f, 0.5f, 0.5f, 1.0f, 0.4f } });
    s->chop_on_grid_keep_vertical (4, &fb);
    ASSERT_EQ (s->segment_count(), 5);
    EXPECT_EQ (s->segments()[0].c1, 0.8f);
    EXPECT_EQ (s->segments()[0].c2, 0.2f);
    EXPECT_EQ (s->segments()[1].x1, s->segments()[1].x2); // the jump stays
    EXPECT_EQ (s->segments()[2].c1, 0.3f);
    EXPECT_EQ (s->segments()[2].c2, 0.9f);
    EXPECT_EQ (s->segments()[3].x1, 0.5f);
    EXPECT_EQ (s->segments()[3].x2, 0.75f);
    EXPECT_EQ (s->segments()[4].x2, 1.0f);
}

TEST (ShapeGrid, FromVector)
{
    fast_Bezier fb (tables());
    auto s = store_of ({ { 0.0f, 0.2f, 0.5f, 0.5f, 0.3f, 0.2f },
                         { 0.3f, 0.2f, 0.7f, 0.1f, 0.6f, 0.9f },
                         { 0.6f, 0.9f, 0.5f, 0.5f, 1.0f, 0.5f } });
    s->chop_on_grid_from_vector ({ 0.0f, 0.15f, 0.3f, 0.6f, 0.8f }, &fb);
    ASSERT_EQ (s->segment_count(), 4);
    const auto& g = s->segments();
    EXPECT_EQ (g[0].c1, 0.5f); // flat gap: centred controls (the fit would give c2 = 0.2)
    EXPECT_EQ (g[0].c2, 0.5f);
    EXPECT_EQ (g[2].c1, 0.7f); // an old segment exactly on the positions keeps its controls
    EXPECT_EQ (g[2].c2, 0.1f);
    EXPECT_EQ (g[3].x1, 0.6f);
    EXPECT_EQ (g[3].x2, 1.0f); // the last end is forced to 1

    s->chop_on_grid_from_vector ({}, &fb);
    EXPECT_EQ (s->segment_count(), 0);
}

TEST (ShapeGrid, ControlFitPlacesTheControlAtTheSample)
{
    struct Case { float xa, ya, xb, yb, mx, my, c1, c2; };
    const Case cases[] = {
        { 0.0f, 0.0f, 1.0f, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f },
        { 0.2f, 0.8f, 0.6f, 0.4f, 0.3f, 0.7f, 0.25f, 0.25f }, // falling: measured from the start
        { 0.2f, 0.4f, 0.6f, 0.4f, 0.5f, 0.9f, 0.75f, 0.9f },  // flat: the sample's y itself
        { 0.2f, 0.0f, 0.6f, 1.0f, 0.9f, -1.0f, 1.0f, 0.0f },  // clamped into the box
    };
    for (const auto& c : cases)
    {
        const auto [c1, c2] = NIRD_fit_control (c.xa, c.ya, c.xb, c.yb, c.mx, c.my);
        EXPECT_NEAR (c1, c.c1, 1e-6f);
        EXPECT_NEAR (c2, c.c2, 1e-6f);
    }
}
