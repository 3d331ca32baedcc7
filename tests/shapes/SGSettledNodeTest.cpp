// After a restart or a re-sync pulse every node processor is evaluated until the next set-up pass;
// a transfer node without sources of its own that rests where its last evaluation left it (a slot
// knob, its parent's follower, a chain node without a Proc operator) stops after its parent's
// evaluation. Run both ways (two instances, the one stopping, the other evaluating everything
// listed), the audio and every processor's fields and record stay equal to the bit, block by
// block: over the factory presets, a seeded randomize of each category and host automation
// through a load's pulses.
#include "support/EngineCommands.h"
#include "engine/chain/ChainPresetText.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "messages/CommandIds.h"
#include "platform/EngineClock.h"
#include "plugin/PluginProcessor.h"
#include "resources/FactoryPresets.h"
#include "plugin/FactoryPresetInstall.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace settled_node_test
{
constexpr int kBlock = 64;
constexpr double kRate = 48000.0;

// An instance played offline (a worker's result goes in at the same block every time) with a
// chord held and a clock the test moves; `skip` says how its node passes run.
struct Host
{
    sorbel::ManualClock clock;
    NIRDAudioProcessor p;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    bool skip;
    int block = 0;
    uint64_t evaluations = 0, stops = 0;

    explicit Host (bool skip_settled) : skip (skip_settled)
    {
        p.setClock (clock);
        p.setNonRealtime (true);
        p.prepareToPlay (kRate, kBlock);
    }

    void play_one()
    {
        juce::MidiBuffer midi;
        if (block++ == 0)
            for (int n : { 48, 55, 60 })
                midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 3);
        buffer.clear();
        clock.advance (block % 3 == 0 ? 2 : 1);
        SG_Processor::set_settled_skip (skip);
        const uint64_t before = SG_Processor::evaluations(), stops_before = SG_Processor::settled_stops();
        p.processBlock (buffer, midi);
        evaluations += SG_Processor::evaluations() - before;
        stops += SG_Processor::settled_stops() - stops_before;
        SG_Processor::set_settled_skip (true);
        COMMAND_POST* r = nullptr;
        while (p.rings.toInterface.pop (r))
            COMMAND_POST_delete (r);
    }

    std::vector<SG_Processor*> processors() const
    {
        std::vector<SG_Processor*> all (p.chain->nodeProcessors()->begin(), p.chain->nodeProcessors()->end());
        all.insert (all.end(), p.chain->modulationProcessors().begin(), p.chain->modulationProcessors().end());
        return all;
    }
};

template <typename T>
bool same_bytes (const T& a, const T& b)
{
    return std::memcmp (&a, &b, sizeof (T)) == 0;
}

// The first field in which two processors differ (their state, stream and record), or null.
const char* first_difference (const SG_Processor& a, const SG_Processor& b)
{
    if ((a.node == nullptr) != (b.node == nullptr))
        return "node";
    if (a.node != nullptr && ! same_bytes (*a.node->rec, *b.node->rec))
        return "record";
    if (a.stride != b.stride || a.needs_processing != b.needs_processing || a.proc_index != b.proc_index
        || a.sync_index != b.sync_index || a.first_run != b.first_run || a.last_readahead_flag != b.last_readahead_flag
        || a.pre_range_stride != b.pre_range_stride || a.resync_counter != b.resync_counter
        || a.was_playing != b.was_playing || a.gate != b.gate || a.last_trigger != b.last_trigger)
        return "flags and indexes";
    const float values_a[] = { a.current_in, a.current_out, a.follow_out, a.last_current_in, a.last_current_out,
                               a.last_follow_out, a.rise_step, a.fall_step, a.inertia_step, a.follow_speed,
                               a.last_retrig_level, a.last_phase, a.derive_prev, a.trig_hold, a.last_repeat,
                               a.note_hold, a.readahead };
    const float values_b[] = { b.current_in, b.current_out, b.follow_out, b.last_current_in, b.last_current_out,
                               b.last_follow_out, b.rise_step, b.fall_step, b.inertia_step, b.follow_speed,
                               b.last_retrig_level, b.last_phase, b.derive_prev, b.trig_hold, b.last_repeat,
                               b.note_hold, b.readahead };
    if (! same_bytes (values_a, values_b))
        return "values";
    if (! same_bytes (a.out, b.out))
        return "stream";
    if (! same_bytes (a.pre_range_out, b.pre_range_out))
        return "pre-range stream";
    if (! same_bytes (a.prev_role_value, b.prev_role_value))
        return "role values";
    return nullptr;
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
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ (std::memcmp (skipping.buffer.getReadPointer (ch), evaluating.buffer.getReadPointer (ch),
                                        kBlock * sizeof (float)),
                           0)
                    << what << ", block " << k << ", channel " << ch;
            const auto a = skipping.processors(), b = evaluating.processors();
            ASSERT_EQ (a.size(), b.size()) << what;
            for (size_t i = 0; i < a.size(); ++i)
            {
                if ((a[i] == nullptr) != (b[i] == nullptr))
                    FAIL() << what << ", block " << k << ": processor " << i << " missing on one side";
                if (a[i] == nullptr)
                    continue;
                const char* diff = first_difference (*a[i], *b[i]);
                ASSERT_EQ (diff, nullptr) << what << ", block " << k << ", processor " << i << ": " << diff;
            }
        }
    }

    template <typename Act>
    void both (Act act)
    {
        act (skipping);
        act (evaluating);
    }
};

void load_factory_preset (Host& h, const char* text)
{
    auto decoded = sorbel::preset::decode (juce::String (text), h.p.chain->preset_header());
    ASSERT_NE (decoded.root, nullptr);
    h.p.chain->Load_TOVEK_Preset ({}, {}, std::move (decoded.root), sorbel::preset::category_of_rank (decoded.rank));
    h.p.chain->Clear_Buffer_After_Load_Preset();
}

// A host moving every `stride`-th parameter by `step` (the block road hands the values to the knobs).
void host_automation (Host& h, int stride, float step)
{
    int i = 0;
    for (auto* param : h.p.getParameters())
        if (i++ % stride == 0)
            param->setValue (std::fmod (param->getValue() + step, 1.0f));
}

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
    // Both made the same evaluations, and most of the one's after each load stopped early.
    EXPECT_EQ (pair.skipping.evaluations, pair.evaluating.evaluations);
    EXPECT_EQ (pair.evaluating.stops, 0u);
    EXPECT_GT (pair.skipping.stops, pair.skipping.evaluations / 2);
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
    EXPECT_EQ (pair.skipping.evaluations, pair.evaluating.evaluations);
    EXPECT_EQ (pair.evaluating.stops, 0u);
    EXPECT_GT (pair.skipping.stops, 0u);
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
}
