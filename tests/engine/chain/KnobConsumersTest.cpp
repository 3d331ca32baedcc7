// The knobs a pass visits after stored values: those the values reach, and every knob of a resting
// slot whose evaluation would run a node of its own accord, whatever was stored.
#include "shapes/support/NodeChainHarness.h"
#include "engine/chain/KnobConsumers.h"
#include "resources/FactoryPresets.h"
#include "support/OfflineChordHost.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// One set of tables built over every factory preset's processors in turn (its room kept from
// build to build) knows what a set built afresh for each knows: the knobs each node's stored
// value reaches, and whether every source was found.
TEST (KnobConsumers, TablesKeptFromBuildToBuildReachWhatAFreshBuildReaches)
{
    const auto table = sorbel::resources::factoryPresets();
    ASSERT_GT (table.count, 2);
    sorbel_test::OfflineChordHost h;
    KnobConsumers kept;
    size_t reached = 0;
    for (int k = -1; k < table.count; ++k)
    {
        SCOPED_TRACE (k < 0 ? std::string ("the built-in patch") : "preset " + std::to_string (k));
        if (k >= 0)
            sorbel_test::load_factory_preset (h, table.texts[k]);
        const auto* knobs = h.p.chain->nodeProcessors();
        ASSERT_NE (knobs, nullptr);
        KnobConsumers::ByNode by_node;
        for (SG_Processor* p : h.p.chain->modulationProcessors())
            if (p != nullptr && p->node != nullptr)
                by_node.emplace_back (p->node, p);
        std::stable_sort (by_node.begin(), by_node.end(),
                          [] (const auto& a, const auto& b) { return std::less<const SG*>() (a.first, b.first); });
        KnobConsumers fresh;
        fresh.build (*knobs, by_node);
        kept.build (*knobs, by_node);
        ASSERT_EQ (kept.knob_count(), fresh.knob_count());
        EXPECT_EQ (kept.pulse_reaches_all(), fresh.pulse_reaches_all());
        const std::vector<uint32_t> resting = fresh.take_visits();
        for (size_t e = 0; e < by_node.size(); ++e)
        {
            kept.note_set (e);
            fresh.note_set (e);
            const std::vector<uint32_t> expected = fresh.take_visits();
            ASSERT_EQ (kept.take_visits(), expected) << "entry " << e;
            if (expected.size() > resting.size())
                ++reached;
        }
    }
    // Many nodes reach knobs beyond those that run of their own accord, or this shows nothing.
    EXPECT_GT (reached, 50u * (size_t) table.count);
}
}
