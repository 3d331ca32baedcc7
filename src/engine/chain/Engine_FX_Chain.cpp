// The chain tree: construction and teardown, node lookup through the level caches, preparation for
// a sample rate, the pass-down of preferences and MIDI-shot state, the node-processor lists and the
// graph operations the structure repair and the interface commands rely on.
#include "engine/chain/Engine_FX_Chain.h"

#include <atomic>

#include "dsp/foundation/ctrl/env/AdsrRc.h"
#include "engine/chain/LabelTags.h"
#include "engine/chain/ShapeSwap.h"
#include "engine/slot/Engine_FX.h"
#include "engine/slot/SlotModule.h"
#include "modules/classic/Vorlo_FX_Volume_Pedal.h"
#include "modules/distortion/Vorlo_FX_Distortion.h"
#include "modules/ringmod/Vorlo_FX_RingMod.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

namespace
{
Vorlo_FX_RingMod* ringmod_of (const Engine_FX* slot) noexcept { return slot != nullptr ? slot->get_ringmod() : nullptr; }

struct DisplayNodeSpec
{
    const char* name;
    int kind;
};

constexpr DisplayNodeSpec kDisplaySpecs[Engine_FX_Chain::kDisplayNodes] = {
    { "BACK", 7 },         { "FRONT", 8 },        { "PLAQUE 1", 9 },
    { "PLAQUE 2", 10 },    { "SUPERFORM 1", 12 }, { "SUPERFORM 2", 13 },
    { "SUPERFORM 3", 14 }, { "SUPERFORM 4", 16 }, { "SUPERFORM 5", 17 },
};

// Copies UTF-8 text into a 128-byte field without splitting a character.
void copy_text_128 (char (&dest)[128], const juce::String& text)
{
    std::memset (dest, 0, sizeof (dest));
    text.copyToUTF8 (dest, sizeof (dest) - 1);
    // copyToUTF8 cuts at a character boundary and terminates.
}

}

Engine_FX_Chain::Engine_FX_Chain (int rackIn, int levelIn, int indexIn, fast_Bezier* curveTables,
                                  std::vector<SG_Processor*>* roles, NIRD_HOST_PARAM_LIST* hostParams)
    : chain_rack (rackIn), chain_level (levelIn), chain_index (indexIn), bezier (curveTables), role_processors (roles),
      host_params (hostParams)
{
    for (int i = 0; i < kDisplayNodes; ++i)
    {
        auto* node = new SG();
        auto& r = *node->rec;
        copy_text_128 (r.SG_NAME, juce::translate (kDisplaySpecs[i].name));
        copy_text_128 (r.SG_FINAL_LABEL, juce::translate (kDisplaySpecs[i].name));
        r.SG_GUI_SHOWS_AS = kDisplaySpecs[i].kind;
        display_nodes[(size_t) i] = node;
    }

    level_colours.fill (21);

    juce::Random random;
    copy_text_128 (preset_bar.product_title, "DEV" + juce::String (random.nextInt (999999)));

    // The top chain's value-text memory, made here rather than on the first knob move.
    if (chain_level >= 0)
        editor_link.text_memory = std::make_unique<std::array<TextMemory, kLevels * kCacheNodes>>();
    modulation_cache.assign ((size_t) kLevels * kCacheNodes, -2);
    master_cache.assign ((size_t) kLevels * kCacheNodes, -2);
    preinit_list.reserve (4096);
    midi_shots.midishot_notes.reserve (128);
    SORBEL_RANDOM_fullRandom();
    preset_bar.preset_name = juce::translate ("INIT");
}

Engine_FX_Chain::~Engine_FX_Chain()
{
    own_slot.reset();
    for (auto* c : slot_chains)
        delete c;
    slot_chains.clear();
    for (auto* n : sg_chain)
        delete n;
    sg_chain.clear();
    for (auto* n : master_list)
        delete n;
    master_list.clear();
    SG_Process_Delete();
    for (auto* n : display_nodes)
        delete n;
    // Records still queued in the outbox go with it; the host-parameter list is the processor's.
}

void Engine_FX_Chain::COMMAND_get_ENGINE_POST_To_GUI (std::vector<COMMAND_POST*>* out)
{
    fill_all_posts (out);
    for (auto* c : slot_chains)
        if (c != nullptr)
            c->COMMAND_get_ENGINE_POST_To_GUI (out);
}

void Engine_FX_Chain::lend_records_from (sorbel::RecordPool* pool)
{
    lend_from (pool);
    for (auto* c : slot_chains)
        if (c != nullptr)
            c->lend_records_from (pool);
}

void Engine_FX_Chain::setOwnSlot (std::unique_ptr<Engine_FX> s)
{
    own_slot = std::move (s);
    list_volume_slots();
}

Engine_FX* Engine_FX_Chain::slot (size_t i) const noexcept
{
    return i < slot_chains.size() && slot_chains[i] != nullptr ? slot_chains[i]->own_slot.get() : nullptr;
}

void Engine_FX_Chain::publish_morph_readings() noexcept
{
    const auto publish = [] (SG* n)
    {
        if (n == nullptr)
            return;
        // Both fields read before either store: the stores are atomics, after which the compiler
        // would fetch the record's address from the node again. The two share the record's line.
        const SG_RECORD* const r = n->rec.get();
        if (r == nullptr)
            return;
        const float position = r->SGC_GUI_FOLLOW_OUT[SG_ROLE_MORPH];
        const int32_t mode = r->SG_SHAPE_MORPH_MODE;
        n->published_morph_position.store (position, std::memory_order_relaxed);
        n->published_morph_mode.store (mode, std::memory_order_relaxed);
    };
    // Only the modulation nodes: every swap a job prepares is for one of them (the commands reach
    // no other node, the loads, imports, randomizes and the composer walk or find this list), so a
    // master copy's reading would be read by no one.
    for (SG* n : sg_chain)
        publish (n);
    const auto slots = [] (const Engine_FX_Chain& chain, auto& self) -> void
    {
        if (chain.own_slot != nullptr)
            if (auto* holder = chain.own_slot->get_module())
                holder->publish_for_jobs (*chain.own_slot);
        for (const auto* c : chain.slot_chains)
            if (c != nullptr)
                self (*c, self);
    };
    slots (*this, slots);
}

sorbel::ShapeMorphAt Engine_FX_Chain::morph_reading (const SG* node, int mode) const noexcept
{
    sorbel::ShapeMorphAt at;
    if (node == nullptr)
        return at;
    at.position = node->published_morph_position.load (std::memory_order_relaxed);
    at.mode = mode >= 0 ? mode : node->published_morph_mode.load (std::memory_order_relaxed);
    const auto find_shaper = [&] (const Engine_FX_Chain& chain, auto& self) -> void
    {
        if (at.shaper != nullptr && at.more_shapers != nullptr)
            return;
        if (chain.own_slot != nullptr)
            if (const auto* holder = chain.own_slot->get_module())
            {
                if (at.shaper == nullptr)
                    at.shaper = holder->shaper_of (node, at.strength);
                if (at.more_shapers == nullptr)
                {
                    at.more_count = holder->room_shapers_of (node, at.more_shapers);
                    if (at.more_count <= 0)
                    {
                        at.more_shapers = nullptr;
                        at.more_count = 0;
                    }
                }
            }
        for (const auto* c : chain.slot_chains)
            if (c != nullptr)
                self (*c, self);
    };
    find_shaper (*this, find_shaper);
    return at;
}

void Engine_FX_Chain::reset_caches() noexcept
{
    std::fill (modulation_cache.begin(), modulation_cache.end(), -2);
    std::fill (master_cache.begin(), master_cache.end(), -2);
    structure_revision = next_structure_revision();
}

uint64_t Engine_FX_Chain::next_structure_revision() noexcept
{
    static std::atomic<uint64_t> count { 0 };
    return count.fetch_add (1, std::memory_order_relaxed) + 1;
}

void Engine_FX_Chain::delete_children_and_nodes()
{
    for (auto* c : slot_chains)
        delete c;
    slot_chains.clear();
    list_volume_slots();
    SG_Process_Delete();
    for (auto* n : sg_chain)
        delete n;
    sg_chain.clear();
    reset_caches();
}

void Engine_FX_Chain::append_modulation_node (SG* node)
{
    if (node == nullptr)
        return;
    sg_chain.push_back (node);
    reset_caches();
}

void Engine_FX_Chain::drop_deleted_modulation_nodes()
{
    std::vector<SG*> kept;
    kept.reserve (sg_chain.size());
    for (SG* n : sg_chain)
    {
        if (n != nullptr && n->deleted)
            delete n;
        else
            kept.push_back (n);
    }
    sg_chain.swap (kept);
    reset_caches();
}

//==============================================================================================
// Lookup

int Engine_FX_Chain::find_in_list (const std::vector<SG*>& list, int rk, int lv, int fx, int node,
                                   bool skipDisplay) const
{
    for (size_t i = 0; i < list.size(); ++i)
    {
        const SG* n = list[i];
        if (n == nullptr || n->rec == nullptr)
            continue;
        if (skipDisplay && &list == &master_list && isDisplayLayer (i))
            continue;
        const auto& r = *n->rec;
        if (r.ID_RK == rk && r.ID_LV == lv && r.ID_FX == fx && r.ID_SG == node)
            return (int) i;
    }
    return -1;
}

int Engine_FX_Chain::cached_modulation_index (int rk, int lv, int fx, int node)
{
    // The cache has 16 node slots per level: larger node indexes (which a user's document may
    // hold) are searched every time rather than aliasing another level's entry.
    const bool cacheable = lv >= 0 && lv < kLevels && node >= 0 && node < kCacheNodes;
    if (! cacheable)
        return find_in_list (sg_chain, rk, lv, fx, node, false);
    int& entry = modulation_cache[(size_t) (lv * kCacheNodes + node)];
    if (entry == -2)
        entry = find_in_list (sg_chain, rk, lv, fx, node, false);
    if (entry >= (int) sg_chain.size())
        entry = find_in_list (sg_chain, rk, lv, fx, node, false);
    return entry;
}

int Engine_FX_Chain::master_index_of (int rk, int lv, int fx, int node)
{
    if (lv < 0 || lv >= kLevels || node < 0 || node >= kCacheNodes)
        return find_in_list (master_list, rk, lv, fx, node, true);
    int& entry = master_cache[(size_t) (lv * kCacheNodes + node)];
    if (entry == -2 || entry >= (int) master_list.size())
        entry = find_in_list (master_list, rk, lv, fx, node, true);
    return entry;
}

SG* Engine_FX_Chain::get_SG (int rk, int lv, int fx, int node)
{
    if (lv < 0)
    {
        if (fx < 0 || (size_t) fx >= slot_chains.size() || slot_chains[(size_t) fx] == nullptr)
            return nullptr;
        Engine_FX* s = slot_chains[(size_t) fx]->own_slot.get();
        if (s == nullptr || s->sg_list.empty())
            return nullptr;
        const int k = juce::jlimit (0, (int) s->sg_list.size() - 1, node);
        return s->sg_list[(size_t) k];
    }
    if (lv >= kLevels)
        return nullptr;
    if (node < 0 || (size_t) node >= sg_chain.size())
        return nullptr;
    const int i = cached_modulation_index (rk, lv, fx, node);
    return i >= 0 ? sg_chain[(size_t) i] : nullptr;
}

SG* Engine_FX_Chain::find_SG (int rk, int lv, int fx, int node) const
{
    if (lv < 0)
        return const_cast<Engine_FX_Chain*> (this)->get_SG (rk, lv, fx, node); // slot lists have no cache
    if (lv >= kLevels || node < 0 || (size_t) node >= sg_chain.size())
        return nullptr;
    const int i = find_in_list (sg_chain, rk, lv, fx, node, false);
    return i >= 0 ? sg_chain[(size_t) i] : nullptr;
}

bool Engine_FX_Chain::isDisplayLayer (size_t i) const noexcept
{
    return i < master_display.size() && master_display[i] != 0;
}

int Engine_FX_Chain::masterHostIndex (size_t i) const noexcept
{
    return i < master_host_index.size() ? master_host_index[i] : -1;
}

//==============================================================================================
// Preparation and pass-down

void Engine_FX_Chain::prepareToPlay (double rate, int latencyIn)
{
    sample_rate = rate;
    sample_period = 1.0 / rate;
    latency = latencyIn;
    reinit = true;

    if (own_slot != nullptr)
        own_slot->prepareToPlay (rate, kSubBlock, latencyIn, bezier);
    for (auto* c : slot_chains)
        if (c != nullptr)
            c->prepareToPlay (rate, latencyIn);

    block_length = kSubBlock;
    for (auto* n : sg_chain)
    {
        if (n == nullptr)
            continue;
        if (n->rec->sample_rate != rate)
            n->rec->sample_rate = rate;
        if (n->rec->block_size != kSubBlock)
            n->rec->block_size = kSubBlock;
    }

    random_sequence.random_step = 1.0f / std::max (1.0f, 0.05f * (float) rate);
    random_sequence.guard_window = std::max (1, (int) (5.0 * rate));
    random_sequence.guard_remaining = 0;
    random_sequence.guard_started = false;
}

void Engine_FX_Chain::set_PREFERENCES_Compute_Waveforms (bool on)
{
    block_state.compute_waveforms = on;
    if (own_slot != nullptr)
        own_slot->compute_waveforms = on;
    for (auto* c : slot_chains)
        if (c != nullptr)
            c->set_PREFERENCES_Compute_Waveforms (on);
}

void Engine_FX_Chain::set_CURRENT_NOTE_MIDISHOT (int note, int value)
{
    midi_shots.current_midishot_note = note;
    for (auto* c : slot_chains)
        if (c != nullptr)
            c->set_CURRENT_NOTE_MIDISHOT (note, value);
    if (own_slot == nullptr)
        return;
    own_slot->note_midishot = note;
    if (auto* engine = ringmod_of (own_slot.get()))
    {
        // value: the note's first sample within the coming part, or -1 for a legato move.
        engine->current_note = engine->midishot_note = note;
        engine->midishot_offset = engine->midishot_value = value;
        engine->midishot_flag = false;
    }
}

bool Engine_FX_Chain::get_MIDISHOT_IS_LEGATO() const
{
    // Only the oscillator engine reports legato, and of the slot chains only the first is asked.
    const auto* engine = ringmod_of (own_slot.get());
    bool legato = engine != nullptr && engine->legato_result;
    if (! slot_chains.empty() && slot_chains.front() != nullptr && slot_chains.front()->get_MIDISHOT_IS_LEGATO())
        legato = true;
    return legato;
}

namespace
{
// A Volume reads ahead when its main dry/wet and its read-ahead switch are both on.
bool reads_ahead (const Engine_FX* slot) noexcept
{
    if (slot == nullptr || slot->fx_type != 6 || slot->get_module() == nullptr)
        return false;
    const auto* volume = slot->get_module()->get_volume();
    return volume != nullptr && volume->get_main_dry() && volume->get_read_ahead();
}
}

void Engine_FX_Chain::list_volume_slots()
{
    // A slot's type is fixed when it is made; its module is not (a new rate makes it again), so
    // the slot is listed and its module asked for at each question.
    volume_slots.clear();
    if (own_slot != nullptr && own_slot->fx_type == 6)
        volume_slots.push_back (own_slot.get());
    for (const auto* c : slot_chains)
        if (c != nullptr)
            volume_slots.insert (volume_slots.end(), c->volume_slots.begin(), c->volume_slots.end());
}

bool Engine_FX_Chain::get_READAHEAD() const
{
    // Asked every sub-block: only the Volume slots are looked at.
    for (const auto* s : volume_slots)
        if (reads_ahead (s))
            return true;
    return false;
}

float* Engine_FX_Chain::get_new_simplified_OSC_waveform_32 (int waveform) const
{
    for (auto* c : slot_chains)
        if (c != nullptr)
            if (float* r = c->get_new_simplified_OSC_waveform_32 (waveform))
                return r;
    const auto* engine = ringmod_of (own_slot.get());
    if (engine == nullptr || waveform < 0 || waveform > 311 || waveform >= engine->wave_count
        || engine->waves.size() < (size_t) (waveform + 1) * Vorlo_FX_RingMod::kWaveLength)
        return nullptr;
    auto* points = new float[32];
    const float* table = engine->waves.data() + (size_t) waveform * Vorlo_FX_RingMod::kWaveLength;
    for (int k = 0; k < 32; ++k)
    {
        const float v = -table[64 * k];
        points[k] = std::isfinite (v) ? v : 0.0f;
    }
    return points;
}

void Engine_FX_Chain::Wake_Up_GUI()
{
    for (auto* c : slot_chains)
        if (c != nullptr)
            c->Wake_Up_GUI();
    // A Distortion rebuilds its display curve on its next three calls.
    if (own_slot != nullptr && own_slot->fx_type == 2)
        if (auto* holder = own_slot->get_module())
            if (auto* distortion = holder->get_distortion())
                distortion->set_display_refresh (3);
}

void Engine_FX_Chain::SEND_MIDISHOT_NOTE_TO_SORBEL (const std::vector<sorbel::ShotNote>& notes)
{
    // Capacity is reserved up front, so the copy made on the audio thread does not allocate.
    if (midi_shots.midishot_notes.capacity() < 128)
        midi_shots.midishot_notes.reserve (128);
    const size_t n = std::min (notes.size(), midi_shots.midishot_notes.capacity());
    midi_shots.midishot_notes.assign (notes.begin(), notes.begin() + (std::ptrdiff_t) n);
    // Every oscillator engine among the direct slot chains gets the list (it copies what it
    // keeps, so nothing is allocated here).
    for (auto* c : slot_chains)
        if (c != nullptr)
            if (auto* engine = ringmod_of (c->own_slot.get()))
                engine->SEND_MIDISHOT_NOTE_TO_SORBEL (midi_shots.midishot_notes);
}

//==============================================================================================
// Node processors

void Engine_FX_Chain::SG_Process_Collect_FX_SG_Proc (std::vector<SG_Processor*>* list)
{
    if (own_slot != nullptr)
    {
        own_slot->SG_Process_Construct_LEVEL_FX (list, bezier);
        return;
    }
    for (auto* c : slot_chains)
        if (c != nullptr)
            c->SG_Process_Collect_FX_SG_Proc (list);
}

void Engine_FX_Chain::SG_clean_delete_SG_Proc_CHAIN_list()
{
    modulation_by_node.clear();
    // The role list may name the edited node's substitutes, which are among these: their places
    // are cleared (the list never owns them, and a place left naming a freed one would be
    // written through by the next role value, or freed again).
    if (role_processors != nullptr && ! modulation_processors.empty())
        for (auto*& role : *role_processors)
            if (role != nullptr && std::find (modulation_processors.begin(), modulation_processors.end(), role) != modulation_processors.end())
                role = nullptr;
    for (auto* p : modulation_processors)
        delete p;
    modulation_processors.clear();
}

void Engine_FX_Chain::index_modulation_processors()
{
    modulation_by_node.clear();
    modulation_by_node.reserve (modulation_processors.size());
    for (auto* p : modulation_processors)
        if (p != nullptr && p->node != nullptr)
            modulation_by_node.emplace_back (p->node, p);
    std::stable_sort (modulation_by_node.begin(), modulation_by_node.end(),
                      [] (const auto& a, const auto& b) { return std::less<const SG*>() (a.first, b.first); });
}

void Engine_FX_Chain::SG_Process_Delete()
{
    SG_clean_delete_SG_Proc_CHAIN_list();
    preinit_list.clear();
    run_list.clear();
    knob_consumers.clear();
    if (node_processors != nullptr)
        for (auto* p : *node_processors)
            delete p;
    node_processors.reset();
    // The slots' stream pointers named the processors just freed.
    for (auto* c : slot_chains)
        if (c != nullptr && c->own_slot != nullptr)
            std::fill (c->own_slot->sg_processors.begin(), c->own_slot->sg_processors.end(), nullptr);
}

//==============================================================================================
// Graph operations

void Engine_FX_Chain::Down_SG_CHAIN_One_Level_Above_Level (int a)
{
    if (own_slot != nullptr)
    {
        // The follow link moves with the parent link: left behind it would name the node of the
        // level above.
        for (auto* n : own_slot->sg_list)
        {
            if (n == nullptr)
                continue;
            if (n->rec->CONNECTED_TO_PARENT_LV >= a)
                --n->rec->CONNECTED_TO_PARENT_LV;
            if (n->rec->CONNECTED_TO_CHILD_GUI_FOLLOW_LV >= a)
                --n->rec->CONNECTED_TO_CHILD_GUI_FOLLOW_LV;
        }
        return;
    }
    for (auto* n : sg_chain)
    {
        if (n == nullptr)
            continue;
        auto& r = *n->rec;
        if (r.ID_LV >= a)
            --r.ID_LV;
        if (r.CONNECTED_TO_PARENT_LV >= a)
            --r.CONNECTED_TO_PARENT_LV;
        if (r.CONNECTED_TO_CHILD_GUI_FOLLOW_LV >= a)
            --r.CONNECTED_TO_CHILD_GUI_FOLLOW_LV;
    }
    for (auto* c : slot_chains)
        if (c != nullptr)
            c->Down_SG_CHAIN_One_Level_Above_Level (a);
    if (a >= 1 && a <= kLevels - 1)
        for (int l = a; l < kLevels; ++l)
            level_rows[(size_t) (l - 1)] = level_rows[(size_t) l];
}

void Engine_FX_Chain::Global_Reassign_FX_CHAIN (int oldLevel, int oldNode, int newLevel, int newNode)
{
    if (own_slot != nullptr)
    {
        for (auto* n : own_slot->sg_list)
        {
            if (n == nullptr)
                continue;
            auto& r = *n->rec;
            if (r.CONNECTED_TO_PARENT_LV == oldLevel && r.CONNECTED_TO_PARENT_SG == oldNode)
            {
                r.CONNECTED_TO_PARENT_LV = newLevel;
                r.CONNECTED_TO_PARENT_SG = newNode;
            }
            if (r.CONNECTED_TO_CHILD_GUI_FOLLOW_LV == oldLevel && r.CONNECTED_TO_CHILD_GUI_FOLLOW_SG == oldNode)
            {
                r.CONNECTED_TO_CHILD_GUI_FOLLOW_LV = newLevel;
                r.CONNECTED_TO_CHILD_GUI_FOLLOW_SG = newNode;
            }
        }
        return;
    }
    for (auto* c : slot_chains)
        if (c != nullptr)
            c->Global_Reassign_FX_CHAIN (oldLevel, oldNode, newLevel, newNode);
}

int Engine_FX_Chain::are_they_parent_and_child (const SG* p, const SG* c, int* role)
{
    if (role != nullptr)
        *role = -1;
    if (p == nullptr || c == nullptr)
        return 0;
    const auto& pr = *p->rec;
    const auto& cr = *c->rec;
    if (cr.CONNECTED_TO_PARENT_LV == pr.ID_LV && cr.CONNECTED_TO_PARENT_SG == pr.ID_SG)
        return 1;
    if (pr.ID_LV != cr.ID_LV)
        return 0;
    for (int r = 0; r < SG_ROLE_COUNT; ++r)
        if (cr.SGC_P[r] == pr.ID_SG)
        {
            if (role != nullptr)
                *role = r;
            return 2;
        }
    return 0;
}

size_t Engine_FX_Chain::BottomLists::place_of (const SG* node) const noexcept
{
    // Nodes lie apart by far more than 16 bytes: the low bits tell nothing.
    const uint64_t h = ((uint64_t) reinterpret_cast<uintptr_t> (node) >> 4) * 0x9E3779B97F4A7C15ull;
    return (size_t) (h >> 32) & (places.size() - 1);
}

void Engine_FX_Chain::BottomLists::grow (size_t nodes)
{
    size_t size = 64;
    while (size < 2 * nodes)
        size *= 2;
    places.assign (size, 0);
    for (size_t e = 0; e < entries.size(); ++e)
    {
        size_t at = place_of (entries[e].node);
        while (places[at] != 0)
            at = (at + 1) & (places.size() - 1);
        places[at] = (uint32_t) e + 1;
    }
}

void Engine_FX_Chain::BottomLists::clear (size_t nodes)
{
    entries.clear();
    items.clear();
    stamp = 0;
    if (places.size() < 2 * nodes)
        grow (nodes);
    else
        std::fill (places.begin(), places.end(), 0u);
    entries.reserve (nodes);
}

uint32_t Engine_FX_Chain::BottomLists::find (const SG* node) const noexcept
{
    if (places.empty())
        return UINT32_MAX;
    for (size_t at = place_of (node);; at = (at + 1) & (places.size() - 1))
    {
        const uint32_t e = places[at];
        if (e == 0)
            return UINT32_MAX;
        if (entries[e - 1].node == node)
            return e - 1;
    }
}

uint32_t Engine_FX_Chain::BottomLists::find_or_add (const SG* node)
{
    if (2 * (entries.size() + 1) > places.size())
        grow (2 * (entries.size() + 1));
    size_t at = place_of (node);
    for (; places[at] != 0; at = (at + 1) & (places.size() - 1))
        if (entries[places[at] - 1].node == node)
            return places[at] - 1;
    entries.push_back ({ node, { 0, 0 }, { 0, 0 }, 0, false });
    places[at] = (uint32_t) entries.size();
    return (uint32_t) entries.size() - 1;
}

std::span<SG* const> Engine_FX_Chain::bottom_list (SG* node, bool parentLinksOnly)
{
    if (node == nullptr)
        return {};
    const int kind = parentLinksOnly ? 1 : 0;
    auto& t = bottom_lists;
    const uint32_t self = t.find_or_add (node);
    if (t.entries[self].count[kind] != 0 || node->childs.empty())
        return t.list (self, kind);
    // Links built from a user's document may form a loop; a node reached again while its own
    // list is being filled counts as a leaf of that walk.
    if (t.entries[self].visiting)
        return t.list (self, kind);
    t.entries[self].visiting = true;
    const auto child_of = [this, parentLinksOnly] (const SG_CHILD_LINK& link) -> SG*
    {
        if (parentLinksOnly && link.child_role != -1)
            return nullptr;
        return get_SG (0, link.child_level, link.child_effect, link.child_node);
    };
    // The children's lists first, in link order (the walk every node's list is made in); then
    // this node's, at the end of the table, while nothing else is added to it.
    for (const auto& link : node->childs)
        if (SG* child = child_of (link))
        {
            const uint32_t c = t.find_or_add (child);
            if (! t.entries[c].visiting)
                bottom_list (child, parentLinksOnly);
        }
    // Each bottom node is listed once: links that fork and join again (one node feeding two inputs
    // of the next, level after level) would otherwise double the list at every step.
    const uint32_t stamp = ++t.stamp;
    const size_t begin = t.items.size();
    const auto add = [&t, stamp] (SG* n, uint32_t entry)
    {
        if (t.entries[entry].mark != stamp)
        {
            t.entries[entry].mark = stamp;
            t.items.push_back (n);
        }
    };
    for (const auto& link : node->childs)
        if (SG* child = child_of (link))
        {
            // A child still visiting now was visiting when its list would have been made.
            const uint32_t c = t.find (child);
            const auto& ce = t.entries[c];
            if (ce.visiting || ce.count[kind] == 0)
                add (child, c);
            else
                for (size_t k = ce.begin[kind], end = k + ce.count[kind]; k < end; ++k)
                {
                    SG* b = t.items[k];
                    add (b, t.find (b));
                }
        }
    auto& mine = t.entries[self];
    mine.visiting = false;
    mine.begin[kind] = (uint32_t) begin;
    mine.count[kind] = (uint32_t) (t.items.size() - begin);
    return t.list (self, kind);
}

std::span<SG* const> Engine_FX_Chain::find_most_bottom_child_list (SG* node) { return bottom_list (node, false); }

std::span<SG* const> Engine_FX_Chain::find_most_bottom_child_list_STOP_AT_SGC (SG* node) { return bottom_list (node, true); }

SG* Engine_FX_Chain::get_PARENT_SG_move_this_one_auto (int rk, int lv, int fx, int node)
{
    const int m = find_in_list (master_list, rk, lv, fx, node, true);
    if (m < 0)
        return nullptr;
    if ((size_t) m >= master_morph_source.size())
        master_morph_source.resize (master_list.size(), -2);
    int& cache = master_morph_source[(size_t) m];
    if (cache == -2)
    {
        // Read in the labels where they lie: the first morph drag after a build runs this in the
        // block, and makes no text for it.
        constexpr size_t kBytes = sizeof (SG_RECORD::SG_FINAL_LABEL);
        const int n = sorbel::chain::label_numbered_tag (master_list[(size_t) m]->rec->SG_FINAL_LABEL, kBytes, "MORPHMENUDST", 0, 7);
        if (n < 0)
        {
            cache = -1;
            return nullptr;
        }
        cache = -1;
        char wanted[32];
        std::snprintf (wanted, sizeof (wanted), "MORPHMENUSRC%d", n);
        for (size_t i = 0; i < master_list.size(); ++i)
            if (master_list[i] != nullptr && ! isDisplayLayer (i)
                && sorbel::chain::label_holds_tag (master_list[i]->rec->SG_FINAL_LABEL, kBytes, wanted))
            {
                cache = (int) i;
                break;
            }
    }
    return cache >= 0 && (size_t) cache < master_list.size() ? master_list[(size_t) cache] : nullptr;
}

void Engine_FX_Chain::LV_delete_on_same (SG* node, bool)
{
    // Marked nodes are skipped, so input roles that loop back within a level end the walk.
    if (node == nullptr || node->deleted)
        return;
    auto& r = *node->rec;
    const int lv = r.ID_LV;
    const int rk = r.ID_RK, fx = r.ID_FX;
    int roles[SG_ROLE_COUNT];
    std::copy (std::begin (r.SGC_P), std::end (r.SGC_P), roles);
    r.ID_SG = -1;
    node->deleted = true;
    for (int e : roles)
    {
        if (e == -1 || lv < 0 || lv >= kLevels || e < 0 || (size_t) e >= sg_chain.size())
            continue;
        // Searched, not cached: the node just marked changed its index.
        const int i = find_in_list (sg_chain, rk, lv, fx, e, false);
        if (i >= 0)
            LV_delete_on_same (sg_chain[(size_t) i], false);
    }
}

SG* Engine_FX_Chain::Get_SG_containing (const juce::String& text) const
{
    return Get_SG_containing_bytes (text.toRawUTF8());
}

SG* Engine_FX_Chain::Get_SG_containing_bytes (std::string_view utf8) const noexcept
{
    // A byte search matches as the string search does: in UTF-8 no character's bytes begin inside
    // another's.
    for (auto* n : sg_chain)
    {
        if (n == nullptr)
            continue;
        const auto& label = n->rec->SG_FINAL_LABEL;
        const std::string_view text (label, strnlen (label, sizeof (label)));
        if (text.find (utf8) != std::string_view::npos)
            return n;
    }
    return nullptr;
}

void Engine_FX_Chain::Enable_SG_EDITOR_SGC_Prop (bool on, int rk, int lv, int node)
{
    if (on)
    {
        editor_link.edit_active = true;
        editor_link.edit_rack = rk;
        editor_link.edit_level = lv;
        editor_link.edit_node = node;
        if (node_processors != nullptr)
            for (auto* p : *node_processors)
                if (p != nullptr)
                    p->SG_Process_Store_Value_To_Fake (editor_link.edit_rack, editor_link.edit_level,
                                                       editor_link.edit_node);
        editor_link.morph_source_changes.fill (0);
        return;
    }
    if (node_processors != nullptr)
        for (auto* p : *node_processors)
            if (p != nullptr)
                p->SG_Process_Restore_Value_From_Fake (editor_link.edit_rack, editor_link.edit_level,
                                                       editor_link.edit_node);
    editor_link.edit_active = false;
    editor_link.edit_rack = rk;
    editor_link.edit_level = lv;
    editor_link.edit_node = node;
}
