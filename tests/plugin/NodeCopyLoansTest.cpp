// The node copies an instance lends the interface: a fixed number out at once, each back in its
// place when given back (through the shape editor's record end too, for a record it did not take),
// and a lent copy made ready again by the give-back whatever the interface did to it.
#include "gui/PluginEditor.h"
#include "messages/CommandIds.h"
#include "plugin/PluginProcessor.h"
#include "plugin/patterngrid/NodeCopyLoans.h"
#include "shapes/SG.h"
#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>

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
    for (const int id : { sorbel::cmd::pattern_grid_node, sorbel::cmd::shape_editor_node })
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
