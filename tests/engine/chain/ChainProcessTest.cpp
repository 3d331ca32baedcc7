// One sub-block of the chain: the order of its steps, which slots run in each mode, the random-mode
// sequence and the level guard on the rendered audio, and the real-time promise.
#include "engine/chain/support/ChainFixture.h"
#include "wrappers/support/AllocationCounter.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

using Stage = Engine_FX_Chain::Stage;
using sorbel_test::BuiltInChain;
using sorbel_test::StageRecorder;
using sorbel_test::SubBlock;

namespace
{
std::vector<std::pair<Stage, int>> slots (std::initializer_list<int> positions)
{
    std::vector<std::pair<Stage, int>> v;
    for (int i : positions)
        v.emplace_back (Stage::slot, i);
    return v;
}

template <typename... Parts>
std::vector<std::pair<Stage, int>> join (Parts... parts)
{
    std::vector<std::pair<Stage, int>> v;
    (v.insert (v.end(), parts.begin(), parts.end()), ...);
    return v;
}

std::vector<std::pair<Stage, int>> just (std::initializer_list<Stage> stages)
{
    std::vector<std::pair<Stage, int>> v;
    for (auto s : stages)
        v.emplace_back (s, 0);
    return v;
}
}

TEST (ChainProcess, StepsRunInOrderAndEachModeRunsItsSlots)
{
    BuiltInChain b;
    auto& c = b.chain;
    StageRecorder rec;
    c.tracer = &rec;
    b.map (0, 1, 7);
    SubBlock block;

    // Awake, with a learn armed and a controller in the window: learn, map, nodes, the key state
    // of the first slot's oscillator engine, then all twelve slots in list order, the shared
    // value, and the end.
    c.disable_all_effect_for_CPU (false);
    const SG* learnTarget = b.node_of (1);
    ASSERT_NE (learnTarget, nullptr);
    c.arm_midi_learn (1, learnTarget->rec->ID_LV, learnTarget->rec->ID_SG);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 5);
    block.run (c, midi);
    EXPECT_EQ (rec.stages, join (just ({ Stage::midi_window, Stage::learn, Stage::map, Stage::nodes, Stage::key_state }),
                                 slots ({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }),
                                 just ({ Stage::shared_value, Stage::end })));

    // Nodes only: of the built-in slots only the Volume (position 11) runs.
    rec.stages.clear();
    block.run (c, midi, 0, 64, true);
    EXPECT_EQ (rec.stages, join (just ({ Stage::midi_window, Stage::map, Stage::nodes }), slots ({ 11 }),
                                 just ({ Stage::end })));

    // Idle: the nodes still run, every slot rests.
    rec.stages.clear();
    c.disable_all_effect_for_CPU (true);
    block.run (c);
    EXPECT_EQ (rec.stages, just ({ Stage::midi_window, Stage::nodes, Stage::key_state, Stage::shared_value, Stage::end }));

    // Random mode replaces the level guard and the fade-in; the fade-in follows the guard.
    c.disable_all_effect_for_CPU (false);
    c.set_SORBEL_RANDOM_ENABLED (true, true);
    rec.stages.clear();
    block.run (c);
    ASSERT_GE (rec.stages.size(), 3u);
    EXPECT_EQ (rec.stages[rec.stages.size() - 2].first, Stage::random_mode);

    c.random_sequence.random_fade_out = false;
    c.random_sequence.random_fade_in = true;
    c.random_sequence.guard_enabled = true;
    c.random_sequence.guard_param = 0;
    c.random_sequence.guard_remaining = 1000;
    rec.stages.clear();
    block.run (c);
    const std::vector<std::pair<Stage, int>> tail (rec.stages.end() - 4, rec.stages.end());
    EXPECT_EQ (tail, just ({ Stage::shared_value, Stage::level_guard, Stage::fade_in, Stage::end }));
}

TEST (ChainProcess, NodesRunOnceASubBlockWithTheFullPassWhenSomethingChanged)
{
    BuiltInChain b;
    auto& c = b.chain;
    c.disable_all_effect_for_CPU (false);
    SubBlock block;
    for (int i = 0; i < 8; ++i)
        block.run (c);
    EXPECT_EQ (block.stats.sub_blocks, 8);
    EXPECT_EQ (block.stats.node_passes, 8);
    EXPECT_EQ (block.stats.slot_calls, 8 * 12);

    // A knob edit asks for a full pass; its value reaches the node processor at that pass.
    SG* node = b.node_of (0);
    ASSERT_NE (node, nullptr);
    c.FX_SG_KNOB_SetValue (node->rec->ID_RK, node->rec->ID_LV, node->rec->ID_FX, node->rec->ID_SG, 0.25f, false, false);
    EXPECT_EQ (node->rec->SG_GUI_POS_CURRENT_IN, 0.25f);
    block.run (c);
    const SG_Processor* proc = nullptr;
    for (auto* p : c.modulationProcessors())
        if (p->node == node)
            proc = p;
    ASSERT_NE (proc, nullptr);
    EXPECT_EQ (proc->current_in, 0.25f);
}

TEST (ChainProcess, NodesAndChainCountTheSameBarForEveryTempoAndSignature)
{
    // Every node evaluated in a sub-block shows its synced rates in the chain's bar, while a
    // bar-synced node computes its own phase from the host position: at every tempo and time
    // signature, 3/4 and 6/8 included, and at tempos a host should not send, both must be the
    // same bar.
    BuiltInChain b;
    auto& c = b.chain;
    c.disable_all_effect_for_CPU (false);
    std::vector<SG*> synced;
    for (auto* n : c.modulationChain())
        if (n->rec->SG_SYNC == 2)
            synced.push_back (n);
    ASSERT_FALSE (synced.empty());

    struct Case { double bpm; int num, den; double bar; };
    const Case cases[] = {
        { 120.0, 4, 4, 2.0 },   { 90.0, 3, 4, 2.0 },       { 140.0, 6, 8, 60.0 * 3.0 / 140.0 },
        { 100.0, 7, 8, 2.1 },   { 60.0, 2, 2, 4.0 },       { 3.0, 4, 4, 48.0 }, // slower than 5 BPM counts as 5
        { 30000.0, 4, 4, 0.024 }, { 0.0, 3, 4, 1.5 },     { -80.0, 4, 4, 2.0 }, // no usable tempo: 120 BPM
        { std::nan (""), 6, 8, 1.5 }, { 120.0, 0, 0, 0.5 }, // a numerator below 1 counts as 1, a denominator below 1 as 4
    };
    SubBlock block;
    for (const auto& k : cases)
    {
        block.position.bpm = k.bpm;
        block.position.timeSigNumerator = k.num;
        block.position.timeSigDenominator = k.den;
        block.run (c);
        int evaluated = 0;
        for (const auto* p : c.modulationProcessors())
            if (p->evaluated())
            {
                ++evaluated;
                EXPECT_NEAR (p->node->rec->SG_SYNC_BAR_IN_SECOND, k.bar, 1e-12) << p->node->rec->SG_NAME << " at " << k.bpm << " " << k.num << "/" << k.den;
            }
        EXPECT_GT (evaluated, 0);
        for (const auto* n : synced)
            EXPECT_NEAR (n->rec->SG_SYNC_BAR_IN_SECOND, k.bar, 1e-12) << n->rec->SG_NAME << " at " << k.bpm << " " << k.num << "/" << k.den;
    }
}

TEST (ChainProcess, TheEditorRecordFollowsTheEditedNodeEachSubBlock)
{
    // The shape editor reads the edited node's values from the chain's record, which each
    // sub-block fills while a live edit is on and leaves alone after it.
    BuiltInChain b;
    auto& c = b.chain;
    c.disable_all_effect_for_CPU (false);
    SubBlock block;
    block.run (c);
    EXPECT_FALSE (c.editor_link.editor_update.live_edit);
    EXPECT_FALSE (c.editor_link.editor_update.values_updated);

    SG* node = b.node_of (1);
    ASSERT_NE (node, nullptr);
    const auto& r = *node->rec;
    c.Enable_SG_EDITOR_SGC_Prop (true, r.ID_RK, r.ID_LV, r.ID_SG);
    c.FX_SG_KNOB_SetValue (r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG, 0.25f, false, false);
    block.run (c);
    const auto& u = c.editor_link.editor_update;
    EXPECT_TRUE (u.live_edit);
    EXPECT_EQ (u.edit_rack, r.ID_RK);
    EXPECT_EQ (u.edit_level, r.ID_LV);
    EXPECT_EQ (u.edit_node, r.ID_SG);
    EXPECT_TRUE (u.values_updated);
    EXPECT_FLOAT_EQ (u.node_values[0], 0.25f);

    c.Enable_SG_EDITOR_SGC_Prop (false, -1, -1, -1);
    c.editor_link.editor_update.values_updated = false;
    c.FX_SG_KNOB_SetValue (r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG, 0.75f, false, false);
    block.run (c);
    EXPECT_FALSE (u.live_edit);
    EXPECT_FALSE (u.values_updated);
    EXPECT_FLOAT_EQ (u.node_values[0], 0.25f);
}

TEST (ChainProcess, KnobEditsRefuseIndexesOutsideTheTree)
{
    BuiltInChain b;
    auto& c = b.chain;
    Engine_FX* first = c.slot (0);
    ASSERT_NE (first, nullptr);
    const int last = (int) first->sg_list.size() - 1;
    const float before = first->sg_list.back()->rec->SG_GUI_POS_CURRENT_IN;
    const float firstBefore = first->sg_list.front()->rec->SG_GUI_POS_CURRENT_IN;

    struct Case { int level, effect, node; float value; };
    const Case refused[] = {
        { -1, 0, last + 1, 0.7f }, // node past the slot's last (a lookup would clamp it)
        { -1, 0, -3, 0.7f },
        { -1, 12, 0, 0.7f },       // no thirteenth slot
        { -1, -1, 0, 0.7f },
        { 512, 0, 0, 0.7f },
        { 0, 0, 99, 0.7f },
        { -1, 0, last, std::nanf ("") },
    };
    for (const auto& k : refused)
        c.FX_SG_KNOB_SetValue (0, k.level, k.effect, k.node, k.value, false, false);
    EXPECT_EQ (first->sg_list.back()->rec->SG_GUI_POS_CURRENT_IN, before);
    EXPECT_EQ (first->sg_list.front()->rec->SG_GUI_POS_CURRENT_IN, firstBefore);

    c.FX_SG_KNOB_SetValue (0, -1, 0, last, 0.7f, false, false);
    EXPECT_EQ (first->sg_list.back()->rec->SG_GUI_POS_CURRENT_IN, 0.7f);
    c.FX_SG_KNOB_SetValue (0, -1, 0, last, 3.0f, false, false);
    EXPECT_EQ (first->sg_list.back()->rec->SG_GUI_POS_CURRENT_IN, 1.0f);
}

TEST (ChainProcess, RandomModeFadesOutStaysSilentThenWaitsForSignalAndFadesIn)
{
    // A chain without slots, so the audio seen is the sequence alone.
    fast_Bezier bezier;
    std::vector<SG_Processor*> roles;
    Engine_FX_Chain c (0, 0, -1, &bezier, &roles);
    c.prepareToPlay (48000.0, 0);
    c.disable_all_effect_for_CPU (false);
    c.set_SORBEL_RANDOM_ENABLED (true, true);

    // 0.5 in, except a stretch of silence after the sequence's own silence has ended.
    constexpr int kRamp = 2400; // 50 ms at 48 kHz
    constexpr int kQuietUntil = 13000;
    std::vector<float> out;
    SubBlock block;
    for (int b = 0; b < 300; ++b)
    {
        for (int i = 0; i < 64; ++i)
        {
            const int t = b * 64 + i;
            block.left[(size_t) i] = block.right[(size_t) i] = (t >= 12672 && t < kQuietUntil) ? 0.0f : 0.5f;
        }
        block.run (c);
        out.insert (out.end(), block.left.begin(), block.left.end());
    }

    // Ramp down over 50 ms.
    EXPECT_NEAR (out[0], 0.5f * (1.0f - 1.0f / kRamp), 1e-6f);
    EXPECT_NEAR (out[kRamp / 2], 0.25f, 1e-3f);
    int firstZero = 0;
    while (out[(size_t) firstZero] != 0.0f)
        ++firstZero;
    EXPECT_NEAR (firstZero, kRamp, 2);
    // The rest of that sub-block, 8192 samples, the randomize, 2048 samples: all silent, and the
    // fade-in waits for the first audible sample.
    const int silentSubBlocksEnd = (firstZero / 64 + 1) * 64 + 8192 + 2048;
    EXPECT_EQ (silentSubBlocksEnd, 12672);
    for (int t = firstZero; t < kQuietUntil; ++t)
        ASSERT_EQ (out[(size_t) t], 0.0f) << t;
    // Then a 50 ms ramp up, after which the sequence is over.
    EXPECT_NEAR (out[kQuietUntil], 0.5f / kRamp, 1e-6f);
    EXPECT_NEAR (out[kQuietUntil + kRamp / 2], 0.25f, 1e-3f);
    EXPECT_EQ (out[kQuietUntil + kRamp + 10], 0.5f);
    EXPECT_FALSE (c.random_sequence.random_fade_in);
    EXPECT_FALSE (c.random_sequence.random_fade_out);
    EXPECT_EQ (c.random_sequence.random_gain, 1.0f);
}

TEST (ChainProcess, LevelGuardLowersItsParameterOnceThenHoldsOff)
{
    BuiltInChain b (48000.0);
    auto& c = b.chain;
    int guarded = -1;
    for (int i = 0; i < c.numHostParameters() && guarded < 0; ++i)
        if (! b.param (i).is_choice)
            guarded = i;
    ASSERT_GE (guarded, 0);
    auto& p = b.param (guarded);
    p.float_param->setValueNotifyingHost (0.8f);
    p.last_value = p.parameter()->getValue();

    // Idle slots leave the audio as it comes in: a peak of 1.0 reaches the guard.
    c.disable_all_effect_for_CPU (true);
    c.random_sequence.guard_enabled = true;
    c.random_sequence.guard_param = guarded;
    c.random_sequence.guard_started = false;
    c.random_sequence.guard_remaining = 48000 * 5;

    SubBlock block;
    block.fill (1.0f);
    const float start = p.last_value;
    block.run (c);
    const float expected = start - 20.0f * std::log10 (1.0f / 0.822242677f) / 72.0f;
    EXPECT_NEAR (p.last_value, expected, 1e-6f);
    EXPECT_NEAR (p.last_value, 0.77639f, 2e-4f);
    EXPECT_EQ (c.random_sequence.guard_holdoff, 2400);

    // Within the 50 ms hold-off the peak is not looked at.
    for (int i = 0; i < 2400 / 64; ++i)
        block.run (c);
    EXPECT_EQ (p.last_value, expected);
    block.run (c);
    EXPECT_LT (p.last_value, expected);
}

TEST (ChainProcess, NothingIsAllocatedAfterTheFirstSubBlock)
{
    BuiltInChain b (48000.0);
    auto& c = b.chain;
    b.map (0, 1, 131);
    b.map (38, 1, 130);
    c.disable_all_effect_for_CPU (false);

    c.midi_learn.mpem = c.midi_learn.mpeg = true;
    SubBlock block;
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    block.run (c, midi);
    // The shot lists the processor hands over, made before counting as the processor's are.
    const std::vector<sorbel::ShotNote> held { { 40, 1u } }, none;

    long allocations = 0;
    {
        sorbel_test::AllocationCounter counter;
        for (int i = 0; i < 3000; ++i)
        {
            midi.clear();
            if (i % 40 == 0)
            {
                // A note for the oscillator engines: struck, then held for 20 sub-blocks.
                midi.addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 100), 3);
                midi.addEvent (juce::MidiMessage::noteOn (2, 40, (juce::uint8) 100), 3);
                midi.addEvent (juce::MidiMessage::controllerEvent (2, 74, i % 128), 4);
                c.SEND_MIDISHOT_NOTE_TO_SORBEL (held);
                c.set_CURRENT_NOTE_MIDISHOT (40, 3);
            }
            if (i % 40 == 20)
            {
                midi.addEvent (juce::MidiMessage::noteOff (1, 40), 9);
                c.SEND_MIDISHOT_NOTE_TO_SORBEL (none);
            }
            midi.addEvent (juce::MidiMessage::channelPressureChange (1, i % 128), 11);
            midi.addEvent (juce::MidiMessage::pitchWheel (1, (i * 97) % 16384), 30);
            block.position.timeInSamples = (juce::int64) i * 64;
            block.fill (i % 2 == 0 ? 0.25f : -0.25f);
            block.run (c, midi, 0, i % 7 == 0 ? 17 : 64, i % 5 == 0);
            if (i == 1500)
                c.disable_all_effect_for_CPU (true);
        }
        allocations = counter.count();
    }
    EXPECT_EQ (allocations, 0);
    for (float v : block.left)
        EXPECT_TRUE (std::isfinite (v));
}

TEST (ChainProcess, HostValuesStayInTheirNodesWhileTheirSlotsRest)
{
    // "Pitch Bend" feeds only the oscillator slots, which rest without notes: its node is not
    // set up again per sub-block, and must not fall back to an older value.
    BuiltInChain b;
    auto& c = b.chain;
    c.disable_all_effect_for_CPU (false);
    SubBlock block;
    for (int i = 0; i < 100; ++i) // past the start-up re-sync pulses
        block.run (c);
    auto& bend = b.param (38);
    ASSERT_STREQ (bend.name, "Pitch Bend");
    SG* node = b.node_of (38);
    for (const float v : { 0.75f, 0.0f, 0.25f })
    {
        bend.parameter()->setValueNotifyingHost (v);
        EXPECT_GT (c.HOST_PARAM_update_from_host (false, false), 0);
        for (int i = 0; i < 10; ++i)
            block.run (c);
        EXPECT_FLOAT_EQ (node->rec->SG_GUI_POS_CURRENT_IN, bend.parameter()->getValue()) << v;
    }
}

TEST (ChainProcess, AHostValueReadsAsItsRangeSaysWhetherItMovedReturnedOrHeld)
{
    // A float entry's conversion is done once per raw value: a value that moves away and back, or
    // holds, must still read as its range converts it, and only a move counts as a change.
    BuiltInChain b;
    auto& c = b.chain;
    c.disable_all_effect_for_CPU (false);
    EXPECT_GT (c.HOST_PARAM_update_from_host (false, false), 0); // the first read takes them all
    EXPECT_EQ (c.HOST_PARAM_update_from_host (false, false), 0);
    auto& bend = b.param (38);
    ASSERT_FALSE (bend.is_choice);
    const auto reads_as = [&bend] {
        const float v = bend.float_param->getNormalisableRange().convertTo0to1 (bend.float_param->get());
        return juce::jlimit (0.0f, 1.0f, v);
    };
    for (const float v : { 0.75f, 0.25f, 0.75f, 0.75f, 0.0f, 1.0f, 0.0f })
    {
        const float before = bend.last_value;
        bend.parameter()->setValueNotifyingHost (v);
        const int changed = c.HOST_PARAM_update_from_host (false, false);
        EXPECT_EQ (bend.last_value, reads_as()) << v;
        EXPECT_EQ (changed, bend.last_value != before ? 1 : 0) << v;
        EXPECT_EQ (c.HOST_PARAM_update_from_host (false, false), 0) << v;
    }
}

TEST (ChainProcess, AHostChoiceReadsAsItsIndexSaysWhetherItMovedReturnedOrHeld)
{
    // A choice entry's value is made once per index: every choice entry, its index moved to the
    // last choice, the first, back, held, and to a raw value between two choices, must still read
    // as its index gives, and only a move counts as a change.
    BuiltInChain b;
    auto& c = b.chain;
    c.disable_all_effect_for_CPU (false);
    EXPECT_GT (c.HOST_PARAM_update_from_host (false, false), 0);
    EXPECT_EQ (c.HOST_PARAM_update_from_host (false, false), 0);
    int choices = 0;
    for (auto* entry : *c.host_param_list())
    {
        // "Chaos" above its middle counts as a change every update, whatever moved.
        if (entry == nullptr || ! entry->is_choice || juce::String (entry->name) == "Chaos")
            continue;
        ++choices;
        auto& q = *entry->choice_param;
        const int count = entry->choice_count;
        for (const float raw : { 1.0f, 0.0f, 1.0f, 1.0f, 0.5f, 0.49f, 0.0f, 0.0f })
        {
            const float before = entry->last_value;
            static_cast<juce::AudioProcessorParameter&> (q).setValue (raw); // as a host writes it, unannounced
            const int changed = c.HOST_PARAM_update_from_host (false, false);
            const float expected = sorbel::chain::choice_value (std::min (q.getIndex(), count - 1), count);
            EXPECT_EQ (entry->last_value, expected) << entry->name << " raw " << raw;
            EXPECT_GE (changed, entry->last_value != before ? 1 : 0) << entry->name << " raw " << raw;
            if (entry->last_value == before)
            {
                EXPECT_EQ (changed, 0) << entry->name << " raw " << raw;
            }
            EXPECT_EQ (c.HOST_PARAM_update_from_host (false, false), 0) << entry->name << " raw " << raw;
        }
    }
    EXPECT_GT (choices, 3);
}

TEST (ChainProcess, BetweenSetUpPassesEveryRestingKnobStillShowsItsPositionAtOnce)
{
    // Between the chain's set-up passes only the processors with work are called; a slot knob
    // without a parent must still carry a position written behind the chain's back (no set-up
    // pass asked for) into its stream in the very next sub-block, and every other knob must keep
    // its own.
    BuiltInChain b;
    auto& c = b.chain;
    c.disable_all_effect_for_CPU (false);
    SubBlock block;
    for (int i = 0; i < 520; ++i) // past the start-up re-sync pulses, whose set-up passes evaluate every knob
        block.run (c);
    std::vector<SG_Processor*> knobs;
    for (auto* p : *c.nodeProcessors())
        if (p != nullptr && p->node != nullptr && p->node->rec->ID_LV < 0 && p->node->rec->CONNECTED_TO_PARENT_SG == -1
            && ! p->needs_processing)
            knobs.push_back (p);
    ASSERT_GT (knobs.size(), 100u);

    const auto same = [] (float x, float y) { return std::memcmp (&x, &y, sizeof (float)) == 0; };
    juce::Random random (36);
    for (int i = 0; i < 200; ++i)
    {
        for (int k = 0; k < 3; ++k)
        {
            auto* p = knobs[(size_t) random.nextInt ((int) knobs.size())];
            SG_set_position (*p->node->rec, i % 50 == 7 ? -0.0f : random.nextFloat());
        }
        block.run (c);
        for (const auto* p : knobs)
        {
            const float v = p->node->rec->SG_GUI_POS_CURRENT_IN;
            ASSERT_TRUE (same (p->out[0], v) && same (p->current_in, v) && same (p->follow_out, v) && p->stride == 0)
                << p->node->rec->SG_NAME << " in sub-block " << i;
        }
    }
}

TEST (ChainProcess, ASlotWhoseOutputIsNotANumberIsResetAndLeavesNoTrace)
{
    // Two chains play the same tone through every effect. At sub-block 200 one is handed samples
    // that are not numbers; the other silence, after which its first slot is reset by hand.
    // Everything both play from then on is the same, sample for sample, and all of it numbers.
    BuiltInChain faulty (48000.0), reference (48000.0);
    for (auto* c : { &faulty.chain, &reference.chain })
        c->disable_all_effect_for_CPU (false);
    SubBlock a, b;
    float peakBefore = 0.0f;
    for (int i = 0; i < 400; ++i)
    {
        for (size_t j = 0; j < 64; ++j)
            a.left[j] = a.right[j] = b.left[j] = b.right[j] = 0.25f * (float) std::sin (0.0654 * (i * 64 + (int) j));
        if (i == 200)
        {
            a.fill (std::numeric_limits<float>::quiet_NaN());
            a.left[5] = std::numeric_limits<float>::infinity();
            b.fill (0.0f);
        }
        a.run (faulty.chain);
        b.run (reference.chain);
        if (i == 200)
            reference.chain.slot (0)->reset_after_fault();
        if (i < 200)
            for (float v : a.left)
                peakBefore = std::max (peakBefore, std::abs (v));
        ASSERT_EQ (a.left, b.left) << i;
        ASSERT_EQ (a.right, b.right) << i;
    }
    EXPECT_GT (peakBefore, 0.1f);
    EXPECT_EQ (faulty.chain.slot (0)->fault_count, 1);
    for (size_t k = 1; k < faulty.chain.numSlots(); ++k)
        if (faulty.chain.slot (k) != nullptr)
        {
            EXPECT_EQ (faulty.chain.slot (k)->fault_count, 0) << k;
        }
}

TEST (ChainProcess, ABlockNoGuardHasSeenIsGuardedAfterTheFirstSlotEvenWhereThatSlotPassesItOn)
{
    // The guard after a slot that passed the block on is left out only where a guard has already
    // passed it. The block the slots are handed comes from the nodes, which no guard has seen: a
    // first slot that passes it on (here one without a module to run) still guards it, so the
    // fault is its own and no later slot is reset for samples it was handed.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const float bad : { nan, 1.0e30f })
    {
        BuiltInChain built (48000.0);
        built.chain.disable_all_effect_for_CPU (false);
        Engine_FX* first = built.chain.slot (0);
        ASSERT_NE (first, nullptr);
        first->fx_type = 92; // a type no slot runs: process_call passes the block on
        first->refresh_run_state();
        SubBlock block;
        for (int i = 0; i < 40; ++i)
        {
            block.fill (i == 20 ? bad : 0.0f);
            block.run (built.chain);
            for (size_t j = 0; j < block.left.size(); ++j)
            {
                ASSERT_TRUE (std::isfinite (block.left[j]) && std::isfinite (block.right[j])) << bad << " " << i;
                ASSERT_LE (std::max (std::abs (block.left[j]), std::abs (block.right[j])), 32768.0f) << bad << " " << i;
            }
        }
        EXPECT_TRUE (first->output_untouched);
        EXPECT_EQ (first->fault_count, std::isnan (bad) ? 1 : 0) << bad;
        for (size_t k = 1; k < built.chain.numSlots(); ++k)
            if (built.chain.slot (k) != nullptr)
            {
                EXPECT_EQ (built.chain.slot (k)->fault_count, 0) << bad << " slot " << k;
            }
    }
}

TEST (ChainProcess, MorphReadingsAreTheModulationNodesAsLastPublished)
{
    // What a job reads for a node is where its morph stood at the last publish, the mode asked
    // for or the node's own: a position or mode changed since shows only after the next publish.
    // The master copies are no swap's node: their readings stay unknown.
    BuiltInChain b;
    auto& c = b.chain;
    const auto& nodes = c.modulationChain();
    ASSERT_GE (nodes.size(), 3u);
    ASSERT_FALSE (c.masterList().empty());
    SG* moved = nodes[nodes.size() / 2];
    for (const SG* n : nodes)
        EXPECT_FALSE (c.morph_reading (n).known());

    moved->rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_MORPH] = 0.25f;
    moved->rec->SG_SHAPE_MORPH_MODE = 2;
    c.publish_morph_readings();
    for (const SG* n : nodes)
    {
        const auto at = c.morph_reading (n);
        EXPECT_EQ (std::bit_cast<uint32_t> (at.position), std::bit_cast<uint32_t> (n->morph_position()));
        EXPECT_EQ (at.mode, n->rec->SG_SHAPE_MORPH_MODE);
    }
    EXPECT_EQ (c.morph_reading (moved, 1).mode, 1);

    moved->rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_MORPH] = 0.75f;
    moved->rec->SG_SHAPE_MORPH_MODE = 1;
    EXPECT_EQ (c.morph_reading (moved).position, 0.25f);
    EXPECT_EQ (c.morph_reading (moved).mode, 2);
    c.publish_morph_readings();
    EXPECT_EQ (c.morph_reading (moved).position, 0.75f);
    EXPECT_EQ (c.morph_reading (moved).mode, 1);

    for (const SG* m : c.masterList())
        EXPECT_FALSE (c.morph_reading (m).known());

    // A publish of a position that compares equal but differs in its bits (a zero of the other
    // sign, another NaN) still shows the new bits; one that repeats the last leaves them.
    const float otherNaN = std::bit_cast<float> (0x7fc00123u);
    const struct
    {
        float from, to;
        int32_t modeFrom, modeTo;
    } steps[] = {
        { 0.0f, -0.0f, 1, 1 },
        { -0.0f, 0.0f, 1, 0 },
        { std::numeric_limits<float>::quiet_NaN(), otherNaN, 0, 0 },
        { otherNaN, std::numeric_limits<float>::quiet_NaN(), 0, 2 },
        { 0.5f, 0.5f, 2, 2 },
        { 1.0f, std::nextafter (1.0f, 0.0f), 2, 1 },
    };
    for (const auto& s : steps)
    {
        moved->rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_MORPH] = s.from;
        moved->rec->SG_SHAPE_MORPH_MODE = s.modeFrom;
        c.publish_morph_readings();
        moved->rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_MORPH] = s.to;
        moved->rec->SG_SHAPE_MORPH_MODE = s.modeTo;
        c.publish_morph_readings();
        const auto at = c.morph_reading (moved);
        EXPECT_EQ (std::bit_cast<uint32_t> (at.position), std::bit_cast<uint32_t> (s.to)) << s.from << " -> " << s.to;
        EXPECT_EQ (at.mode, s.modeTo) << s.modeFrom << " -> " << s.modeTo;
    }
}

TEST (ChainProcess, EveryPublishShowsEachNodesOwnPositionAndMode)
{
    // Each node its own position and mode, then rounds in which a changing few move (to values
    // whose bits differ from the last however they compare: zeros of either sign, NaN payloads,
    // neighbouring floats) while the rest hold: after every publish each reading is its node's
    // record to the bit, so a publish that reads one node's field for another, leaves out a node
    // or passes over one whose reading seems not to have moved is seen.
    BuiltInChain b;
    auto& c = b.chain;
    const auto& nodes = c.modulationChain();
    ASSERT_GE (nodes.size(), 8u);
    juce::Random random (7331);
    const float odd[] = { 0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(), std::bit_cast<float> (0x7fc00123u),
                          1.0f, std::nextafter (1.0f, 0.0f), 0.5f };
    const int32_t modes[] = { 0, 1, 2, 5 };
    const auto check = [&] (int round)
    {
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            const auto at = c.morph_reading (nodes[i]);
            EXPECT_EQ (std::bit_cast<uint32_t> (at.position), std::bit_cast<uint32_t> (nodes[i]->morph_position()))
                << "round " << round << " node " << i;
            EXPECT_EQ (at.mode, nodes[i]->rec->SG_SHAPE_MORPH_MODE) << "round " << round << " node " << i;
        }
    };
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        nodes[i]->rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_MORPH] = (float) (i + 1) / (float) (nodes.size() + 1);
        nodes[i]->rec->SG_SHAPE_MORPH_MODE = modes[i % std::size (modes)];
    }
    c.publish_morph_readings();
    check (0);
    for (int round = 1; round <= 40; ++round)
    {
        const int moving = 1 + random.nextInt (3);
        for (int k = 0; k < moving; ++k)
        {
            auto& r = *nodes[(size_t) random.nextInt ((int) nodes.size())]->rec;
            float& position = r.SGC_GUI_FOLLOW_OUT[SG_ROLE_MORPH];
            if (position == 0.0f)
                position = -position; // equal as a float, other bits
            else if (random.nextBool())
                position = odd[random.nextInt ((int) std::size (odd))];
            else
                r.SG_SHAPE_MORPH_MODE = modes[random.nextInt ((int) std::size (modes))];
        }
        c.publish_morph_readings();
        check (round);
    }
}

// The chain's event words, for the test that looks at them as the nodes begin.
struct ChainTestAccess
{
    static std::array<uint32_t, 67>& event_words (Engine_FX_Chain& c) noexcept { return c.sample_flags; }
    static bool& host_values_watched (Engine_FX_Chain& c) noexcept { return c.host_values_watched; }
};

TEST (ChainProcess, AWatchedHostUpdateReadsWhatAWalkOfEveryEntryReads)
{
    // The host update leaves its walk out while no parameter value was set since the last one and
    // no gesture is held. Beside a twin whose update walks every time, the same host actions
    // (every way a value is set: announced, unannounced, by value, by index, by the engine, the
    // same value again; gestures begun and ended; resyncs; updates with nothing set) must leave
    // every entry, its master and the change count as the twin has them, update by update.
    BuiltInChain watched, walking;
    ChainTestAccess::host_values_watched (walking.chain) = false;
    ASSERT_TRUE (ChainTestAccess::host_values_watched (watched.chain));
    sorbel::ManualClock clock; // both date their automation by one clock
    watched.chain.clock = walking.chain.clock = &clock;
    const int count = watched.chain.numHostParameters();
    ASSERT_GT (count, 10);
    juce::Random random (7201);
    const auto act = [&] (BuiltInChain& b, int index, int kind, float x)
    {
        auto& p = b.param (index);
        auto& q = *p.parameter();
        switch (kind)
        {
            case 0: q.setValueNotifyingHost (x); break;
            case 1: static_cast<juce::AudioProcessorParameter&> (q).setValue (x); break; // unannounced
            case 2: q.setValueNotifyingHost (q.getValue()); break;                       // the same again
            case 3:
                if (p.is_choice)
                    *p.choice_param = (int) (x * 7.0f);
                else
                    *p.float_param = 100.0f * x;
                break;
            case 4: // the interface's drag: the gesture is held before its first value
                q.beginChangeGesture();
                p.gesture = true;
                q.setValueNotifyingHost (x);
                break;
            case 5:
                q.endChangeGesture();
                p.gesture = false;
                break;
            case 6: // the level guard's lowering
                p.set_from_engine (x);
                p.last_value = x;
                break;
            default: break; // nothing set before this update
        }
    };
    // One gesture at a time, held for a few updates, so most updates meet no gesture at all.
    int gestures = 0, held = -1, quiet = 0;
    const auto both = [&] (int index, int kind, float x)
    {
        act (watched, index, kind, x);
        act (walking, index, kind, x);
    };
    for (int step = 0; step < 800; ++step)
    {
        const int actions = random.nextInt (3);
        for (int a = 0; a < actions; ++a)
        {
            const int kind = random.nextInt (8);
            if (kind == 4 || kind == 5)
                continue;
            both (random.nextInt (count), kind, random.nextFloat());
        }
        if (held < 0 && random.nextInt (25) == 0)
        {
            held = random.nextInt (count);
            both (held, 4, random.nextFloat());
            ++gestures;
        }
        else if (held >= 0 && random.nextInt (4) == 0)
        {
            both (held, 5, 0.0f);
            held = -1;
        }
        quiet += actions == 0 && held < 0 ? 1 : 0;
        const bool resync = random.nextInt (40) == 0;
        const bool playing = random.nextBool();
        clock.advance (10);
        const int changed = watched.chain.HOST_PARAM_update_from_host (resync, playing);
        ASSERT_EQ (changed, walking.chain.HOST_PARAM_update_from_host (resync, playing)) << step;
        for (int i = 0; i < count; ++i)
        {
            const auto& w = watched.param (i);
            const auto& t = walking.param (i);
            ASSERT_EQ (std::bit_cast<uint32_t> (w.last_value), std::bit_cast<uint32_t> (t.last_value)) << step << " " << w.name;
            ASSERT_EQ (w.pushed, t.pushed) << step << " " << w.name;
            ASSERT_EQ (w.host_change_ms, t.host_change_ms) << step << " " << w.name;
            const auto& wm = *watched.chain.masterList()[(size_t) w.master_index]->rec;
            const auto& tm = *walking.chain.masterList()[(size_t) t.master_index]->rec;
            ASSERT_EQ (std::bit_cast<uint32_t> (wm.SG_GUI_POS_CURRENT_IN), std::bit_cast<uint32_t> (tm.SG_GUI_POS_CURRENT_IN))
                << step << " " << w.name;
            if (SG* wn = watched.node_of (i))
            {
                ASSERT_EQ (std::bit_cast<uint32_t> (wn->rec->SG_GUI_POS_CURRENT_IN),
                           std::bit_cast<uint32_t> (walking.node_of (i)->rec->SG_GUI_POS_CURRENT_IN))
                    << step << " " << w.name;
            }
        }
    }
    EXPECT_GT (gestures, 10);
    EXPECT_GT (quiet, 100);
}

TEST (ChainProcess, EveryEventWordIsClearWhenTheNodesBeginASubBlock)
{
    // Whatever the sub-block before left in the event words (every bit of all of them set here,
    // the union word and the last ones past a full sub-block among them), the nodes begin each
    // sub-block, on the playing path and the nodes-only one, with every word clear.
    struct WordsAtNodes : Engine_FX_Chain::Tracer
    {
        Engine_FX_Chain* chain = nullptr;
        std::vector<uint32_t> seen;
        void on_stage (Stage stage, int) noexcept override
        {
            if (stage == Stage::nodes)
            {
                const auto& words = ChainTestAccess::event_words (*chain);
                seen.assign (words.begin(), words.end());
            }
        }
    };
    BuiltInChain b;
    auto& c = b.chain;
    WordsAtNodes rec;
    rec.chain = &c;
    c.tracer = &rec;
    c.disable_all_effect_for_CPU (false);
    SubBlock block;
    for (const bool nodesOnly : { false, true })
        for (const int n : { 64, 17, 1 })
        {
            ChainTestAccess::event_words (c).fill (0xFFFFFFFFu);
            rec.seen.clear();
            juce::MidiBuffer midi;
            block.run (c, midi, 0, n, nodesOnly);
            ASSERT_EQ (rec.seen.size(), ChainTestAccess::event_words (c).size());
            for (size_t i = 0; i < rec.seen.size(); ++i)
                EXPECT_EQ (rec.seen[i], 0u) << "word " << i << " length " << n << " nodes only " << nodesOnly;
        }
    c.tracer = nullptr;
}
