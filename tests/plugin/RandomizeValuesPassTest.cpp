// A randomize whose draw swapped no shapes moved values alone: its values pass sets up only the
// knobs the moved values reach, as the host values after a load do; one that swapped shapes has
// every processor set up and evaluated again. Played from one warmed-up instance both ways (here,
// and in a child process forked from it where every values pass restarts every processor, as a
// randomize's always did), the audio, every node record and every processor's fields stay the
// same to the bit, block by block, through notes and host automation after the randomize.
#include "support/ForkedChordRun.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/chain/KnobConsumers.h"
#include "engine/chain/RandomizeJob.h"
#include "messages/JobWorker.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace randomize_values_pass_test
{
constexpr int kBlock = sorbel_test::ChordHost::kBlock;
constexpr int kWarmUp = 750; // 1 s: past the first set-up passes, the start's pulses and the attack
constexpr int kAfter = 700;  // blocks played after the randomize: its pulses, two periodic passes

using Host = sorbel_test::ChordHost;

// Every node processor: the structure's, then the modulation chain's.
std::vector<const SG_Processor*> processors (const Host& h)
{
    std::vector<const SG_Processor*> all (h.p.chain->nodeProcessors()->begin(), h.p.chain->nodeProcessors()->end());
    all.insert (all.end(), h.p.chain->modulationProcessors().begin(), h.p.chain->modulationProcessors().end());
    return all;
}

// A processor's state as its evaluations read and write it, in parts: flags and indexes, values,
// clocks and envelope stages, its streams and its role values (its record is digested with the
// records). Left out is only whether the set-up pass has it run: a restart has every processor
// run, the narrower pass only those its set-up decides, and what the runs make is compared.
constexpr const char* kParts[] = { "flags and indexes", "values", "stream", "pre-range stream", "role values" };
constexpr size_t kPartCount = std::size (kParts);

void add_processor (std::vector<uint64_t>& into, const SG_Processor* q)
{
    if (q == nullptr)
    {
        into.insert (into.end(), kPartCount, 0);
        return;
    }
    const int64_t ints[] = { q->stride, q->proc_index, q->sync_index, q->first_run,
                             q->last_readahead_flag, q->pre_range_stride, q->resync_counter, q->was_playing, q->gate,
                             q->active_count, q->last_segment, q->last_grid_step, q->last_clock_step, q->delay_pos,
                             q->delay_length, q->last_trigger };
    const float values[] = { q->current_in, q->current_out, q->follow_out, q->last_current_in, q->last_current_out,
                             q->last_follow_out, q->rise_step, q->fall_step, q->inertia_step, q->follow_speed,
                             q->last_retrig_level, q->last_phase, q->derive_prev, q->trig_hold, q->last_repeat,
                             q->note_hold, q->readahead, q->last_attack, q->last_decay, q->last_sustain, q->last_release };
    into.push_back (sorbel_test::digest (ints, sizeof (ints)));
    into.push_back (sorbel_test::digest (values, sizeof (values)));
    into.push_back (sorbel_test::digest (q->out, sizeof (q->out)));
    into.push_back (sorbel_test::digest (q->pre_range_out, sizeof (q->pre_range_out)));
    into.push_back (sorbel_test::digest (q->prev_role_value, sizeof (q->prev_role_value)));
}

// Per block: the samples, then each node record's digest, then each processor's parts.
void add_block (sorbel_test::BlockTrace& t, const Host& h)
{
    t.add_block (h);
    for (const SG_Processor* q : processors (h))
        add_processor (t.records, q);
}

// The slots' clear a whole randomize leaves to the job worker, done by a worker of the test's own
// (a forked child has none of the processor's threads) as the processor's worker does it; no
// block comes until it is done, as an offline host's block waits for it.
struct ClearWorker
{
    Engine_FX_Chain& chain;
    sorbel::JobWorker worker { [this] (int kind, const void*) -> std::unique_ptr<sorbel::JobResult> {
        if (kind == sorbel::job::slot_clear)
            chain.clear_slot_buffers();
        return nullptr;
    } };

    explicit ClearWorker (Engine_FX_Chain& c) : chain (c) {}

    void wait() const
    {
        while (worker.busy (sorbel::job::slot_clear))
            std::this_thread::sleep_for (std::chrono::microseconds (50));
    }
};

// A randomize drawn and applied as the worker's result is applied (category, seed, section -1 for
// the whole patch). Returns the shapes it swapped.
size_t randomize (Host& h, int category, uint64_t seed, int section)
{
    auto& c = *h.p.chain;
    c.random_sequence.seed_category = category;
    c.random_sequence.seeds[(size_t) category] = seed;
    sorbel::RandomizeRequest request;
    if (! c.randomize_request (request, false, true, section))
    {
        ADD_FAILURE() << "no request";
        return 0;
    }
    auto result = c.prepare_randomize (request);
    if (result == nullptr)
    {
        ADD_FAILURE() << "nothing drawn";
        return 0;
    }
    const size_t swaps = result->swaps.size();
    ClearWorker clear (c);
    sorbel::JobWorker* own = c.jobs;
    c.jobs = &clear.worker;
    EXPECT_TRUE (c.apply_randomize (*result));
    clear.wait();
    c.jobs = own;
    return swaps;
}

// The shapes a randomize would swap, drawn without applying it.
size_t swaps_drawn (Host& h, int category, uint64_t seed, int section)
{
    auto& c = *h.p.chain;
    c.random_sequence.seed_category = category;
    c.random_sequence.seeds[(size_t) category] = seed;
    sorbel::RandomizeRequest request;
    EXPECT_TRUE (c.randomize_request (request, false, true, section));
    auto result = c.prepare_randomize (request);
    return result != nullptr ? result->swaps.size() : 0;
}

// The built-in patch has no display the randomizer gives shapes: a node that holds shapes and
// whose morph nothing drives is labelled as the unison display.
bool label_unison_display (Host& h)
{
    for (SG* n : h.p.chain->modulationChain())
        if (n != nullptr && ! n->shapes.empty() && n->rec->SGC_P[SG_ROLE_MORPH] < 0
            && ! SG_label_text (*n).containsIgnoreCase ("GROOVE") && ! SG_label_text (*n).containsIgnoreCase ("TIME"))
        {
            std::strcpy (n->rec->SG_FINAL_LABEL, "*UNISON:SLAVE3:ISUNISON:MORPHMENUDST4::Unison curve");
            return true;
        }
    return false;
}

// A host moving every fifth parameter.
void automation (Host& h, float step)
{
    int i = 0;
    for (auto* param : h.p.getParameters())
        if (i++ % 5 == 0)
            param->setValue (std::fmod (param->getValue() + step, 1.0f));
}

struct Randomize
{
    int category;
    uint64_t seed;
    int section;
};

// The randomize between two blocks, then notes (struck inside a block, released) and host
// automation while its pulses are due and after them. Counts: the shapes swapped, whether its
// values pass took the values as all that moved, whether the block after it restarted every
// processor, the processors set up over the run.
sorbel_test::BlockTrace play_after (Host& h, const Randomize& r)
{
    sorbel_test::BlockTrace t;
    t.records.reserve ((h.records().size() + kPartCount * processors (h).size()) * (size_t) kAfter);
    const uint64_t swapped = randomize (h, r.category, r.seed, r.section);
    const uint64_t values_alone = h.p.chain->block_state.pulses_after_values ? 1 : 0;
    const uint64_t restarts = h.p.chain->restartPasses(), visits = h.p.chain->setUpVisits();
    uint64_t first_restarted = 0;
    for (int k = 0; k < kAfter; ++k)
    {
        if (k == 5)
            h.next.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 90), 17);
        if (k == 9 || k == 400)
            automation (h, k == 9 ? 0.29f : 0.41f);
        if (k == 150)
            h.next.addEvent (juce::MidiMessage::noteOff (1, 67), 40);
        if (k == 420)
            h.next.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 80), 5);
        h.play();
        if (k == 0)
            first_restarted = h.p.chain->restartPasses() != restarts ? 1 : 0;
        add_block (t, h);
    }
    t.counts = { swapped, values_alone, first_restarted, h.p.chain->setUpVisits() - visits };
    return t;
}

// The first block at which the two traces part, naming what parted (empty: none).
std::string first_parting (const sorbel_test::BlockTrace& a, const sorbel_test::BlockTrace& b, const Host& h)
{
    const size_t samples = 2 * (size_t) kBlock;
    const size_t records = h.records().size(), per_block = records + kPartCount * processors (h).size();
    if (a.out.size() != b.out.size() || a.records.size() != b.records.size())
        return "traces of different lengths";
    for (size_t k = 0; k * samples < a.out.size(); ++k)
    {
        if (std::memcmp (&a.out[k * samples], &b.out[k * samples], samples * sizeof (float)) != 0)
            return "the samples of block " + std::to_string (k);
        for (size_t i = 0; i < per_block; ++i)
            if (a.records[k * per_block + i] != b.records[k * per_block + i])
            {
                if (i >= records)
                    return std::string ("the ") + kParts[(i - records) % kPartCount] + " of processor "
                           + std::to_string ((i - records) / kPartCount) + " after block " + std::to_string (k);
                const SG_RECORD& n = *h.records()[i];
                return "the record of node " + std::to_string (n.ID_RK) + "/" + std::to_string (n.ID_LV) + "/"
                       + std::to_string (n.ID_FX) + "/" + std::to_string (n.ID_SG) + " (" + n.SG_NAME + ") after block "
                       + std::to_string (k);
            }
    }
    return {};
}

TEST (RandomizeValuesPass, ARandomizeThatSwappedNoShapeSoundsAsTheRestartOfEveryProcessorToTheBit)
{
    struct Row
    {
        const char* name;
        bool unison_display; // a node labelled as the display the randomizer gives shapes
        int category;
        int section;
        bool swaps;    // the draw swaps shapes (the seed is searched for one that does or does not)
        bool narrower; // the block after it makes the narrower pass
    };
    const Row rows[] = {
        { "a whole randomize that swaps the display's shapes", true, 7, -1, true, false },
        { "a whole randomize whose draw swaps none", true, 0, -1, false, false },
        { "the unison section's randomize swapping the display's shapes", true, 7, 0, true, false },
        { "another section's randomize (it swaps none)", true, 7, 1, false, true },
        { "a section's randomize of the built-in patch (nothing there takes shapes)", false, 3, 0, false, true },
        { "a whole randomize of the built-in patch", false, 3, -1, false, false },
        { "a whole randomize of the built-in patch, another category", false, 6, -1, false, false },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE (row.name);
        Host h;
        h.play (kWarmUp);
        if (row.unison_display)
        {
            ASSERT_TRUE (label_unison_display (h));
        }
        // A seed whose draw swaps shapes, or swaps none, as the row asks.
        uint64_t seed = 0;
        for (uint64_t k = 1; k < 64 && seed == 0; ++k)
            if ((swaps_drawn (h, row.category, k * 0x9e3779b97f4a7c15ull, row.section) > 0) == row.swaps)
                seed = k * 0x9e3779b97f4a7c15ull;
        ASSERT_NE (seed, 0u);
        const Randomize r { row.category, seed, row.section };

        sorbel_test::BlockTrace like;
        like.out.resize ((size_t) kAfter * 2 * kBlock);
        like.records.resize ((h.records().size() + kPartCount * processors (h).size()) * (size_t) kAfter);
        like.counts.resize (4);
        const auto restarted = sorbel_test::in_forked_child ([&h, &r]
        {
            KnobConsumers::set_values_pass_reached (false);
            return play_after (h, r);
        }, like);
        const auto narrow = play_after (h, r);

        const std::string parted = first_parting (narrow, restarted, h);
        EXPECT_TRUE (parted.empty()) << "first parted: " << parted;
        ASSERT_EQ (narrow.counts.size(), 4u);
        ASSERT_EQ (restarted.counts.size(), 4u);
        EXPECT_EQ (narrow.counts[0] > 0, row.swaps);
        EXPECT_EQ (restarted.counts[0], narrow.counts[0]);
        // Swapped shapes have every processor set up again; values alone take the values pass the
        // host values take (the other side restarts every time).
        EXPECT_EQ (narrow.counts[1], row.swaps ? 0u : 1u);
        EXPECT_EQ (restarted.counts[1], 0u);
        EXPECT_EQ (restarted.counts[2], 1u);
        // The narrower pass follows it where nothing else asks for a restart; a whole randomize
        // changes which slots are active, which the narrower pass does not follow.
        EXPECT_EQ (narrow.counts[2], row.narrower ? 0u : 1u);
        if (row.narrower)
        {
            EXPECT_LT (narrow.counts[3], restarted.counts[3]);
        }
    }
}
}
