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
#include "support/TestPlayHeads.h"
#include "dsp/foundation/rsplold/KernelPath.h"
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
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace held_kept_nodes_test
{
struct Host : sorbel_test::OfflineChordHost
{
    bool hold;
    size_t most_held = 0;
    // A host that plays (moved on by each block), where a test gives one.
    sorbel_test::PlayingHead* head = nullptr;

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
        if (head != nullptr)
            head->samples += kBlock;
        COMMAND_POST* r = nullptr;
        while (p.rings.toInterface.pop (r))
            COMMAND_POST_delete (r);
    }

    // The interface reads and lowers every record's refresh flags between blocks (the morph flag
    // as the knob refresh lowers it).
    void clear_refresh_flags()
    {
        for (SG* n : p.chain->modulationChain())
            if (n != nullptr)
                n->rec->values_changed = n->rec->morph_changed = false;
        for (SG_Processor* q : processors())
            if (q != nullptr && q->node != nullptr)
                q->node->rec->values_changed = q->node->rec->morph_changed = false;
    }

    // A processor the list holds now that `fits`, or null.
    template <typename Fits>
    SG_Processor* held (Fits fits) const
    {
        for (SG_Processor* q : processors())
            if (q != nullptr && q->node != nullptr && q->held_out && fits (*q))
                return q;
        return nullptr;
    }
};

// A trigger-synced node (held while a note runs on), and a node with a Morph source.
bool trigger_synced (const SG_Processor& p)
{
    return p.node->rec->SG_SYNC == 3;
}
bool reads_a_morph_source (const SG_Processor& p)
{
    for (int k = 0; k < p.active_count; ++k)
        if (p.active_roles[(size_t) k] == SG_ROLE_MORPH)
            return true;
    return false;
}

// The tempo share a synced node made last (which no record holds).
bool same_sync_timing (const SG& a, const SG& b)
{
    const SG::SyncTiming &x = a.sync_timing, &y = b.sync_timing;
    return x.bpm_bits == y.bpm_bits && x.sample_rate_bits == y.sample_rate_bits && x.rate_bits == y.rate_bits
           && x.numerator == y.numerator && x.denominator == y.denominator && x.valid == y.valid && x.steps == y.steps
           && std::bit_cast<uint64_t> (x.cycles_per_bar) == std::bit_cast<uint64_t> (y.cycles_per_bar)
           && std::bit_cast<uint64_t> (x.quarters) == std::bit_cast<uint64_t> (y.quarters)
           && std::bit_cast<uint64_t> (x.bar_seconds) == std::bit_cast<uint64_t> (y.bar_seconds)
           && std::bit_cast<uint64_t> (x.phase_step) == std::bit_cast<uint64_t> (y.phase_step);
}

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
            const std::string diff = sorbel_test::first_list_difference (
                keeping.processors(), calling.processors(), [] (const SG_Processor& x, const SG_Processor& y) -> const char* {
                    if (const char* d = sorbel_test::first_processor_difference (x, y))
                        return d;
                    return x.node != nullptr && ! same_sync_timing (*x.node, *y.node) ? "its tempo share" : nullptr;
                });
            ASSERT_EQ (diff, "") << what << ", block " << k;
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
    // Among them a trigger-synced node (a note runs on) and a node with a Morph source.
    EXPECT_NE (pair.keeping.held (trigger_synced), nullptr);
    EXPECT_NE (pair.keeping.held (reads_a_morph_source), nullptr);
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
          [] (sorbel_test::OfflineChordHost&, SG_Processor& p) { p.node->rec->SGC_GUI_CURRENT_OUT[SG_ROLE_IN] = 0.3125f; }, true },
        { "the In role's handed-on value",
          [] (sorbel_test::OfflineChordHost&, SG_Processor& p) { p.node->rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_IN] = 0.6875f; }, true },
        { "the Other role's handed-on value",
          [] (sorbel_test::OfflineChordHost&, SG_Processor& p) { p.node->rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_OTHER] = 0.8125f; }, true },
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
            // run, and a node a second reader evaluates has its values published again by it
            // (held or not): where the write was undone so, it needed no wake.
            const bool undone = &c == &cases[1]
                                && std::bit_cast<uint32_t> (b[target]->node->rec->SG_GUI_POS_CURRENT_OUT)
                                       == std::bit_cast<uint32_t> (shown_before);
            if (! undone && ! (target_kind == Target::resting && c.past_first_line))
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
// What a held processor's watch keeps of its record, byte by byte: the first line up to the
// forced-processing flag, the first twelve role values, and the In role's shown and handed-on
// values and the Other role's handed-on value; that of a resting one it reads, the first line up to
// the flag alone; nothing else.
TEST (HeldKeptNodes, AHeldNodesWatchSeesEveryByteItsKeptStepsRead)
{
    Host h (true);
    for (int k = 0; k < 700 && h.p.chain->runList().kept_held() == 0; ++k)
        h.play_one();
    const NodeRunList& list = h.p.chain->runList();
    ASSERT_GT (list.kept_held(), 0u);
    ASSERT_TRUE (list.kept_watches_hold());
    // Both forms of the compare (16 and 32 bytes at a time), where the processor runs the second.
    std::vector<NodeRunList::Compare> forms { NodeRunList::Compare::sse2 };
    if (rsplold::avx_path_runs())
        forms.push_back (NodeRunList::Compare::avx);
    for (const auto form : forms)
    for (const bool resting : { false, true })
    {
        SCOPED_TRACE (form == NodeRunList::Compare::avx ? "32-byte compares" : "16-byte compares");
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
            bool watched = at <= flag || (! resting && at >= roles && at < roles + 12 * sizeof (float));
            for (const size_t v : values)
                watched |= ! resting && at >= v && at < v + sizeof (float);
            for (const unsigned char bit : { 0x01, 0x80 })
            {
                bytes[at] ^= bit;
                const bool holds = list.kept_watches_hold_as (form);
                bytes[at] ^= bit;
                ASSERT_EQ (holds, ! watched) << "byte " << at << ", bit " << (int) bit;
            }
        }
        EXPECT_TRUE (list.kept_watches_hold_as (form));
    }
}
}


namespace held_kept_nodes_test
{
// The host's tempo and time signature moved under held trigger-synced nodes, a note held all
// through: each change comes to the nodes (the block after it brings the held ones back), and
// they are held again once their steps are kept for the new tempo.
TEST (HeldKeptNodes, TempoAndSignatureChangesUnderHeldTriggerSyncedNodesChangeNoBit)
{
    Pair pair;
    sorbel_test::PlayingHead heads[2];
    pair.keeping.head = &heads[0];
    pair.calling.head = &heads[1];
    pair.keeping.p.setPlayHead (&heads[0]);
    pair.calling.p.setPlayHead (&heads[1]);
    pair.play (700, "playing at 120");
    if (HasFatalFailure())
        return;
    ASSERT_NE (pair.keeping.held (trigger_synced), nullptr);
    struct Change
    {
        const char* what;
        double bpm;
        int numerator, denominator;
    };
    const Change changes[] = { { "a faster tempo", 137.25, 4, 4 },
                               { "three-four", 137.25, 3, 4 },
                               { "six-eight at a slower tempo", 92.5, 6, 8 },
                               { "the tempo's last bit", std::nextafter (92.5, 100.0), 6, 8 },
                               { "back to four-four at 120", 120.0, 4, 4 } };
    const NodeRunList& list = pair.keeping.p.chain->runList();
    for (const Change& c : changes)
    {
        for (auto& h : heads)
        {
            h.bpm = c.bpm;
            h.signature = { c.numerator, c.denominator };
        }
        const uint64_t wakes = list.kept_wakes();
        pair.play (1, std::string (c.what) + ", the block after the change");
        EXPECT_GT (list.kept_wakes(), wakes) << c.what;
        // Played until one is held again (its steps tried anew for the new tempo), and on.
        int k = 0;
        for (; k < 2000 && pair.keeping.held (trigger_synced) == nullptr; ++k)
        {
            pair.play (1, c.what);
            if (HasFatalFailure())
                return;
        }
        ASSERT_NE (pair.keeping.held (trigger_synced), nullptr) << c.what << ": not held again";
        pair.play (100, c.what);
        if (HasFatalFailure())
            return;
    }
}

// Writes between blocks into what a held trigger-synced node's kept steps read beyond its record's
// watched lines (its tempo share, its phase step, its velocity stage's level and count-down, the
// note running on) or write (its sync mark), and into the refresh flag of the Morph source a held
// node's walk reads: each
// comes to the node in the next block as its evaluation would take it (the trigger-synced ones
// bring the held processors back), and no bit differs.
TEST (HeldKeptNodes, WritesIntoWhatHeldSyncedAndMorphReadingNodesReadChangeNoBit)
{
    using Fits = bool (*) (const SG_Processor&);
    struct Case
    {
        const char* what;
        Fits fits;
        void (*write) (SG_Processor&);
        bool wakes;
        bool release = false; // every note released in the block after the write
    };
    const Fits velocity_stage = [] (const SG_Processor& p) { return trigger_synced (p) && p.proc_index == SG_PROC_VELOCITY; };
    const Case cases[] = {
        { "its tempo share made for another tempo", trigger_synced, [] (SG_Processor& p) { p.node->sync_timing.bpm_bits ^= 1u; }, true },
        { "its tempo share made for another time signature", trigger_synced,
          [] (SG_Processor& p) { p.node->sync_timing.denominator = 8; }, true },
        { "its tempo share made for another rate", trigger_synced, [] (SG_Processor& p) { p.node->sync_timing.rate_bits ^= 1u; }, true },
        { "its tempo share made for another sample rate", trigger_synced,
          [] (SG_Processor& p) { p.node->sync_timing.sample_rate_bits ^= 1u; }, true },
        { "its tempo share not made", trigger_synced, [] (SG_Processor& p) { p.node->sync_timing.valid = false; }, true },
        { "its stored phase step", trigger_synced, [] (SG_Processor& p) { p.node->rec->phase_step *= 2.0; }, true },
        // (Raised by its walk's step and cleared by its kept steps in every evaluation: no wake.)
        { "its sync mark raised", trigger_synced, [] (SG_Processor& p) { p.node->rec->sync_dirty = true; }, false },
        { "its velocity level", velocity_stage, [] (SG_Processor& p) { p.node->rec->trigger_level_now = 0.37f; }, true },
        { "a note's start to count down", velocity_stage, [] (SG_Processor& p) { p.node->rec->sync_trigger_index = 3; }, true },
        { "its Morph source's refresh flag raised", reads_a_morph_source,
          [] (SG_Processor& p)
          {
              for (int k = 0; k < p.active_count; ++k)
                  if (p.active_roles[(size_t) k] == SG_ROLE_MORPH)
                      p.active_inputs[(size_t) k]->node->rec->values_changed = true;
          },
          false },
        { "every note released", trigger_synced, [] (SG_Processor&) {}, true, true },
    };
    Pair pair;
    pair.play (700, "warm-up");
    if (HasFatalFailure())
        return;
    const NodeRunList& list = pair.keeping.p.chain->runList();
    for (const Case& c : cases)
    {
        // Played until one of the kind is held (the last write brought everything back).
        const auto a = pair.keeping.processors(), b = pair.calling.processors();
        size_t target = a.size();
        const auto find = [&]
        {
            for (size_t i = 0; i < a.size(); ++i)
                if (a[i] != nullptr && a[i]->node != nullptr && a[i]->held_out && c.fits (*a[i]))
                    return i;
            return a.size();
        };
        for (int k = 0; k < 1200 && (target = find()) == a.size(); ++k)
        {
            pair.play (1, std::string (c.what) + ", before the write");
            if (HasFatalFailure())
                return;
        }
        ASSERT_LT (target, a.size()) << c.what << ": none of the kind is held";
        const uint64_t wakes = list.kept_wakes();
        c.write (*a[target]);
        c.write (*b[target]);
        if (c.release)
            pair.both ([] (Host& h) {
                for (const int note : { 48, 55, 60 })
                    h.next.push_back ({ juce::MidiMessage::noteOff (1, note), 0 });
            });
        pair.play (1, std::string (c.what) + ", the block after the write");
        if (c.wakes)
        {
            EXPECT_GT (list.kept_wakes(), wakes) << c.what;
        }
        pair.play (60, std::string (c.what) + ", after the write");
        if (HasFatalFailure())
            return;
    }
}
}

namespace held_kept_nodes_test
{
// A held processor whose walk reaches a source evaluated in full in every sub-block (one that
// moves, holding one value for now): the source is still called, and its value checked. Writes
// into that source's own record (which no watch keeps) move its value in some cases: the block
// after such a write brings the held processors back where the value moved, and no bit differs.
TEST (HeldKeptNodes, AMovingSourceUnderHeldReadersIsCheckedAndItsMoveChangesNoBit)
{
    Pair pair;
    pair.play (700, "warm-up");
    if (HasFatalFailure())
        return;
    const NodeRunList& list = pair.keeping.p.chain->runList();
    // A transfer source of a held reader that is not held itself, evaluated, holding one value.
    const auto a = pair.keeping.processors(), b = pair.calling.processors();
    const auto moving_source_of_held = [&]
    {
        for (size_t i = 0; i < a.size(); ++i)
        {
            const SG_Processor* m = a[i];
            if (m == nullptr || m->node == nullptr || m->held_out || ! m->needs_processing || m->stride != 0
                || m->node->rec->SG_MODE != SG_KIND_FLW || m->kept_steps.valid)
                continue;
            for (const SG_Processor* q : a)
            {
                if (q == nullptr || q->node == nullptr || ! q->held_out)
                    continue;
                bool reads = q->parent_link == m;
                for (int k = 0; k < q->active_count; ++k)
                    reads |= q->active_inputs[(size_t) k] == m;
                if (reads)
                    return i;
            }
        }
        return a.size();
    };
    int moved = 0;
    // The fast path's classes of a flat line at 0, at one half and at 1, then the shape again.
    for (const int code : { 4, 6, 5, 0 })
    {
        size_t target = a.size();
        for (int k = 0; k < 1200 && (target = moving_source_of_held()) == a.size(); ++k)
        {
            pair.play (1, "before the write");
            if (HasFatalFailure())
                return;
        }
        ASSERT_LT (target, a.size()) << "no held reader of a moving source (class " << code << ")";
        const uint64_t wakes = list.kept_wakes();
        const uint32_t out_before = std::bit_cast<uint32_t> (a[target]->out[0]);
        for (SG_Processor* m : { a[target], b[target] })
            m->node->rec->fast_code = code;
        pair.play (1, "the block after the write, class " + std::to_string (code));
        if (HasFatalFailure())
            return;
        if (std::bit_cast<uint32_t> (b[target]->out[0]) != out_before)
        {
            ++moved;
            EXPECT_GT (list.kept_wakes(), wakes) << "class " << code;
        }
        pair.play (60, "after the write, class " + std::to_string (code));
        if (HasFatalFailure())
            return;
    }
    EXPECT_GT (moved, 0);
}
}

namespace held_kept_nodes_test
{
// A hand-made reach: a held reader R rewired to read a node M evaluated in full in every sub-block
// (a copy of a trigger-synced node, which moves) in its In role and a held node N in its Other role
// (which its walk meets first: the walk goes from the last role down), M reading N as its Morph
// source. R's walk evaluates N, then calls M, whose call meets N evaluated already and republishes
// it, raising the flag M's Morph read turns into its own refresh flag. Were R held, M's call made
// ahead of R's held visits would evaluate N first, its republishing left to R's visits after M's
// read. R is not held whole (N is, on its own): every bit stays that of the twin evaluating
// everything, over notes struck and released and the refresh flags' clearing.
TEST (HeldKeptNodes, AMovingSourceReadingWhatAHeldReaderWritesChangesNoBit)
{
    Pair pair;
    pair.play (700, "warm-up");
    if (HasFatalFailure())
        return;
    // R: a held reader of a transfer node (N, held once the rebuild below settles it); and a
    // trigger-synced node held without sources, the model for M.
    struct Found
    {
        size_t reader, source, synced;
    };
    const auto find = [] (const std::vector<SG_Processor*>& a) -> std::optional<Found>
    {
        const auto transfer = [] (const SG_Processor& m)
        {
            return m.node != nullptr && ! m.held_out && m.needs_processing && m.stride == 0
                   && m.node->rec->SG_MODE == SG_KIND_FLW && ! m.kept_steps.valid && m.node->rec->SGC_P[SG_ROLE_MORPH] < 0;
        };
        size_t reader = a.size(), source = a.size(), synced = a.size();
        for (size_t r = 0; r < a.size(); ++r)
        {
            const SG_Processor* q = a[r];
            if (q == nullptr || q->node == nullptr || ! q->held_out)
                continue;
            if (trigger_synced (*q) && q->active_count == 0 && q->parent_link == nullptr)
                synced = r;
            for (int i = 0; i < q->active_count && reader == a.size(); ++i)
                if (transfer (*q->active_inputs[(size_t) i]))
                {
                    reader = r;
                    source = (size_t) (std::find (a.begin(), a.end(), q->active_inputs[(size_t) i]) - a.begin());
                }
        }
        if (reader == a.size() || source == a.size() || synced == a.size())
            return std::nullopt;
        return Found { reader, source, synced };
    };
    std::optional<Found> f;
    for (int k = 0; k < 1200 && ! (f = find (pair.keeping.processors())); ++k)
    {
        pair.play (1, "before the rewiring");
        if (HasFatalFailure())
            return;
    }
    ASSERT_TRUE (f.has_value()) << "no held reader of a transfer node, or no held trigger-synced node without sources";
    const SG* const held = pair.keeping.processors()[f->source]->node;
    const SG* moving = nullptr;
    pair.both ([&] (Host& h) {
        const auto a = h.processors();
        SG_RECORD& r = *a[f->reader]->node->rec;
        SG_RECORD& n = *a[f->source]->node->rec;
        int free_id = 0;
        for (const SG* x : h.p.chain->modulationChain())
            if (x != nullptr && x->rec->ID_LV == r.ID_LV)
                free_id = std::max (free_id, x->rec->ID_SG + 1);
        auto* m = new SG();
        *m->rec = *a[f->synced]->node->rec;
        m->rec->ID_LV = r.ID_LV;
        m->rec->ID_SG = free_id;
        m->rec->SGC_P[SG_ROLE_MORPH] = n.ID_SG;
        h.p.chain->append_modulation_node (m);
        if (&h == &pair.keeping)
            moving = m;
        for (int role = 0; role < SG_ROLE_COUNT; ++role)
            if (r.SGC_P[role] == n.ID_SG)
                r.SGC_P[role] = -1;
        r.SGC_P[SG_ROLE_IN] = free_id;
        r.SGC_P[SG_ROLE_OTHER] = n.ID_SG;
        h.p.chain->Rebuild_FX_and_send_to_GUI (false, false);
    });
    const auto processor_of = [&] (const SG* node) -> const SG_Processor*
    {
        for (const SG_Processor* q : pair.keeping.processors())
            if (q != nullptr && q->node == node)
                return q;
        return nullptr;
    };
    // The wiring made (in the rebuild's block): M reads N as its Morph source.
    pair.play (1, "the rewiring's block");
    const SG_Processor* const m = processor_of (moving);
    ASSERT_NE (m, nullptr);
    bool rewired = false;
    for (int k = 0; k < m->active_count; ++k)
        rewired |= m->active_roles[(size_t) k] == SG_ROLE_MORPH && m->active_inputs[(size_t) k]->node == held;
    ASSERT_TRUE (rewired);
    // Played until the list holds N (the rebuild let everything go), M evaluated then; then notes
    // struck and released.
    bool held_n = false;
    for (int k = 0; k < 2000 && ! held_n; ++k)
    {
        pair.play (1, "after the rewiring");
        if (HasFatalFailure())
            return;
        held_n = processor_of (held)->held_out;
    }
    ASSERT_TRUE (held_n) << "N is never held after the rewiring";
    // (Blocks in which N is held while M is evaluated.)
    int beside = 0;
    for (int round = 0; round < 3; ++round)
    {
        for (int k = 0; k < 300; ++k)
        {
            pair.play (1, "after the rewiring, round " + std::to_string (round));
            if (HasFatalFailure())
                return;
            const SG_Processor &n = *processor_of (held), &mm = *processor_of (moving);
            beside += n.held_out && mm.needs_processing && ! mm.held_out;
        }
        pair.both ([round] (Host& h) { h.next.push_back ({ juce::MidiMessage::noteOn (1, 62 + round, (juce::uint8) 70), 21 }); });
        pair.play (200, "a note after the rewiring");
        if (HasFatalFailure())
            return;
        pair.both ([round] (Host& h) { h.next.push_back ({ juce::MidiMessage::noteOff (1, 62 + round), 5 }); });
    }
    EXPECT_GT (beside, 0);
}
}
