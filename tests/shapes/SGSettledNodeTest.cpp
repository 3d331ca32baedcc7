// After a restart or a re-sync pulse every node processor is evaluated until the next set-up pass;
// a transfer node without sources of its own that rests where its last evaluation left it (a slot
// knob, its parent's follower, a chain node without a Proc operator) stops after its parent's
// evaluation, and the run list stops calling it until something it reads moves. Run both ways
// (two instances, the one stopping and dropping, the other evaluating everything listed), the
// audio and every processor's fields and record stay equal to the bit, block by block: over the
// factory presets, a seeded randomize of each category, host automation through a load's pulses,
// and each kind of write that has to bring the dropped processors back.
#include "support/EngineCommands.h"
#include "support/OfflineChordHost.h"
#include "support/ProcessorDifference.h"
#include "support/ProcessorWrites.h"
#include "engine/chain/ChainPresetText.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "dsp/foundation/rsplold/KernelPath.h"
#include "engine/chain/NodeRunList.h"
#include "messages/CommandIds.h"
#include "platform/EngineClock.h"
#include "plugin/PluginProcessor.h"
#include "resources/FactoryPresets.h"
#include "plugin/FactoryPresetInstall.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace settled_node_test
{

// An instance played offline (a worker's result goes in at the same block every time) with a
// chord held and a clock the test moves; `skip` says how its node passes run: stopping settled
// nodes and dropping them, with the first sub-block after a restart or a pulse asking ahead for
// what it evaluates, or evaluating everything listed in the plain walk.
struct Host : sorbel_test::OfflineChordHost
{
    bool skip;
    uint64_t evaluations = 0, stops = 0;
    size_t most_dropped = 0, most_held = 0;

    explicit Host (bool skip_settled) : skip (skip_settled) {}

    void play_one()
    {
        OfflineChordHost::play_one ([this] (juce::MidiBuffer& midi) {
            SG_Processor::set_settled_skip (skip);
            NodeRunList::set_walks_ahead (skip);
            const uint64_t before = SG_Processor::evaluations(), stops_before = SG_Processor::settled_stops();
            p.processBlock (buffer, midi);
            evaluations += SG_Processor::evaluations() - before;
            stops += SG_Processor::settled_stops() - stops_before;
            most_dropped = std::max (most_dropped, p.chain->runList().dropped());
            most_held = std::max (most_held, p.chain->runList().held());
            SG_Processor::set_settled_skip (true);
            NodeRunList::set_walks_ahead (true);
        });
        COMMAND_POST* r = nullptr;
        while (p.rings.toInterface.pop (r))
            COMMAND_POST_delete (r);
    }
};

using sorbel_test::same_bytes;

// The first field in which two processors differ (their state, stream and record), or null.
const char* first_difference (const SG_Processor& a, const SG_Processor& b)
{
    return sorbel_test::first_processor_difference (a, b);
}

struct Pair
{
    Host skipping { true }, evaluating { false };
    int compared_blocks = 0;

    // Plays `blocks` blocks in both, asking after each for the same audio and processors.
    void play (int blocks, const std::string& what)
    {
        for (int k = 0; k < blocks; ++k)
        {
            skipping.play_one();
            evaluating.play_one();
            ++compared_blocks;
            ASSERT_EQ (sorbel_test::first_differing_channel (skipping, evaluating), -1) << what << ", block " << k;
            ASSERT_EQ (sorbel_test::first_list_difference (skipping.processors(), evaluating.processors(), first_difference), "")
                << what << ", block " << k;
        }
    }

    template <typename Act>
    void both (Act act)
    {
        act (skipping);
        act (evaluating);
    }
};

using sorbel_test::host_automation;
using sorbel_test::load_factory_preset;

// A load restarts the chain and sends its four re-sync pulses (about 70 ms): past them and into the
// quiet blocks after, each preset in turn.
TEST (SettledNode, SkippingSettledNodesAfterEachFactoryPresetsLoadChangesNoBit)
{
    Pair pair;
    pair.play (60, "warm-up");
    const auto table = sorbel::resources::factoryPresets();
    ASSERT_GT (table.count, 1);
    for (int i = 0; i < table.count; ++i)
    {
        const std::string name = sorbel::factoryPresetName (table.texts[i]).name.toStdString();
        pair.both ([&] (Host& h) { load_factory_preset (h, table.texts[i]); });
        pair.play (90, name);
        if (HasFatalFailure())
            return;
    }
    // The one evaluating everything never stopped or dropped; the other dropped most of what the
    // loads set for processing, and so evaluated far less.
    EXPECT_EQ (pair.evaluating.stops, 0u);
    EXPECT_EQ (pair.evaluating.most_dropped, 0u);
    EXPECT_GT (pair.skipping.stops, 0u);
    EXPECT_EQ (pair.evaluating.most_held, 0u);
    EXPECT_GT (pair.skipping.most_dropped, pair.skipping.p.chain->nodeProcessors()->size() / 2);
    EXPECT_GT (pair.skipping.most_held, pair.skipping.most_dropped);
    EXPECT_LT (pair.skipping.evaluations, pair.evaluating.evaluations / 2);
}

// A randomize's ramp down, silence, the new patch's restart and pulses, and the blocks after.
TEST (SettledNode, SkippingSettledNodesAfterASeededRandomizeOfEveryCategoryChangesNoBit)
{
    Pair pair;
    pair.play (60, "warm-up");
    for (int category = 0; category < 9; ++category)
    {
        pair.both ([&] (Host& h)
        {
            h.p.chain->random_sequence.seeds.fill (0x5e77d0 + (uint64_t) category);
            sorbel_test::post_command (h.p, sorbel::cmd::random_category, category);
        });
        pair.play (400, "category " + std::to_string (category));
        if (HasFatalFailure())
            return;
    }
    EXPECT_EQ (pair.evaluating.stops, 0u);
    EXPECT_EQ (pair.evaluating.most_dropped, 0u);
    EXPECT_GT (pair.skipping.stops, 0u);
    EXPECT_GT (pair.skipping.most_dropped, 0u);
    EXPECT_LT (pair.skipping.evaluations, pair.evaluating.evaluations);
}

// Host automation between blocks: alone, right after a load (inside its pulses, where knobs rest
// settled and then move), and at the pulses' end. Each case: which parameters move, how far, and
// after how many blocks of the load they start.
TEST (SettledNode, SkippingSettledNodesUnderHostAutomationChangesNoBit)
{
    struct Case
    {
        int stride;
        float step;
        int start; // blocks after the load (-1: no load)
        int every; // blocks between two moves
    };
    const Case cases[] = {
        { 3, 0.37f, -1, 4 },  // every third parameter, without a load
        { 1, 0.11f, 2, 7 },   // all of them, from just after the load's restart
        { 5, 0.5f, 20, 3 },   // between the pulses
        { 2, 0.013f, 50, 1 }, // small steps every block around the last pulse
    };
    const auto table = sorbel::resources::factoryPresets();
    ASSERT_GT (table.count, 1);
    int n = 0;
    for (const Case& c : cases)
    {
        const std::string what = "case " + std::to_string (n++);
        Pair pair;
        pair.play (60, what + ", warm-up");
        if (c.start >= 0)
            pair.both ([&] (Host& h) { load_factory_preset (h, table.texts[n % table.count]); });
        for (int k = 0; k < 120; ++k)
        {
            if (k >= c.start && (k - c.start) % c.every == 0)
                pair.both ([&] (Host& h) { host_automation (h, c.stride, c.step); });
            pair.play (1, what + ", block " + std::to_string (k));
            if (HasFatalFailure())
                return;
        }
    }
}

// Writes between blocks that reach what a dropped processor's evaluation reads, without a set-up
// pass: each must bring the dropped processors back in the next block. Each case writes, into the
// node of a processor the list has dropped (the same node in both instances), then plays on; the
// writes come after a load, while its pulses set everything for processing, and after the last.
TEST (SettledNode, WritesReachingADroppedProcessorBringItBackAndChangeNoBit)
{
    const auto cases = sorbel_test::writes_reaching_a_processor();
    const auto table = sorbel::resources::factoryPresets();
    ASSERT_GT (table.count, 1);
    for (const int at : { 8, 30, 75 })
        for (const bool parent : { false, true })
        {
            // One pair of instances for the cases in turn, each after a load of its own (the
            // editor's live edit, which outlasts a load, comes last).
            Pair pair;
            pair.play (60, "warm-up");
            for (const sorbel_test::ProcessorWrite& c : cases)
            {
                const std::string what = std::string (c.what) + (parent ? " (a held parent)" : " (a dropped knob)")
                                         + ", " + std::to_string (at) + " blocks after a load";
                pair.both ([&] (Host& h) { load_factory_preset (h, table.texts[0]); });
                pair.play (at, what + ", before the write");
                if (HasFatalFailure())
                    return;
                // A slot knob without a parent that the list dropped (its position reaches it
                // directly), or a parent it holds at rest for the knobs that follow it.
                const auto a = pair.skipping.processors(), b = pair.evaluating.processors();
                const NodeRunList& list = pair.skipping.p.chain->runList();
                const size_t listed = pair.skipping.p.chain->nodeProcessors()->size();
                size_t target = a.size();
                for (size_t i = 0; i < a.size() && target == a.size(); ++i)
                    if (a[i] != nullptr && a[i]->node != nullptr && list.holds (*a[i])
                        && (parent ? i >= listed : a[i]->parent_link == nullptr && a[i]->node->rec->ID_LV < 0))
                        target = i;
                ASSERT_LT (target, a.size()) << what << ": nothing of the kind dropped";
                const uint64_t restores = list.restores();
                c.write (pair.skipping, *a[target]);
                c.write (pair.evaluating, *b[target]);
                pair.play (1, what + ", the block after the write");
                EXPECT_GT (list.restores(), restores) << what;
                pair.play (40, what + ", after the write");
                if (HasFatalFailure())
                    return;
            }
        }
}

// A re-sync pulse sets every processor up and evaluates it in its own block: one that the pulse's
// evaluation finds at rest (the Proc index the pulse forgot taken again from its value) is dropped
// in that block already, and a write between the pulse's block and the next brings it back there.
// Each case writes into a processor the pulse dropped (a slot knob without a parent, or a chain
// node), then plays on; a chain node's Proc value moved to an operator before a pulse must keep
// the pulse from stopping it.
TEST (SettledNode, APulseDropsWhatItFindsAtRestInItsOwnBlockAndWritesRightAfterBringItBack)
{
    using Write = void (*) (Host&, SG_Processor&);
    struct Case
    {
        const char* what;
        bool chain_node; // the processor written: a chain node (level 0 on), or a parentless slot knob
        bool before_pulse; // written in the block before a pulse instead of right after one
        Write write;
    };
    const Case cases[] = {
        { "its knob's position", false, false,
          [] (Host&, SG_Processor& p) { SG_set_position (*p.node->rec, std::fmod (p.node->rec->SG_GUI_POS_CURRENT_IN + 0.375f, 1.0f)); } },
        { "a timing role's value", true, false,
          [] (Host&, SG_Processor& p) { p.node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_RATE] = 0.123f; } },
        { "its Up role's value", false, false, [] (Host&, SG_Processor& p) { p.node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_UP] = 0.5f; } },
        { "the shape editor editing it live", true, false,
          [] (Host& h, SG_Processor& p) {
              auto& link = h.p.chain->editor_link;
              link.edit_active = true;
              link.edit_rack = p.node->rec->ID_RK;
              link.edit_level = p.node->rec->ID_LV;
              link.edit_node = p.node->rec->ID_SG;
          } },
        { "its Proc value, to an operator", true, true,
          [] (Host&, SG_Processor& p) { p.node->rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_PROC] = 0.5f; } },
    };
    const auto table = sorbel::resources::factoryPresets();
    ASSERT_GT (table.count, 1);
    for (const Case& c : cases)
    {
        const std::string what = c.what;
        Pair pair;
        pair.play (60, what + ", warm-up");
        pair.both ([&] (Host& h) { load_factory_preset (h, table.texts[0]); });
        Engine_FX_Chain& chain = *pair.skipping.p.chain;
        const NodeRunList& list = chain.runList();
        // The blocks of the load's restart and of its pulses: each a set-up pass of every processor.
        int pulses = 0, written = 0;
        for (int k = 0; k < 90 && written == 0; ++k)
        {
            const uint64_t visits = chain.setUpVisits(), restarts = chain.restartPasses();
            pair.play (1, what + ", block " + std::to_string (k) + " of the load");
            if (HasFatalFailure())
                return;
            if (chain.setUpVisits() - visits < chain.nodeProcessors()->size() / 2 || chain.restartPasses() != restarts)
                continue;
            ++pulses;
            // Dropped in the pulse's block itself.
            ASSERT_GT (list.dropped(), 0u) << what << ", pulse " << pulses;
            const auto a = pair.skipping.processors(), b = pair.evaluating.processors();
            size_t target = a.size();
            for (size_t i = 0; i < a.size() && target == a.size(); ++i)
                if (a[i] != nullptr && a[i]->node != nullptr && list.holds (*a[i])
                    && (c.chain_node ? a[i]->node->rec->ID_LV >= 0 : a[i]->parent_link == nullptr && a[i]->node->rec->ID_LV < 0))
                    target = i;
            ASSERT_LT (target, a.size()) << what << ": nothing of the kind dropped by pulse " << pulses;
            if (c.before_pulse)
            {
                // Into the held node, which then rests: the next pulse's set-up meets the value.
                c.write (pair.skipping, *a[target]);
                c.write (pair.evaluating, *b[target]);
                written = 1;
                break;
            }
            const uint64_t restores = list.restores();
            c.write (pair.skipping, *a[target]);
            c.write (pair.evaluating, *b[target]);
            written = 1;
            pair.play (1, what + ", the block after the pulse's");
            EXPECT_GT (list.restores(), restores) << what;
        }
        ASSERT_EQ (written, 1) << what << ": no pulse met";
        pair.play (60, what + ", after the write");
        if (HasFatalFailure())
            return;
        pair.both ([] (Host& h) { h.p.chain->editor_link.edit_active = false; });
        pair.play (5, what + ", the edit over");
        if (HasFatalFailure())
            return;
    }
}

// A restart evaluates every processor with its mark set, which raises each record's refresh and
// morph flags: a node the restart's evaluation finds at rest stops there (and the restart's block
// drops it), raising them all the same. The flags are lowered first, as the interface's reader
// lowers them, so that a stop that left them down would show; each way of restarting in turn.
TEST (SettledNode, ARestartStopsWhatItFindsAtRestInItsOwnBlockRaisingWhatItsMarkRaises)
{
    using Restart = void (*) (Host&);
    struct Case
    {
        const char* what;
        Restart restart;
    };
    const Case cases[] = {
        { "every node set up again", [] (Host& h) { h.p.chain->request_node_refresh(); } },
        { "the same preset loaded again",
          [] (Host& h) { load_factory_preset (h, sorbel::resources::factoryPresets().texts[0]); } },
    };
    for (const Case& c : cases)
    {
        const std::string what = c.what;
        Pair pair;
        pair.play (60, what + ", warm-up");
        pair.both ([&] (Host& h) { load_factory_preset (h, sorbel::resources::factoryPresets().texts[0]); });
        pair.play (120, what + ", the load before");
        if (HasFatalFailure())
            return;
        pair.both ([&] (Host& h)
        {
            for (SG_Processor* p : h.processors())
                if (p != nullptr && p->node != nullptr)
                {
                    p->node->rec->values_changed = false;
                    p->node->rec->morph_changed = false;
                }
            c.restart (h);
        });
        Engine_FX_Chain& chain = *pair.skipping.p.chain;
        const uint64_t restarts = chain.restartPasses(), stops = pair.skipping.stops;
        pair.play (1, what + ", the restart's block");
        if (HasFatalFailure())
            return;
        ASSERT_GT (chain.restartPasses(), restarts) << what;
        EXPECT_GT (pair.skipping.stops, stops) << what;
        EXPECT_GT (chain.runList().dropped(), 0u) << what << ": dropped in the restart's block";
        pair.play (30, what + ", after");
        if (HasFatalFailure())
            return;
    }
}

// What a dropped processor's watch keeps of its record, byte by byte: the first line up to the
// forced-processing flag (identity, kind, sync, bar length, the shown values, the fast class) and
// the first twelve role values; not the display and pass flags after the forced one, nor what
// lies further on.
TEST (SettledNode, ADroppedProcessorsWatchSeesEveryByteItsEvaluationReads)
{
    Host h (true);
    for (int k = 0; k < 60; ++k)
        h.play_one();
    load_factory_preset (h, sorbel::resources::factoryPresets().texts[0]);
    for (int k = 0; k < 8; ++k)
        h.play_one();
    const NodeRunList& list = h.p.chain->runList();
    ASSERT_GT (list.dropped(), 0u);
    ASSERT_TRUE (list.watches_hold());
    SG_Processor* target = nullptr;
    for (SG_Processor* p : h.processors())
        if (p != nullptr && p->node != nullptr && list.holds (*p))
            target = p;
    ASSERT_NE (target, nullptr);
    auto* bytes = reinterpret_cast<unsigned char*> (target->node->rec.get());
    const size_t flag = offsetof (SG_RECORD, force_processing);
    const size_t roles = offsetof (SG_RECORD, SGC_GUI_CURRENT_IN);
    // Both forms of the compare (16 and 32 bytes at a time), where the processor runs the second.
    std::vector<NodeRunList::Compare> forms { NodeRunList::Compare::sse2 };
    if (rsplold::avx_path_runs())
        forms.push_back (NodeRunList::Compare::avx);
    for (const auto form : forms)
    {
        SCOPED_TRACE (form == NodeRunList::Compare::avx ? "32-byte compares" : "16-byte compares");
        ASSERT_TRUE (list.watches_hold_as (form));
        for (size_t at = 0; at < roles + 12 * sizeof (float) + 16; ++at)
        {
            const bool watched = at <= flag || (at >= roles && at < roles + 12 * sizeof (float));
            for (const unsigned char bit : { 0x01, 0x80 })
            {
                bytes[at] ^= bit;
                EXPECT_EQ (list.watches_hold_as (form), ! watched) << "byte " << at << ", bit " << (int) bit;
                EXPECT_EQ (list.watches_hold(), ! watched) << "byte " << at << ", bit " << (int) bit;
                bytes[at] ^= bit;
            }
        }
    }
    EXPECT_TRUE (list.watches_hold());
}
}
