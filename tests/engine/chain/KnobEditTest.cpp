// Knob edits and what the interface is told: value texts of master knobs with their resend
// rhythm, the edit modes, slot knobs, and the shape editor's child properties and state.
#include "engine/chain/PresetTestSupport.h"
#include "engine/texts/KnobValueText.h"
#include "engine/texts/UnitLabel.h"
#include "messages/EditorStateRecord.h"

using namespace sorbel_test;

namespace
{
struct Record
{
    int id, a, b, c, d, e, f;
    float x;
    juce::String text;
};

std::vector<Record> records_of (Engine_FX_Chain& chain)
{
    std::vector<COMMAND_POST*> raw;
    chain.COMMAND_get_ENGINE_POST_To_GUI (&raw);
    std::vector<Record> out;
    for (auto* r : raw)
    {
        sorbel::completeKnobValueText (*r); // as the interface end does before reading
        out.push_back ({ r->id, r->a, r->b, r->c, r->d, r->e, r->f, r->x, r->text != nullptr ? juce::String::fromUTF8 (r->text) : juce::String() });
        COMMAND_POST_delete (r);
    }
    return out;
}

std::vector<Record> with_id (const std::vector<Record>& list, int id)
{
    std::vector<Record> out;
    for (const auto& r : list)
        if (r.id == id)
            out.push_back (r);
    return out;
}
}

TEST (KnobEdit, ValueTextsGoToTheMasterKnobAndRepeatsThinOut)
{
    BuiltInChain b;
    auto& c = b.chain;
    SG* reso = node_of (c, "Reso");
    ASSERT_NE (reso, nullptr);
    const auto& r = *reso->rec;
    records_of (c);

    // A new node asked 60 times for the same text: calls 1 to 11, 51 and 52.
    std::vector<int> sent;
    for (int call = 1; call <= 60; ++call)
    {
        c.Send_Label_Value_for_this_sg (reso, call == 1);
        if (! with_id (records_of (c), 524).empty())
            sent.push_back (call);
    }
    std::vector<int> expected { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 51, 52 };
    EXPECT_EQ (sent, expected);

    // An edit sends the new text for the master's position, with the caller's flash flag.
    c.FX_SG_KNOB_SetValue (r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG, 0.4f, 0, true);
    auto texts = with_id (records_of (c), 524);
    ASSERT_EQ (texts.size(), 1u);
    EXPECT_EQ (texts[0].e, c.master_index_of (r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG));
    EXPECT_EQ (texts[0].f, 1);
    juce::String expectedText;
    UNIT_get_LABEL (false, expectedText, r.SG_UNIT, 0.4f);
    EXPECT_EQ (texts[0].text, expectedText);
    EXPECT_FLOAT_EQ (r.SG_GUI_POS_CURRENT_IN, 0.4f);

    // The same value again: nothing. Mode 2 only notifies (no text); mode 6 stores and notifies.
    c.FX_SG_KNOB_SetValue (r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG, 0.4f, 0, false);
    EXPECT_TRUE (records_of (c).empty());
    c.FX_SG_KNOB_SetValue (r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG, 0.9f, 2, false);
    texts = with_id (records_of (c), 524);
    ASSERT_EQ (texts.size(), 1u);
    EXPECT_TRUE (texts[0].text.isEmpty());
    EXPECT_FLOAT_EQ (r.SG_GUI_POS_CURRENT_IN, 0.4f);
    c.FX_SG_KNOB_SetValue (r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG, 0.9f, 6, false);
    EXPECT_TRUE (with_id (records_of (c), 524)[0].text.isEmpty());
    EXPECT_FLOAT_EQ (r.SG_GUI_POS_CURRENT_IN, 0.9f);

    // Values that are no number in 0..1, and identities without a node, change nothing.
    c.FX_SG_KNOB_SetValue (r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG, std::nanf (""), 0, false);
    c.FX_SG_KNOB_SetValue (0, 511, 0, 15, 0.5f, 0, false);
    c.FX_SG_MASTER_KNOB_send_Label_Value_to_GUI (0, 511, 0, 15, false, new char[128] {}, false);
    EXPECT_FLOAT_EQ (r.SG_GUI_POS_CURRENT_IN, 0.9f);
    EXPECT_TRUE (with_id (records_of (c), 524).empty());
    c.FX_SG_KNOB_SetValue (r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG, 7.0f, 0, false);
    EXPECT_FLOAT_EQ (r.SG_GUI_POS_CURRENT_IN, 1.0f);

    // While the pattern grid runs, a morph-position control stays at its end.
    SG* morph = node_of (c, "Lfo Morph");
    ASSERT_NE (morph, nullptr);
    c.editor_link.pattern_grid_active = true;
    c.FX_SG_KNOB_SetValue (0, morph->rec->ID_LV, 0, morph->rec->ID_SG, 0.3f, 0, false);
    EXPECT_FLOAT_EQ (morph->rec->SG_GUI_POS_CURRENT_IN, 1.0f);
    c.editor_link.pattern_grid_active = false;
}

TEST (KnobEdit, SyncedNodesShowTempoUnitsAndSlotKnobsLandOnTheirSlot)
{
    BuiltInChain b;
    auto& c = b.chain;
    SG* reso = node_of (c, "Reso");
    auto& r = *reso->rec;
    records_of (c);
    for (const auto& [sync, unit] : std::vector<std::pair<int, int>> { { 3, 2 }, { 12, 0 }, { 6, 7 } })
    {
        r.SG_SYNC = sync;
        c.Send_Label_Value_for_this_sg (reso, false);
        juce::String expected;
        UNIT_get_LABEL (false, expected, unit, r.SG_GUI_POS_CURRENT_IN);
        const auto texts = with_id (records_of (c), 524);
        ASSERT_EQ (texts.size(), 1u) << sync;
        EXPECT_EQ (texts[0].text, expected) << sync;
    }
    r.SG_SYNC = 0;

    // Level -1 on the top chain lands on slot chain `effect`.
    Engine_FX* slot = c.slot (1);
    ASSERT_NE (slot, nullptr);
    ASSERT_GT (slot->sg_list.size(), 3u);
    c.FX_SG_KNOB_SetValue (0, -1, 1, 3, 0.33f, 0, true);
    EXPECT_FLOAT_EQ (slot->sg_list[3]->rec->SG_GUI_POS_CURRENT_IN, 0.33f);
    c.FX_SG_KNOB_SetValue (0, -1, 99, 3, 0.5f, 0, true);  // no such slot
    c.FX_SG_KNOB_SetValue (0, -1, 1, 999, 0.5f, 0, true); // no such node
}

TEST (KnobEdit, ShapeEditorChildPropertiesAndState)
{
    BuiltInChain b;
    auto& c = b.chain;
    SG* lfo = c.get_SG (0, 1, 0, 0); // the LFE's response curve: a node with two shapes
    ASSERT_NE (lfo, nullptr);
    ASSERT_EQ (lfo->shapes.size(), 2u);
    const auto& r = *lfo->rec;

    // Snapping to shapes: with 5 shapes 0.6 goes to shape 2, 0.63 to shape 3.
    EXPECT_FLOAT_EQ (Engine_FX_Chain::snapped_morph_position (5, 0.6f), 0.5f);
    EXPECT_FLOAT_EQ (Engine_FX_Chain::snapped_morph_position (5, 0.63f), 0.75f);
    EXPECT_FLOAT_EQ (Engine_FX_Chain::snapped_morph_position (1, 0.3f), 1.0f);
    EXPECT_FLOAT_EQ (Engine_FX_Chain::snapped_morph_position (0, 0.3f), 0.0f);

    // Nothing happens for a node the editor does not edit.
    lfo->rec->SG_SYNC = 0;
    c.SG_EDITOR_SGC_Set_Value_from_GUI_UP (lfo, SG_ROLE_SYNC, 0.5f);
    EXPECT_EQ (r.SG_SYNC, 0);
    c.editor_link.edit_active = true;
    c.editor_link.edit_rack = r.ID_RK;
    c.editor_link.edit_level = r.ID_LV;
    c.editor_link.edit_node = r.ID_SG;
    records_of (c);

    // Role 6: 0.5 gives division 5, 1.2 gives 9.
    for (const auto& [x, d] : std::vector<std::pair<float, int>> { { 0.5f, 5 }, { 1.2f, 9 }, { -1.0f, 0 } })
    {
        c.editor_link.sync_changed = false;
        c.SG_EDITOR_SGC_Set_Value_from_GUI_UP (lfo, SG_ROLE_SYNC, x);
        EXPECT_EQ (r.SG_SYNC, d) << x;
        EXPECT_TRUE (c.editor_link.sync_changed) << x;
    }

    // Role 4 with a pending morph request: snapped, reported as 561 then 559.
    c.editor_link.editor_morph_flag = true;
    c.SG_EDITOR_SGC_Set_Value_from_GUI_UP (lfo, SG_ROLE_MORPH, 0.7f);
    const auto list = records_of (c);
    ASSERT_GE (list.size(), 2u);
    EXPECT_EQ (list[0].id, 561);
    EXPECT_FLOAT_EQ (list[0].x, 1.0f);
    EXPECT_EQ (list[1].id, 559);
    EXPECT_EQ (list[1].a, -1);
    EXPECT_FALSE (c.editor_link.editor_morph_flag);

    // The editor's state: the morph curve (558) and the complete record (580).
    std::vector<COMMAND_POST*> raw;
    c.SG_EDITOR_SGC_Global_Update_to_GUI (r.ID_RK, r.ID_LV, r.ID_SG, true);
    c.COMMAND_get_ENGINE_POST_To_GUI (&raw);
    std::vector<int> ids;
    for (auto* p : raw)
        ids.push_back (p->id);
    EXPECT_EQ (ids, (std::vector<int> { 561, 558, 580 }));
    if (raw.size() == 3)
    {
        EXPECT_NE (raw[1]->payload, nullptr);
        EXPECT_TRUE (raw[2]->sender_flag);
        const auto* state = static_cast<const SG_EDITOR_SGC_GUI_RECORD*> (raw[2]->payload);
        EXPECT_FALSE (state->composer_present);
        EXPECT_FLOAT_EQ (state->composer_values[2], 1.0f);
    }
    for (auto*& p : raw)
        COMMAND_POST_delete (p);

    // The same morph value again sends only the state; levels out of range send nothing.
    c.SG_EDITOR_SGC_Global_Update_to_GUI (r.ID_RK, r.ID_LV, r.ID_SG, true);
    EXPECT_EQ (with_id (records_of (c), 558).size(), 0u);
    c.SG_EDITOR_SGC_Global_Update_to_GUI (0, 512, 0, true);
    c.SG_EDITOR_SGC_Global_Update_to_GUI (0, -1, 0, true);
    EXPECT_TRUE (records_of (c).empty());
}
