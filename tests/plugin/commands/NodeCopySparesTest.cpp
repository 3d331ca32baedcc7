// The node copies the interface takes over, filled in spares the job worker makes: the same copy
// the node's copy constructor makes, whatever the node holds, and a spare made again once taken.
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"
#include "support/WaitWhile.h"
#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace node_copy_spares
{
// Shape k of n: a curve of `segments` segments whose levels and header tell it apart.
std::unique_ptr<NIRD_SHAPE_Store> shape (int k, int segments)
{
    auto s = std::make_unique<NIRD_SHAPE_Store>();
    for (int i = 0; i < segments; ++i)
    {
        const float x0 = (float) i / (float) segments, x1 = (float) (i + 1) / (float) segments;
        s->push_segment ({ x0, 0.1f * (float) (k % 10), 0.3f, 0.7f, x1, 0.05f * (float) ((k + i) % 20) });
    }
    s->SMM = 10 + k;
    s->SP = 1.0f + 0.25f * (float) k;
    s->eS[3] = 7 * k;
    return s;
}

void expect_same_shape (const NIRD_SHAPE_Store& a, const NIRD_SHAPE_Store& b)
{
    ASSERT_EQ (a.segment_count(), b.segment_count());
    EXPECT_EQ (0, std::memcmp (a.segments().data(), b.segments().data(), a.segments().size() * sizeof (NIRD_SHAPE_SEGMENT_Store)));
    EXPECT_EQ (a.ST, b.ST);
    EXPECT_EQ (a.SP, b.SP);
    EXPECT_EQ (a.SMM, b.SMM);
    EXPECT_EQ (a.SMP, b.SMP);
    EXPECT_EQ (0, std::memcmp (a.eS, b.eS, sizeof (a.eS)));
}

void expect_same_list (const SG_SHAPE_LIST& a, const SG_SHAPE_LIST& b)
{
    ASSERT_EQ (a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        SCOPED_TRACE (i);
        expect_same_shape (*a[i], *b[i]);
    }
}

// Everything the interface reads of a copy: the record, the shapes, the morph pairs and the
// node's morph state.
void expect_same_copy (const SG& made, const SG& reference, const SG& source)
{
    EXPECT_EQ (0, std::memcmp (made.rec.get(), reference.rec.get(), sizeof (SG_RECORD)));
    expect_same_list (made.shapes, reference.shapes);
    expect_same_list (made.morph_a, reference.morph_a);
    expect_same_list (made.morph_b, reference.morph_b);
    EXPECT_EQ (made.deleted, reference.deleted);
    EXPECT_EQ (made.morphed_position, reference.morphed_position);
    EXPECT_EQ (made.morphed_count, reference.morphed_count);
    EXPECT_EQ (made.morph_dirty, reference.morph_dirty);
    EXPECT_EQ (made.warp_revision, reference.warp_revision);
    EXPECT_TRUE (made.childs.empty());
    EXPECT_TRUE (made.extra_shapes == nullptr);
    EXPECT_NE (made.warp_source_id, source.warp_source_id);
    for (const auto& s : made.shapes)
        for (const auto& t : source.shapes)
            EXPECT_NE (s.get(), t.get()); // deep copies
}
}

// Shape lists as the commands leave them and beyond what a spare holds room for: one shape, the
// ten a node grows to, eleven (one store more than a spare keeps), and shapes longer than its
// stores. The node carries children, a dirty morph and a moved morph result, which the copy
// drops or keeps as the copy constructor does.
TEST (NodeCopySpares, AFilledSpareIsTheCopyTheNodesCopyConstructorMakes)
{
    using namespace node_copy_spares;
    struct Case
    {
        const char* name;
        int shapes;
        int segments;
    };
    const Case cases[] = { { "one shape", 1, 3 }, { "three shapes", 3, 5 }, { "ten shapes of differing lengths", 10, 0 },
                           { "eleven shapes", 11, 4 }, { "shapes longer than a spare's stores", 3, 700 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        NIRDAudioProcessor p;
        SG* node = p.chain->modulationChain().front();
        ASSERT_NE (node, nullptr);
        node->shapes.clear();
        for (int k = 0; k < c.shapes; ++k)
            node->shapes.push_back (shape (k, c.segments > 0 ? c.segments : 1 + 3 * k));
        node->Update_Morph();
        node->rec->SG_GUI_POS_CURRENT_IN = 0.37f;
        node->rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_MORPH] = 0.6f;
        node->morphed_position = 0.25f;
        node->morphed_count = c.shapes;
        node->morph_dirty = c.shapes % 2 == 1;
        node->warp_revision = 9;
        node->add_child (0, 0, 1, SG_ROLE_RATE, 0.5f, false);

        const std::unique_ptr<SG> reference (new SG (node));
        const std::unique_ptr<SG> made (p.node_copy_for_interface (*node));
        ASSERT_NE (made, nullptr);
        expect_same_copy (*made, *reference, *node);
    }
}

// The spares are taken one by one; with none ready the copy is made on the heap, the same copy;
// each taken spare is made again on the worker. A filled spare costs fewer allocations than a
// copy made whole (the node, its record, its stores and its lists come with the spare).
TEST (NodeCopySpares, TakenSparesAreMadeAgainAndACopyWithoutOneIsTheSame)
{
    using namespace node_copy_spares;
    NIRDAudioProcessor p;
    SG* node = p.chain->modulationChain().front();
    ASSERT_NE (node, nullptr);
    node->shapes.clear();
    for (int k = 0; k < 3; ++k)
        node->shapes.push_back (shape (k, 6));
    node->Update_Morph();
    const std::unique_ptr<SG> reference (new SG (node));

    const auto ready = [&] {
        int n = 0;
        for (const auto& s : p.node_copy_spares.slots)
            n += s.ready.load() ? 1 : 0;
        return n;
    };
    ASSERT_EQ (ready(), NIRDAudioProcessor::NodeCopySpares::kSpares);

    long filledAllocations = -1, wholeAllocations = -1;
    {
        const sorbel_test::AllocationCounter counter;
        std::unique_ptr<SG> first (p.node_copy_for_interface (*node));
        filledAllocations = counter.count();
        expect_same_copy (*first, *reference, *node);
    }
    {
        const sorbel_test::AllocationCounter counter;
        std::unique_ptr<SG> whole (new SG (node));
        wholeAllocations = counter.count();
    }
    EXPECT_LT (filledAllocations, wholeAllocations);

    // Taken faster than the worker makes them: the copies past the ready spares are made whole.
    std::vector<std::unique_ptr<SG>> copies;
    p.jobs->stop(); // no spare made again while this runs
    const int left = ready();
    for (int k = 0; k < left + 2; ++k)
        copies.emplace_back (p.node_copy_for_interface (*node));
    EXPECT_EQ (ready(), 0);
    for (const auto& c : copies)
        expect_same_copy (*c, *reference, *node);
}

TEST (NodeCopySpares, ASpareTakenIsMadeAgainOnTheWorker)
{
    using namespace node_copy_spares;
    NIRDAudioProcessor p;
    SG* node = p.chain->modulationChain().front();
    ASSERT_NE (node, nullptr);
    for (int round = 0; round < 3; ++round)
    {
        std::vector<std::unique_ptr<SG>> copies;
        for (int k = 0; k < NIRDAudioProcessor::NodeCopySpares::kSpares; ++k)
            copies.emplace_back (p.node_copy_for_interface (*node));
        EXPECT_TRUE (sorbel_test::waitWhile ([&] {
            for (const auto& s : p.node_copy_spares.slots)
                if (! s.ready.load())
                    return true;
            return false;
        }, [] {})) << round;
        for (const auto& s : p.node_copy_spares.slots)
        {
            ASSERT_NE (s.node, nullptr);
            EXPECT_EQ (s.stores.size(), (size_t) 10);
        }
    }
}
