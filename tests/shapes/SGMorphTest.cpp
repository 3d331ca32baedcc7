// Morph: aligned pairs, the shape at the morph position and the blend modes, rebuilt in place.
#include "ShapeTestSupport.h"
#include "engine/chain/ShapeSwap.h"
#include "shapes/SG.h"
#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <limits>

using shape_test::store_of;

namespace
{
// The aligned copy of `more`'s points onto `fewer`'s shape, in a store of its own.
std::unique_ptr<NIRD_SHAPE_Store> aligned_copy (const NIRD_SHAPE_Store* fewer, const NIRD_SHAPE_Store* more)
{
    // The point map is only working space that the alignment call asks for; its contents are
    // dropped here and the result is the store alone.
    auto out = std::make_unique<NIRD_SHAPE_Store>();
    std::vector<int> point_map;
    SG::Create_Morph_Extra_Point_into (*out, fewer, more, point_map);
    return out;
}

// A node whose shapes are flat at the given levels, so a blend's value is its fraction.
std::unique_ptr<SG> flat_node (std::initializer_list<float> levels, int mode)
{
    // A new node already holds one shape, so the list is cleared first; otherwise the given levels
    // would start at index 1. The pairs are built from the list, so Update_Morph has to follow the
    // last push.
    auto node = std::make_unique<SG>();
    node->shapes.clear();
    for (float y : levels)
        node->shapes.push_back (store_of ({ { 0.0f, y, 0.5f, 0.5f, 1.0f, y } }));
    node->rec->SG_SHAPE_MORPH_MODE = mode;
    node->Update_Morph();
    return node;
}

// Sets the morph position in the node's record, then asks for a new result, which the caller owns,
// hence the unique_ptr. Reading y1 of the first segment is enough because the shapes used with it
// are flat.
float mix_level (SG& node, float position)
{
    node.rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_MORPH] = position;
    std::unique_ptr<NIRD_SHAPE_Store> mix (node.get_Current_Morph_Mix());
    return mix->segments()[0].y1;
}
}

TEST (SGMorph, SmoothModeShapesTheFraction)
{
    // With levels 0 and 1 the blended level is the shaped fraction itself. The curve is symmetric
    // about the middle: the values at 0.25 and 0.75, 0.1039 and 0.8961, add up to 1.
    auto node = flat_node ({ 0.0f, 1.0f }, 1);
    struct Case { float t, expected; };
    for (const auto& c : { Case { 0.5f, 0.5f }, Case { 0.25f, 0.1039f }, Case { 0.75f, 0.8961f }, Case { 0.0f, 0.0f }, Case { 1.0f, 1.0f } })
    {
        std::unique_ptr<NIRD_SHAPE_Store> mix (node->get_Morph_Mix (0, 1, c.t, 1));
        EXPECT_NEAR (mix->segments()[0].y1, c.expected, 1e-4f) << c.t;
    }
    // The node was built with mode 1, yet the mode passed as an argument decides here, so 0.25
    // comes back unshaped.
    std::unique_ptr<NIRD_SHAPE_Store> linear (node->get_Morph_Mix (0, 1, 0.25f, 2));
    EXPECT_FLOAT_EQ (linear->segments()[0].y1, 0.25f);
}

TEST (SGMorph, PositionSelectsShapesAndPairs)
{
    // Three shapes make two steps, so the position is doubled: 0.24 gives 0.48 and picks shape 0,
    // 0.26 gives 0.52 and picks shape 1, and 0.75 gives exactly 1.5 and picks shape 2.
    auto nearest = flat_node ({ 0.0f, 0.5f, 1.0f }, 0);
    EXPECT_EQ (mix_level (*nearest, 0.24f), 0.0f);
    EXPECT_EQ (mix_level (*nearest, 0.26f), 0.5f); // the half step rounds up
    EXPECT_EQ (mix_level (*nearest, 0.75f), 1.0f);

    auto linear = flat_node ({ 0.2f, 0.6f }, 2);
    EXPECT_FLOAT_EQ (mix_level (*linear, 0.3f), 0.2f + 0.3f * 0.4f);
    EXPECT_FLOAT_EQ (mix_level (*linear, 1.0f), 0.6f);
    EXPECT_FLOAT_EQ (mix_level (*linear, 7.0f), 0.6f);   // out of range reads as the end
    // NaN fails every ordered comparison, so it needs a defined outcome of its own: the first
    // shape.
    EXPECT_FLOAT_EQ (mix_level (*linear, std::nanf ("")), 0.2f);

    // The levels are evenly spaced, so the result equals the position although the pair changes.
    // Position 0.6 is 1.2 steps: pair (1, 2) at fraction 0.2, giving 0.5 + 0.2 * 0.5 = 0.6.
    auto three = flat_node ({ 0.0f, 0.5f, 1.0f }, 2);
    EXPECT_FLOAT_EQ (mix_level (*three, 0.2f), 0.2f);    // below shape 1: pair (0, 1)
    EXPECT_FLOAT_EQ (mix_level (*three, 0.6f), 0.6f);    // above shape 1: pair (1, 2)

    // With no shapes and no pairs built, the call still has to return a usable store of one
    // segment, so callers can read it without a check.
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
    // The two shapes share only their end points, so the two missing segments become zero-width
    // ones at the ramp's start, (0, 0), and the third segment carries the whole ramp.
    const auto aligned = aligned_copy (ramp.get(), three.get());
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
    // A store without segments has no point to repeat, so the padding has to take the level 0.5
    // instead. One probe sits on the other shape's inner point, x = 0.4, where a segment boundary
    // could show.
    NIRD_SHAPE_Store empty;
    auto two = store_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 0.4f, 1.0f }, { 0.4f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f } });
    const auto aligned = aligned_copy (&empty, two.get());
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
    // S lacks two segments. The shared point splits the work: one extra segment goes before x =
    // 0.5 and one after it, which puts that point at index 2, as in L.
    const auto aligned = aligned_copy (S.get(), L.get());
    ASSERT_EQ (aligned->segment_count(), 4);
    // The shared point (0.5, 0.7) lines up with L's; S's own controls stay on its segments.
    int real = 0;
    for (const auto& g : aligned->segments())
    {
        // Added segments have no width, and their start and end are copies of one point, so exact
        // comparison finds them.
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
    // One shape gives no pairs, but the revision still has to advance, since it counts rebuilds
    // and not pairs.
    const auto revision = node.warp_revision;
    node.Update_Morph();
    EXPECT_TRUE (node.morph_a.empty());
    EXPECT_TRUE (node.morph_b.empty());
    EXPECT_EQ (node.warp_revision, revision + 1);

    // These join the shape the node started with, so they are shapes 1 and 2 and the list yields
    // two pairs.
    node.shapes.push_back (store_of ({ { 0.0f, 1.0f, 0.5f, 0.5f, 0.5f, 0.0f }, { 0.5f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f } }));
    node.shapes.push_back (store_of ({ { 0.0f, 0.5f, 0.5f, 0.5f, 1.0f, 0.5f } }));
    node.Update_Morph();
    ASSERT_EQ (node.morph_a.size(), 2u);
    for (size_t k = 0; k < 2; ++k)
        EXPECT_EQ (node.morph_a[k]->segment_count(), node.morph_b[k]->segment_count());
    EXPECT_EQ (node.morph_a[1]->segment_count(), 2); // the first of the pair had more segments

    // The counter wraps from its largest value to 1, skipping 0.
    node.warp_revision = std::numeric_limits<uint64_t>::max();
    node.Update_Morph();
    EXPECT_EQ (node.warp_revision, 1u);

    // Blending the aligned pair at its ends gives each shape's curve back.
    fast_Bezier fb (shape_test::tables());
    node.rec->SG_SHAPE_MORPH_MODE = 2;
    std::unique_ptr<NIRD_SHAPE_Store> start (node.get_Morph_Mix (1, 2, 0.0f, 2));
    std::unique_ptr<NIRD_SHAPE_Store> end (node.get_Morph_Mix (1, 2, 1.0f, 2));
    // Curve values are compared instead of segments, because alignment adds a segment to shape 2
    // without changing its curve.
    for (float x : { 0.2f, 0.5f, 0.8f })
    {
        EXPECT_FLOAT_EQ (start->get_value_at_X_Position (x, &fb), node.shapes[1]->get_value_at_X_Position (x, &fb));
        EXPECT_FLOAT_EQ (end->get_value_at_X_Position (x, &fb), 0.5f);
    }
}

// A node's morph result is rebuilt in the store it keeps for that: equal to a fresh result at every
// position and mode, without allocating, also after new shapes with more segments were swapped in
// (with no result made ahead for where the morph stands, or one made for another place).
TEST (SGMorph, ARebuildInPlaceEqualsAFreshResultAndAllocatesNothing)
{
    // Neighbouring segments meet: even ones run from 0 to `top`, odd ones back to 0. ST is set to
    // `top` as well, so shapes differ in a header value that the blend must also carry.
    const auto zigzag = [] (int segments, float top) {
        auto s = std::make_unique<NIRD_SHAPE_Store>();
        for (int k = 0; k < segments; ++k)
        {
            const float x1 = (float) k / (float) segments, x2 = (float) (k + 1) / (float) segments;
            s->push_segment ({ x1, k % 2 == 0 ? 0.0f : top, 0.3f, 0.7f, x2, k % 2 == 0 ? top : 0.0f });
        }
        s->ST = top;
        return s;
    };
    SG node;
    node.shapes.clear();
    // Counts 1, 3, 2 make the first pair pad its first shape and the second pair pad its second.
    for (int n : { 1, 3, 2 })
        node.shapes.push_back (zigzag (n, 0.2f * (float) n));
    node.Update_Morph();
    bool changed = false;
    node.Update_SG_LFO_SHAPE_MORPHED (&changed, true);

    const auto sweep = [&node] (const char* when) {
        SCOPED_TRACE (when);
        for (int mode : { 0, 1, 2 })
            for (int k = 0; k <= 40; ++k)
            {
                node.rec->SG_SHAPE_MORPH_MODE = mode;
                node.rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_MORPH] = (float) k / 40.0f;
                bool moved = false;
                const NIRD_SHAPE_Store* result = nullptr;
                long allocations = -1, frees = -1;
                {
                    // The counter lives in its own block, and its totals are copied out before it
                    // ends, so the fresh result and the assertions below are not counted.
                    sorbel_test::AllocationCounter counter;
                    result = node.Update_SG_LFO_SHAPE_MORPHED (&moved, false);
                    allocations = counter.count();
                    frees = counter.frees();
                }
                ASSERT_EQ (allocations, 0) << "mode " << mode << " at " << k;
                ASSERT_EQ (frees, 0) << "mode " << mode << " at " << k;
                const std::unique_ptr<NIRD_SHAPE_Store> fresh (node.get_Current_Morph_Mix());
                // Equal counts are required before the loop indexes both stores. A failed ASSERT
                // leaves only this lambda, so the test goes on to the next sweep.
                ASSERT_EQ (result->segment_count(), fresh->segment_count());
                EXPECT_EQ (result->ST, fresh->ST);
                EXPECT_EQ (result->SP, fresh->SP);
                for (int s = 0; s < fresh->segment_count(); ++s)
                {
                    const auto& a = result->segments()[(size_t) s];
                    const auto& b = fresh->segments()[(size_t) s];
                    // The comparison is exact, so both routes must arrive at the same floats, not
                    // merely close ones.
                    ASSERT_TRUE (a.x1 == b.x1 && a.y1 == b.y1 && a.c1 == b.c1 && a.c2 == b.c2 && a.x2 == b.x2 && a.y2 == b.y2)
                        << "mode " << mode << " at " << k << ", segment " << s;
                }
            }
    };
    sweep ("the first shapes");

    for (const bool madeAhead : { false, true })
    {
        SG_SHAPE_LIST larger;
        // At 9, 4 and 14 segments these outgrow the first lists, so room left from the earlier
        // shapes would not be enough.
        for (int n : { 9, 4, 14 })
            larger.push_back (zigzag (n, 0.05f * (float) n));
        sorbel::ShapeSwap::MorphAt at;
        // Position 0.9 falls in pair (1, 2), while the node is put at 0.1, in pair (0, 1), so the
        // prepared result does not fit the place it is used.
        if (madeAhead)
            at.position = 0.9f; // the morph stands elsewhere when the swap goes in
        // The list is moved into the swap, so `larger` is not read afterwards. Making and applying
        // the swap both happen outside the counter; only the updates in the sweep must not
        // allocate.
        auto swap = sorbel::ShapeSwap::make (&node, std::move (larger), at);
        node.rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_MORPH] = 0.1f;
        swap.swap_into_node();
        sweep (madeAhead ? "swapped, made ahead for another place" : "swapped, nothing made ahead");
    }
}
