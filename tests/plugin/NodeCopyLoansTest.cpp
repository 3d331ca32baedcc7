// The node copies an instance lends the interface: a fixed number out at once, each back in its
// place when given back (through the shape editor's record end too, for a record it did not take),
// and a lent copy made ready again by the give-back whatever the interface did to it.
#include "gui/PluginEditor.h"
#include "messages/CommandIds.h"
#include "messages/RecordPool.h"
#include "plugin/PluginProcessor.h"
#include "plugin/commands/CommandDispatch.h"
#include "plugin/patterngrid/NodeCopyLoans.h"
#include "shapes/SG.h"
#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

TEST (NodeCopyLoans, LendsItsNodesUntilAllAreOutAndEachComesBackToBeLentAgain)
{
    sorbel::NodeCopyLoans loans;
    SG source;
    std::vector<SG*> out;
    for (uint32_t k = 0; k < sorbel::NodeCopyLoans::kNodes; ++k)
    {
        SG* copy = loans.lend_copy (source);
        ASSERT_NE (copy, nullptr) << k;
        EXPECT_TRUE (loans.lends (copy));
        out.push_back (copy);
    }
    EXPECT_EQ (std::set<SG*> (out.begin(), out.end()).size(), out.size());
    EXPECT_EQ (loans.lend_copy (source), nullptr); // every node is out
    EXPECT_EQ (loans.out(), (int64_t) sorbel::NodeCopyLoans::kNodes);

    SG* back = out[5];
    loans.give_back (back);
    EXPECT_FALSE (loans.lends (back));
    EXPECT_EQ (loans.out(), (int64_t) sorbel::NodeCopyLoans::kNodes - 1);
    EXPECT_EQ (loans.lend_copy (source), back);

    // A node it did not lend is freed, and nothing of its own changes.
    loans.give_back (new SG());
    EXPECT_EQ (loans.out(), (int64_t) sorbel::NodeCopyLoans::kNodes);
    for (SG* copy : out)
        loans.give_back (copy);
    EXPECT_EQ (loans.out(), 0);
}

TEST (NodeCopyLoans, AGivenBackCopyIsLentAgainWithoutAllocatingWhateverTheInterfaceDidToIt)
{
    sorbel::NodeCopyLoans loans;
    SG one;
    one.shapes[0]->eS[3] = 42;
    SG* copy = loans.lend_copy (one);
    ASSERT_NE (copy, nullptr);
    // The interface's edits: more shapes (up to the ten a node may hold), a morph of them, a
    // snapshot list and a child.
    for (int k = 0; k < 9; ++k)
    {
        auto s = std::make_unique<NIRD_SHAPE_Store>();
        for (int i = 0; i < 300; ++i)
            s->push_segment ({ (float) i / 300.0f, 0.2f, 0.5f, 0.5f, (float) (i + 1) / 300.0f, 0.8f });
        copy->shapes.push_back (std::move (s));
    }
    copy->Update_Morph();
    copy->extra_shapes = std::make_unique<SG_SHAPE_LIST>();
    copy->add_child (1, 0, 2, 0, 0.0f, false);
    copy->morphed.reset();
    loans.give_back (copy);

    long allocations = 0, frees = 0;
    SG* again = nullptr;
    {
        const sorbel_test::AllocationCounter counter;
        again = loans.lend_copy (one);
        allocations = counter.count();
        frees = counter.frees();
    }
    ASSERT_EQ (again, copy);
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    ASSERT_EQ (again->shapes.size(), 1u);
    EXPECT_EQ (again->shapes[0]->eS[3], 42);
    EXPECT_TRUE (again->morph_a.empty());
    EXPECT_EQ (again->extra_shapes, nullptr);
    EXPECT_TRUE (again->childs.empty());
    ASSERT_NE (again->morphed, nullptr);
    loans.give_back (again);
}

// A record the interface frees without taking its copy (trimmed from an overlong drain, or left
// when the editor goes) gives the copy back to the instance that lent it.
TEST (NodeCopyLoans, TheEditorsRecordEndGivesBackACopyItDidNotTake)
{
    NIRDAudioProcessor p;
    SG* node = p.COMMAND_find_node (0, 0, 0, 0);
    ASSERT_NE (node, nullptr);
    for (const int id : { sorbel::cmd::pattern_grid_node, sorbel::cmd::shape_editor_node, sorbel::cmd::shape_editor_node_refresh })
    {
        SCOPED_TRACE (id);
        const auto before = p.zeph_node_copies.out();
        auto* r = new COMMAND_POST();
        r->id = id;
        r->payload = p.zeph_node_copies.lend_copy (*node);
        ASSERT_NE (r->payload, nullptr);
        r->payload2 = &p.zeph_node_copies;
        EXPECT_EQ (p.zeph_node_copies.out(), before + 1);
        NIRDAudioProcessorEditor::COMMAND_POST_delete (&r);
        EXPECT_EQ (r, nullptr);
        EXPECT_EQ (p.zeph_node_copies.out(), before);
    }
}

namespace node_copy_loans
{
// Shape k: a curve of `segments` segments whose levels and header tell it apart.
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

// A node of `shapes` shapes of `segments` segments each (0: 1 + 3k for shape k), with a child, a
// moved morph result and a history, as a node the commands edited.
std::unique_ptr<SG> source_of (int shapes, int segments)
{
    auto node = std::make_unique<SG>();
    node->shapes.clear();
    for (int k = 0; k < shapes; ++k)
        node->shapes.push_back (shape (k, segments > 0 ? segments : 1 + 3 * k));
    node->Update_Morph();
    node->rec->SG_GUI_POS_CURRENT_IN = 0.37f;
    node->rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_MORPH] = 0.6f;
    node->morphed_position = 0.25f;
    node->morphed_count = shapes;
    node->morph_dirty = shapes % 2 == 1;
    node->warp_revision = 9;
    node->add_child (0, 0, 1, SG_ROLE_RATE, 0.5f, false);
    return node;
}

void expect_same_list (const SG_SHAPE_LIST& a, const SG_SHAPE_LIST& b, const char* what)
{
    ASSERT_EQ (a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i)
    {
        SCOPED_TRACE (testing::Message() << what << " " << i);
        ASSERT_EQ (a[i]->segment_count(), b[i]->segment_count());
        EXPECT_EQ (0, std::memcmp (a[i]->segments().data(), b[i]->segments().data(), a[i]->segments().size() * sizeof (NIRD_SHAPE_SEGMENT_Store)));
        EXPECT_EQ (a[i]->SP, b[i]->SP);
        EXPECT_EQ (a[i]->SMM, b[i]->SMM);
        EXPECT_EQ (0, std::memcmp (a[i]->eS, b[i]->eS, sizeof (a[i]->eS)));
    }
}
}

// Shape lists as the commands leave a node and beyond the holder's room: one shape, three, the
// ten a node grows to (of differing lengths), eleven (a store more than a node keeps), shapes
// of the record pool's length and longer than a kept store. Each lent copy is the copy the
// node's copy constructor makes.
TEST (NodeCopyLoans, ALentCopyIsTheCopyConstructorsWhateverTheNodeHolds)
{
    using namespace node_copy_loans;
    struct Case
    {
        const char* name;
        int shapes, segments;
    };
    const Case cases[] = { { "one shape", 1, 3 }, { "three shapes", 3, 5 }, { "ten shapes of differing lengths", 10, 0 },
                           { "eleven shapes", 11, 4 }, { "shapes of the record pool's length", 2, 512 },
                           { "shapes longer than a kept store", 3, 700 } };
    sorbel::NodeCopyLoans loans;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto source = source_of (c.shapes, c.segments);
        const SG reference (source.get());
        SG* made = loans.lend_copy (*source);
        ASSERT_NE (made, nullptr);
        EXPECT_EQ (0, std::memcmp (made->rec.get(), reference.rec.get(), sizeof (SG_RECORD)));
        expect_same_list (made->shapes, reference.shapes, "shape");
        expect_same_list (made->morph_a, reference.morph_a, "pair a");
        expect_same_list (made->morph_b, reference.morph_b, "pair b");
        EXPECT_EQ (made->morphed_position, reference.morphed_position);
        EXPECT_EQ (made->morphed_count, reference.morphed_count);
        EXPECT_EQ (made->morph_dirty, reference.morph_dirty);
        EXPECT_EQ (made->warp_revision, reference.warp_revision);
        EXPECT_TRUE (made->childs.empty());
        EXPECT_NE (made->warp_source_id, source->warp_source_id);
        for (const auto& s : made->shapes)
            for (const auto& t : source->shapes)
                EXPECT_NE (s.get(), t.get()); // deep copies
        loans.give_back (made); // the next row reuses the node, holding this row's shapes
    }
}

// Within what the commands let a node hold (ten shapes of the record pool's 512 segments) a lent
// copy takes no store and grows none, and makes its morph pairs again in the pair stores the node
// kept: it allocates nothing.
TEST (NodeCopyLoans, ACopyOfWhatTheCommandsLetANodeHoldAllocatesNothing)
{
    using namespace node_copy_loans;
    for (const int shapes : { 1, 2, 10 })
    {
        SCOPED_TRACE (shapes);
        sorbel::NodeCopyLoans loans;
        const auto source = source_of (shapes, sorbel::RecordPool::kShapeSegments);
        long allocations = 0;
        SG* made = nullptr;
        {
            const sorbel_test::AllocationCounter counter;
            made = loans.lend_copy (*source);
            allocations = counter.count();
        }
        ASSERT_NE (made, nullptr);
        EXPECT_EQ (allocations, 0);
        loans.give_back (made);
    }
}

// The commands' node copy: lent while the holder has a node free (its holder named for the
// record), made on the heap once every node is out (no holder named), the same copy either way.
TEST (NodeCopyLoans, TheCommandsCopyIsLentWhileANodeIsFreeAndMadeOnTheHeapWhenNoneIs)
{
    using namespace node_copy_loans;
    NIRDAudioProcessor p;
    const auto source = source_of (3, 6);
    const SG reference (source.get());
    std::vector<SG*> lent;
    for (uint32_t k = 0; k <= sorbel::NodeCopyLoans::kNodes; ++k)
    {
        SCOPED_TRACE (k);
        void* lender = &p; // any value: the call sets it
        SG* copy = sorbel::commands::node_copy_for_interface (p, *source, lender);
        ASSERT_NE (copy, nullptr);
        const bool free = k < sorbel::NodeCopyLoans::kNodes;
        EXPECT_EQ (lender, free ? (void*) &p.zeph_node_copies : nullptr);
        EXPECT_EQ (p.zeph_node_copies.lends (copy), free);
        EXPECT_EQ (0, std::memcmp (copy->rec.get(), reference.rec.get(), sizeof (SG_RECORD)));
        expect_same_list (copy->shapes, reference.shapes, "shape");
        expect_same_list (copy->morph_a, reference.morph_a, "pair a");
        if (free)
            lent.push_back (copy);
        else
            delete copy;
    }
    for (SG* copy : lent)
        p.zeph_node_copies.give_back (copy);
    EXPECT_EQ (p.zeph_node_copies.out(), 0);
}
