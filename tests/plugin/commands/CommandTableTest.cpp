// The mechanical commands of 1043 .. 1129: what each stores or posts, through the rings as the
// editor sends them.
#include "support/WaitWhile.h"
#include "CommandTestSupport.h"

#include "engine/chain/RandomizeJob.h"
#include "engine/slot/Engine_FX.h"
#include "engine/texts/UnitLabel.h"
#include "messages/FFX_Element.h"
#include "platform/UserFolders.h"
#include "plugin/commands/CommandDispatch.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

using sorbel_test::CommandFixture;
using sorbel_test::Replies;

namespace
{
using Commands2 = CommandFixture;

COMMAND_POST* plain (int id, int e = 0, int f = 0)
{
    auto* r = CommandFixture::record (id, nullptr, e, f);
    r->a = r->b = r->c = r->d = -1;
    return r;
}

TEST_F (Commands2, StoredValuesTakeOnlyOneAsTrue)
{
    auto& c = *p.chain;
    struct Case { int id; std::function<bool()> read; } flags[] = {
        { 1048, [&] { return c.preset_bar.pb_flag1; } }, { 1049, [&] { return c.preset_bar.pb_flag2; } },
        { 1051, [&] { return c.preset_bar.lp_star; } },  { 1052, [&] { return c.preset_bar.fv_flag; } },
        { 1108, [&] { return c.preset_bar.groove_lock; } }, { 1109, [&] { return c.preset_bar.keep_retime_rate; } },
    };
    for (const auto& f : flags)
        for (int e : { 1, 0, 2, -1, 1 })
        {
            send (plain (f.id, e));
            EXPECT_EQ (f.read(), e == 1) << f.id << " e = " << e;
        }

    send (plain (1050, 17));
    EXPECT_EQ (c.preset_bar.preset_bar_number, 17);
    send (plain (1054, 2));
    EXPECT_EQ (c.preset_bar.lock_mode, 2);
    EXPECT_EQ (p.lock_mode_copy, 2);
    send (plain (1055, 640));
    EXPECT_EQ (p.gui_height, 640);

    auto* lp = plain (1047);
    lp->text = sorbel::makeCommandText ("Bass \xc3\xa9t\xc3\xa9");
    send (lp);
    EXPECT_EQ (c.preset_bar.lp_text, juce::String::fromUTF8 ("Bass \xc3\xa9t\xc3\xa9"));
    send (plain (1047)); // no text: nothing
    EXPECT_EQ (c.preset_bar.lp_text, juce::String::fromUTF8 ("Bass \xc3\xa9t\xc3\xa9"));
    // The longest text a record carries is kept whole, and a shorter one after it leaves nothing of
    // it behind.
    juce::String longest;
    for (int i = 0; i < 300; ++i)
        longest << juce::String::fromUTF8 ("\xc3\xa9");
    for (const juce::String& text : { longest, juce::String ("Lead"), juce::String() })
    {
        auto* r = plain (1047);
        r->text = sorbel::makeCommandText (text.toRawUTF8());
        const auto carried = juce::String::fromUTF8 (r->text);
        send (r);
        EXPECT_EQ (c.preset_bar.lp_text, carried);
        EXPECT_EQ (juce::String (c.preset_bar.lp_text), carried);
    }
    EXPECT_TRUE (c.preset_bar.lp_text.isEmpty());

    for (auto [id, on] : { std::pair { 1113, true }, std::pair { 1114, false } })
    {
        send (plain (id));
        EXPECT_EQ (c.block_state.kick_sync_on, on);
    }
}

TEST_F (Commands2, RequestsForTheNextBlock)
{
    send (plain (1044));
    EXPECT_TRUE (p.preview_note_on);
    send (plain (1045));
    EXPECT_TRUE (p.preview_note_off);
    send (plain (1124));
    EXPECT_TRUE (p.midi_reset_request);

    p.chain->block_state.resync_pulses = -1;
    p.chain->block_state.resync_seconds = 0.5;
    send (plain (1129));
    EXPECT_EQ (p.chain->block_state.resync_pulses, 3);
    EXPECT_DOUBLE_EQ (p.chain->block_state.resync_seconds, 0.017);

    p.midishot.shot_notes.push_back ({ 60, 5u });
    p.midishot.shot_release = -1;
    send (plain (1101));
    EXPECT_TRUE (p.midishot.shot_notes.empty());
    EXPECT_EQ (p.midishot.shot_release, 1);

    // Without a chain the chain's requests do nothing.
    auto chain = std::move (p.chain);
    p.midi_reset_request = false;
    send (plain (1124));
    send (plain (1129));
    send (plain (1128));
    EXPECT_FALSE (p.midi_reset_request);
    p.chain = std::move (chain);
}

TEST_F (Commands2, PlainRepliesAndIdsWithoutACommand)
{
    EXPECT_EQ (send (plain (1073)).ids(), (std::vector<int> { 522 }));
    EXPECT_EQ (send (plain (1074)).ids(), (std::vector<int> { 523 }));
    const auto r = send (plain (1073));
    EXPECT_EQ (r.records[0]->a, -1);
    EXPECT_EQ (r.records[0]->d, -1);

    // 1100 asks for the surface's display records: one list, one record per master control.
    const auto shown = send (plain (1100));
    ASSERT_FALSE (shown.records.empty());
    EXPECT_EQ (shown.records[0]->id, 515);
    const auto* list = static_cast<const std::vector<FFX_Element*>*> (shown.records[0]->payload);
    ASSERT_NE (list, nullptr);
    EXPECT_EQ (list->size(), p.chain->masterList().size());

    // Ids the table does not list are handled as nothing: no reply, no change.
    for (int id : { 1125, 1126, 1127 })
        EXPECT_TRUE (send (plain (id, 1, 1)).ids().empty()) << id;
}

// 1053 gives every host parameter a plain random value: its node, its master and the host all
// show it, and a choice lands on one of its entries.
TEST_F (Commands2, RandomHostValuesReachNodeMasterAndHost)
{
    auto& c = *p.chain;
    send (plain (1053));
    // The draw is unseeded, so the counts are bounds that hold for any draw: a continuous value
    // meets its default only by chance (one in millions), a choice often does (one in two for two
    // entries), so only the continuous ones bound the count tightly.
    int continuous = 0, continuousMoved = 0, choicesMoved = 0;
    for (const auto* hp : *c.host_param_list())
    {
        const auto& m = *c.masterList()[(size_t) hp->master_index]->rec;
        const float v = c.get_SG (m.ID_RK, m.ID_LV, m.ID_FX, m.ID_SG)->rec->SG_GUI_POS_CURRENT_IN;
        EXPECT_EQ (m.SG_GUI_POS_CURRENT_IN, v) << hp->name;
        EXPECT_NEAR (hp->parameter()->getValue(), v, 1e-4f) << hp->name; // the host keeps its own steps
        if (hp->is_choice && hp->choice_count > 1)
        {
            const float steps = (float) (hp->choice_count - 1);
            EXPECT_NEAR (v * steps, std::round (v * steps), 1e-4f) << hp->name;
        }
        const bool choice = hp->is_choice && hp->choice_count > 1;
        const int moved = v != m.SG_GUI_POS_DEFAULT ? 1 : 0;
        continuous += choice ? 0 : 1;
        (choice ? choicesMoved : continuousMoved) += moved;
    }
    EXPECT_GT (continuous, 50);
    EXPECT_GE (continuousMoved, continuous - 1);
    EXPECT_GT (choicesMoved, 0);
}

TEST_F (Commands2, NodeSettings)
{
    give_shapes (node, 3);
    auto& n = *node->rec;
    n.SG_GRID_XY_LINK = 1;
    send (record (1095, node, 12));
    EXPECT_EQ (n.SG_GRID_X, 12);
    EXPECT_EQ (n.SG_GRID_Y, 12);
    send (record (1097, node, 0));
    send (record (1096, node, 5));
    EXPECT_EQ (n.SG_GRID_X, 12);
    EXPECT_EQ (n.SG_GRID_Y, 5);
    send (record (1098, node, 3));
    EXPECT_EQ (n.SG_GRID_SNAP, 3);
    send (record (1094, node, 5));
    EXPECT_EQ (n.SG_PENCIL_MODE, 5);

    // Morph mode: a positive mode rebuilds the morph and re-selects the current shape.
    node->morph_dirty = false;
    send (record (1093, node, 0));
    EXPECT_EQ (n.SG_SHAPE_MORPH_MODE, 0);
    EXPECT_FALSE (node->morph_dirty);
    n.SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = 0.5f;
    EXPECT_EQ (send (record (1093, node, 2)).ids(), (std::vector<int> { 561 }));
    EXPECT_EQ (n.SG_SHAPE_MORPH_MODE, 2);
    EXPECT_TRUE (node->morph_dirty);

    // Speed of one shape, answered with 576; an index outside the list does nothing.
    auto* sp = record (1105, node, 1);
    sp->x = 2.5f;
    const auto r = send (sp);
    EXPECT_FLOAT_EQ (node->shapes[1]->SP, 2.5f);
    ASSERT_EQ (r.ids(), (std::vector<int> { 576 }));
    EXPECT_EQ (r.records[0]->e, 1);
    EXPECT_FLOAT_EQ (r.records[0]->x, 2.5f);
    EXPECT_EQ (r.records[0]->d, n.ID_SG);
    for (int e : { -1, 3 })
    {
        auto* bad = record (1105, node, e);
        bad->x = 9.0f;
        EXPECT_TRUE (send (bad).ids().empty());
    }
    auto* nan = record (1105, node, 0);
    nan->x = std::numeric_limits<float>::quiet_NaN();
    send (nan);
    EXPECT_FLOAT_EQ (node->shapes[0]->SP, 1.0f);

    // The two carried header values, then the editor gets the node and the shape.
    p.shapes_edited = false;
    const auto h = send (record (1106, node, 2, 7, 99));
    EXPECT_EQ (node->shapes[2]->SMM, 7);
    EXPECT_EQ (node->shapes[2]->SMP, 99);
    EXPECT_EQ (h.ids(), (std::vector<int> { 550, 561 }));

    // 1058: two copies of one shape; 1064: 505, then two copies of every shape.
    EXPECT_EQ (send (record (1058, node, 1)).ids(), (std::vector<int> { 506, 556 }));
    EXPECT_TRUE (send (record (1058, node, 3)).ids().empty());
    EXPECT_EQ (send (record (1064, node)).ids(), (std::vector<int> { 505, 506, 556, 506, 556, 506, 556 }));
}

TEST_F (Commands2, ManualGroupAndDisplayUnitReachMasterAndNode)
{
    const auto& masters = p.chain->masterList();
    // A master that is not a display layer, with its modulation twin.
    int m = -1;
    SG* twin = nullptr;
    for (size_t i = 0; i < masters.size() && twin == nullptr; ++i)
        if (! p.chain->isDisplayLayer (i))
        {
            const auto& r = *masters[i]->rec;
            twin = p.COMMAND_find_node (r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG);
            m = (int) i;
        }
    ASSERT_NE (twin, nullptr);

    send (plain (1056, m, 4));
    EXPECT_EQ (masters[(size_t) m]->rec->SG_VPG[NIRD_VPG_MANUAL], 4);
    EXPECT_EQ (twin->rec->SG_VPG[NIRD_VPG_MANUAL], 4);
    send (plain (1056, (int) masters.size(), 9)); // beyond the list: nothing
    EXPECT_EQ (twin->rec->SG_VPG[NIRD_VPG_MANUAL], 4);

    // 1082 sets node (0, b, 0, d) and master e; a negative e still sets the node.
    auto* unit = plain (1082, -1, 33);
    unit->b = twin->rec->ID_LV;
    unit->d = twin->rec->ID_SG;
    twin->rec->values_changed = false;
    send (unit);
    EXPECT_EQ (twin->rec->SG_UNIT, 33);
    EXPECT_TRUE (twin->rec->values_changed);
    EXPECT_NE (masters[(size_t) m]->rec->SG_UNIT, 33);
    auto* both = plain (1082, m, 34);
    both->b = twin->rec->ID_LV;
    both->d = twin->rec->ID_SG;
    send (both);
    EXPECT_EQ (twin->rec->SG_UNIT, 34);
    EXPECT_EQ (masters[(size_t) m]->rec->SG_UNIT, 34);

    // A parameter node of slot 0 is named exactly: an index past its list finds nothing.
    const auto* slot = p.chain->slot (0);
    ASSERT_NE (slot, nullptr);
    auto* far = plain (1082, -1, 35);
    far->b = -1;
    far->d = (int) slot->sg_list.size();
    send (far);
    EXPECT_NE (slot->sg_list.back()->rec->SG_UNIT, 35);

    // 1076: the master's value text, from the chain's outbox.
    const auto label = send (plain (1076, m));
    ASSERT_EQ (label.ids(), (std::vector<int> { 524 }));
    EXPECT_EQ (label.records[0]->e, m);
    EXPECT_EQ (label.records[0]->d, masters[(size_t) m]->rec->ID_SG);
    ASSERT_NE (label.records[0]->text, nullptr);
    juce::String expected;
    UNIT_get_LABEL (false, expected, 34, masters[(size_t) m]->rec->SG_GUI_POS_CURRENT_IN);
    EXPECT_EQ (juce::String::fromUTF8 (label.records[0]->text), expected);
    EXPECT_TRUE (send (plain (1076, -1)).ids().empty());
}

TEST_F (Commands2, KickReferenceIsCopiedAndBounded)
{
    auto* r = plain (1111, 3);
    auto* samples = static_cast<float*> (std::malloc (6 * sizeof (float)));
    const float values[6] = { 0.1f, 0.2f, std::numeric_limits<float>::infinity(), -0.1f, -0.2f, -0.3f };
    std::memcpy (samples, values, sizeof values);
    r->payload = samples;
    r->text = sorbel::makeCommandText ("kick.wav");
    p.kick_position = 2;
    send (r);
    ASSERT_EQ (p.kick_length, 3);
    EXPECT_FLOAT_EQ (p.kick_left[1], 0.2f);
    EXPECT_FLOAT_EQ (p.kick_left[2], 0.0f); // not a number: silence
    EXPECT_FLOAT_EQ (p.kick_right[2], -0.3f);
    EXPECT_EQ (p.kick_position, 2); // a capture in progress goes on
    EXPECT_EQ (p.chain->block_state.icki_text, "kick.wav");

    // Longer than the capture can use: the start of each channel, the right one from its own start.
    const int over = sorbel::commands::kMaxKickSamples + 2;
    auto* longer = plain (1111, over);
    auto* both = static_cast<float*> (std::malloc (2 * (size_t) over * sizeof (float)));
    std::fill_n (both, over, 0.25f);
    std::fill_n (both + over, over, -0.75f);
    longer->payload = both;
    longer->text = sorbel::makeCommandText ("long.wav");
    send (longer);
    ASSERT_EQ (p.kick_length, sorbel::commands::kMaxKickSamples);
    EXPECT_FLOAT_EQ (p.kick_left[sorbel::commands::kMaxKickSamples - 1], 0.25f);
    EXPECT_FLOAT_EQ (p.kick_right[0], -0.75f);
    EXPECT_FLOAT_EQ (p.kick_right[sorbel::commands::kMaxKickSamples - 1], -0.75f);

    // A record that claims samples it does not carry, or a negative count: the reference in use
    // and its name stay.
    for (const int e : { 5, -1 })
    {
        send (plain (1111, e));
        EXPECT_EQ (p.kick_length, sorbel::commands::kMaxKickSamples);
        EXPECT_FLOAT_EQ (p.kick_right[0], -0.75f);
        EXPECT_EQ (p.chain->block_state.icki_text, "long.wav");
    }

    // No samples: no reference.
    send (plain (1111, 0));
    EXPECT_EQ (p.kick_length, 0);
    EXPECT_EQ (p.kick_left, nullptr);
    EXPECT_EQ (p.chain->block_state.icki_text, "");
}

TEST_F (Commands2, DefaultMappingFileHoldsTheMapInCrLfLines)
{
    const juce::File file = Engine_FX_Chain::default_midi_mapping_file();
    file.replaceWithText ("old content");
    ASSERT_NE (p.chain->midi_map(), nullptr);

    send (plain (1046));
    ASSERT_TRUE (file.existsAsFile());
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    juce::String expected = "# MIDI Mapping\r\n# channel control param_h\r\n";
    for (const auto& e : *p.chain->midi_map())
        expected << e.channel << " " << e.controller << " " << e.parameter << "\r\n";
    EXPECT_EQ (bytes.toString(), expected);

    // Read back, it gives the same map.
    std::unique_ptr<Engine_FX_Chain::MidiMapList> back (Engine_FX_Chain::loadMIDIMappingFromTXTFile (file));
    ASSERT_NE (back, nullptr);
    EXPECT_EQ (back->size(), p.chain->midi_map()->size());
}

TEST_F (Commands2, FilesReachTheirImportsThroughTheCommands)
{
    const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sorbel-command-files");
    dir.createDirectory();
    // The imports are built on the job worker; their results go in at the engine's next turn.
    const auto settle = [this]
    {
        sorbel_test::waitWhile (
            [&] { return p.jobs != nullptr && (p.jobs->pending (sorbel::job::oscillator_shapes) || p.jobs->pending (sorbel::job::groove)); },
            [&] { p.apply_finished_jobs(); });
    };

    // 1043: a wavetable of three frames replaces the node's shapes.
    const auto table = dir.getChildFile ("three.wt");
    {
        juce::MemoryOutputStream out;
        out.write ("vawt", 4);
        out.writeInt (4);
        out.writeShort (3);
        out.writeShort (0);
        for (int f = 0; f < 3; ++f)
            for (float v : { 0.0f, 1.0f, 0.0f, -1.0f })
                out.writeFloat (v * (float) (f + 1) / 3.0f);
        table.replaceWithData (out.getData(), out.getDataSize());
    }
    give_shapes (node, 2);
    auto* load = record (1043, node);
    load->text = sorbel::makeCommandText (table.getFullPathName().toRawUTF8());
    p.idle_all_seconds = 3.0;
    send (load);
    settle();
    EXPECT_EQ (node->shapes.size(), 3u);
    EXPECT_EQ (node->rec->SG_SHAPE_MORPH_MODE, 2);
    EXPECT_EQ (p.idle_all_seconds, 0.0);
    send (record (1043, node)); // no path: nothing
    EXPECT_EQ (node->shapes.size(), 3u);

    // 1110 and 1015: a MIDI file becomes the time node's groove; 1110 also locks it.
    const auto groove = dir.getChildFile ("groove.mid");
    {
        juce::MidiMessageSequence notes;
        for (double tick : { 300.0, 700.0, 1100.0 })
            notes.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), tick);
        notes.addEvent (juce::MidiMessage::noteOff (1, 60), 3000.0);
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (960);
        midi.addTrack (notes);
        groove.deleteFile();
        juce::FileOutputStream out (groove);
        ASSERT_TRUE (midi.writeTo (out));
    }
    SG* time = p.chain->Get_SG_containing ("*TIME:NOTRAIL:NOFLASH:NOBACK:");
    ASSERT_NE (time, nullptr);
    for (int id : { 1015, 1110 })
    {
        time->shapes.clear();
        p.chain->preset_bar.groove_lock = false;
        auto* r = plain (id, 4);
        r->text = sorbel::makeCommandText (groove.getFullPathName().toRawUTF8());
        send (r);
        settle();
        EXPECT_EQ (time->shapes.size(), 3u) << id;
        ASSERT_FALSE (time->shapes.empty());
        EXPECT_EQ (time->shapes[1]->segment_count(), 4) << id; // three notes and the closing point
        EXPECT_EQ (p.chain->preset_bar.groove_lock, id == 1110) << id;
    }
}
} // namespace
