// The twelve factory shapes.
#include "ShapeTestSupport.h"
#include "shapes/FactoryShapes.h"

#include <gtest/gtest.h>

using shape_test::tables;

// Fills stores with the numbered factory shapes and compares them with expected segment counts,
// heights at chosen positions and the formula function _get_Factory_Shapes_Y. The types run from 0
// to 11, and the two flags of _fill_factory_shape flatten the shape and choose the flat height.
// Heights are read through a fast_Bezier over the shared tables.
TEST (FactoryShapes, SegmentCounts)
{
    // Indexed by type, so a change in the order of the types must be made here too.
    const int counts[] = { 4, 5, 8, 8, 2, 3, 8, 8, 8, 8, 2, 2 };
    for (int type = 0; type < 12; ++type)
    {
        NIRD_SHAPE_Store s;
        _fill_factory_shape (&s, type, false, false);
        EXPECT_EQ (s.segment_count(), counts[type]) << type;
        EXPECT_EQ (s.segments().front().x1, 0.0f) << type;
        EXPECT_EQ (s.segments().back().x2, 1.0f) << type;
    }
    // The first type past the end adds nothing and leaves the store empty.
    NIRD_SHAPE_Store none;
    _fill_factory_shape (&none, 12, false, false);
    EXPECT_EQ (none.segment_count(), 0);
}

TEST (FactoryShapes, Values)
{
    fast_Bezier fb (tables());
    struct Case { int type; float x, y; };
    const Case cases[] = {
        { 0, 0.25f, 0.0f }, { 0, 0.75f, 1.0f }, { 1, 0.5f, 1.0f }, { 1, 0.9f, 0.0f },
        { 2, 0.0f, 0.5f }, { 2, 0.25f, 1.0f }, { 2, 0.75f, 0.0f }, { 2, 1.0f, 0.5f },
        { 6, 0.0f, 0.0f }, { 6, 0.5f, 1.0f }, { 6, 1.0f, 0.0f }, { 7, 0.0f, 1.0f }, { 7, 0.5f, 0.0f },
        { 10, 0.5f, 1.0f }, { 11, 0.5f, 0.0f },
    };
    for (const auto& c : cases)
    {
        NIRD_SHAPE_Store s;
        _fill_factory_shape (&s, c.type, false, false);
        EXPECT_NEAR (s.get_value_at_X_Position (c.x, &fb), c.y, 1e-5f) << c.type << " at " << c.x;
    }

    NIRD_SHAPE_Store sine;
    _fill_factory_shape (&sine, 2, false, false);
    EXPECT_FLOAT_EQ (sine.segments()[0].c1, 0.5f);
    // Over the first eighth the sine rises from 0.5 by 0.5 * sin(45°) = 0.3536, and at the middle
    // of that stretch by 0.5 * sin(22.5°) = 0.1913. The control height is their ratio, 0.5412.
    EXPECT_NEAR (sine.segments()[0].c2, 0.5412f, 1e-4f);
    // The segments bend toward the formula.
    for (float x : { 0.1f, 0.3f, 0.6f, 0.85f })
        EXPECT_NEAR (sine.get_value_at_X_Position (x, &fb), _get_Factory_Shapes_Y (x, 2), 0.03f) << x;
}

TEST (FactoryShapes, FormulasAndFlattening)
{
    // At a quarter period the shift of another quarter brings the sine to zero, so the height is
    // 0.5.
    EXPECT_FLOAT_EQ (_get_Factory_Shapes_Y (0.25f, 3), 0.5f + 0.5f * std::sin (2.0f * 3.1415927f * 0.25f + 1.5707964f));
    EXPECT_FLOAT_EQ (_get_Factory_Shapes_Y (0.25f, 8), 1.0f);
    EXPECT_FLOAT_EQ (_get_Factory_Shapes_Y (0.75f, 8), 0.0f);
    EXPECT_FLOAT_EQ (_get_Factory_Shapes_Y (0.5f, 9), 1.0f); // 8 shifted by a quarter period
    EXPECT_FLOAT_EQ (_get_Factory_Shapes_Y (0.0f, 9), 0.0f);
    // Type 4 gives the middle height here, although _fill_factory_shape builds two segments for
    // it.
    EXPECT_EQ (_get_Factory_Shapes_Y (0.3f, 4), 0.5f);

    NIRD_SHAPE_Store flat;
    // Flattening sets the heights to 0 but keeps all four segments. The two vertical ones stay in
    // place with no height, found by their equal x bounds.
    _fill_factory_shape (&flat, 0, true, false);
    ASSERT_EQ (flat.segment_count(), 4);
    int vertical = 0;
    for (const auto& g : flat.segments())
    {
        EXPECT_EQ (g.y1, 0.0f);
        EXPECT_EQ (g.y2, 0.0f);
        vertical += g.x1 == g.x2;
    }
    EXPECT_EQ (vertical, 2);

    NIRD_SHAPE_Store middle;
    // With the last flag set, the flat height is 0.5 instead of 0.
    _fill_factory_shape (&middle, 2, true, true);
    for (const auto& g : middle.segments())
        EXPECT_EQ (g.y1, 0.5f);
}
