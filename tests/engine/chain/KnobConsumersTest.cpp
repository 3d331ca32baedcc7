// The knobs a pass visits after stored values: those the values reach, and every knob of a resting
// slot whose evaluation would run a node of its own accord, whatever was stored.
#include "shapes/support/NodeChainHarness.h"
#include "engine/chain/KnobConsumers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace knob_consumers_test
{
using node_test::NodeChainHarness;

// Two chain nodes, one moving of its own accord (an "LFO") and one at rest (a transfer node on
// its knob), read by three slot knobs: a resting slot's on the moving node, a resting slot's on
// the still node, an active slot's on the still node.
struct Fixture
{
    NodeChainHarness h;
    SG* moving = h.add_node (0, 0, SG_KIND_LFO);
    SG* still = node_test::add_constant (h, 0, 1, 0.25f);
    std::vector<SG_Processor*> knobs;
    KnobConsumers::ByNode by_node;
    KnobConsumers consumers;

    Fixture()
    {
        struct Knob
        {
            int fx;
            const SG* parent;
            bool active;
        };
        int index = 0;
        for (const Knob& k : { Knob { 0, moving, false }, Knob { 0, still, false }, Knob { 1, still, true } })
        {
            SG* knob = h.add_param (k.fx, index++);
            NodeChainHarness::link_parent (knob, k.parent);
            knob->rec->effect_active = k.active;
            knobs.push_back (h.root (knob));
        }
        h.wire();
        for (const SG* n : { moving, still })
            by_node.emplace_back (n, h.find_processor (n));
        consumers.build (knobs, by_node);
    }
};

TEST (KnobConsumers, APassVisitsTheReachedKnobsAndTheRestingKnobsWhoseNodesRun)
{
    struct Case
    {
        std::vector<size_t> noted; // by_node entries: 0 the moving node, 1 the still one
        std::vector<uint32_t> visits;
    };
    const Case cases[] = {
        { {}, { 0 } },           // nothing stored: the resting knob on the moving node alone
        { { 1 }, { 0, 1, 2 } },  // the still node's value reaches both its knobs, the resting one too
        { { 0 }, { 0 } },        // the moving node's reaches its own knob, visited anyway
        { { 0, 1 }, { 0, 1, 2 } },
    };
    for (const Case& c : cases)
    {
        Fixture f;
        ASSERT_EQ (f.consumers.knob_count(), 3u);
        for (size_t entry : c.noted)
            f.consumers.note_set (entry);
        std::string what = "noted";
        for (size_t entry : c.noted)
            what += " " + std::to_string (entry);
        EXPECT_EQ (f.consumers.take_visits(), c.visits) << what;
        // The noted values are forgotten: the next pass visits what runs of its own accord.
        EXPECT_EQ (f.consumers.take_visits(), std::vector<uint32_t> { 0 }) << what;
    }
}
}
