// The display records of the main surface (cmd::display_list) and the window-proportion message
// (cmd::surface_ratio).
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/chain/DisplayListJob.h"
#include "engine/texts/UnitLabel.h"
#include "shapes/SG.h"

#include <array>
#include <cstring>
#include <map>

namespace
{
struct Kind
{
    int type;
    int slot; // display-layer number replacing the manual and preset slots, or -1
};

// Element type by the node's SG_GUI_SHOWS_AS (kinds 4 and 5 also look at its mode).
Kind kind_of (int showsAs, int mode)
{
    switch (showsAs)
    {
        case 0: case 1: case 6: return { 17, -1 };
        case 2: case 3: return { 23, -1 };
        case 4: return { 9, -1 };
        case 5: return { mode == 0 || mode == 4 ? 9 : mode == 1 ? 10 : 11, -1 };
        case 7: return { 1, 999 };
        case 8: return { 29, 998 };
        case 9: return { 7, 997 };
        case 10: return { 8, 996 };
        case 12: return { 2, 995 };
        case 13: return { 3, 994 };
        case 14: return { 4, 993 };
        case 16: return { 5, 992 };
        case 17: return { 6, 991 };
        case 11: case 15: return { 35, -1 };
        default: return { 0, -1 };
    }
}

std::unique_ptr<NIRD_SHAPE_Store> shape_of (SG& node, int showsAs, int mode)
{
    const bool first = (showsAs == 4 && mode == 0) || (showsAs == 5 && (mode == 0 || mode == 4));
    const bool mix = (showsAs == 4 || showsAs == 5) && mode == 1;
    if (first)
        return std::unique_ptr<NIRD_SHAPE_Store> (node.get_Current_Follow_Curve());
    if (mix)
    {
        node.Update_Morph();
        return std::unique_ptr<NIRD_SHAPE_Store> (node.get_Current_Morph_Mix());
    }
    return nullptr;
}

bool same_label (const char* a, const char* b) { return std::strncmp (a, b, FFX_Element::kTextBytes) == 0; }

std::unique_ptr<FFX_Element> make_display_record (SG& master, float proportion, int hostIndex)
{
    const auto& r = *master.rec;
    auto e = std::make_unique<FFX_Element>();
    e->level = r.ID_LV;
    e->node_index = r.ID_SG;
    e->host_index = hostIndex;
    e->x = r.SG_GUI_X;
    e->y = r.SG_GUI_Y;
    e->w = r.SG_GUI_W;
    e->h = r.SG_GUI_H;
    e->grid_x = r.SG_GRID_X;
    e->grid_y = r.SG_GRID_Y;
    e->shape_count = (int32_t) master.shapes.size();
    e->label_box[0] = r.SG_MASTER_FINAL_LABEL_X;
    e->label_box[1] = r.SG_MASTER_FINAL_LABEL_Y;
    e->label_box[2] = r.SG_MASTER_FINAL_LABEL_HSIZE;
    e->label_box[3] = r.SG_MASTER_FINAL_LABEL_FONT;
    e->unit_box[0] = r.SG_MASTER_FINAL_UNIT_X;
    e->unit_box[1] = r.SG_MASTER_FINAL_UNIT_Y;
    e->unit_box[2] = r.SG_MASTER_FINAL_UNIT_HSIZE;
    e->unit_box[3] = r.SG_MASTER_FINAL_UNIT_FONT;
    e->wh_proportion = proportion;
    for (int c = 0; c < SG_RECORD::kColours; ++c)
    {
        const uint32_t argb = r.SG_COLOR[c];
        e->colours[c][0] = (float) ((argb >> 16) & 0xff);
        e->colours[c][1] = (float) ((argb >> 8) & 0xff);
        e->colours[c][2] = (float) (argb & 0xff);
        e->colours[c][3] = (float) ((argb >> 24) & 0xff);
    }
    std::memcpy (e->params, r.FFX_PARAM, sizeof (e->params));
    for (int g = 0; g < SG_RECORD::kGroups; ++g)
        e->groups[g] = r.FFX_GROUP[g] ? 1 : 0;
    e->current_in = r.SG_GUI_POS_CURRENT_IN;
    e->current_out = r.SG_GUI_POS_CURRENT_OUT;
    e->follow_out = r.SG_GUI_POS_FOLLOW_OUT;
    e->default_value = r.SG_GUI_POS_DEFAULT;
    e->unit = r.SG_UNIT;
    e->lock_slot = r.SG_VPG[NIRD_VPG_LOCK];
    e->manual_slot = r.SG_VPG[NIRD_VPG_MANUAL];
    e->preset_slot = r.SG_VPG[NIRD_VPG_PRESET];
    // The node's manual group is the element's own hide/show group: the one a ":H(n)" switch
    // hides and a ":S(n)" selector shows (cmd 1056 sets it, the node's "GJM" attribute keeps it).
    // A display layer keeps its layer number apart, so it belongs to no group.
    e->group = r.SG_VPG[NIRD_VPG_MANUAL];
    FFX_copy_text (e->label, r.SG_FINAL_LABEL);

    const auto kind = kind_of (r.SG_GUI_SHOWS_AS, r.SG_MODE);
    e->type = kind.type;
    // The surface marks and locks controls by this kind as the lock modes keep them on a preset
    // load: by the node's lock group.
    e->node_kind = r.SG_VPG[NIRD_VPG_LOCK];
    if (kind.slot >= 0)
    {
        e->manual_slot = e->preset_slot = kind.slot;
        e->group = -1;
    }
    e->shape = shape_of (master, r.SG_GUI_SHOWS_AS, r.SG_MODE);

    juce::String text;
    UNIT_get_LABEL (false, text, r.SG_UNIT, r.SG_GUI_POS_CURRENT_IN);
    FFX_copy_text (e->value_text, text.toRawUTF8());
    FFX_copy_text (e->value_text_2, text.toRawUTF8());

    for (int k = 0; k < 2; ++k)
    {
        e->trail.position[k] = r.trail_position[k];
        e->trail.value[k] = r.trail_value[k];
        e->trail.brightness[k] = r.trail_brightness[k];
    }
    e->trail.slot = r.trail_slot;
    e->trail.active = r.work_trail_flag;
    e->trail.changed = r.display_changed;
    return e;
}

// The label is parsed once per position; a position that shows another control after a rebuild
// (other identity or label) is parsed again. Positions past the cache are parsed every time.
template <size_t N>
void set_props (FFX_Element& e, const SG_RECORD& r, size_t i, std::array<Engine_FX_Chain::DisplayCacheEntry, N>& cache)
{
    const int32_t id[4] = { r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG };
    if (i < cache.size())
    {
        auto& entry = cache[i];
        const bool hit = entry.filled && std::memcmp (entry.id, id, sizeof (id)) == 0 && same_label (entry.label, e.label);
        if (hit)
            e.props = entry.props;
        else
        {
            e.set_all_FFX_PROPS_FINAL_LABEL();
            entry.filled = true;
            std::memcpy (entry.id, id, sizeof (id));
            std::memcpy (entry.label, e.label, sizeof (entry.label));
            entry.props = e.props;
        }
    }
    else
        e.set_all_FFX_PROPS_FINAL_LABEL();
}
}

void Engine_FX_Chain::OPENGL_Send_FFX_Data()
{
    MASTER_SG_CHAIN_Rebuild();
    if (! master_list.empty())
    {
        if (editor_link.display_cache == nullptr)
            editor_link.display_cache = std::make_unique<std::array<DisplayCacheEntry, 256>>();
        auto* list = new std::vector<FFX_Element*>();
        list->reserve (master_list.size());
        for (size_t i = 0; i < master_list.size(); ++i)
        {
            SG* master = master_list[i];
            if (master == nullptr || master->rec == nullptr)
                continue;
            auto e = make_display_record (*master, editor_link.lock_proportion, masterHostIndex (i));
            set_props (*e, *master->rec, i, *editor_link.display_cache);
            list->push_back (e.release());
        }
        ___POST (false, sorbel::cmd::display_list, false, 0, 0, 0, 0, editor_link.lock_proportion, 0.0f, 0.0f,
                 editor_link.currently_edited, 0, 1, list, nullptr);
    }

    send_shown_value_texts();
}

void Engine_FX_Chain::send_shown_value_texts()
{
    // The surface shows the value texts of the "*" and "+" controls at once.
    if (editor_link.master_show_mode == 2 && master_list.size() >= 3 && ! sg_chain.empty())
        for (SG* master : master_list)
        {
            if (master == nullptr)
                continue;
            const auto& m = *master->rec;
            if (SG* node = get_SG (m.ID_RK, m.ID_LV, m.ID_FX, m.ID_SG))
                if (node->rec->SG_FINAL_LABEL[0] == '*' || node->rec->SG_FINAL_LABEL[0] == '+')
                    Send_Label_Value_for_this_sg (node, false);
        }
}

//==============================================================================================
// The same made on the job worker

sorbel::DisplayListResult::~DisplayListResult()
{
    for (auto* m : masters)
        delete m;
    if (records != nullptr)
        for (auto* e : *records)
            delete e;
    delete records;
}

std::unique_ptr<sorbel::DisplayListResult> Engine_FX_Chain::prepare_display_list (const sorbel::DisplayListRequest& request) const
{
    auto& snapshot = *request.snapshot;
    auto result = std::make_unique<sorbel::DisplayListResult>();
    result->structure_revision = request.structure_revision;
    result->snapshot = request.snapshot;
    const size_t n = snapshot.count;
    result->masters.reserve (n);
    result->display.reserve (n);
    // The copies as MASTER_SG_CHAIN_Rebuild makes them, from the records as they stood.
    for (size_t k = 0; k < n; ++k)
    {
        const auto& e = snapshot.entries[k];
        const auto& from = snapshot.records[k];
        SG* copy = nullptr;
        if (e.layer >= 0)
        {
            copy = new SG();
            *copy->rec = from;
        }
        else
        {
            // The node's shapes stay put while the job holds the commands; its record is the one
            // copied in the block.
            copy = new SG (e.node);
            std::memcpy (copy->rec.get(), &from, sizeof (SG_RECORD));
            copy->morphed_position = e.morphed_position;
            copy->morphed_count = e.morphed_count;
            copy->morph_dirty = e.morph_dirty;
            copy->deleted = e.deleted;
            make_master_record (*copy->rec, e.place);
        }
        SG_positions_written();
        result->masters.push_back (copy);
        result->display.push_back (e.layer >= 0 ? 1 : 0);
    }
    result->host_index.assign (n, -1);
    result->morph_source.assign (n, -2);

    // The records, their host positions filled in by the apply (they are found there).
    result->records = new std::vector<FFX_Element*>();
    result->records->reserve (n);
    result->record_master.reserve (n);
    for (size_t i = 0; i < n; ++i)
    {
        SG* master = result->masters[i];
        if (master == nullptr || master->rec == nullptr)
            continue;
        auto e = make_display_record (*master, snapshot.proportion, -1);
        set_props (*e, *master->rec, i, snapshot.cache);
        result->records->push_back (e.release());
        result->record_master.push_back (i);
    }

    // The master each node of the chain is learnt into (what MIDIMAP_RE_LEARN_PARAM_FROM_SG finds
    // in the list for it: the first of its identity that is no display layer).
    std::map<std::array<int32_t, 4>, int> first;
    for (size_t i = 0; i < n; ++i)
        if (result->display[i] == 0)
        {
            const auto& r = *result->masters[i]->rec;
            first.emplace (std::array<int32_t, 4> { r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG }, (int) i);
        }
    result->node_master.assign (sg_chain.size(), -1);
    for (size_t j = 0; j < sg_chain.size(); ++j)
    {
        const SG* node = sg_chain[j];
        if (node == nullptr || ! node->rec->SG_IS_CONNECTED_TO_MASTER)
            continue;
        const auto& r = *node->rec;
        if (const auto it = first.find ({ r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG }); it != first.end())
            result->node_master[j] = it->second;
    }

    // A chain that has grown near the room gets room for twice its masters.
    const size_t wanted = sg_chain.size() + (size_t) kDisplayNodes;
    if (wanted + wanted / 4 > snapshot.entries.size())
        result->larger = std::make_unique<sorbel::DisplaySnapshot> (2 * wanted);
    return result;
}

bool Engine_FX_Chain::apply_display_list (sorbel::DisplayListResult& result)
{
    if (result.structure_revision != structure_revision)
        return false;
    // The positions the blocks wrote into the masters since the copy are the new copies' already:
    // the take gives every master it rebased to its copy whole, before this runs.
    // The tail of MASTER_SG_CHAIN_Rebuild: the list swapped in (the old one leaves with the
    // result), then the host positions and the MIDI map found for it.
    master_list.swap (result.masters);
    master_display.swap (result.display);
    master_host_index.swap (result.host_index);
    master_morph_source.swap (result.morph_source);
    reset_caches();
    // The rebuild finds the host positions and learns the map again, then resets the map, which
    // does both once more on the same list: once is the same. The learn is
    // MIDIMAP_RE_LEARN_PARAM_FROM_SG with each node's master found on the worker.
    const auto learn = [this, &result] {
        for (size_t j = 0; j < sg_chain.size() && j < result.node_master.size(); ++j)
            if (const int m = result.node_master[j]; m >= 0)
            {
                master_list[(size_t) m]->rec->SG_MIDIMAP_CH = sg_chain[j]->rec->SG_MIDIMAP_CH;
                master_list[(size_t) m]->rec->SG_MIDIMAP_CC = sg_chain[j]->rec->SG_MIDIMAP_CC;
            }
        MIDIMAP_masters_to_host_params();
    };
    if (host_params == nullptr)
        HOST_PARAM_create_vector();
    if (host_params != nullptr)
        MIDIMAP_find_master_host_indices();
    learn();
    MIDIMAP_refill();
    midi_learn.midimap_changed = true;

    if (! master_list.empty())
    {
        auto* list = result.records;
        result.records = nullptr;
        for (size_t k = 0; k < list->size(); ++k)
            (*list)[k]->host_index = masterHostIndex (result.record_master[k]);
        ___POST (false, sorbel::cmd::display_list, false, 0, 0, 0, 0, editor_link.lock_proportion, 0.0f, 0.0f,
                 editor_link.currently_edited, 0, 1, list, nullptr);
    }
    // The value texts as send_shown_value_texts sends them, with the values read with the records.
    if (editor_link.master_show_mode == 2 && master_list.size() >= 3 && ! sg_chain.empty())
        for (size_t k = 0; k < result.snapshot->text_count; ++k)
            send_label_value (result.snapshot->texts[k].node, result.snapshot->texts[k].value, false);
    return true;
}
