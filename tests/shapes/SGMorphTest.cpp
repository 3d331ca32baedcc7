// Morph: aligned pairs, the shape at the morph position and the blend modes.
#include "ShapeTestSupport.h"
#include "shapes/SG.h"

#include <gtest/gtest.h>

#include <limits>

using shape_test::store_of;

namespace
{
// A node whose shapes are flat at the given levels, so a blend's value is its fraction.
std::unique_ptr<SG> flat_node (std::initializer_list<float> levels, int mode)
{
    auto node = std::make_unique<SG>();
    node->shapes.clear();
    for (float y : levels)
        node->shapes.push_back (store_of ({ { 0.0f, y, 0.5f, 0.5f, 1.0f, y } }));
    node->rec->SG_SHAPE_MORPH_MODE = mode;
    node->Update_Morph();
    return node;
}

float mix_level (SG& node, float position)
{
    node.rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_MORPH] = position;
    std::unique_ptr<NIRD_SHAPE_Store> mix (node.get_Current_Morph_Mix());
    return mix->segments()[0].y1;
}
}

TEST (SGMorph, SmoothModeShapesTheFraction)
{
    auto node = flat_node ({ 0.0f, 1.0f }, 1);
    struct Case { float t, expected; };
    for (const auto& c : { Case { 0.5f, 0.5f }, Case { 0.25f, 0.1039f }, Case { 0.75f, 0.8961f }, Case { 0.0f, 0.0f }, Case { 1.0f, 1.0f } })
    {
        std::unique_ptr<NIRD_SHAPE_Store> mix (node->get_Morph_Mix (0, 1, c.t, 1));
        EXPECT_NEAR (mix->segments()[0].y1, c.expected, 1e-4f) << c.t;
    }
    std::unique_ptr<NIRD_SHAPE_Store> linear (node->get_Morph_Mix (0, 1, 0.25f, 2));
    EXPECT_FLOAT_EQ (linear->segments()[0].y1, 0.25f);
}

TEST (SGMorph, PositionSelectsShapesAndPairs)
{
    auto nearest = flat_node ({ 0.0f, 0.5f, 1.0f }, 0);
    EXPECT_EQ (mix_level (*nearest, 0.24f), 0.0f);
    EXPECT_EQ (mix_level (*nearest, 0.26f), 0.5f); // the half step rounds up
    EXPECT_EQ (mix_level (*nearest, 0.75f), 1.0f);

    auto linear = flat_node ({ 0.2f, 0.6f }, 2);
    EXPECT_FLOAT_EQ (mix_level (*linear, 0.3f), 0.2f + 0.3f * 0.4f);
    EXPECT_FLOAT_EQ (mix_level (*linear, 1.0f), 0.6f);
    EXPECT_FLOAT_EQ (mix_level (*linear, 7.0f), 0.6f);   // out of range reads as the end
    EXPECT_FLOAT_EQ (mix_level (*linear, std::nanf ("")), 0.2f);

    auto three = flat_node ({ 0.0f, 0.5f, 1.0f }, 2);
    EXPECT_FLOAT_EQ (mix_level (*three, 0.2f), 0.2f);    // below shape 1: pair (0, 1)
    EXPECT_FLOAT_EQ (mix_level (*three, 0.6f), 0.6f);    // above shape 1: pair (1, 2)

    SG none;
    none.shapes.clear();
    std::unique_ptr<NIRD_SHAPE_Store> fallback (none.get_Current_Morph_Mix());
    EXPECT_EQ (fallback->segment_count(), 1);
}

TEST (SGMorph, AlignmentAddsPointSegments)
{
    auto ramp = store_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f } });
    auto three = store_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 0.3f, 0.6f }, { 0.3f, 0.6f, 0.5f, 0.5f, 0.6f, 0.2f },
                             { 0.6f, 0.2f, 0.5f, 0.5f, 1.0f, 1.0f } });
    std::unique_ptr<NIRD_SHAPE_Store> aligned (SG::Create_Morph_Extra_Point (ramp.get(), three.get()));
    ASSERT_EQ (aligned->segment_count(), 3);
    const auto& g = aligned->segments();
    for (int k = 0; k < 2; ++k)
    {
        EXPECT_EQ (g[static_cast<size_t> (k)].x1, 0.0f);
        EXPECT_EQ (g[static_cast<size_t> (k)].x2, 0.0f);
        EXPECT_EQ (g[static_cast<size_t> (k)].y2, 0.0f);
    }
    EXPECT_EQ (g[2].x2, 1.0f);
    EXPECT_EQ (g[2].y2, 1.0f);
}

TEST (SGMorph, AlignmentOfAnEmptyShapeKeepsItsFlatValue)
{
    fast_Bezier fb (shape_test::tables());
    NIRD_SHAPE_Store empty;
    auto two = store_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 0.4f, 1.0f }, { 0.4f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f } });
    std::unique_ptr<NIRD_SHAPE_Store> aligned (SG::Create_Morph_Extra_Point (&empty, two.get()));
    ASSERT_EQ (aligned->segment_count(), 2);
    for (float x : { 0.1f, 0.4f, 0.9f })
        EXPECT_EQ (aligned->get_value_at_X_Position (x, &fb), 0.5f);
}

TEST (SGMorph, AlignmentKeepsSharedPointsAndTheCurve)
{
    fast_Bezier fb (shape_test::tables());
    auto S = store_of ({ { 0.0f, 0.1f, 0.8f, 0.2f, 0.5f, 0.7f }, { 0.5f, 0.7f, 0.3f, 0.9f, 1.0f, 0.4f } });
    auto L = store_of ({ { 0.0f, 0.1f, 0.5f, 0.5f, 0.2f, 0.3f }, { 0.2f, 0.3f, 0.5f, 0.5f, 0.5f, 0.7f },
                         { 0.5f, 0.7f, 0.5f, 0.5f, 0.8f, 0.1f }, { 0.8f, 0.1f, 0.5f, 0.5f, 1.0f, 0.4f } });
    std::unique_ptr<NIRD_SHAPE_Store> aligned (SG::Create_Morph_Extra_Point (S.get(), L.get()));
    ASSERT_EQ (aligned->segment_count(), 4);
    // The shared point (0.5, 0.7) lines up with L's; S's own controls stay on its segments.
    int real = 0;
    for (const auto& g : aligned->segments())
    {
        if (g.x1 == g.x2)
            continue;
        ++real;
        EXPECT_TRUE ((g.c1 == 0.8f && g.c2 == 0.2f) || (g.c1 == 0.3f && g.c2 == 0.9f));
    }
    EXPECT_EQ (real, 2);
    EXPECT_EQ (aligned->get_points_vector()[2], std::make_pair (0.5f, 0.7f));
    for (float x : { 0.1f, 0.35f, 0.6f, 0.9f })
        EXPECT_FLOAT_EQ (aligned->get_value_at_X_Position (x, &fb), S->get_value_at_X_Position (x, &fb));
}

TEST (SGMorph, PairsFollowTheShapeList)
{
    SG node;
    const auto revision = node.warp_revision;
    node.Update_Morph();
    EXPECT_TRUE (node.morph_a.empty());
    EXPECT_TRUE (node.morph_b.empty());
    EXPECT_EQ (node.warp_revision, revision + 1);

    node.shapes.push_back (store_of ({ { 0.0f, 1.0f, 0.5f, 0.5f, 0.5f, 0.0f }, { 0.5f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f } }));
    node.shapes.push_back (store_of ({ { 0.0f, 0.5f, 0.5f, 0.5f, 1.0f, 0.5f } }));
    node.Update_Morph();
    ASSERT_EQ (node.morph_a.size(), 2u);
    for (size_t k = 0; k < 2; ++k)
        EXPECT_EQ (node.morph_a[k]->segment_count(), node.morph_b[k]->segment_count());
    EXPECT_EQ (node.morph_a[1]->segment_count(), 2); // the first of the pair had more segments

    node.warp_revision = std::numeric_limits<uint64_t>::max();
    node.Update_Morph();
    EXPECT_EQ (node.warp_revision, 1u);

    // Blending the aligned pair at its ends gives each shape's curve back.
    fast_Bezier fb (shape_test::tables());
    node.rec->SG_SHAPE_MORPH_MODE = 2;
    std::unique_ptr<NIRD_SHAPE_Store> start (node.get_Morph_Mix (1, 2, 0.0f, 2));
    std::unique_ptr<NIRD_SHAPE_Store> end (node.get_Morph_Mix (1, 2, 1.0f, 2));
    for (float x : { 0.2f, 0.5f, 0.8f })
    {
        EXPECT_FLOAT_EQ (start->get_value_at_X_Position (x, &fb), node.shapes[1]->get_value_at_X_Position (x, &fb));
        EXPECT_FLOAT_EQ (end->get_value_at_X_Position (x, &fb), 0.5f);
    }
}
