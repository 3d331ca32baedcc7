// What the chain hands to and reads from the modules of its slots: the MPE key state of the
// oscillator engine, MIDI-shot notes and legato, a still-sounding engine waking an idle chain, the
// Volume's read-ahead, the Distortion's display refresh and the waveform preview.
#include "engine/chain/support/ChainFixture.h"
#include "engine/slot/SlotModule.h"
#include "modules/classic/Vorlo_FX_Volume_Pedal.h"
#include "modules/distortion/Vorlo_FX_Distortion.h"
#include "modules/ringmod/Vorlo_FX_RingMod.h"

#include <functional>

using Stage = Engine_FX_Chain::Stage;
using sorbel_test::BuiltInChain;
using sorbel_test::StageRecorder;
using sorbel_test::SubBlock;

namespace
{
Vorlo_FX_RingMod* engine (Engine_FX_Chain& c, size_t slot)
{
    auto* s = c.slot (slot);
    return s != nullptr ? s->get_ringmod() : nullptr;
}

// Turns the knob that drives a slot's parameter: its parent node when it has one, else its own.
void set_slot_knob (Engine_FX_Chain& c, int slot, int param, float v)
{
    const auto& r = *c.slot ((size_t) slot)->sg_list[(size_t) param]->rec;
    if (r.CONNECTED_TO_PARENT_SG >= 0)
        c.FX_SG_KNOB_SetValue (0, r.CONNECTED_TO_PARENT_LV, 0, r.CONNECTED_TO_PARENT_SG, v, false, false);
    else
        c.FX_SG_KNOB_SetValue (0, -1, slot, param, v, false, false);
}

void send (BuiltInChain& b, std::initializer_list<juce::MidiMessage> events)
{
    juce::MidiBuffer midi;
    int t = 0;
    for (const auto& e : events)
        midi.addEvent (e, t++);
    SubBlock block;
    block.run (b.chain, midi);
}
}

TEST (ChainModules, MemberModeSpreadsTimbreOverTheOctaves)
{
    BuiltInChain b;
    auto* e = engine (b.chain, 0);
    ASSERT_NE (e, nullptr);
    b.chain.midi_learn.mpem = true;
    send (b, { juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100), juce::MidiMessage::controllerEvent (2, 74, 127) });

    const auto& k = e->key_state;
    EXPECT_TRUE (k.valid);
    EXPECT_TRUE (k.mpe_mode);
    const float third = 0.333333343f;
    struct Case { int note; float weight; };
    for (const auto& c : { Case { 60, 1.0f }, Case { 48, third }, Case { 72, third }, Case { 36, third * third },
                           Case { 84, third * third }, Case { 61, 0.0f }, Case { 0, third * third * third * third * third } })
        EXPECT_EQ (k.timbre_weight[(size_t) c.note], c.weight) << c.note;

    // Releasing the note leaves its timbre but no longer spreads it; all-notes-off clears it.
    send (b, { juce::MidiMessage::noteOff (2, 60) });
    EXPECT_EQ (k.channels[2].note, -1);
    EXPECT_EQ (k.channels[2].timbre, 1.0f);
    EXPECT_EQ (k.timbre_weight[60], 0.0f);
    send (b, { juce::MidiMessage::controllerEvent (2, 123, 0) });
    EXPECT_EQ (k.channels[2].timbre, 0.0f);

    // Pressure before a note survives the note-on; after the note it does not.
    b.chain.midi_learn.mpeg = true;
    send (b, { juce::MidiMessage::channelPressureChange (3, 127), juce::MidiMessage::noteOn (3, 50, (juce::uint8) 90) });
    EXPECT_EQ (k.pressure_weight[50], 1.0f);
    EXPECT_EQ (k.pressure_weight[62], third);

    // Both modes off: the channel records are reset once and the state is no longer valid.
    b.chain.midi_learn.mpem = b.chain.midi_learn.mpeg = false;
    send (b, {});
    EXPECT_FALSE (k.valid);
    EXPECT_EQ (k.channels[3].note, -1);
    EXPECT_FALSE (k.key_tracking_active);
}

TEST (ChainModules, GlobalModeWeighsKeysByTheNearestChannelOneVelocity)
{
    BuiltInChain b;
    auto* e = engine (b.chain, 0);
    ASSERT_NE (e, nullptr);
    const auto& k = e->key_state;
    b.chain.midi_learn.mpeg = true;
    const float r127 = 0.0078740157f;
    const float third = 0.333333343f;

    send (b, { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127) });
    EXPECT_EQ (k.velocity_weight[60], 1.0f);

    send (b, { juce::MidiMessage::noteOff (1, 60), juce::MidiMessage::noteOn (1, 60, (juce::uint8) 64) });
    struct Case { int note; float weight; };
    for (const auto& c : { Case { 60, 64 * r127 }, Case { 48, (64 * r127 - 1.0f) * third + 1.0f },
                           Case { 72, (64 * r127 - 1.0f) * third + 1.0f } })
        EXPECT_EQ (k.velocity_weight[(size_t) c.note], c.weight) << c.note;
    EXPECT_NEAR (k.velocity_weight[60], 0.503937f, 1e-6f);
    EXPECT_NEAR (k.velocity_weight[48], 0.8346456f, 1e-6f);

    // Released: the weight keeps its value. A nearer key of the class takes over its octave.
    send (b, { juce::MidiMessage::noteOff (1, 60) });
    EXPECT_EQ (k.velocity_weight[60], 64 * r127);
    send (b, { juce::MidiMessage::noteOn (1, 84, (juce::uint8) 127), juce::MidiMessage::noteOn (1, 36, (juce::uint8) 1) });
    EXPECT_EQ (k.velocity_weight[84], 1.0f);
    EXPECT_EQ (k.velocity_weight[36], r127);
    // 60 lies two octaves from both: the louder one counts.
    EXPECT_EQ (k.velocity_weight[60], (1.0f - 1.0f) * third * third + 1.0f);

    // Global mode off: velocities forgotten, every weight back to 1.
    b.chain.midi_learn.mpeg = false;
    send (b, {});
    EXPECT_EQ (k.channel1_velocity[84], 0.0f);
    for (float w : k.velocity_weight)
        ASSERT_EQ (w, 1.0f);
}

TEST (ChainModules, MidiShotNotesLegatoAndSoundingReachTheEngines)
{
    BuiltInChain b;
    auto& c = b.chain;
    // The built-in slots 0, 6 and 7 hold oscillator engines.
    ASSERT_NE (engine (c, 0), nullptr);
    ASSERT_NE (engine (c, 6), nullptr);

    c.set_CURRENT_NOTE_MIDISHOT (64, 12);
    for (size_t s : { 0u, 6u, 7u })
    {
        EXPECT_EQ (engine (c, s)->current_note, 64);
        EXPECT_EQ (engine (c, s)->midishot_offset, 12);
        EXPECT_FALSE (engine (c, s)->midishot_flag);
    }
    c.SEND_MIDISHOT_NOTE_TO_SORBEL ({ { 60, 5u }, { 67, 9u } });
    EXPECT_EQ (engine (c, 6)->notes.count(), 2);
    EXPECT_EQ (engine (c, 6)->notes.note_at (0), 67);

    // Only the first slot's engine answers for legato.
    engine (c, 6)->legato_result = true;
    EXPECT_FALSE (c.get_MIDISHOT_IS_LEGATO());
    engine (c, 0)->legato_result = true;
    EXPECT_TRUE (c.get_MIDISHOT_IS_LEGATO());

    // An idle chain rests its slots, except an engine whose voices still sound: it wakes, and the
    // slots after it play with it (its gates and effects shape what it sounds).
    StageRecorder rec;
    c.tracer = &rec;
    c.disable_all_effect_for_CPU (true);
    engine (c, 7)->still_sounding = 1;
    SubBlock block;
    block.run (c);
    std::vector<int> ran;
    for (const auto& [stage, index] : rec.stages)
        if (stage == Stage::slot)
            ran.push_back (index);
    EXPECT_EQ (ran, (std::vector<int> { 7, 8, 9, 10, 11 }));
    EXPECT_FALSE (c.slotChains()[7]->isIdle());
    EXPECT_FALSE (c.slotChains()[11]->isIdle());
}

TEST (ChainModules, AnEngineThatStillSoundsWakesTheSlotsFromItsOwnOnAndAllOfThemNextSubBlock)
{
    // Each case rests the chain and leaves one engine sounding (or none): in that sub-block the
    // slots run from that engine's on, none before it; in the next the whole chain plays, as one
    // that was never idle.
    struct Case
    {
        int sounding; // the slot whose engine still sounds, -1: none
        std::vector<int> first, second;
    };
    const std::vector<int> all { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };
    const std::vector<Case> cases {
        { -1, {}, {} },
        { 0, all, all },
        { 6, { 6, 7, 8, 9, 10, 11 }, all },
        { 7, { 7, 8, 9, 10, 11 }, all },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.sounding);
        BuiltInChain b;
        auto& c = b.chain;
        StageRecorder rec;
        c.tracer = &rec;
        c.disable_all_effect_for_CPU (true);
        for (size_t s : { 0u, 6u, 7u })
            engine (c, s)->still_sounding = (int) s == k.sounding ? 1 : 0;
        const auto ran = [&]
        {
            rec.stages.clear();
            SubBlock block;
            block.run (c);
            std::vector<int> slots;
            for (const auto& [stage, index] : rec.stages)
                if (stage == Stage::slot)
                    slots.push_back (index);
            return slots;
        };
        EXPECT_EQ (ran(), k.first);
        // An engine left sounding with no note keeps sounding only until its block says so; the
        // chain it woke plays on regardless until the idle time rests it again.
        for (size_t s : { 0u, 6u, 7u })
            engine (c, s)->still_sounding = 0;
        EXPECT_EQ (ran(), k.second);
        EXPECT_EQ (c.slotChains()[11]->isIdle(), k.sounding < 0);
    }
}

namespace
{
// The read-ahead answer as every slot chain gives it, walked: a Volume slot whose "Main D/W" and
// "R.AHEAD" are both on.
bool walked_read_ahead (const Engine_FX_Chain& c)
{
    for (const auto* chain : c.slotChains())
        if (const auto* s = chain != nullptr ? chain->ownSlot() : nullptr)
            if (s->fx_type == 6 && s->get_module() != nullptr)
                if (const auto* v = s->get_module()->get_volume(); v != nullptr && v->get_main_dry() && v->get_read_ahead())
                    return true;
    return false;
}

juce::XmlElement* slot_list (juce::XmlElement& doc)
{
    auto* fxc = doc.getFirstChildElement()->getChildByName ("FXC");
    return fxc != nullptr ? fxc->getChildByName ("FXCHAIN") : nullptr;
}
}

TEST (ChainModules, TheReadAheadAnswerFollowsTheVolumeSlotsThroughEveryStructureChange)
{
    // Each step changes the structure, then switches on the read-ahead of the Volume slots it
    // names (none: the answer must stay false), and the answer is asked over sub-blocks.
    BuiltInChain b;
    auto& c = b.chain;
    const juce::XmlElement builtIn (*sorbel::resources::sharedStructureDocument());
    ASSERT_NE (slot_list (const_cast<juce::XmlElement&> (builtIn)), nullptr);
    const int kVolume = 11; // the built-in patch's Volume slot

    // The slot list rewritten: `order` names, for each new slot, the built-in slot it copies.
    auto load = [&] (const std::vector<int>& order)
    {
        juce::XmlElement doc (builtIn);
        auto* list = slot_list (doc);
        std::vector<juce::XmlElement> slots;
        for (int i = 0; auto* e = list->getChildByName (("FX" + juce::String (i)).toRawUTF8()); ++i)
            slots.push_back (*e);
        for (int i = 0; i < (int) slots.size(); ++i)
            list->removeChildElement (list->getChildByName (("FX" + juce::String (i)).toRawUTF8()), true);
        for (int k = 0; k < (int) order.size(); ++k)
        {
            auto* e = new juce::XmlElement (slots[(size_t) order[(size_t) k]]);
            e->setTagName ("FX" + juce::String (k));
            list->addChildElement (e);
        }
        list->setAttribute (list->hasAttribute ("A") ? "A" : "FXCHAIN_size", (int) order.size());
        return c.build_from_structure_document (&doc, &b.roles, false);
    };
    std::vector<int> all;
    for (int i = 0; i < 12; ++i)
        all.push_back (i);
    std::vector<int> without = all, moved = all, twice = all;
    without.erase (without.begin() + kVolume);
    moved.erase (moved.begin() + kVolume);
    moved.insert (moved.begin() + 3, kVolume);
    twice.insert (twice.begin() + 5, kVolume);

    struct Step
    {
        const char* name;
        std::function<bool()> change;
        std::vector<int> switched; // the Volume slots switched to read ahead by their knobs
        // A Volume told alone to read ahead by a call of its own after the sub-blocks (a copied
        // slot's knobs follow the same nodes as the original's), or -1.
        int alone;
        bool reads_ahead;
    };
    const Step steps[] = {
        { "the built-in structure, its Volume off", [] { return true; }, {}, -1, false },
        { "the built-in structure, its Volume on", [] { return true; }, { kVolume }, -1, true },
        { "the Volume removed", [&] { return load (without); }, {}, -1, false },
        { "the Volume moved to slot 3", [&] { return load (moved); }, { 3 }, -1, true },
        { "a second Volume added at slot 5, both on", [&] { return load (twice); }, { 5 }, -1, true },
        { "the same, only the added one on", [&] { return load (twice); }, {}, 5, true },
        { "the same, only the built-in one (now 12) on", [&] { return load (twice); }, {}, 12, true },
        { "cleared", [&] { c.delete_children_and_nodes(); return true; }, {}, -1, false },
        { "the built-in structure loaded again", [&] { return b.load_built_in(); }, { kVolume }, -1, true },
        { "the Volume removed once more", [&] { return load (without); }, {}, -1, false },
    };
    SubBlock block;
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        ASSERT_TRUE (s.change());
        c.prepareToPlay (48000.0, 0);
        c.disable_all_effect_for_CPU (false);
        for (int k : s.switched)
        {
            ASSERT_NE (c.slot ((size_t) k), nullptr);
            ASSERT_EQ (c.slot ((size_t) k)->fx_type, 6);
            set_slot_knob (c, k, 11, 1.0f);
            set_slot_knob (c, k, 2, 1.0f);
        }
        for (int i = 0; i < 6; ++i)
        {
            block.run (c);
            ASSERT_EQ (c.get_READAHEAD(), walked_read_ahead (c)) << "sub-block " << i;
        }
        if (s.alone >= 0)
        {
            ASSERT_FALSE (walked_read_ahead (c));
            auto* v = c.slot ((size_t) s.alone)->get_module()->get_volume();
            ASSERT_NE (v, nullptr);
            Vorlo_FX_Volume_Pedal::Controls on;
            on.main_dry = on.read_ahead = true;
            std::vector<float> l (64), r (64);
            v->filter (l.data(), r.data(), 64, nullptr, nullptr, nullptr, on);
            ASSERT_TRUE (walked_read_ahead (c));
        }
        EXPECT_EQ (c.get_READAHEAD(), s.reads_ahead);
    }
}

TEST (ChainModules, VolumeReadAheadWaveformsAndDisplayRefresh)
{
    BuiltInChain b;
    auto& c = b.chain;
    c.disable_all_effect_for_CPU (false);
    SubBlock block;
    EXPECT_FALSE (c.get_READAHEAD());
    // The Volume (slot 11) reads ahead only with "Main D/W" (2) and "R.AHEAD" (11) both on.
    set_slot_knob (c, 11, 11, 1.0f);
    for (int i = 0; i < 4; ++i)
        block.run (c);
    EXPECT_FALSE (c.get_READAHEAD());
    set_slot_knob (c, 11, 2, 1.0f);
    for (int i = 0; i < 4; ++i)
        block.run (c);
    EXPECT_TRUE (c.get_READAHEAD());

    // The waveform preview: 32 points of the first engine's table, negated; none past 311.
    std::unique_ptr<float[]> points (c.get_new_simplified_OSC_waveform_32 (5));
    ASSERT_NE (points, nullptr);
    const auto& waves = engine (c, 0)->waves;
    for (int k = 0; k < 32; ++k)
        EXPECT_EQ (points[(size_t) k], -waves[(size_t) (5 * 2048 + 64 * k)]);
    EXPECT_EQ (c.get_new_simplified_OSC_waveform_32 (312), nullptr);
    EXPECT_EQ (c.get_new_simplified_OSC_waveform_32 (-1), nullptr);

    // A Distortion slot rebuilds its display curve on its next three calls after a wake-up.
    fast_Bezier bezier;
    std::vector<SG_Processor*> roles;
    Engine_FX_Chain top (0, 0, -1, &bezier, &roles);
    juce::XmlElement doc ("ALL_FX");
    doc.createNewChildElement ("PGUI");
    auto* fxc = doc.createNewChildElement ("FXC")->createNewChildElement ("FXCHAIN");
    fxc->setAttribute ("FXCHAIN_size", 1);
    auto* fx = fxc->createNewChildElement ("FX0");
    fx->setAttribute ("ID_RK", 0);
    fx->setAttribute ("ID_LV", -1);
    fx->setAttribute ("ID_FX", 0);
    fx->setAttribute ("ID_SG", 2);
    top.load_XML_NIRD_FX (&doc, &roles);
    top.Rebuild_FX_and_send_to_GUI (false, false);
    ASSERT_EQ (top.numSlots(), 1u);
    ASSERT_EQ (top.slot (0)->fx_type, 2);
    auto* distortion = top.slot (0)->get_module()->get_distortion();
    ASSERT_NE (distortion, nullptr);
    distortion->set_display_refresh (0);
    top.Wake_Up_GUI();
    EXPECT_EQ (distortion->get_display_refresh(), 3);
    if (auto* list = top.host_param_list())
        delete list;
}
