// A node copied again into a node that was used before (SG::copy_in_place) is the copy the copy
// constructor makes, whatever the reused node held; and within its room it allocates nothing.
#include "ShapeTestSupport.h"
#include "shapes/SG.h"
#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

using shape_test::store_of;

namespace
{
void expect_same_store (const NIRD_SHAPE_Store& a, const NIRD_SHAPE_Store& b, const char* what, size_t k)
{
    SCOPED_TRACE (testing::Message() << what << " " << k);
    ASSERT_EQ (a.segment_count(), b.segment_count());
    for (int i = 0; i < a.segment_count(); ++i)
    {
        const auto& p = a.segments()[(size_t) i];
        const auto& q = b.segments()[(size_t) i];
        EXPECT_EQ (std::memcmp (&p, &q, sizeof (p)), 0) << "segment " << i;
    }
    EXPECT_EQ (a.LI, b.LI);
    EXPECT_EQ (a.ST, b.ST);
    EXPECT_EQ (a.SP, b.SP);
    EXPECT_EQ (a.SMM, b.SMM);
    EXPECT_EQ (a.SMP, b.SMP);
    EXPECT_EQ (std::memcmp (a.eS, b.eS, sizeof (a.eS)), 0);
    EXPECT_EQ (a.cached_segment, b.cached_segment);
    EXPECT_EQ (a.is_table_valid(), b.is_table_valid());
}

void expect_same_list (const SG_SHAPE_LIST& a, const SG_SHAPE_LIST& b, const char* what)
{
    ASSERT_EQ (a.size(), b.size()) << what;
    for (size_t k = 0; k < a.size(); ++k)
        expect_same_store (*a[k], *b[k], what, k);
}

// Everything a copy holds that a reader can see, against the copy constructor's.
void expect_same_copy (const SG& made, const SG& expected)
{
    EXPECT_EQ (std::memcmp (made.rec.get(), expected.rec.get(), sizeof (SG_RECORD)), 0);
    expect_same_list (made.shapes, expected.shapes, "shape");
    expect_same_list (made.morph_a, expected.morph_a, "pair a");
    expect_same_list (made.morph_b, expected.morph_b, "pair b");
    ASSERT_NE (made.morphed, nullptr);
    ASSERT_NE (expected.morphed, nullptr);
    expect_same_store (*made.morphed, *expected.morphed, "morph result", 0);
    EXPECT_EQ (std::memcmp (&made.morphed_position, &expected.morphed_position, sizeof (float)), 0);
    EXPECT_EQ (made.morphed_count, expected.morphed_count);
    EXPECT_EQ (made.morph_dirty, expected.morph_dirty);
    EXPECT_EQ (made.deleted, expected.deleted);
    EXPECT_EQ (made.warp_revision, expected.warp_revision);
    EXPECT_TRUE (made.childs.empty());
    EXPECT_TRUE (made.child_nodes.empty());
    EXPECT_TRUE (made.linked_nodes.empty());
    EXPECT_EQ (made.extra_shapes, nullptr);
    EXPECT_EQ (made.edit_shape, nullptr);
    EXPECT_TRUE (std::isnan (made.published_morph_position.load()));
    EXPECT_EQ (made.published_morph_mode.load(), 0);
    EXPECT_FALSE (made.sync_timing.valid);
}

// Sources: one shape, an equal pair, shapes of different lengths (the morph's extra points), the
// ten a node may hold, and beyond a holder's room (eleven shapes, shapes of `segments` segments,
// longer than its stores); each with its own record and pattern values.
std::unique_ptr<SG> make_source (int shapes, int segments = 0)
{
    auto made = std::make_unique<SG>();
    SG& node = *made;
    node.shapes.clear();
    for (int k = 0; k < shapes; ++k)
    {
        const float y = 0.1f * (float) k;
        auto s = k % 2 == 0 ? store_of ({ { 0.0f, y, 0.5f, 0.5f, 1.0f, 1.0f - y } })
                            : store_of ({ { 0.0f, y, 0.3f, 0.7f, 0.25f, 0.9f }, { 0.25f, 0.9f, 0.5f, 0.5f, 0.6f, 0.2f },
                                          { 0.6f, 0.2f, 0.5f, 0.5f, 1.0f, y } });
        s->ST = 0.25f * (float) k;
        s->LI = k == 1;
        for (int i = 0; i < NIRD_SHAPE_Store::kPatternValues; ++i)
            s->eS[i] = 1000 * k + i;
        if (segments > 0)
        {
            s->segments_for_edit().clear();
            for (int i = 0; i < segments; ++i)
                s->push_segment ({ (float) i / (float) segments, y, 0.4f, 0.6f, (float) (i + 1) / (float) segments, 0.001f * (float) i });
        }
        node.shapes.push_back (std::move (s));
    }
    node.Update_Morph();
    node.rec->ID_SG = shapes;
    node.rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_MORPH] = 0.4f;
    node.rec->SG_SYNC = 2;
    node.morphed_position = 0.25f;
    node.morphed_count = 7;
    node.morph_dirty = shapes % 2 == 0;
    node.deleted = shapes == 2;
    node.add_child (1, 0, 3, SG_ROLE_RATE, 0.5f, true);
    return made;
}
}

TEST (SGCopyInPlace, GivesTheCopyConstructorsNodeWhateverTheNodeHeldBefore)
{
    // What the reused node held before: a fresh node, a copy of ten shapes with their pairs, the
    // interface's edits (more shapes than the source, a child, moved morph values).
    const std::function<void (SG&, SG_SHAPE_LIST&)> befores[] = {
        [] (SG&, SG_SHAPE_LIST&) {},
        [] (SG& n, SG_SHAPE_LIST& spares) {
            const auto ten = make_source (10);
            n.copy_in_place (*ten, spares);
            n.morph_a.clear();
            n.morph_b.clear();
        },
        [] (SG& n, SG_SHAPE_LIST&) {
            for (int k = 0; k < 4; ++k)
                n.shapes.push_back (store_of ({ { 0.0f, 1.0f, 0.5f, 0.5f, 0.5f, 0.0f }, { 0.5f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f } }));
            n.shapes[2]->eS[20] = 1;
            n.add_child (0, 0, 1, 0, 0.0f, false);
            n.morphed_position = 0.9f;
            n.published_morph_position = 0.5f;
        },
    };
    // The source's pairs: as its shapes were last paired (the copy takes their aligned sides), or
    // none, or paired before a shape was given another segment (both made again from the shapes).
    enum class Pairs { current, none, stale };
    struct Source
    {
        int shapes, segments;
        Pairs pairs = Pairs::current;
    };
    for (const auto [shapes, segments, pairs] : { Source { 1, 0 }, Source { 2, 0 }, Source { 3, 0 }, Source { 10, 0 }, Source { 11, 0 },
                                                  Source { 3, 700 }, Source { 3, 0, Pairs::none }, Source { 10, 0, Pairs::none },
                                                  Source { 3, 0, Pairs::stale }, Source { 10, 0, Pairs::stale } })
        for (size_t b = 0; b < std::size (befores); ++b)
        {
            SCOPED_TRACE (testing::Message() << shapes << " shapes of " << segments << " segments, pairs " << (int) pairs << ", reused node " << b);
            const auto made = make_source (shapes, segments);
            if (pairs == Pairs::none)
            {
                made->morph_a.clear();
                made->morph_b.clear();
            }
            if (pairs == Pairs::stale)
                made->shapes[1]->push_segment ({ 1.0f, 0.3f, 0.5f, 0.5f, 1.0f, 0.6f });
            const SG& source = *made;
            const SG expected (&source);
            SG reused;
            SG_SHAPE_LIST spares;
            befores[b] (reused, spares);
            const auto id_before = reused.warp_source_id;
            reused.copy_in_place (source, spares);
            expect_same_copy (reused, expected);
            EXPECT_NE (reused.warp_source_id, id_before);
            EXPECT_NE (reused.warp_source_id, source.warp_source_id);
            EXPECT_NE (reused.morphed_stamp, source.morphed_stamp);
            // Every store the node held is still there, in its list or the spares.
            EXPECT_GE (reused.shapes.size() + spares.size(), (size_t) shapes);
        }
}

TEST (SGCopyInPlace, AllocatesNothingWithinItsRoomForANodeOfOneShape)
{
    SG node;
    SG_SHAPE_LIST spares;
    spares.reserve (16);
    const auto first = make_source (3);
    node.copy_in_place (*first, spares);
    node.morph_a.clear(); // the pairs a holder drops before the next use
    node.morph_b.clear();
    for (auto& s : node.shapes)
        s->reserve_segments (64);
    for (auto& s : spares)
        s->reserve_segments (64);
    node.morph_spare->reserve_segments (64);
    node.morphed->reserve_segments (64);

    const auto made = make_source (1);
    const SG& one = *made;
    const SG expected (&one);
    long allocations = 0, frees = 0;
    {
        const sorbel_test::AllocationCounter counter;
        node.copy_in_place (one, spares);
        allocations = counter.count();
        frees = counter.frees();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    expect_same_copy (node, expected);
    EXPECT_EQ (spares.size(), 2u); // the two stores it did not need
}

// The aligned side of each pair is the source's own (what the source morphs with), not a second
// alignment: a source pair given other values within its length comes over as it is; the sides
// that are plain copies of a shape are the copy's shapes.
TEST (SGCopyInPlace, TakesTheSourcesAlignedPairsAsTheyAre)
{
    const auto made = make_source (4);
    SG& source = *made;
    // Shapes of 1, 3, 1 and 3 segments: pair 0 aligns shape 0 onto shape 1 (its side a), pair 1
    // aligns shape 2 onto shape 1 (side b).
    ASSERT_EQ (source.morph_a[0]->segment_count(), 3);
    ASSERT_EQ (source.morph_b[1]->segment_count(), 3);
    source.morph_a[0]->segments_for_edit()[1].y1 = 0.123f;
    source.morph_b[1]->segments_for_edit()[2].c1 = 0.877f;
    source.morph_b[0]->segments_for_edit()[0].y1 = 0.5f; // a plain copy of shape 1: made from the shape
    SG node;
    SG_SHAPE_LIST spares;
    node.copy_in_place (source, spares);
    expect_same_store (*node.morph_a[0], *source.morph_a[0], "aligned side", 0);
    expect_same_store (*node.morph_b[1], *source.morph_b[1], "aligned side", 1);
    expect_same_store (*node.morph_b[0], *node.shapes[1], "plain side", 0);
    expect_same_store (*node.morph_a[1], *node.shapes[1], "plain side", 1);
}
