// A preset load split for the job worker: the preset read into writes and shape swaps on the
// worker, applied between blocks without allocating; the MIDI map the load leaves, prepared the
// same way.
#include "engine/chain/ChainPresetText.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/chain/GrooveLock.h"
#include "engine/chain/ImportJob.h"
#include "engine/chain/PresetJob.h"
#include "engine/chain/UserLockTable.h"
#include "engine/slot/Engine_FX.h"
#include "shapes/SG.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <thread>

namespace
{
float unit_value (float v) { return std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f; }

// The loaded shapes, their pairs and the morph stores that come with them given the room the
// node held its own in (worker side): a node given room for its list's edits keeps it, so the
// first edit after the load finds it rather than waiting for it again. Its lists and stores stay
// put while the load is pending (the commands and the composer's take wait); its morph results,
// which the blocks trade, are not read: the largest shape store's room stands for theirs.
void keep_node_room (const SG& node, sorbel::ShapeSwap& swap)
{
    size_t shapeRoom = 0, longest = 0;
    for (const auto& s : node.shapes)
        if (s != nullptr)
            shapeRoom = std::max (shapeRoom, s->segment_capacity());
    for (const auto& s : swap.shapes)
        longest = std::max (longest, s->segments().size());
    swap.shapes.reserve (std::max (node.shapes.capacity(), swap.shapes.size()));
    for (auto& s : swap.shapes)
        s->reserve_segments (std::max (shapeRoom, longest));
    size_t pairRoom = std::max (node.morph_pair_room, longest);
    for (const auto* list : { &node.morph_a, &node.morph_b, &node.morph_pair_spares })
        for (const auto& s : *list)
            if (s != nullptr)
                pairRoom = std::max (pairRoom, s->segment_capacity());
    const size_t pairList = std::min (node.morph_a.capacity(), node.morph_b.capacity());
    for (auto* list : { &swap.morph_a, &swap.morph_b })
    {
        list->reserve (std::max (pairList, list->size()));
        for (auto& s : *list)
            s->reserve_segments (pairRoom);
    }
    for (auto* store : { swap.spare.get(), swap.room.get(), swap.morphed.get() })
        if (store != nullptr)
            store->reserve_segments (shapeRoom);
}
}

namespace sorbel
{
bool PresetRequest::set_path (const char* text) noexcept { return copy_request_text (path, kPathBytes, text); }

void PresetRequest::set_title_latin1 (const char* latin1) noexcept
{
    title[0] = 0;
    if (latin1 == nullptr)
        return;
    size_t out = 0;
    for (size_t i = 0; latin1[i] != 0; ++i)
    {
        const auto c = (unsigned char) latin1[i];
        if (i >= 127 || c == ':')
        {
            title[0] = 0;
            return;
        }
        if (c < 0x80)
            title[out++] = (char) c;
        else
        {
            title[out++] = (char) (0xC0 | (c >> 6));
            title[out++] = (char) (0x80 | (c & 0x3F));
        }
    }
    title[out] = 0;
}
}

void Engine_FX_Chain::preset_request (sorbel::PresetRequest& out, int mode) const noexcept
{
    out.structure_revision = structure_revision;
    out.mode = mode;
    out.lock_mode = preset_bar.lock_mode;
    out.groove_lock = preset_bar.groove_lock;
    out.keep_midi_learn = midi_learn.keep_midi_learn;
    out.category = preset_bar.preset_category;
}

//==============================================================================================
// The preset element as writes

void Engine_FX_Chain::plan_preset_data (juce::XmlElement* data, bool respectLocks, bool hostState, int lockMode,
                                        bool grooveLock, bool keepMidiLearn, sorbel::PresetPlan& out) const
{
    out.host_state = hostState;
    if (data == nullptr)
        return;
    out.has_data = true;

    const bool sho = data->getBoolAttribute ("SHO", false);
    const int guih = data->getIntAttribute ("GUIH", 0);
    juce::String lp = data->getStringAttribute ("LP");
    out.fv_flag = data->getBoolAttribute ("FV", false);
    if (guih > 0 && lp.length() >= 3)
    {
        out.has_lp = true;
        out.lp_star = lp.startsWithChar ('*');
        if (out.lp_star)
            lp = lp.substring (1);
        out.lp = lp;
        out.lp_copy = lp;
        out.editor_height = guih;
        out.pattern_grid_code = data->getIntAttribute ("ZEPHCD", 0);
    }
    if (hostState)
    {
        out.icki_text = data->getStringAttribute ("ICKI");
        const int category = data->getIntAttribute ("CPTFL", 3);
        out.category = category >= 3 && category <= 10 ? category : 3;
    }
    out.mpem = data->getBoolAttribute ("MPEM", false);
    out.mpeg = data->getBoolAttribute ("MPEG", false);

    bool userLocks[sorbel::UserLockTable::kSize] = {};
    sorbel::UserLockTable::shared().read (userLocks);

    // Nodes by preset position + 1: the first connected node of each position wins.
    std::vector<SG*> byPosition;
    for (SG* n : sg_chain)
    {
        if (n == nullptr || n->rec == nullptr || ! n->rec->SG_IS_CONNECTED_TO_MASTER)
            continue;
        const int p = n->rec->SG_VPG[NIRD_VPG_PRESET] + 1;
        if (p <= 0 || p > 1 << 16)
            continue;
        if ((size_t) p >= byPosition.size())
            byPosition.resize ((size_t) p + 1, nullptr);
        if (byPosition[(size_t) p] == nullptr)
            byPosition[(size_t) p] = n;
    }

    // Choices by master index: a stored value between two entries would move to the nearest
    // entry at the first host update, so it is placed there now.
    std::vector<int> choiceCount (master_list.size(), 0);
    if (host_params != nullptr)
        for (const auto* p : *host_params)
            if (p != nullptr && p->is_choice && p->master_index >= 0 && (size_t) p->master_index < choiceCount.size())
                choiceCount[(size_t) p->master_index] = p->choice_count;

    const bool withMidiMap = hostState || ! keepMidiLearn;
    for (auto* entry : data->getChildIterator())
    {
        const int n = Engine_FX::parse_leading_int (entry->getTagName().removeCharacters ("PR"));
        if (n <= 0 || (size_t) n >= byPosition.size() || byPosition[(size_t) n] == nullptr)
            continue;
        SG* node = byPosition[(size_t) n];
        const auto& id = *node->rec;
        const int masterIndex = find_in_list (master_list, id.ID_RK, id.ID_LV, id.ID_FX, id.ID_SG, true);
        if (masterIndex < 0)
            continue;
        const SG& master = *master_list[(size_t) masterIndex];

        if (grooveLock && ! hostState && sorbel::groove::is_groove_control (SG_label_text (master)))
            continue;
        // A lock mode keeps its controls; the user's table (mode 3) only master controls.
        if (respectLocks && lockMode != -1 && (lockMode != 3 || master.rec->SG_IS_MASTER)
            && master_kept_by_locks (masterIndex, userLocks, lockMode))
            continue;

        // The entry is read into a scratch node that knows what the reading depends on.
        SG scratch;
        auto& r = *scratch.rec;
        r.SG_MODE = id.SG_MODE;
        r.SG_IS_CONNECTED_TO_MASTER = id.SG_IS_CONNECTED_TO_MASTER;
        r.SG_GUI_SHOWS_AS = id.SG_GUI_SHOWS_AS;
        const auto read = scratch.load_XML_this_PRESET (entry, sho, withMidiMap);

        sorbel::PresetNodeLoad load;
        load.node = node;
        // Values from a file enter here: keep them numbers in 0..1.
        load.position = unit_value (r.SG_GUI_POS_CURRENT_IN);
        if (const int count = choiceCount[(size_t) masterIndex]; count > 0)
            load.position = sorbel::chain::choice_value (sorbel::chain::choice_index (load.position, count), count);
        load.has_shape = read.has_shape;
        load.with_midi_map = withMidiMap;
        load.grid_xy_link = r.SG_GRID_XY_LINK;
        load.grid_x = r.SG_GRID_X;
        load.grid_y = r.SG_GRID_Y;
        load.grid_snap = r.SG_GRID_SNAP;
        load.pencil_mode = r.SG_PENCIL_MODE;
        load.morph_mode = r.SG_SHAPE_MORPH_MODE;
        load.midimap_ch = r.SG_MIDIMAP_CH;
        load.midimap_cc = r.SG_MIDIMAP_CC;
        load.meta = r.SG_MODE == SG_KIND_MET;
        load.metafloat0 = std::isfinite (r.METAFLOAT0) ? r.METAFLOAT0 : 0.0f;
        load.metaint0 = r.METAINT0;
        load.metabool0 = r.METABOOL0;
        load.shapes_loaded = read.shapes_loaded;
        if (read.shapes_loaded)
        {
            load.swap = sorbel::ShapeSwap::make (node, std::move (scratch.shapes), morph_reading (node, load.morph_mode));
            keep_node_room (*node, load.swap);
        }
        out.nodes.push_back (std::move (load));
    }
}

void Engine_FX_Chain::apply_preset_plan (sorbel::PresetPlan& plan) noexcept
{
    preset_bar.preset_loaded = true;
    if (! plan.has_data)
        return;
    preset_bar.fv_flag = plan.fv_flag;
    if (plan.has_lp)
    {
        preset_bar.lp_star = plan.lp_star;
        preset_bar.preset_name.swapWith (plan.lp);
        preset_bar.lp_text = plan.lp_copy;
        preset_bar.editor_height = plan.editor_height;
        editor_link.pattern_grid_code = plan.pattern_grid_code;
    }
    if (plan.host_state)
    {
        block_state.icki_text.swapWith (plan.icki_text);
        preset_bar.preset_category = plan.category;
    }
    midi_learn.mpem = plan.mpem;
    midi_learn.mpeg = plan.mpeg;

    // The knob positions are counted as written once, after the last: the node pass only asks
    // whether the count moved, and reads nothing in between.
    for (auto& load : plan.nodes)
    {
        auto& r = *load.node->rec;
        r.SG_GUI_POS_CURRENT_OUT = r.SG_GUI_POS_FOLLOW_OUT = load.position;
        r.SG_GUI_POS_CURRENT_IN = load.position;
        if (load.has_shape)
        {
            r.SG_GRID_XY_LINK = load.grid_xy_link;
            r.SG_GRID_X = load.grid_x;
            r.SG_GRID_Y = load.grid_y;
            r.SG_GRID_SNAP = load.grid_snap;
            r.SG_PENCIL_MODE = load.pencil_mode;
            r.SG_SHAPE_MORPH_MODE = load.morph_mode;
            if (load.with_midi_map)
            {
                r.SG_MIDIMAP_CH = load.midimap_ch;
                r.SG_MIDIMAP_CC = load.midimap_cc;
            }
        }
        if (load.meta)
        {
            r.METAFLOAT0 = load.metafloat0;
            r.METAINT0 = load.metaint0;
            r.METABOOL0 = load.metabool0;
        }
        if (load.shapes_loaded)
            load.swap.swap_into_node();
        r.values_changed = true;
    }
    if (! plan.nodes.empty())
        SG_positions_written();
    // A load sets every node's position (and may swap its shapes): the whole set-up pass, never
    // the targeted one a knob set takes.
    reinit = true;
}

//==============================================================================================
// The MIDI map a load leaves

void Engine_FX_Chain::plan_midimap_reset (const sorbel::PresetPlan& plan, sorbel::MidiMapPlan& out) const
{
    if (host_params == nullptr)
        return;
    // Every assignment the reset reads or writes, starting from the records and the loaded values.
    std::map<SG*, std::pair<int32_t, int32_t>> assigned;
    auto value = [&assigned] (SG* n) -> std::pair<int32_t, int32_t>&
    {
        auto it = assigned.find (n);
        if (it == assigned.end())
            it = assigned.emplace (n, std::make_pair (n->rec->SG_MIDIMAP_CH, n->rec->SG_MIDIMAP_CC)).first;
        return it->second;
    };
    for (const auto& load : plan.nodes)
        if (load.has_shape && load.with_midi_map)
            value (load.node) = { load.midimap_ch, load.midimap_cc };
    for (SG* m : master_list)
        value (m);

    const size_t hosts = host_params->size();
    out.host.assign (hosts, { 0, 0 });
    // The nodes' assignments onto their masters, and the masters' onto their host parameters.
    auto relearn = [&]
    {
        for (SG* n : sg_chain)
        {
            if (n == nullptr || ! n->rec->SG_IS_CONNECTED_TO_MASTER)
                continue;
            const auto& r = *n->rec;
            const int m = find_in_list (master_list, r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG, true);
            if (m >= 0)
                value (master_list[(size_t) m]) = value (n);
        }
        std::fill (out.host.begin(), out.host.end(), std::make_pair (0, 0));
        for (size_t i = 0; i < master_list.size(); ++i)
        {
            const auto v = value (master_list[i]);
            const int k = masterHostIndex (i);
            if (v.first > 0 && v.second > 0 && k >= 0 && (size_t) k < hosts && (*host_params)[(size_t) k] != nullptr)
                out.host[(size_t) k] = v;
        }
    };
    relearn();

    auto list = std::make_unique<MidiMapList>();
    for (size_t k = 0; k < hosts; ++k)
        if ((*host_params)[k] != nullptr && out.host[k].first > 0 && out.host[k].second > 0)
            list->push_back ({ out.host[k].first, out.host[k].second, (int) k });

    // An empty map takes the user's default mapping file (written first when there is none).
    const juce::File file = default_midi_mapping_file();
    if (! file.existsAsFile() && ! file.isDirectory())
        file.replaceWithText (default_midi_mapping_text(), false, false, nullptr);
    if (file.existsAsFile() && list->empty())
        if (std::unique_ptr<MidiMapList> fromFile { loadMIDIMappingFromTXTFile (file) })
        {
            list = std::move (fromFile);
            for (const auto& e : *list)
                for (size_t i = 0; i < master_list.size(); ++i)
                {
                    if (masterHostIndex (i) != e.parameter)
                        continue;
                    value (master_list[i]) = { e.channel, e.controller };
                    const auto& mr = *master_list[i]->rec;
                    if (SG* node = find_SG (mr.ID_RK, mr.ID_LV, mr.ID_FX, mr.ID_SG))
                        value (node) = { e.channel, e.controller };
                    break;
                }
            relearn();
        }

    for (const auto& [node, v] : assigned)
        out.assigns.push_back ({ node->rec.get(), v.first, v.second });
    out.post = std::make_unique<MidiMapList> (*list);
    if (list->size() > mapping_write_entries())
    {
        out.write_room = std::make_unique<MidiMapList>();
        out.write_room->reserve (list->size());
    }
    // The live map keeps this list: room for every host parameter, so later learns refill it.
    MIDIMAP_reserve (*list);
    out.list = std::move (list);
}

// A channel and its controller sit side by side, in that order, in the plan, the records and the
// host parameters: each assignment is written as one.
static_assert (offsetof (sorbel::MidiMapPlan::Assign, controller) == offsetof (sorbel::MidiMapPlan::Assign, channel) + 4);
static_assert (offsetof (SG_RECORD, SG_MIDIMAP_CC) == offsetof (SG_RECORD, SG_MIDIMAP_CH) + 4);
using MidiPair = std::pair<int32_t, int32_t>;
static_assert (sizeof (MidiPair) == 8 && offsetof (MidiPair, second) == 4);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert (offsetof (NIRD_HOST_PARAM, midi_controller) == offsetof (NIRD_HOST_PARAM, midi_channel) + 4);
#pragma GCC diagnostic pop

void Engine_FX_Chain::apply_midimap_plan (sorbel::MidiMapPlan& plan) noexcept
{
    constexpr size_t kBytes = 2 * sizeof (int32_t);
    for (const auto& a : plan.assigns)
        std::memcpy (&a.rec->SG_MIDIMAP_CH, &a.channel, kBytes);
    if (host_params != nullptr)
    {
        // Neither list changes here: their bounds are read once.
        const size_t count = std::min (plan.host.size(), host_params->size());
        auto* const* params = host_params->data();
        const auto* host = plan.host.data();
        for (size_t k = 0; k < count; ++k)
            if (auto* p = params[k])
                std::memcpy (&p->midi_channel, &host[k], kBytes);
    }
    midimap.swap (plan.list);
    midimap_report.swap (plan.post);
    if (plan.write_room != nullptr)
        mapping_room.swap (plan.write_room);
    midi_learn.midimap_changed = true;
}

size_t Engine_FX_Chain::mapping_write_entries() const noexcept
{
    return std::max<size_t> (1024, 2 * (size_t) numHostParameters());
}

sorbel::MidiMapList* Engine_FX_Chain::midimap_for_report()
{
    // A load's copy tells the map that load left, so it goes out only while the map still is
    // that: a change made before the report (a reset or a learn after the load, in the same
    // pass) is told from the map as it stands. The copy is freed on the worker.
    if (midimap_report != nullptr && (midimap == nullptr || *midimap_report != *midimap))
    {
        if (jobs != nullptr)
            jobs->retire_object (midimap_report.release(), [] (void* list) { delete static_cast<MidiMapList*> (list); });
        midimap_report.reset();
    }
    if (midimap_report != nullptr)
        return midimap_report.release();
    return MIDIMAP_report_list();
}

void Engine_FX_Chain::reset_midimap_after_load()
{
    if (load_work_in_place || jobs == nullptr || host_params == nullptr)
    {
        midi_learn.midimap_changed = true;
        MIDIMAP_CURRENT_VECTOR_RESET();
        load_MIDIAUTO_ON();
        return;
    }
    place_midimap_reset();
}

void Engine_FX_Chain::place_midimap_reset()
{
    // The indices are sized with the structure: finding them again allocates nothing here.
    MIDIMAP_find_master_host_indices();
    const sorbel::MidiMapRequest request { structure_revision };
    jobs->submit (sorbel::job::midimap_reset, &request, sizeof (request));
}

std::unique_ptr<sorbel::MidiMapResult> Engine_FX_Chain::prepare_midimap_reset (const sorbel::MidiMapRequest& request) const
{
    auto result = std::make_unique<sorbel::MidiMapResult>();
    result->structure_revision = request.structure_revision;
    plan_midimap_reset (sorbel::PresetPlan {}, result->plan);
    // The learn report is made from the host parameters, as after a reset made in place.
    result->plan.post.reset();
    return result;
}

bool Engine_FX_Chain::apply_midimap_reset (sorbel::MidiMapResult& result) noexcept
{
    if (result.structure_revision != structure_revision)
        return false;
    apply_midimap_plan (result.plan);
    return true;
}

bool Engine_FX_Chain::midimap_resetting() const noexcept
{
    return jobs != nullptr && jobs->busy (sorbel::job::midimap_reset);
}

bool Engine_FX_Chain::midimap_reset_pending() const noexcept
{
    return jobs != nullptr && jobs->pending (sorbel::job::midimap_reset);
}

//==============================================================================================
// The load

std::unique_ptr<sorbel::PresetResult> Engine_FX_Chain::prepare_preset_load (const sorbel::PresetRequest& request) const
{
    using namespace sorbel::preset;
    auto result = std::make_unique<sorbel::PresetResult>();
    auto& out = *result;
    out.structure_revision = request.structure_revision;
    out.mode = request.mode;
    out.from_document = request.document != nullptr;
    auto fail = [&result] (int report)
    {
        result->report = report;
        return std::move (result);
    };

    juce::XmlElement* root = request.document;
    Decoded decoded;
    if (root != nullptr)
    {
        if (! root->getTagName().equalsIgnoreCase ("PRESET"))
            return fail (kNotPreset);
        out.category = request.mode >= 3 && request.mode <= 10 ? request.mode : -1;
    }
    else
    {
        const auto path = juce::String::fromUTF8 (request.path);
        const juce::File file (path);
        if (path.isEmpty() || ! file.existsAsFile())
            return fail (kNoFile);
        if (file.getSize() > kMaxTextBytes)
            return fail (kBadBase64);

        // A file that another program is still writing may be empty for a moment.
        juce::String text = file.loadFileAsString();
        for (int retry = 0; retry < 10 && text.length() < 10; ++retry)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
            text = file.loadFileAsString();
        }
        if (text.length() < 10)
            return fail (kTooShort);

        const auto title = juce::String::fromUTF8 (request.title);
        decoded = decode (text, title.isNotEmpty() ? title + "_PRESET" : preset_header());
        if (decoded.report != kLoadOk)
            return fail (decoded.report);
        if (! decoded.root->getTagName().equalsIgnoreCase ("PRESET"))
            return fail (kNotPreset);
        root = decoded.root.get();
        const int category = category_of_rank (decoded.rank);
        out.category = category >= 3 ? category : -1;
        out.file_name = file.getFileNameWithoutExtension();
        out.file_name_copy = out.file_name;
    }

    collect_host_resets (false, request.lock_mode, request.groove_lock, out.resets);
    plan_preset_data (root->getFirstChildElement(), true, false, request.lock_mode, request.groove_lock,
                      request.keep_midi_learn, out.plan);
    out.reset_midimap = ! request.keep_midi_learn;
    if (out.reset_midimap)
        plan_midimap_reset (out.plan, out.midimap);
    return result;
}

int Engine_FX_Chain::apply_preset_load (sorbel::PresetResult& result, bool slotsCleared)
{
    preset_bar.preset_load_mode = result.mode;
    if (result.report != sorbel::preset::kLoadOk)
    {
        ___POST (false, result.report, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
        return preset_bar.preset_category;
    }
    if (result.structure_revision != structure_revision)
        return -1;
    if (result.category >= 0)
        preset_bar.preset_category = result.category;
    apply_value_writes (result.resets);
    apply_preset_plan (result.plan);
    if (result.reset_midimap)
        apply_midimap_plan (result.midimap);
    // The map is the prepared one; a load through a file clears what the slots still hold (a
    // load at the end of the preset fade finds them cleared already).
    if (slotsCleared && ! result.from_document)
        reset_role_envelopes();
    HOST_PARAM_update_all_values_after_preset_Load (false, result.from_document || slotsCleared, true, true);
    if (! result.from_document)
    {
        preset_bar.preset_name.swapWith (result.file_name);
        preset_bar.lp_text = result.file_name_copy;
        preset_bar.lp_star = false;
    }
    return preset_bar.preset_category;
}
