// With an interface open, what the engine tells it never depends on when a job worker does its
// work. Two instances side by side, one of them with a slow worker, through a randomize: the audio,
// every node record (the interface's refresh flags among them), the node passes' work and every
// record posted to the interface stay equal, block by block. And a node made for a moment outside
// any chain (a job's scratch node on the worker, a load plan's) leaves the chains' resting
// processors at rest: two instances, with such a node made between their blocks, evaluate the
// same processors and raise the same flags.
#include "support/EngineCommands.h"
#include "support/OfflineChordHost.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/chain/NodeRunList.h"
#include "messages/CommandIds.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace interface_randomize_test
{

struct Host : sorbel_test::OfflineChordHost
{
    std::vector<sorbel_test::Post> posts; // of the last block
    uint64_t evaluations = 0;             // the last block's node evaluations

    Host() : OfflineChordHost (true) {}

    void play_one()
    {
        OfflineChordHost::play_one ([this] (juce::MidiBuffer& midi) {
            const uint64_t before = SG_Processor::evaluations();
            p.processBlock (buffer, midi);
            evaluations = SG_Processor::evaluations() - before;
        });
        drain_posts (posts);
    }
};

// The first processor whose record (to the bit) or need of processing differs, or -1.
int first_differing_processor (const Host& a, const Host& b)
{
    const auto pa = a.processors(), pb = b.processors();
    if (pa.size() != pb.size())
        return 0;
    for (size_t i = 0; i < pa.size(); ++i)
    {
        if ((pa[i] == nullptr) != (pb[i] == nullptr))
            return (int) i;
        if (pa[i] == nullptr)
            continue;
        if ((pa[i]->node == nullptr) != (pb[i]->node == nullptr) || pa[i]->needs_processing != pb[i]->needs_processing)
            return (int) i;
        if (pa[i]->node != nullptr && std::memcmp (pa[i]->node->rec.get(), pb[i]->node->rec.get(), sizeof (SG_RECORD)) != 0)
            return (int) i;
    }
    return -1;
}

struct Pair
{
    Host a, b;

    // Plays `blocks` blocks, `between` running after a's block and before b's, and asks after each
    // for the same audio, records, work and posts.
    void play (int blocks, const std::string& what, const std::function<void()>& between = {})
    {
        for (int k = 0; k < blocks; ++k)
        {
            a.play_one();
            if (between)
                between();
            b.play_one();
            ASSERT_EQ (sorbel_test::first_differing_channel (a, b), -1) << what << ", block " << k;
            const int i = first_differing_processor (a, b);
            ASSERT_EQ (i, -1) << what << ", block " << k << ": processor " << i << " ("
                              << a.processors()[(size_t) i]->node->rec->SG_NAME << ")";
            ASSERT_EQ (a.evaluations, b.evaluations) << what << ", block " << k;
            ASSERT_EQ (a.p.chain->runList().dropped(), b.p.chain->runList().dropped()) << what << ", block " << k;
            ASSERT_EQ (a.posts.size(), b.posts.size()) << what << ", block " << k;
            for (size_t j = 0; j < a.posts.size(); ++j)
                ASSERT_TRUE (a.posts[j] == b.posts[j]) << what << ", block " << k << ", post " << j << " (id " << a.posts[j].id << ")";
        }
    }
};

// The randomize's sequence from its request to the end of its silence, in 64-sample blocks at
// 48 kHz (a 50 ms ramp down, 8192 + 2048 silent samples), and on into the ramp up.
constexpr int kRandomizeBlocks = 320;

TEST (InterfaceRandomize, ASlowWorkerChangesNothingTheInterfaceIsToldOrTheNodePassesDo)
{
    struct Case
    {
        const char* name;
        bool slow_a;          // which instance has the slow worker (the other's is as fast as it comes)
        uint32_t job_us, clear_us;
    };
    const Case cases[] = {
        { "the second's randomize prepared 20 ms late", false, 20000, 0 },
        { "the first's randomize prepared 20 ms late", true, 20000, 0 },
        { "the second's slots cleared 20 ms late", false, 0, 20000 },
    };
    for (const auto& c : cases)
    {
        Pair pair;
        Host& slow = c.slow_a ? pair.a : pair.b;
        slow.p.command_job_delay_us = c.job_us;
        slow.p.slot_clear_delay_us = c.clear_us;
        pair.play (30, std::string (c.name) + ", before");
        if (HasFatalFailure())
            return;
        for (Host* h : { &pair.a, &pair.b })
        {
            h->p.chain->random_sequence.seeds.fill (0x1234ull);
            sorbel_test::post_command (h->p, sorbel::cmd::randomize_now, 0);
        }
        pair.play (kRandomizeBlocks, c.name);
        if (HasFatalFailure())
            return;
        // The randomize went through in both (its category drew the next seed) and its silence is
        // over (the ramp up waits for the new patch's first sound).
        const auto& r = pair.a.p.chain->random_sequence;
        ASSERT_GE (r.seed_category, 0) << c.name;
        ASSERT_LT (r.seed_category, (int) r.seeds.size()) << c.name;
        EXPECT_NE (r.seeds[(size_t) r.seed_category], 0x1234ull) << c.name;
        EXPECT_EQ (r.seeds, pair.b.p.chain->random_sequence.seeds) << c.name;
        EXPECT_FALSE (r.random_fade_out || r.randomize_waiting) << c.name;
    }
}

TEST (ScratchNodes, MadeBetweenTwoInstancesBlocksLeaveTheirRestingProcessorsAtRest)
{
    Pair pair;
    // Through the load's re-sync pulses until the run lists hold processors at rest.
    pair.play (120, "warm-up");
    if (HasFatalFailure())
        return;
    ASSERT_GT (pair.a.p.chain->runList().dropped(), 0u);

    const SG* chain_node = pair.a.p.chain->modulationChain().front();
    ASSERT_NE (chain_node, nullptr);
    struct Case
    {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        { "a new node", [] { SG scratch; } },
        { "a copy of a chain's node", [chain_node] { SG copy (chain_node); } },
        // Its chains, slots and display nodes each make their nodes, and it loads its structure.
        { "a third instance", [] { NIRDAudioProcessor third; } },
    };
    for (const auto& c : cases)
    {
        // Made once, between the first's block and the second's: neither chain's records changed.
        bool made = false;
        pair.play (8, c.name, [&] {
            if (! made)
                c.make();
            made = true;
        });
        if (HasFatalFailure())
            return;
    }
}
}
