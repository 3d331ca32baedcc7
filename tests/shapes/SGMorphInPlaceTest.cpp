// A node's morph pairs made again in the stores it holds: through a run of shape lists of other
// sizes and segment counts, each rebuild gives the pairs a fresh node made (written down as their
// digests), and once the node has had the room, a rebuild allocates and frees nothing.
#include "shapes/SG.h"
#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
// A shape of `segments` segments over x = i / segments on a fixed curve (so shapes of different
// counts share the points at the x they have in common), with its own header and pattern values.
std::unique_ptr<NIRD_SHAPE_Store> curve_shape (int segments, int tag)
{
    auto s = std::make_unique<NIRD_SHAPE_Store>();
    const auto y = [] (float x) { return 0.5f + 0.4f * std::sin (3.0f * x); };
    for (int i = 0; i < segments; ++i)
    {
        const float a = (float) i / (float) segments, b = (float) (i + 1) / (float) segments;
        s->push_segment ({ a, y (a), 0.2f + 0.05f * (float) (i % 5), 0.7f - 0.1f * (float) (i % 3), b, y (b) });
    }
    s->ST = 0.125f * (float) tag;
    s->SP = 1.0f + (float) tag;
    s->LI = tag % 2 == 1;
    s->SMM = tag;
    s->SMP = 100 + tag;
    for (int k = 0; k < NIRD_SHAPE_Store::kPatternValues; ++k)
        s->eS[k] = 31 * tag + k;
    s->cached_segment = segments / 2;
    return s;
}

void fold (uint64_t& h, const void* bytes, size_t count)
{
    const auto* b = static_cast<const unsigned char*> (bytes);
    for (size_t i = 0; i < count; ++i)
        h = (h ^ b[i]) * 1099511628211ull;
}

// Everything a pair store holds that a reader can see, folded into one number (FNV-1a).
uint64_t digest (const SG& node)
{
    uint64_t h = 14695981039346656037ull;
    for (const auto* list : { &node.morph_a, &node.morph_b })
    {
        const uint64_t size = list->size();
        fold (h, &size, sizeof (size));
        for (const auto& s : *list)
        {
            for (const auto& g : s->segments())
                fold (h, &g, sizeof (g));
            const int32_t head[] = { s->segment_count(), s->LI ? 1 : 0, s->SMM, s->SMP, s->cached_segment, s->is_table_valid() ? 1 : 0 };
            fold (h, head, sizeof (head));
            fold (h, &s->ST, sizeof (float));
            fold (h, &s->SP, sizeof (float));
            fold (h, s->eS, sizeof (s->eS));
            const int32_t shown = s->display() != nullptr;
            fold (h, &shown, sizeof (shown));
        }
    }
    return h;
}

// The shape lists a node goes through: segment counts per shape (0: a store without segments).
const std::vector<std::vector<int>> kLists = {
    { 1, 3, 2 },                        // fewer, then more points than the neighbour
    { 1, 2, 4, 8, 3, 6, 5, 10, 7, 9 }, // the ten a node may hold
    { 4, 4 },                           // equal counts
    { 2, 0, 6, 3 },                     // a shape without segments
    { 5 },                              // one shape: no pairs
    { 12, 1, 7 },
    { 1, 3, 2 },                        // back where it started
};

void give_shapes (SG& node, const std::vector<int>& counts, int step)
{
    node.shapes.clear();
    for (size_t k = 0; k < counts.size(); ++k)
        node.shapes.push_back (curve_shape (counts[k], step * 10 + (int) k));
}
}

TEST (SGMorphInPlace, EachRebuildGivesThePairsAFreshNodeMadeThroughListsOfOtherSizes)
{
    // The pairs' digests as a node made for each list alone gave them, before the pairs were
    // made in the stores a node holds.
    const uint64_t expected[] = {
        13703460405130703826ull, 13843048079553432858ull, 15306470229091332442ull, 13178000168200943758ull,
        9808874869469701221ull,  16006089988182207785ull, 5283624080915161081ull,
    };
    ASSERT_EQ (std::size (expected), kLists.size());
    SG reused;
    for (size_t step = 0; step < kLists.size(); ++step)
    {
        SCOPED_TRACE (testing::Message() << "list " << step);
        give_shapes (reused, kLists[step], (int) step);
        reused.Update_Morph();
        SG fresh;
        give_shapes (fresh, kLists[step], (int) step);
        fresh.Update_Morph();
        EXPECT_EQ (digest (reused), expected[step]);
        EXPECT_EQ (digest (fresh), expected[step]);
        const size_t pairs = kLists[step].size() - 1;
        ASSERT_EQ (reused.morph_a.size(), pairs);
        for (size_t k = 0; k < pairs; ++k)
            EXPECT_EQ (reused.morph_a[k]->segment_count(), reused.morph_b[k]->segment_count()) << k;
    }
}

TEST (SGMorphInPlace, ARebuildWithinTheRoomTheNodeHasHadAllocatesAndFreesNothing)
{
    SG node;
    // Warm: every list once, so the node has held the most pairs and the longest ones.
    for (size_t step = 0; step < kLists.size(); ++step)
    {
        give_shapes (node, kLists[step], (int) step);
        node.Update_Morph();
    }
    for (size_t step = 0; step < kLists.size(); ++step)
    {
        SCOPED_TRACE (testing::Message() << "list " << step);
        give_shapes (node, kLists[step], (int) step);
        long allocations = 0, frees = 0;
        {
            const sorbel_test::AllocationCounter counter;
            node.Update_Morph();
            allocations = counter.count();
            frees = counter.frees();
        }
        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (frees, 0);
        EXPECT_EQ (node.morph_a.size(), kLists[step].size() - 1);
    }
}

// A node's shapes left as they are (a morph refresh, as opening the shape editor makes): the first
// rebuild made the pair stores, so the spares already have room for them and the next rebuild
// allocates and frees nothing, whatever the list.
TEST (SGMorphInPlace, ASecondRebuildOfTheSameShapesAllocatesAndFreesNothing)
{
    for (size_t step = 0; step < kLists.size(); ++step)
    {
        SCOPED_TRACE (testing::Message() << "list " << step);
        SG node;
        give_shapes (node, kLists[step], (int) step);
        node.Update_Morph();
        const uint64_t first = digest (node);
        long allocations = 0, frees = 0;
        {
            const sorbel_test::AllocationCounter counter;
            node.Update_Morph();
            allocations = counter.count();
            frees = counter.frees();
        }
        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (frees, 0);
        EXPECT_EQ (digest (node), first);
    }
}
