// Host parameters: one framework parameter per master node with a host position, sorted by that
// position; the value flow from the host into the nodes every block, and the steps around a
// preset load.
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/chain/PresetJob.h"
#include "engine/chain/GrooveLock.h"
#include "engine/chain/UserLockTable.h"
#include "engine/slot/Engine_FX.h"
#include "engine/texts/UnitLabel.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace
{
struct ChoiceRow
{
    int count;
    std::initializer_list<int> units;
};

int unit_choice_count (int unit) noexcept
{
    static const ChoiceRow rows[] = {
        { 2, { 11, 22, 52, 55 } }, { 3, { 24, 92, 124 } }, { 4, { 71, 96, 101, 104, 122 } },
        { 5, { 82, 125 } }, { 6, { 72, 77, 84, 121 } }, { 7, { 53, 89 } }, { 8, { 90, 95, 105 } },
        { 9, { 48, 63, 97 } }, { 10, { 5, 23, 81, 98 } }, { 11, { 25 } }, { 12, { 129 } }, { 14, { 128 } },
        { 15, { 76 } }, { 16, { 61, 62, 68, 87, 127 } }, { 17, { 17, 93 } }, { 18, { 85 } }, { 24, { 73 } },
        { 25, { 1, 2, 103 } }, { 29, { 131 } }, { 30, { 56 } }, { 34, { 54 } }, { 38, { 50 } },
        { 39, { 15, 106, 107, 108, 109, 110, 111, 112 } }, { 48, { 6 } }, { 49, { 115 } }, { 53, { 83 } },
        { 54, { 117 } }, { 55, { 130 } }, { 100, { 70 } }, { 120, { 74 } }, { 128, { 3, 34, 86, 91 } },
        { 601, { 88 } }, { 720, { 75 } }, { 1024, { 100 } },
    };
    for (const auto& row : rows)
        for (int u : row.units)
            if (u == unit)
                return row.count;
    return 0;
}

// The grid count of a unit-51 node shown as a button grid; -2 when it has none.
int grid_choice_count (const SG_RECORD& r) noexcept
{
    if (r.SG_GUI_SHOWS_AS != 2 && r.SG_GUI_SHOWS_AS != 3)
        return -2;
    const float scale = r.FFX_PARAM[20] > 0.5f ? 10.0f : 1.0f;
    const float x = r.FFX_PARAM[16] * scale, y = r.FFX_PARAM[17] * scale, z = r.FFX_PARAM[15] * scale;
    const float n = (std::floor (9.0f * x) + 1.0f) * (std::floor (9.0f * y) + 1.0f) + std::floor (9.0f * z);
    // Display values come from files: a count beyond what a menu can offer is no grid.
    if (! std::isfinite (n) || n <= 1.0f || n > 4096.0f)
        return -2;
    return (int) n;
}

// A float entry's raw value as a host value in 0..1.
float float_value_of (const juce::AudioParameterFloat& p, float raw)
{
    const float v = p.getNormalisableRange().convertTo0to1 (raw);
    return std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f;
}

float float_param_value (const juce::AudioParameterFloat& p) { return float_value_of (p, p.get()); }

// float_param_value of a float entry, read once per raw value: the conversion depends on the
// raw value alone (the range is fixed at creation), so a value that holds reads the same.
float block_read_value (NIRD_HOST_PARAM& p)
{
    const float raw = p.float_param->get();
    const uint32_t bits = std::bit_cast<uint32_t> (raw);
    if (bits != p.read_raw_bits)
    {
        p.read_raw_bits = bits;
        p.read_as = float_value_of (*p.float_param, raw);
    }
    return p.read_as;
}

bool same_bits (float a, float b) noexcept { return std::bit_cast<uint32_t> (a) == std::bit_cast<uint32_t> (b); }

float choice_param_value (const juce::AudioParameterChoice& p, int count)
{
    if (count <= 0)
        return 0.0f;
    const int k = std::min ((int) std::lround ((double) p.getIndex()), count - 1);
    return sorbel::chain::choice_value (k, count);
}

// choice_param_value of a choice entry, made again only when the index moves: the value depends
// on the index alone (the count is fixed at creation), so an index that holds reads the same.
// The entry's read memo serves a choice for its index (a float entry's raw bits otherwise).
float block_read_choice (NIRD_HOST_PARAM& p)
{
    const int index = p.choice_param->getIndex();
    const uint32_t bits = (uint32_t) index;
    if (bits != p.read_raw_bits)
    {
        p.read_raw_bits = bits;
        p.read_as = p.choice_count <= 0 ? 0.0f : sorbel::chain::choice_value (std::min (index, p.choice_count - 1), p.choice_count);
    }
    return p.read_as;
}

thread_local bool unchanged_hands_left_out = true;

// Whether the entry is known, without reading its parameter, to hold what the engine last handed
// it: v is that value to the bit, and the parameter still holds what the hand left in it, as the
// last host update read it (`quiet`: no value of the list was set since that read). Handing v
// again would then change nothing, so it is left out. Either memo from before the last hand, or
// any set since the read, leaves the hand to find it out itself.
bool holds_handed (const NIRD_HOST_PARAM& p, float v, bool quiet) noexcept
{
    if (! quiet || ! same_bits (v, p.engine_value))
        return false;
    // What the hand left: a choice's index, a float's raw value (as the host update's read memo).
    const uint32_t held = p.is_choice ? (uint32_t) (int) p.engine_held : std::bit_cast<uint32_t> (p.engine_held);
    return held == p.read_raw_bits;
}

// Hands a value the chain decided (a loaded preset's) to the host and remembers what the host will
// read back: the next update still applies that value to the knob, but does not take the echo for
// the host's own automation, which a later preset load would keep (a second preset loaded within
// the automation hold would otherwise keep the first one's values). A value the entry is known to
// hold is not handed again (most of a load's 140 entries), whose parameter's line stays unread.
void push_to_host (NIRD_HOST_PARAM& p, float v, bool quiet)
{
    if (! unchanged_hands_left_out || ! holds_handed (p, v, quiet))
        sorbel::chain::hand_value_to_host (p, v);
    p.pushed_value = p.engine_read_back;
    p.pushed = true;
}

// Asks for the lines a host update reads of entry `p` and of the parameter it holds: the framework
// keeps a float parameter's value just after its public range and a choice's after its choices
// and range. Hints only: an address a few bytes off reads nothing wrong, it only fetches less.
void ask_for_parameter_lines (const NIRD_HOST_PARAM& p) noexcept
{
    if (p.is_choice)
    {
        if (p.choice_param != nullptr)
            __builtin_prefetch (reinterpret_cast<const char*> (&p.choice_param->choices + 1)
                                + sizeof (juce::NormalisableRange<float>));
    }
    else if (p.float_param != nullptr)
    {
        const auto* range = &p.float_param->range;
        __builtin_prefetch (range);
        __builtin_prefetch (range + 1);
    }
}

// The node's label holds `word`, in any case (ASCII), read in place: the audio thread runs this.
bool label_has (const SG& node, const char* word) noexcept
{
    const char* label = node.rec->SG_FINAL_LABEL;
    const size_t n = strnlen (label, sizeof (node.rec->SG_FINAL_LABEL)), w = std::strlen (word);
    auto lower = [] (char c) { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; };
    for (size_t i = 0; i + w <= n; ++i)
    {
        size_t k = 0;
        while (k < w && lower (label[i + k]) == lower (word[k]))
            ++k;
        if (k == w)
            return true;
    }
    return false;
}
}

namespace sorbel::chain
{
void set_unchanged_hands_left_out (bool on) noexcept { unchanged_hands_left_out = on; }

void hand_value_to_host (NIRD_HOST_PARAM& p, float v)
{
    v = juce::jlimit (0.0f, 1.0f, std::isfinite (v) ? v : 0.0f);
    const auto held = [&p] { return p.is_choice ? (float) p.choice_param->getIndex() : p.float_param->get(); };
    if (v != p.engine_value || held() != p.engine_held)
    {
        p.set_from_engine (v);
        p.engine_value = v;
        p.engine_held = held();
        p.engine_read_back = p.is_choice ? choice_param_value (*p.choice_param, p.choice_count)
                                         : float_param_value (*p.float_param);
    }
}

juce::String host_param_name_from_label (const juce::String& label)
{
    juce::String s = label;
    if (s.startsWith ("+"))
        s = s.trimCharactersAtStart ("+");
    else if (s.startsWith ("*"))
        s = s.trimCharactersAtStart ("*");

    juce::String name;
    const int tag = s.indexOfIgnoreCase (":NAME_");
    if (tag >= 0)
    {
        name = s.substring (tag + 6);
        const int end = name.indexOfChar (':');
        if (end >= 0)
            name = name.substring (0, end);
    }
    else
    {
        const int end = s.indexOfChar (':');
        name = end >= 0 ? s.substring (0, end) : s;
        const int semi = name.indexOf (";-");
        if (semi >= 0)
            name = name.replaceSection (semi, 2, " ");
        name = name.replace (";", " ");
    }
    while (name.contains ("  "))
    {
        const int pos = name.indexOf ("  ");
        name = name.replaceSection (pos, 2, " ");
    }

    juce::StringArray words;
    words.addTokens (name + " ", " ", "");
    words.remove (words.size() - 1); // the empty word after the appended blank
    juce::StringArray out;
    for (const auto& w : words)
        out.add (w.substring (0, 1).toUpperCase() + w.substring (1).toLowerCase());
    return out.joinIntoString (" ");
}

int host_param_choice_count (int unit) noexcept
{
    if (unit >= 10000)
        return 0;
    if (unit == 51)
        return -1;
    return unit_choice_count (unit);
}

float choice_value (int k, int count) noexcept
{
    if (count <= 1 || k <= 0)
        return 0.0f;
    if (k >= count - 1)
        return 1.0f;
    return (float) k * (1.0f / (float) (count - 1));
}

int choice_index (float v, int count) noexcept
{
    if (count <= 1 || ! (v > 0.0f))
        return 0;
    if (v >= 1.0f)
        return count - 1;
    const float c1 = (float) (count - 1);
    return juce::jlimit (0, count - 1, (int) std::floor ((0.5f / c1 + v) * c1));
}
}

//==============================================================================================
// Creation

NIRD_HOST_PARAM* Engine_FX_Chain::HOST_PARAM_get_HOST_PARAM_from_MASTER_SG (SG* master, int masterIndex)
{
    if (master == nullptr || master->rec == nullptr || master->rec->SG_VPG[NIRD_VPG_VST] == -1)
        return nullptr;
    const auto& r = *master->rec;
    const juce::String label = SG_label_text (*master);
    const juce::String name = sorbel::chain::host_param_name_from_label (label);

    int count = sorbel::chain::host_param_choice_count (r.SG_UNIT);
    if (count < 0)
        count = grid_choice_count (r);

    auto* p = new NIRD_HOST_PARAM();
    p->host_position = r.SG_VPG[NIRD_VPG_VST];
    p->master_index = masterIndex;
    name.copyToUTF8 (p->name, NIRD_HOST_PARAM::kNameBytes - 1);
    // Told once here rather than by name at every load's values pass.
    p->centred_by_load = std::strstr (p->name, "Global Tune") != nullptr || std::strstr (p->name, "Pitch Bend") != nullptr;

    const float d = std::isfinite (r.SG_GUI_POS_DEFAULT) ? juce::jlimit (0.0f, 1.0f, r.SG_GUI_POS_DEFAULT) : 0.0f;

    // A unit-51 node without a usable grid would be a choice without choices, which no host can
    // show or automate: it becomes a float parameter instead.
    if (count > 1 || (count > 0 && r.SG_UNIT != 51))
    {
        if (r.SG_GUI_SHOWS_AS == 2 || r.SG_GUI_SHOWS_AS == 3)
            if (d != 0.0f && d != 1.0f)
                if (SG* node = get_SG (r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG))
                    node->rec->SG_GUI_POS_DEFAULT = 0.0f;

        juce::StringArray labels;
        for (int i = 0; i < count; ++i)
        {
            if (r.SG_UNIT == 51)
                labels.add (juce::String (i + 1));
            else
            {
                juce::String text;
                UNIT_get_LABEL (false, text, r.SG_UNIT, sorbel::chain::choice_value (i, count));
                labels.add (text);
            }
        }
        const int def = sorbel::chain::choice_index (d, count);
        p->is_choice = true;
        p->choice_count = count;
        p->choice_param = new sorbel::HostChoiceParameter (juce::ParameterID (name, 1), name, labels, def);
        return p;
    }

    const int unit = r.SG_UNIT >= 0 && r.SG_UNIT < NIRD_UNIT_COUNT ? r.SG_UNIT : 7;
    const auto& formatter = valueToNIRD_UNIT[(size_t) unit];
    p->is_choice = false;
    p->follows = label.containsIgnoreCase (":HASFOL:");
    p->float_param = new sorbel::HostFloatParameter (juce::ParameterID (name, 1), name,
                                                    juce::NormalisableRange<float> (0.0f, 100.0f, 0.01f, 1.0f),
                                                    100.0f * d,
                                                    juce::AudioParameterFloatAttributes()
                                                        .withCategory (juce::AudioProcessorParameter::genericParameter)
                                                        .withStringFromValueFunction (formatter));
    return p;
}

void Engine_FX_Chain::HOST_PARAM_create_vector()
{
    if (host_params != nullptr || ! is_top())
        return;
    auto* list = new NIRD_HOST_PARAM_LIST();
    for (size_t i = 0; i < master_list.size(); ++i)
        if (master_list[i] != nullptr && master_list[i]->rec->SG_VPG[NIRD_VPG_VST] != -1)
            if (auto* p = HOST_PARAM_get_HOST_PARAM_from_MASTER_SG (master_list[i], (int) i))
                list->push_back (p);
    std::stable_sort (list->begin(), list->end(), [] (const NIRD_HOST_PARAM* a, const NIRD_HOST_PARAM* b)
                      { return a->host_position < b->host_position; });
    // Every parameter made here tells this chain when its value is set.
    host_values_watched = true;
    for (auto* p : *list)
    {
        if (auto* watch = sorbel::value_watch_of (p->parameter()))
            watch->flag = &host_values_moved;
        else
            host_values_watched = false;
    }
    host_values_moved.store (true, std::memory_order_relaxed);
    host_params = list;
    for (auto* c : slot_chains)
        if (c != nullptr)
            c->host_params = list;
}

//==============================================================================================
// Values from the host

int Engine_FX_Chain::HOST_PARAM_update_from_host (bool resync, bool playing, bool, bool)
{
    if (host_params == nullptr)
        return 0;
    int changed = 0;
    // A walk over the list finds nothing to do unless a value was set since the last walk, an
    // entry holds a gesture (read again every block while held), a resync reads them all or a
    // load handed new values: without any of these each entry reads as it last did, so the walk
    // is left out. The flag is lowered before the values are read, so a set during the walk is
    // read again by the next one.
    const bool anySet = host_values_moved.load (std::memory_order_relaxed)
                       && host_values_moved.exchange (false, std::memory_order_acquire);
    const bool walk = anySet || resync || block_state.host_values_handed || ! host_values_watched;
    bool held = false;
    const auto update = [&] (NIRD_HOST_PARAM* p) __attribute__ ((always_inline))
    {
        if (p == nullptr || p->parameter() == nullptr)
            return;
        held |= p->gesture;
        const float v = p->is_choice ? block_read_choice (*p) : block_read_value (*p);
        if (v == p->last_value && ! p->gesture && ! resync)
            return;
        // The first read takes the host's values as they stand: that is no automation, and taking
        // it for some would make a preset loaded in the instance's first seconds keep the values it
        // had before, so what a load does would depend on when it comes.
        // Neither is a value read again unmoved (a resync after a host restart reads them all).
        const bool first = p->last_value < 0.0f;
        const bool moved = v != p->last_value;
        p->last_value = v;
        ++changed;
        const bool echo = p->pushed && v == p->pushed_value;
        p->pushed = false;
        if (! p->is_choice && (moved || first))
            p->host_change_ms = playing && moved && ! first && ! echo ? clock->now_ms() : 0;

        if (p->master_index < 0 || (size_t) p->master_index >= master_list.size())
            return;
        SG* master = master_list[(size_t) p->master_index];
        auto& mr = *master->rec;
        SG_set_position (mr, v);

        if (! p->is_choice && editor_link.edit_active)
        {
            const juce::String label = SG_label_text (*master);
            const int at = label.indexOfIgnoreCase ("MORPHMENUSRC");
            if (at >= 0)
            {
                const int n = label.substring (at + 12).upToFirstOccurrenceOf (":", false, false).getIntValue();
                if (n >= 1 && n <= 8)
                    ++editor_link.morph_source_changes[(size_t) (n - 1)];
            }
        }
        if (mr.ID_LV < 0)
            return;
        // The knob the set would find, when a load's values pass looked it up for this structure:
        // the set of a value it already holds finds it and returns (v is a number in 0..1, the
        // mode neither 2 nor 6), so that call is left out.
        if (SG* knob = known_knobs_taken ? known_host_param_node (*p) : nullptr; knob != nullptr && mr.ID_LV >= chain_level
                                                      && knob->rec->SG_GUI_POS_CURRENT_IN == v)
            return;
        FX_SG_KNOB_SetValue (mr.ID_RK, mr.ID_LV, mr.ID_FX, mr.ID_SG, v, p->is_choice && p->gesture, false);
    };
    // After a load's values pass nearly every entry reads a new value, and its lines, the framework
    // parameter's, the master's and the knob's have gone cold in the load's silence: they are asked
    // for a few entries ahead, each as soon as the line that holds its address has arrived, so
    // they arrive side by side. Other blocks walk the list alone (most entries hold).
    const auto& list = *host_params;
    if (block_state.host_values_handed)
    {
        block_state.host_values_handed = false;
        for (size_t i = 0; i < list.size(); ++i)
        {
            ask_for_update_lines (list, i);
            update (list[i]);
        }
    }
    else if (walk)
        for (auto* p : list)
            update (p);
    if (held)
        host_values_moved.store (true, std::memory_order_relaxed);

    // The list and its names are fixed once made, so it is searched once: -2 means no "Chaos".
    if (block_state.chaos_index == -1)
    {
        block_state.chaos_index = -2;
        for (size_t i = 0; i < host_params->size(); ++i)
        {
            const auto* p = (*host_params)[i];
            if (p != nullptr && p->is_choice && std::strcmp (p->name, "Chaos") == 0)
            {
                block_state.chaos_index = (int) i;
                break;
            }
        }
    }
    if (block_state.chaos_index >= 0 && (*host_params)[(size_t) block_state.chaos_index]->last_value > 0.5f)
        ++changed;
    return changed;
}

float Engine_FX_Chain::get_HOST_PARAM_shape_morph (int masterIndex)
{
    if (host_params == nullptr)
        return 0.5f;
    for (auto* p : *host_params)
    {
        if (p == nullptr || p->master_index != masterIndex)
            continue;
        if (p->float_param == nullptr)
            return 0.5f;
        const float v = float_param_value (*p->float_param);
        p->last_value = v;
        if (masterIndex >= 0 && (size_t) masterIndex < master_list.size())
        {
            auto& mr = *master_list[(size_t) masterIndex]->rec;
            SG_set_position (mr, v);
            if (mr.ID_LV >= 0)
                FX_SG_KNOB_SetValue (mr.ID_RK, mr.ID_LV, mr.ID_FX, mr.ID_SG, v, false, false);
        }
        return v;
    }
    return 0.5f;
}

//==============================================================================================
// Around a preset load

SG* Engine_FX_Chain::known_host_param_node (const NIRD_HOST_PARAM& p) const noexcept
{
    // Only the top chain sets its knobs through get_SG, the lookup host_param_node keeps.
    return own_slot == nullptr && p.node_chain == this && p.node_revision == structure_revision ? p.node : nullptr;
}

void Engine_FX_Chain::ask_for_update_lines (const NIRD_HOST_PARAM_LIST& list, size_t i) const noexcept
{
    // Three stages, each reading only addresses whose lines the stage before asked for.
    constexpr size_t kEntry = 6, kParameter = 3, kRecord = 1;
    if (i + kEntry < list.size() && list[i + kEntry] != nullptr)
    {
        const auto* entry = reinterpret_cast<const char*> (list[i + kEntry]);
        __builtin_prefetch (entry);
        __builtin_prefetch (entry + 64);
    }
    if (i + kParameter < list.size())
        if (const NIRD_HOST_PARAM* p = list[i + kParameter])
        {
            ask_for_parameter_lines (*p);
            if (p->master_index >= 0 && (size_t) p->master_index < master_list.size())
                __builtin_prefetch (master_list[(size_t) p->master_index]);
            if (const SG* knob = known_host_param_node (*p))
                __builtin_prefetch (knob);
        }
    if (i + kRecord < list.size())
        if (const NIRD_HOST_PARAM* p = list[i + kRecord])
        {
            if (p->master_index >= 0 && (size_t) p->master_index < master_list.size())
                if (const SG* master = master_list[(size_t) p->master_index])
                    __builtin_prefetch (&master->rec->SG_GUI_POS_CURRENT_IN, 1);
            if (const SG* knob = known_host_param_node (*p))
                __builtin_prefetch (&knob->rec->SG_GUI_POS_CURRENT_IN);
        }
}

SG* Engine_FX_Chain::host_param_node (NIRD_HOST_PARAM& p, const SG& master)
{
    // The node a master's place names changes only with the structure, which every rebuild
    // renumbers: looked up once per structure, not at each of the 140 entries of every load.
    if (p.node_revision != structure_revision || p.node_chain != this)
    {
        const auto& r = *master.rec;
        p.node = get_SG (r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG);
        p.node_chain = this;
        p.node_revision = structure_revision;
    }
    return p.node;
}

bool Engine_FX_Chain::master_kept_by_locks (int masterIndex, const bool* userLocks) const
{
    return master_kept_by_locks (masterIndex, userLocks, preset_bar.lock_mode);
}

bool Engine_FX_Chain::master_kept_by_locks (int masterIndex, const bool* userLocks, int lockMode) const
{
    static constexpr int kMasks[3] = { 89, 106, 116 };
    if (masterIndex < 0 || (size_t) masterIndex >= master_list.size() || master_list[(size_t) masterIndex] == nullptr)
        return false;
    if (lockMode >= 0 && lockMode <= 2)
    {
        const int g = master_list[(size_t) masterIndex]->rec->SG_VPG[NIRD_VPG_LOCK];
        return g >= 0 && g <= 6 && (kMasks[lockMode] & (1 << g)) != 0;
    }
    if (lockMode == 3)
        return userLocks != nullptr && masterIndex <= 255 && userLocks[masterIndex];
    return false;
}

void Engine_FX_Chain::HOST_PARAM_init_all_values_before_preset_Load (bool)
{
    reset_host_values (false);
}

void Engine_FX_Chain::reset_host_values (bool keepUneditable)
{
    std::vector<sorbel::ValueWrite> writes;
    collect_host_resets (keepUneditable, preset_bar.lock_mode, preset_bar.groove_lock, writes);
    apply_value_writes (writes);
}

void Engine_FX_Chain::collect_host_resets (bool keepUneditable, int lockMode, bool grooveLock,
                                           std::vector<sorbel::ValueWrite>& out) const
{
    if (host_params == nullptr)
        return;
    bool locks[sorbel::UserLockTable::kSize] = {};
    if (lockMode == 3)
        sorbel::UserLockTable::shared().read (locks);

    for (auto* p : *host_params)
    {
        if (p == nullptr || p->parameter() == nullptr || p->master_index < 0 || (size_t) p->master_index >= master_list.size())
            continue;
        SG* master = master_list[(size_t) p->master_index];
        if (master_kept_by_locks (p->master_index, locks, lockMode))
            continue;
        const juce::String label = SG_label_text (*master);
        if (grooveLock && sorbel::groove::is_groove_host_param (p->is_choice, label))
            continue;
        if (keepUneditable && label.containsIgnoreCase (":NOEDIT:"))
            continue;
        const auto& mr = *master->rec;
        SG* node = find_SG (mr.ID_RK, mr.ID_LV, mr.ID_FX, mr.ID_SG);
        if (node == nullptr)
            continue;
        const float d = mr.SG_GUI_POS_DEFAULT;
        out.push_back ({ master, d, ! p->is_choice });
        out.push_back ({ node, d, ! p->is_choice });
    }
}

void Engine_FX_Chain::apply_value_writes (const std::vector<sorbel::ValueWrite>& writes) noexcept
{
    for (const auto& w : writes)
    {
        auto& r = *w.node->rec;
        SG_set_position (r, w.value);
        if (w.out)
            r.SG_GUI_POS_CURRENT_OUT = r.SG_GUI_POS_FOLLOW_OUT = w.value;
    }
}

// The three knob values sit side by side in both, in the same order: compared and copied as one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert (offsetof (SG_Processor, current_out) == offsetof (SG_Processor, current_in) + 4
               && offsetof (SG_Processor, follow_out) == offsetof (SG_Processor, current_in) + 8);
#pragma GCC diagnostic pop
static_assert (offsetof (SG_RECORD, SG_GUI_POS_CURRENT_OUT) == offsetof (SG_RECORD, SG_GUI_POS_CURRENT_IN) + 4
               && offsetof (SG_RECORD, SG_GUI_POS_FOLLOW_OUT) == offsetof (SG_RECORD, SG_GUI_POS_CURRENT_IN) + 8);

void Engine_FX_Chain::sync_modulation_values() noexcept
{
    // Thousands of processors, each in memory of its own: walked by node, and the writes, which
    // do not depend on one another, are fetched ahead. The list does not change here: its bounds
    // are read once, and the entries fetched ahead are those before the last few.
    constexpr size_t kAhead = 8;
    constexpr size_t kBytes = 3 * sizeof (float);
    const auto* entries = modulation_by_node.data();
    const size_t count = modulation_by_node.size();
    const auto sync = [this, entries] (size_t i) noexcept
    {
        const auto& [n, proc] = entries[i];
        const SG_RECORD* rec = n->rec.get();
        // A processor that holds its node's values to the bit is left as it is; one that did not
        // is noted, so the set-up that follows reaches the knobs that read it.
        if (rec == nullptr || std::memcmp (&proc->current_in, &rec->SG_GUI_POS_CURRENT_IN, kBytes) == 0)
            return;
        std::memcpy (&proc->current_in, &rec->SG_GUI_POS_CURRENT_IN, kBytes);
        knob_consumers.note_set (i);
    };
    const size_t fetched = count > kAhead ? count - kAhead : 0;
    size_t i = 0;
    for (; i < fetched; ++i)
    {
        __builtin_prefetch (&entries[i + kAhead].second->current_in, 1);
        sync (i);
    }
    for (; i < count; ++i)
        sync (i);
}

void Engine_FX_Chain::HOST_PARAM_update_all_values_after_preset_Load (bool fromHostState, bool keepBuffers, bool keepMidiMap,
                                                                      bool shapesReplaced)
{
    if (node_processors == nullptr)
        return;
    sync_modulation_values();
    // Every modulation processor now holds its node's values, not what its own evaluation would
    // have moved to from its last ones. The host values after a load and plain random values
    // move values alone: the processors whose values moved were noted, and the knobs they reach
    // are set up and evaluated again as a restart does it, the rest keeping what their last
    // set-up decided. A state restore, a load and a randomize may also have replaced shapes or
    // records, which no value shows: every processor is set up and evaluated again, whatever the
    // knob sets below ask for.
    const bool valuesAlone = KnobConsumers::values_pass_reaches() && ! fromHostState && ! shapesReplaced;
    if (valuesAlone)
    {
        knob_consumers.note_values_pass();
        follow_stored_values();
    }
    else
        reinit = true;

    ___POST (false, sorbel::cmd::groove_lock_state, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f,
             preset_bar.groove_lock ? 1 : 0, 0, 0, nullptr, nullptr);
    ___POST (false, sorbel::cmd::keep_retime_rate_state, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f,
             preset_bar.keep_retime_rate ? 1 : 0, 0, 0, nullptr, nullptr);

    if ((! midi_learn.keep_midi_learn || fromHostState) && ! keepMidiMap)
        reset_midimap_after_load();
    // A host-state restore has cancelled the worker's jobs and clears here; the engine's own loads
    // leave the slots' memory (over a millisecond of writes) to the worker.
    if (! keepBuffers && fromHostState)
        Clear_Buffer_After_Load_Preset();
    else if (! keepBuffers)
        clear_slots_after_load();

    if (host_params != nullptr)
    {
        const juce::uint32 now = clock->now_ms();
        // No value of the list set since the last host update read them all: each entry's read
        // memo is what its parameter holds (only the chain that made the parameters is told of
        // their sets). Read once: the hands below set values, each of its own entry alone.
        const bool quiet = host_values_watched && ! host_values_moved.load (std::memory_order_acquire);
        for (auto* p : *host_params)
        {
            if (p == nullptr || p->parameter() == nullptr)
                continue;
            SG* master = p->master_index >= 0 && (size_t) p->master_index < master_list.size()
                             ? master_list[(size_t) p->master_index] : nullptr;
            SG* node = master != nullptr ? host_param_node (*p, *master) : nullptr;
            if (p->is_choice)
            {
                float u = 0.0f;
                if (master != nullptr && node != nullptr)
                {
                    u = node->rec->SG_GUI_POS_CURRENT_IN;
                    SG_set_position (*master->rec, u);
                    if (preset_bar.velocity_on_load
                        && (label_has (*node, "Velocity") || label_has (*node, "LFE Mult ADSR")))
                    {
                        auto& r = *node->rec;
                        r.SG_GUI_POS_CURRENT_OUT = r.SG_GUI_POS_FOLLOW_OUT = 1.0f;
                        SG_set_position (r, 1.0f);
                        note_node_changed (*node);
                        u = 1.0f;
                    }
                }
                push_to_host (*p, u, quiet);
                continue;
            }
            // Automation the host played in the last ten seconds holds its value against the load;
            // 0 stands for none, whatever the clock reads.
            const bool held = p->host_change_ms != 0 && now - p->host_change_ms < 10000;
            float v = 0.0f;
            if (master != nullptr && node != nullptr)
            {
                auto& r = *node->rec;
                if (! fromHostState && preset_bar.lock_mode == -1)
                {
                    if (p->centred_by_load)
                    {
                        r.SG_GUI_POS_CURRENT_OUT = r.SG_GUI_POS_FOLLOW_OUT = 0.5f;
                        SG_set_position (r, 0.5f);
                        note_node_changed (*node);
                    }
                }
                v = r.SG_GUI_POS_CURRENT_IN;
                if (! held)
                    SG_set_position (*master->rec, v);
                Send_Label_Value_for_this_sg (master, false);
            }
            if (! held)
                push_to_host (*p, v, quiet);
        }
    }

    for (auto* n : sg_chain)
        if (n != nullptr)
        {
            n->rec->values_changed = true;
            n->rec->display_changed = true;
        }
    ___POST (false, sorbel::cmd::controls_visibility, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);

    block_state.host_values_handed = true;
    block_state.resync_pulses = 3;
    block_state.resync_seconds = std::min (block_state.resync_seconds, 0.017);
    // After values alone the pulses re-synchronise what they change; after the restart of every
    // processor (new shapes or records) each pulse sets up every knob again.
    block_state.pulses_after_values = valuesAlone;
    active_refresh_ms = 0;
    active_refreshed_once = false;
    Wake_Up_GUI();
}
