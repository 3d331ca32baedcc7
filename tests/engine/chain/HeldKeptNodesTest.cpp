// Between set-up passes the run list holds a processor whose evaluation left its own steps out as
// kept, with the parents and sources its evaluation reaches (each resting or kept too): its
// evaluations then replay what they would write, until anything their kept steps read moves. Run
// both ways (two instances, one holding, the other evaluating every processor), the audio and
// every processor's fields and record stay equal to the bit, block by block, with the records'
// refresh flags cleared after each block as the interface clears them: over factory presets, host
// automation and quiet spells, and each kind of write between blocks that reaches what a held
// evaluation reads.
#include "support/EngineCommands.h"
#include "support/OfflineChordHost.h"
#include "support/ProcessorDifference.h"
#include "support/ProcessorWrites.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/chain/NodeRunList.h"
#include "plugin/PluginProcessor.h"
#include "resources/FactoryPresets.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace held_kept_nodes_test
{
struct Host : sorbel_test::OfflineChordHost
{
    bool hold;
    size_t most_held = 0;

    explicit Host (bool holds) : hold (holds) {}

    // Notes for the next block (at `offset` samples into it).
    std::vector<std::pair<juce::MidiMessage, int>> next;

    void play_one()
    {
        OfflineChordHost::play_one ([this] (juce::MidiBuffer& midi) {
            for (const auto& [message, offset] : next)
                midi.addEvent (message, offset);
            next.clear();
            NodeRunList::set_keeps_out (hold);
            p.processBlock (buffer, midi);
            most_held = std::max (most_held, p.chain->runList().kept_held());
            NodeRunList::set_keeps_out (true);
        });
        COMMAND_POST* r = nullptr;
        while (p.rings.toInterface.pop (r))
            COMMAND_POST_delete (r);
    }

    // The interface reads and lowers every record's refresh flag between blocks.
    void clear_refresh_flags()
    {
        for (SG* n : p.chain->modulationChain())
            if (n != nullptr)
                n->rec->values_changed = false;
        for (SG_Processor* q : processors())
            if (q != nullptr && q->node != nullptr)
                q->node->rec->values_changed = false;
    }
};

struct Pair
{
    Host keeping { true }, calling { false }; // holding, evaluating

    // Plays `blocks` blocks in both, asking after each for the same audio and processors.
    void play (int blocks, const std::string& what)
    {
        for (int k = 0; k < blocks; ++k)
        {
            keeping.play_one();
            calling.play_one();
            ASSERT_EQ (sorbel_test::first_differing_channel (keeping, calling), -1) << what << ", block " << k;
            const auto a = keeping.processors(), b = calling.processors();
            ASSERT_EQ (a.size(), b.size()) << what;
            for (size_t i = 0; i < a.size(); ++i)
            {
                if ((a[i] == nullptr) != (b[i] == nullptr))
                    FAIL() << what << ", block " << k << ": processor " << i << " missing on one side";
                if (a[i] == nullptr)
                    continue;
                const char* diff = sorbel_test::first_processor_difference (*a[i], *b[i]);
                ASSERT_EQ (diff, nullptr) << what << ", block " << k << ", processor " << i << ": " << diff;
            }
            keeping.clear_refresh_flags();
            calling.clear_refresh_flags();
        }
    }

    template <typename Act>
    void both (Act act)
    {
        act (keeping);
        act (calling);
    }
};

TEST (HeldKeptNodes, HoldingNodesWhoseKeptStepsHoldChangesNoBit)
{
    const auto table = sorbel::resources::factoryPresets();
    ASSERT_GT (table.count, 2);
    Pair pair;
    // The built-in patch, then presets in turn; each played past its load's pulses and its first
    // periodic set-up pass, with host automation in the middle of the spell.
    pair.play (700, "the built-in patch");
    if (HasFatalFailure())
        return;
    EXPECT_GT (pair.keeping.most_held, 0u) << "the built-in patch";
    // A note struck again and released, inside blocks: the envelopes' gates move.
    for (const int note : { 60, 67 })
    {
        pair.both ([note] (Host& h) { h.next.push_back ({ juce::MidiMessage::noteOn (1, note, (juce::uint8) 90), 17 }); });
        pair.play (120, "a note struck again");
        pair.both ([note] (Host& h) { h.next.push_back ({ juce::MidiMessage::noteOff (1, note), 40 }); });
        pair.play (120, "a note released");
        if (HasFatalFailure())
            return;
    }
    // Every note released (the gates close), then one struck after the silence.
    pair.both ([] (Host& h) {
        for (const int note : { 48, 55, 60 })
            h.next.push_back ({ juce::MidiMessage::noteOff (1, note), 9 });
    });
    pair.play (300, "every note released");
    pair.both ([] (Host& h) { h.next.push_back ({ juce::MidiMessage::noteOn (1, 64, (juce::uint8) 80), 33 }); });
    pair.play (300, "a note after the silence");
    if (HasFatalFailure())
        return;
    for (int k = 0; k < std::min (table.count, 6); ++k)
    {
        const std::string what = "preset " + std::to_string (k);
        pair.both ([&] (Host& h) { sorbel_test::load_factory_preset (h, table.texts[k]); });
        pair.play (600, what);
        pair.both ([] (Host& h) { sorbel_test::host_automation (h, 5, 0.29f); });
        pair.play (300, what + ", after host automation");
        if (HasFatalFailure())
            return;
    }
    EXPECT_GT (pair.keeping.most_held, 0u);
    EXPECT_EQ (pair.calling.most_held, 0u);
    EXPECT_GT (pair.keeping.p.chain->runList().kept_wakes(), 0u);
}

// Writes between blocks that reach what a held evaluation reads, without a set-up pass: each brings
// the held processors back in the next block. Each case writes into the record of a processor the
// list holds (the same node in both instances): one the list calls, one only its readers evaluate,
// or one at rest that a held one reads.
TEST (HeldKeptNodes, WritesReachingAHeldNodeBringItBackAndChangeNoBit)
{
    const auto cases = sorbel_test::writes_reaching_a_processor ({
        { "the In role's shown value",
          [] (sorbel_test::OfflineChordHost&, SG_Processor& p) { p.node->rec->SGC_GUI_CURRENT_OUT[SG_ROLE_IN] = 0.3125f; } },
        { "the In role's handed-on value",
          [] (sorbel_test::OfflineChordHost&, SG_Processor& p) { p.node->rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_IN] = 0.6875f; } },
        { "the Other role's handed-on value",
          [] (sorbel_test::OfflineChordHost&, SG_Processor& p) { p.node->rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_OTHER] = 0.8125f; } },
    });
    enum class Target
    {
        entry,     // a processor the list calls, held
        evaluated, // held, evaluated by its readers alone
        resting    // read by a held one, at rest
    };
    for (const Target target_kind : { Target::entry, Target::evaluated, Target::resting })
    {
        const char* kind = target_kind == Target::entry ? " (a held processor the list calls)"
                           : target_kind == Target::evaluated ? " (a held processor its readers evaluate)"
                                                              : " (a resting processor a held one reads)";
        Pair pair;
        pair.play (700, std::string ("warm-up") + kind);
        if (HasFatalFailure())
            return;
        int written = 0;
        for (const sorbel_test::ProcessorWrite& c : cases)
        {
            const std::string what = std::string (c.what) + kind;
            // Played until something of the kind is held (the last write brought everything back).
            const NodeRunList& list = pair.keeping.p.chain->runList();
            const auto a = pair.keeping.processors(), b = pair.calling.processors();
            const size_t listed = pair.keeping.p.chain->nodeProcessors()->size();
            const auto find = [&]
            {
                for (size_t i = 0; i < a.size(); ++i)
                {
                    const SG_Processor* q = a[i];
                    if (q == nullptr || q->node == nullptr || ! list.holds (*q))
                        continue;
                    const bool resting = ! q->needs_processing && ! q->node->rec->force_processing;
                    // (Every listed processor set for processing has an entry of its own.)
                    const bool is_entry = i < listed && ! resting;
                    if ((target_kind == Target::resting && resting) || (target_kind == Target::evaluated && ! resting && ! is_entry)
                        || (target_kind == Target::entry && ! resting && is_entry))
                        return i;
                }
                return a.size();
            };
            size_t target = a.size();
            for (int k = 0; k < 1200 && (target = find()) == a.size(); ++k)
            {
                pair.play (1, what + ", before the write");
                if (HasFatalFailure())
                    return;
            }
            // (An earlier write may leave nothing of the kind to hold, a forced one among them.)
            if (target == a.size())
                continue;
            ++written;
            const uint64_t wakes = list.kept_wakes();
            const float shown_before = a[target]->node->rec->SG_GUI_POS_CURRENT_OUT;
            c.write (pair.keeping, *a[target]);
            c.write (pair.calling, *b[target]);
            pair.play (1, what + ", the block after the write");
            // A slot knob's shown value is written again from its host value before the nodes
            // run: where the write was undone so, it needed no wake.
            const bool undone = &c == &cases[1] && target_kind == Target::entry
                                && std::bit_cast<uint32_t> (b[target]->node->rec->SG_GUI_POS_CURRENT_OUT)
                                       == std::bit_cast<uint32_t> (shown_before);
            if (! undone)
            {
                EXPECT_GT (list.kept_wakes(), wakes) << what;
            }
            pair.play (60, what + ", after the write");
            if (HasFatalFailure())
                return;
            // The live edit ends, as the editor closing ends it.
            pair.both ([] (Host& h) { h.p.chain->editor_link.edit_active = false; });
        }
        EXPECT_GE (written, 5) << kind;
    }
}
}

namespace held_kept_nodes_test
{
// What a held processor's watch (or that of a resting one it reads) keeps of its record, byte by
// byte: the first line up to the forced-processing flag, the first twelve role values, and the In
// role's shown and handed-on values and the Other role's handed-on value; nothing else.
TEST (HeldKeptNodes, AHeldNodesWatchSeesEveryByteItsKeptStepsRead)
{
    Host h (true);
    for (int k = 0; k < 700 && h.p.chain->runList().kept_held() == 0; ++k)
        h.play_one();
    const NodeRunList& list = h.p.chain->runList();
    ASSERT_GT (list.kept_held(), 0u);
    ASSERT_TRUE (list.kept_watches_hold());
    for (const bool resting : { false, true })
    {
        SCOPED_TRACE (resting ? "a resting source" : "an evaluated one");
        SG_Processor* target = nullptr;
        for (SG_Processor* p : h.processors())
            if (p != nullptr && p->node != nullptr && list.holds (*p)
                && resting == (! p->needs_processing && ! p->node->rec->force_processing))
                target = p;
        if (target == nullptr && resting)
            continue; // (nothing at rest is read by what is kept out)
        ASSERT_NE (target, nullptr);
        auto* bytes = reinterpret_cast<unsigned char*> (target->node->rec.get());
        const size_t flag = offsetof (SG_RECORD, force_processing);
        const size_t roles = offsetof (SG_RECORD, SGC_GUI_CURRENT_IN);
        const size_t values[] = { offsetof (SG_RECORD, SGC_GUI_CURRENT_OUT) + SG_ROLE_IN * sizeof (float),
                                  offsetof (SG_RECORD, SGC_GUI_FOLLOW_OUT) + SG_ROLE_IN * sizeof (float),
                                  offsetof (SG_RECORD, SGC_GUI_FOLLOW_OUT) + SG_ROLE_OTHER * sizeof (float) };
        for (size_t at = 0; at < sizeof (SG_RECORD); ++at)
        {
            bool watched = at <= flag || (at >= roles && at < roles + 12 * sizeof (float));
            for (const size_t v : values)
                watched |= at >= v && at < v + sizeof (float);
            for (const unsigned char bit : { 0x01, 0x80 })
            {
                bytes[at] ^= bit;
                const bool holds = list.kept_watches_hold();
                bytes[at] ^= bit;
                ASSERT_EQ (holds, ! watched) << "byte " << at << ", bit " << (int) bit;
            }
        }
        EXPECT_TRUE (list.kept_watches_hold());
    }
}
}

