// Warp snapshot: a node's shapes and pairs copied flat into a pool sized beforehand.
#include "ShapeTestSupport.h"
#include "shapes/SG.h"
#include "shapes/WarpSnapshot.h"

#include <gtest/gtest.h>

#include <limits>

using shape_test::store_of;

namespace
{
// Makes a zigzag of equal widths whose segments join exactly. With 2 segments it runs from (0, 0)
// to (0.5, 1) and on to (1, 0), so it stays inside the range the snapshot accepts.
std::unique_ptr<NIRD_SHAPE_Store> shape_with (int segments)
{
    auto s = std::make_unique<NIRD_SHAPE_Store>();
    for (int i = 0; i < segments; ++i)
        s->push_segment ({ float (i) / segments, float (i % 2), 0.3f, 0.6f, float (i + 1) / segments, float ((i + 1) % 2) });
    return s;
}

// The pool must have its full size before the copy, which fills existing entries and refuses when
// they run out.
SORBEL_WarpSnapshot snapshot_with_pool (size_t size)
{
    SORBEL_WarpSnapshot s;
    s.segment_pool.resize (size);
    return s;
}
}

TEST (SGWarp, CopiesShapesAndPairs)
{
    SG node;
    node.shapes.clear();
    node.shapes.push_back (shape_with (2));
    node.shapes.push_back (shape_with (3));
    node.shapes[1]->ST = 0.25f;
    // Rebuilds the pairs. Without it the copy would be refused, as the stale case in the next test
    // shows.
    node.Update_Morph();

    auto snap = snapshot_with_pool (64);
    const auto* pool_data = snap.segment_pool.data();
    ASSERT_TRUE (SG::SORBEL_copy_warp_snapshot (&node, snap));
    EXPECT_EQ (snap.segment_pool.data(), pool_data); // never grown
    EXPECT_EQ (snap.shape_count, 2);
    // Shapes lie one after another in the pool, so the second begins after the two segments of the
    // first.
    EXPECT_EQ (snap.warp_shapes[1].first_segment, 2);
    EXPECT_EQ (snap.warp_shapes[1].segment_count, 3);
    EXPECT_EQ (snap.warp_shapes[1].ST, 0.25f);
    // Both sides of a pair have the same number of segments. The two-segment shape is brought up
    // to 3 to match its partner.
    EXPECT_EQ (snap.warp_morph_a[0].segment_count, 3);
    EXPECT_EQ (snap.warp_morph_b[0].segment_count, 3);
    EXPECT_EQ (snap.segments_used, 2 + 3 + 3 + 3);
    EXPECT_EQ (snap.segment_pool[2].c2, 0.6f);
}

TEST (SGWarp, RefusesWhatItCannotCopy)
{
    // Large enough that the refusals using it come from the node and not from lack of space.
    auto snap = snapshot_with_pool (4096);

    SG none;
    none.shapes.clear();
    EXPECT_FALSE (SG::SORBEL_copy_warp_snapshot (&none, snap));
    EXPECT_FALSE (SG::SORBEL_copy_warp_snapshot (nullptr, snap));

    SG many;
    many.shapes.clear();
    // One more than the limit of 64 shapes. Dropping one and rebuilding the pairs must be enough
    // to be accepted.
    for (int i = 0; i < 65; ++i)
        many.shapes.push_back (shape_with (1));
    many.Update_Morph();
    EXPECT_FALSE (SG::SORBEL_copy_warp_snapshot (&many, snap));
    many.shapes.pop_back();
    many.Update_Morph();
    EXPECT_TRUE (SG::SORBEL_copy_warp_snapshot (&many, snap));

    SG one; // one shape: no pairs needed
    EXPECT_TRUE (SG::SORBEL_copy_warp_snapshot (&one, snap));
    EXPECT_EQ (snap.shape_count, 1);

    SG beyond;
    // The check has no tolerance for this small overshoot.
    beyond.shapes[0]->segments_for_edit()[0].x2 = 1.0001f;
    EXPECT_FALSE (SG::SORBEL_copy_warp_snapshot (&beyond, snap));

    SG reversed;
    reversed.shapes[0]->segments_for_edit()[0].x1 = 0.6f;
    reversed.shapes[0]->segments_for_edit()[0].x2 = 0.4f;
    EXPECT_FALSE (SG::SORBEL_copy_warp_snapshot (&reversed, snap));

    SG not_finite;
    not_finite.shapes[0]->SP = std::numeric_limits<float>::infinity();
    EXPECT_FALSE (SG::SORBEL_copy_warp_snapshot (&not_finite, snap));

    SG stale; // pairs not rebuilt after the shapes changed
    stale.shapes.push_back (shape_with (2));
    EXPECT_FALSE (SG::SORBEL_copy_warp_snapshot (&stale, snap));

    SG small;
    small.shapes.clear();
    small.shapes.push_back (shape_with (4));
    small.shapes.push_back (shape_with (7));
    small.Update_Morph();
    // The first shape takes 4 entries and the second would need 4 + 7 = 11, one more than there
    // are. A refused copy can leave the snapshot partly filled, so its contents count only when
    // the call returns true.
    auto tiny = snapshot_with_pool (10);
    EXPECT_FALSE (SG::SORBEL_copy_warp_snapshot (&small, tiny));
    EXPECT_EQ (tiny.segments_used, 4); // failed at the second shape
}

TEST (SGWarp, CopiesHaveTheirOwnKey)
{
    SG node;
    SG copy (&node);
    EXPECT_NE (copy.warp_source_id, node.warp_source_id);
    // Id and revision together identify the state of a node's shapes: the id separates nodes, and
    // the revision changes whenever Update_Morph runs here, even with unchanged shapes.
    const auto before = node.warp_revision;
    node.Update_Morph();
    EXPECT_NE (node.warp_revision, before);
}
