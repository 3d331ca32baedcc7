// Knob edits from the interface, the host and the shape editor, and the messages that tell the
// interface what changed: master value texts (cmd::knob_value_text) and the shape editor's state
// (morph preview, morph position, cmd::node_editor_state).
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/slot/Engine_FX.h"
#include "engine/texts/KnobValueText.h"
#include "messages/EditorStateRecord.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace
{
// A node with a tempo-sync division shows its value in a tempo unit.
int synced_unit (int sync, int unit) noexcept
{
    // Sync 0 or below means no division, and the node keeps its own unit.
    if (sync <= 0)
        return unit;
    // Divisions 1 to 4 use units 0 to 3, divisions 5 to 9 share unit 7, and anything above 9 falls
    // back to unit 0: sync 3 gives 2, sync 6 gives 7.
    if (sync <= 4)
        return sync - 1;
    return sync <= 9 ? 7 : 0;
}

bool label_contains (const SG& node, const char* tag)
{
    return std::strstr (node.rec->SG_FINAL_LABEL, tag) != nullptr;
}

void store_value (SG& node, float v)
{
    SG_set_position (*node.rec, v);
    node.rec->values_changed = true;
}
}

float Engine_FX_Chain::snapped_morph_position (int shapes, float x) noexcept
{
    // A single shape would make last 0 and the divisions below divide by it, so one shape answers
    // 1 and none answers 0.
    if (shapes < 2)
        return shapes == 1 ? 1.0f : 0.0f;
    const int last = shapes - 1;
    int k = 0;
    if (x >= 1.0f)
        k = last;
    else if (x > 0.0f)
        k = juce::jlimit (0, last, (int) std::floor ((0.5f / (float) last + x) * (float) last));
    return k == last ? 1.0f : k == 0 ? 0.0f : (float) k / (float) last;
}

//==============================================================================================
// Value texts of master knobs

void Engine_FX_Chain::Send_Label_Value_for_this_sg (SG* node, bool flash)
{
    // Tested here as well as in send_label_value, because the record is read before that call is
    // entered.
    if (node == nullptr || node->rec == nullptr || ! editor_link.value_texts_wanted)
        return;
    send_label_value (node, label_value (*node->rec), flash);
}

// The value shown may belong to another node: a node linked to a label source shows that node's
// position, and its own when the link is -1 or the source is not found.
float Engine_FX_Chain::label_value (const SG_RECORD& r)
{
    float v = r.SG_GUI_POS_CURRENT_IN;
    if (r.CONNECTED_TO_CHILD_FX_LABEL_SG != -1)
        if (SG* source = get_SG (0, r.CONNECTED_TO_CHILD_FX_LABEL_LV, r.CONNECTED_TO_CHILD_FX_LABEL_FX, r.CONNECTED_TO_CHILD_FX_LABEL_SG))
            v = source->rec->SG_GUI_POS_CURRENT_IN;
    return v;
}

void Engine_FX_Chain::send_label_value (SG* node, float v, bool flash)
{
    if (node == nullptr || node->rec == nullptr || ! editor_link.value_texts_wanted)
        return;
    const auto& r = *node->rec;
    const int u = synced_unit (r.SG_SYNC, r.SG_UNIT);

    // The periodic refresh asks again and again: an unchanged text goes out on its first ten
    // repeats, then on two of every 41.
    if (r.ID_LV >= 0 && r.ID_LV < kLevels && r.ID_SG >= 0 && r.ID_SG < kCacheNodes)
    {
        // One entry per level and node, made when the first text is asked for. A node outside
        // these ranges skips the memory, so its repeats are not thinned out.
        if (editor_link.text_memory == nullptr)
            editor_link.text_memory = std::make_unique<std::array<TextMemory, kLevels * kCacheNodes>>();
        auto& m = (*editor_link.text_memory)[(size_t) (r.ID_LV * kCacheNodes + r.ID_SG)];
        if (m.unit == u && m.value == v)
        {
            const int c = m.count;
            m.count = c + 1;
            // Counts 10 to 48 are the 39 silent repeats. Count 49 is sent and set back to 9, the
            // next repeat finds 9 and is sent too, and the silence starts again: 41 repeats, two
            // of them sent.
            if (c >= 10 && c <= 48)
                return;
            if (c >= 49)
                m.count = 9;
        }
        m.unit = u;
        m.value = v;
    }

    if (! r.SG_IS_CONNECTED_TO_MASTER)
        return;
    // The message carries the node's place in master_list, so a node without a master there sends
    // nothing.
    const int position = master_index_of (r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG);
    if (position < 0 || (size_t) position >= master_list.size() || master_list[(size_t) position] == nullptr)
        return;
    post_knob_value_text (r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG, position, flash, u, v);
}

void Engine_FX_Chain::post_knob_value_text (int rack, int level, int effect, int node, int position, bool flash,
                                            int unit, float value)
{
    // The text itself is made by the interface end (sorbel::completeKnobValueText).
    auto* request = static_cast<sorbel::KnobValueTextRequest*> (take_plain_buffer (sizeof (sorbel::KnobValueTextRequest)));
    if (request == nullptr)
        return; // dropped, counted by the pool
    *request = { unit, value };
    ___POST_4VALUE (false, sorbel::cmd::knob_value_text, false, rack, level, effect, node, 0.0f, 0.0f, 0.0f, 0.0f, position,
                    flash ? 1 : 0, 0, 0, nullptr, nullptr, request);
}

void Engine_FX_Chain::FX_SG_MASTER_KNOB_send_Label_Value_to_GUI (int rack, int level, int effect, int node, bool dropText,
                                                                 char* text, bool flash)
{
    // Takes over the array, which must come from new char[]: it is freed on each way out, also
    // when no master is found. It lives until after the post below.
    std::unique_ptr<char[]> owned (text);
    // Dropping the text still posts the message, with a null text.
    if (dropText)
        owned.reset();
    const int position = master_index_of (rack, level, effect, node);
    if (position < 0 || (size_t) position >= master_list.size() || master_list[(size_t) position] == nullptr)
        return;
    ___POST_TEXT (false, sorbel::cmd::knob_value_text, rack, level, effect, node, 0.0f, 0.0f, 0.0f, position, flash ? 1 : 0, 0,
                  owned != nullptr ? owned.get() : nullptr);
}

//==============================================================================================
// Knob edits

void Engine_FX_Chain::FX_SG_KNOB_SetValue (int rack, int level, int effect, int node, float value, int mode, bool flash)
{
    // Values come from the interface and the host: only numbers in 0..1 reach a node.
    if (! std::isfinite (value))
        return;
    value = juce::jlimit (0.0f, 1.0f, value);

    // A level below this chain's own belongs to a chain inside one of the slots; effect picks the
    // slot and the same edit is repeated there, with flash off. Without such a slot chain the edit
    // ends here.
    if (level < chain_level)
    {
        if (effect >= 0 && (size_t) effect < slot_chains.size() && slot_chains[(size_t) effect] != nullptr)
            slot_chains[(size_t) effect]->FX_SG_KNOB_SetValue (rack, level, effect, node, value, mode, false);
        return;
    }

    // A chain that has an own slot finds the node by its index alone in that slot's list; rack,
    // level and effect take no further part in the search.
    if (own_slot != nullptr)
    {
        if (node < 0 || (size_t) node >= own_slot->sg_list.size() || own_slot->sg_list[(size_t) node] == nullptr)
            return;
        SG& n = *own_slot->sg_list[(size_t) node];
        // Mode 2 stores nothing: it only sends a message without text for a connected node. The
        // other modes store the value, and a value equal to the current one causes neither a store
        // nor a text.
        if (mode != 2)
        {
            if (value != n.rec->SG_GUI_POS_CURRENT_IN)
            {
                store_value (n, value);
                Send_Label_Value_for_this_sg (&n, false);
            }
        }
        else if (n.rec->SG_IS_CONNECTED_TO_MASTER)
            FX_SG_MASTER_KNOB_send_Label_Value_to_GUI (n.rec->ID_RK, n.rec->ID_LV, n.rec->ID_FX, n.rec->ID_SG, true, nullptr, flash);
        return;
    }

    SG* n = get_SG (rack, level, effect, node);
    if (n == nullptr)
        return;
    auto& r = *n->rec;
    // Modes 2 and 6 both send the message without text. Mode 6 then stores the value as well, but
    // sends no value text for it.
    if (mode == 2 || mode == 6)
    {
        if (r.SG_IS_CONNECTED_TO_MASTER)
            FX_SG_MASTER_KNOB_send_Label_Value_to_GUI (r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG, true, nullptr, flash);
        if (mode == 6 && value != r.SG_GUI_POS_CURRENT_IN)
            store_modulation_value (*n, value);
        return;
    }
    // Compared before the pattern grid can replace the value, so an edit that differs from the
    // present position is still stored as 1.
    if (value == r.SG_GUI_POS_CURRENT_IN)
        return;
    // While the pattern grid runs, a morph-position control stays at its end.
    if (editor_link.pattern_grid_active && label_contains (*n, "MORPHMENUSRC"))
        value = 1.0f;
    store_modulation_value (*n, value);
    // Sent after the store, since label_value reads the position back from the record.
    Send_Label_Value_for_this_sg (n, flash);
}

void Engine_FX_Chain::store_modulation_value (SG& node, float value)
{
    store_value (node, value);
    // The node's processor evaluates from its own copy, also in sub-blocks where it is not set up
    // again (its readers rest while their slots are silent); give it the knob now, or its next
    // evaluation would write the old value back over the new one.
    const auto [first, last] = processors_of (node);
    // A node may have several processors, and each gets the value. Its index in modulation_by_node
    // is also its index in knob_consumers, so the two must keep the same order.
    for (auto it = first; it != last; ++it)
    {
        it->second->current_in = value;
        knob_consumers.note_set ((size_t) (it - modulation_by_node.begin()));
    }
    follow_stored_values(); // and a set-up pass for whatever else the new value changes
}

// Returns the half-open range of entries for one node. modulation_by_node must be sorted by node
// address, so that the entries of a node lie side by side; a node without processors gives an
// empty range, which the callers' loops pass over.
std::pair<Engine_FX_Chain::ByNodeEntry, Engine_FX_Chain::ByNodeEntry> Engine_FX_Chain::processors_of (const SG& node) noexcept
{
    // std::less orders pointers to unrelated objects consistently, which a plain < does not
    // promise.
    const auto by_node = [] (const std::pair<const SG*, SG_Processor*>& e, const SG* n) { return std::less<const SG*>() (e.first, n); };
    auto first = std::lower_bound (modulation_by_node.begin(), modulation_by_node.end(), &node, by_node);
    auto last = first;
    while (last != modulation_by_node.end() && last->first == &node)
        ++last;
    return { first, last };
}

// Marks the node's processors as store_modulation_value does, but writes no value to them and
// requests no set-up pass.
void Engine_FX_Chain::note_node_changed (const SG& node) noexcept
{
    const auto [first, last] = processors_of (node);
    for (auto it = first; it != last; ++it)
        knob_consumers.note_set ((size_t) (it - modulation_by_node.begin()));
}

// Only raises a flag: a full restart when knob_set_pass asks for it, otherwise the pass for set
// knobs.
void Engine_FX_Chain::follow_stored_values() noexcept
{
    if (knob_set_pass == KnobSetPass::restart)
        reinit = true;
    else
        knobs_set = true;
}

//==============================================================================================
// The shape editor

void Engine_FX_Chain::SG_EDITOR_SGC_Set_Value_from_GUI_UP (SG* node, int role, float x)
{
    if (node == nullptr || ! editor_link.edit_active || ! std::isfinite (x))
        return;
    const auto& r = *node->rec;
    // An edit for a node other than the one open in the editor is dropped. The effect is not
    // compared.
    if (r.ID_RK != editor_link.edit_rack || r.ID_LV != editor_link.edit_level || r.ID_SG != editor_link.edit_node)
        return;
    if (role_processors == nullptr || role < 0 || role >= SG_ROLE_COUNT || (size_t) role >= role_processors->size())
        return;
    SG_Processor* p = (*role_processors)[(size_t) role];
    if (p == nullptr)
        return;
    // Input, output and follower get the same value, so the processor stands at the new position
    // at once instead of moving towards it. The value is also noted in editor_update, which
    // SG_EDITOR_SGC_Global_Update_to_GUI copies into its message.
    auto touch = [&] (float v)
    {
        p->current_in = p->current_out = p->follow_out = v;
        p->needs_processing = true;
        editor_link.editor_update.role_values[role] = v;
        editor_link.editor_update.role_updated[role] = true;
    };
    touch (x);

    if (role == SG_ROLE_SYNC)
    {
        // Rounds to the nearest of ten divisions; 0.0556 is half a step of 1/9. For x = 0.3 the
        // result is floor (0.3556 * 9) = 3.
        const int d = x >= 1.0f ? 9 : x <= 0.0f ? 0 : juce::jlimit (0, 9, (int) std::floor ((x + 0.055555556f) * 9.0f));
        if (d != node->rec->SG_SYNC)
        {
            node->rec->SG_SYNC = d;
            editor_link.sync_changed = true;
        }
        return;
    }
    if (role != SG_ROLE_MORPH)
        return;

    // A pending morph request is served once: the flag is cleared first, and -1, which is no
    // position in 0..1, makes the next update that looks at the morph position treat it as
    // changed.
    if (editor_link.editor_morph_flag)
    {
        editor_link.editor_morph_flag = false;
        editor_link.editor_morph_value = -1.0f;
        const int shapes = (int) node->shapes.size();
        // The snapped position replaces the raw one in the processor and in editor_update, and x
        // carries it on to the driving knobs below. With fewer than two shapes, 0 is what goes
        // out.
        if (shapes >= 2)
            touch (x = snapped_morph_position (shapes, x));
        else
            x = 0.0f;
        ___POST (false, sorbel::cmd::morph_position_linked, false, r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG, x, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
        ___POST (false, sorbel::cmd::morph_request_served, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
    }
    if (r.SG_MODE != SG_KIND_FLW && r.SG_MODE != SG_KIND_LFO)
        return;
    // The position is passed on to the knobs that drive this morph, the parent node and the
    // automatic driver, so that they agree with the editor.
    if (r.CONNECTED_TO_PARENT_SG != -1)
        FX_SG_KNOB_SetValue (r.ID_RK, r.CONNECTED_TO_PARENT_LV, 0, r.CONNECTED_TO_PARENT_SG, x, 0, false);
    if (r.SGC_P[SG_ROLE_MORPH] != -1)
        if (SG* driver = get_PARENT_SG_move_this_one_auto (r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG))
            FX_SG_KNOB_SetValue (r.ID_RK, driver->rec->ID_LV, 0, driver->rec->ID_SG, x, 0, false);
}

void Engine_FX_Chain::SG_EDITOR_SGC_Global_Update_to_GUI (int rack, int level, int node, bool force)
{
    if (! editor_link.edit_active || level < 0 || level >= kLevels || node < 0 || (size_t) node >= sg_chain.size())
        return;
    SG* n = get_SG (rack, level, 0, node);
    if (n == nullptr)
        return;
    auto& r = *n->rec;
    for (int k = 0; k < SG_ROLE_COUNT; ++k)
    {
        // Refreshed from the record on each call, so these values replace what an edit noted in
        // editor_update before.
        editor_link.editor_update.role_values[k] = r.SGC_GUI_CURRENT_IN[k];
        editor_link.editor_update.role_values_out[k] = r.SGC_GUI_CURRENT_OUT[k];
    }
    // Posted every block while the shape editor is open: from the pool, like its morph preview.
    auto* record = make_payload<SG_EDITOR_SGC_GUI_RECORD>();
    if (record == nullptr)
        return; // dropped, counted by the pool
    record->state = editor_link.editor_update;

    if (editor_link.editor_morph_flag || force)
    {
        // Read for the preview's flag below; the request itself is not cleared here, but when the
        // editor sends its morph position.
        const bool requested = editor_link.editor_morph_flag;
        const float m = record->state.role_values[SG_ROLE_MORPH];
        const float h = snapped_morph_position ((int) n->shapes.size(), m);
        // Only the outgoing copy is snapped; editor_update keeps the raw position m.
        record->state.role_values[SG_ROLE_MORPH] = h;
        // The raw position is compared with the last one handled, so an unchanged morph posts no
        // link message and builds no preview again.
        if (m != editor_link.editor_morph_value)
        {
            editor_link.editor_morph_value = m;
            ___POST (false, sorbel::cmd::morph_position_linked, false, r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG, h, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
            bool changed = false;
            // The message gets its own copy of the morphed shape. If no copy can be had, only the
            // preview is left out; the state below is still posted.
            if (const NIRD_SHAPE_Store* morphed = n->Update_SG_LFO_SHAPE_MORPHED (&changed, true))
                if (NIRD_SHAPE_Store* copy = copy_shape (*morphed))
                    ___POST (false, sorbel::cmd::morph_preview_shape, false, r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG,
                             ! requested && h == m ? 1.0f : 0.0f, 0.0f, 0.0f, 0, 0, 0, copy, nullptr);
        }
        r.morph_changed = false;
    }
    ___POST (true, sorbel::cmd::node_editor_state, false, rack, level, 0, node, 0.0f, 0.0f, 0.0f, 0, 0, 0, record, nullptr);
}
