// SG_Processor: construction, wiring to the processors of linked nodes (with cycle breaking), the
// per-sub-block preparation, park and restore of role values, and the rate/seconds conversions.
#include "shapes/SGProcessor.h"

#include "dsp/foundation/ctrl/env/AdsrRc.h"
#include "shapes/FastBezier.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

const double SG_mult_values[SG_SYNC_RATE_STEPS] = {
    4.0, 3.0, 2.5, 2.0, 5.0 / 3.0, 1.5, 4.0 / 3.0, 1.0, 3.0 / 4.0, 2.0 / 3.0, 1.0 / 2.0, 1.0 / 3.0, 1.0 / 4.0,
    1.0 / 5.0, 1.0 / 6.0, 1.0 / 7.0, 1.0 / 8.0, 1.0 / 9.0, 1.0 / 10.0, 1.0 / 11.0, 1.0 / 12.0, 1.0 / 13.0,
    1.0 / 14.0, 1.0 / 15.0, 1.0 / 16.0
};

const uint32_t NIRD_TRIG_RESULT[14] = { 0, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 1 };

namespace
{
// Seeds of the per-processor noise generators: a process-wide counter spread by a 64-bit mix, so
// no two processors share a sequence and no generator is shared between threads.
std::atomic<uint64_t> noise_seed_counter { 0x9E3779B97F4A7C15ull };

int64_t next_noise_seed (const void* self) noexcept
{
    uint64_t z = noise_seed_counter.fetch_add (0x9E3779B97F4A7C15ull, std::memory_order_relaxed);
    z ^= static_cast<uint64_t> (reinterpret_cast<uintptr_t> (self));
    z ^= static_cast<uint64_t> (juce::Time::getHighResolutionTicks());
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<int64_t> (z ^ (z >> 31));
}

// Pass stamps of the per-block preparation; 0 is never handed out.
std::atomic<uint64_t> preparation_pass_counter { 0 };

// Marks of the evaluation passes: unique across threads (a chain may be run from another thread
// later), from 2 on (0 means not evaluated, 1 a thread that never began a pass).
std::atomic<uint64_t> evaluation_pass_counter { 2 };

bool same_identity_for_edit (const SG_RECORD& r, int rack, int level, int node) noexcept
{
    return r.ID_RK == rack && r.ID_LV == level && r.ID_SG == node;
}

SG* find_node (std::vector<SG*>& nodes, int rack, int level, int fx, int index) noexcept
{
    for (SG* n : nodes)
    {
        if (n == nullptr || n->rec == nullptr)
            continue;
        const auto& r = *n->rec;
        if (r.ID_RK == rack && r.ID_LV == level && r.ID_FX == fx && r.ID_SG == index)
            return n;
    }
    return nullptr;
}

int colour_of_level (const int* level_colours, int level) noexcept
{
    if (level_colours == nullptr || level < 0 || level > 511)
        return 0;
    return level_colours[level];
}

bool label_contains (const SG_RECORD& r, const char* tag)
{
    const juce::String label = juce::String::fromUTF8 (r.SG_FINAL_LABEL, static_cast<int> (strnlen (r.SG_FINAL_LABEL, SG_RECORD::kTextBytes)));
    return label.contains (juce::translate (tag));
}
}

// ---------------------------------------------------------------------------------------------
// Construction

void SG_Processor::begin_evaluation_pass() noexcept
{
    current_evaluation_pass = evaluation_pass_counter.fetch_add (1, std::memory_order_relaxed);
}

// A substitute (no node) is never prepared, evaluated or wired: its noise generator keeps the
// seed 0, and the list of sources is given its room where the wiring finds a source.
SG_Processor::SG_Processor (SG* n, fast_Bezier* tables)
    : node (n), bezier (tables), noise_random (n != nullptr ? next_noise_seed (this) : 0)
{
    std::fill (std::begin (prev_role_value), std::end (prev_role_value), -1.0f);
    if (record() == nullptr)
        return;

    const auto& r = *record();
    if (r.SG_MODE == SG_KIND_LFO)
    {
        current_in = current_out = follow_out = 0.0f;
    }
    else
    {
        current_in = r.SG_GUI_POS_CURRENT_IN;
        current_out = r.SG_GUI_POS_CURRENT_OUT;
        follow_out = r.SG_GUI_POS_FOLLOW_OUT;
    }
    last_current_in = current_in;
    last_current_out = current_out;
    last_follow_out = follow_out;
    out[0] = 0.0f;
    stride = 0;
}

SG_Processor::~SG_Processor() = default;

// ---------------------------------------------------------------------------------------------
// Wiring

SG_Processor* SG_ProcessorLookup::find_by_walk (const SG* node, const std::vector<SG_Processor*>& list) noexcept
{
    for (SG_Processor* p : list)
        if (p != nullptr && p->node == node)
            return p;
    return nullptr;
}

void SG_ProcessorLookup::begin (const std::vector<SG_Processor*>& l, size_t nodes)
{
    list = &l;
    taken = 0;
    used = 0;
    std::fill (slots.begin(), slots.end(), Slot { nullptr, nullptr });
    // A third full at most for the nodes named, so a structure that grows by a few nodes between
    // passes (a role's source made) finds the room made by the pass before.
    make_room (3 * nodes);
    take_in_appended();
}

size_t SG_ProcessorLookup::home (const SG* node) const noexcept
{
    return static_cast<size_t> ((static_cast<uint64_t> (reinterpret_cast<uintptr_t> (node)) * 0x9E3779B97F4A7C15ull) >> shift);
}

void SG_ProcessorLookup::make_room (size_t count)
{
    size_t size = 16;
    while (size < count)
        size *= 2;
    if (size <= slots.size())
        return;
    std::vector<Slot> old;
    old.swap (slots);
    slots.assign (size, Slot { nullptr, nullptr });
    shift = 64 - std::countr_zero (size);
    used = 0;
    // In the old table's order: a node is in it once, so the first processor stays the one kept.
    for (const Slot& s : old)
        if (s.node != nullptr)
            insert_first (s.node, s.processor);
}

void SG_ProcessorLookup::insert_first (const SG* node, SG_Processor* p)
{
    const size_t mask = slots.size() - 1;
    for (size_t i = home (node);; i = (i + 1) & mask)
    {
        Slot& s = slots[i];
        if (s.node == node)
            return; // an earlier entry of the list evaluates it: that one is the first
        if (s.node == nullptr)
        {
            s = { node, p };
            ++used;
            return;
        }
    }
}

void SG_ProcessorLookup::take_in_appended()
{
    if (list == nullptr)
        return;
    const std::vector<SG_Processor*>& l = *list;
    for (; taken < l.size(); ++taken)
    {
        SG_Processor* p = l[taken];
        if (p == nullptr || p->node == nullptr)
            continue;
        if (2 * (used + 1) > slots.size())
            make_room (4 * (used + 1));
        insert_first (p->node, p);
    }
}

SG_Processor* SG_ProcessorLookup::find (const SG* node)
{
    if (list == nullptr)
        return nullptr;
    // A list emptied without a new pass begun would leave processors of the last pass here.
    jassert (taken <= list->size());
    // Substitutes evaluate no node: the walk names the first of them.
    if (node == nullptr)
        return find_by_walk (node, *list);
    take_in_appended();
    const size_t mask = slots.size() - 1;
    for (size_t i = home (node);; i = (i + 1) & mask)
    {
        const Slot& s = slots[i];
        if (s.node == node)
            return s.processor;
        if (s.node == nullptr)
            return nullptr;
    }
}

SG_Processor* SG_Processor::processor_for (SG* target, std::vector<SG*>&, std::vector<SG_Processor*>& extra,
                                           SG_ProcessorLookup* lookup)
{
    if (SG_Processor* p = lookup != nullptr ? lookup->find (target) : SG_ProcessorLookup::find_by_walk (target, extra))
        return p;
    auto* p = new SG_Processor (target, bezier);
    extra.push_back (p);
    return p;
}

void SG_Processor::SG_Process_node_construct (std::vector<SG*>& nodes, int edit_rack, int edit_level, int edit_node,
                                              std::vector<SG_Processor*>& edit_substitutes,
                                              std::vector<SG_Processor*>& extra_processors, const int* level_colours,
                                              SG_ProcessorLookup* lookup)
{
    if (record() == nullptr)
        return;
    auto& r = *record();

    // The links are wired afresh; a link that would lead back to a processor being wired (a link
    // cycle in a structure document or preset) is left empty, so every later walk over the links
    // (preparation, evaluation, park and restore) ends.
    wiring_active = true;
    wired = true;
    kept_steps.valid = false; // what its steps read is wired anew
    parent_link = nullptr;
    std::fill (std::begin (inputs), std::end (inputs), nullptr);

    const auto link_to = [&] (SG* target) -> SG_Processor*
    {
        SG_Processor* p = processor_for (target, nodes, extra_processors, lookup);
        if (p == this || p->wiring_active)
            return nullptr; // closes a cycle
        p->consumer = this;
        // A processor reached again keeps its wiring: shared sources are wired once, so the
        // work stays linear in the number of links.
        if (! p->wired)
            p->SG_Process_node_construct (nodes, edit_rack, edit_level, edit_node, edit_substitutes,
                                          extra_processors, level_colours, lookup);
        return p;
    };

    // 1. The envelope of an "ENV" node.
    if (r.SG_MODE == SG_KIND_ENV && adsr == nullptr)
    {
        adsr = std::make_unique<ziv::dsp::ctrl::env::AdsrRc>();
        adsr->set_sample_freq (static_cast<float> (sample_rate));
        last_attack = last_decay = last_sustain = last_release = -1.0f;
        gate = false;
    }

    // 2. Parent link: same rack, the parent's level, effect 0.
    if (r.CONNECTED_TO_PARENT_SG != -1)
    {
        if (SG* target = find_node (nodes, r.ID_RK, r.CONNECTED_TO_PARENT_LV, 0, r.CONNECTED_TO_PARENT_SG))
        {
            if (SG_Processor* p = link_to (target))
            {
                parent_link = p;
                r.SG_COLOR_DEFAULT = colour_of_level (level_colours, r.CONNECTED_TO_PARENT_LV);
                r.sync_dirty = true;
            }
        }
    }

    // 3. Cached label test.
    if (r.is_lfe == -2)
        r.is_lfe = label_contains (r, ":ISLFE:") ? 1 : 0;

    // 4. Role sources and substitutes, for nodes of the modulation chain only.
    if (r.ID_LV >= 0)
    {
        const bool is_edited = same_identity_for_edit (r, edit_rack, edit_level, edit_node);
        for (int role = 0; role < SG_ROLE_COUNT; ++role)
        {
            if (r.SGC_P[role] != -1)
            {
                if (SG* target = find_node (nodes, r.ID_RK, r.ID_LV, r.ID_FX, r.SGC_P[role]))
                {
                    if (SG_Processor* p = link_to (target))
                    {
                        inputs[role] = p;
                        const int level = (r.CONNECTED_TO_PARENT_SG != -1) ? r.CONNECTED_TO_PARENT_LV : r.ID_LV;
                        r.SG_COLOR_DEFAULT = colour_of_level (level_colours, level);
                    }
                }
            }

            auto* sub = new SG_Processor (nullptr, bezier);
            const float v = r.SGC_GUI_CURRENT_IN[role];
            sub->out[0] = v;
            sub->current_in = sub->current_out = sub->follow_out = v;
            sub->last_current_in = sub->last_current_out = sub->last_follow_out = v;
            sub->consumer = this;
            substitutes[role] = sub;
            extra_processors.push_back (sub);

            if (is_edited)
            {
                if (edit_substitutes.size() < static_cast<size_t> (SG_ROLE_COUNT))
                    edit_substitutes.resize (SG_ROLE_COUNT, nullptr);
                edit_substitutes[static_cast<size_t> (role)] = sub;
                bool uses = (r.SGC_P[role] == -1);
                if (role == SG_ROLE_IN && r.SG_MODE == SG_KIND_FLW && r.CONNECTED_TO_PARENT_SG != -1)
                    uses = false;
                role_uses_substitute[role] = uses;
            }
        }
    }

    any_input = std::any_of (std::begin (inputs), std::end (inputs), [] (const SG_Processor* i) { return i != nullptr; });
    // The preparation lists the sources within this room, allocating nothing; a processor
    // without one never lists any.
    if (any_input)
        active_inputs.reserve (SG_ROLE_COUNT);
    other_wired = inputs[SG_ROLE_OTHER] != nullptr;
    // The sources changed: the list of those an evaluation walks is made again.
    clear_active_list();
    active_built = false;
    wiring_active = false;
}

// ---------------------------------------------------------------------------------------------
// Per-block preparation

float SG_Processor::proc_role_value() const noexcept
{
    // Without a source the sources' line is not read (a pulse's evaluations ask every processor).
    const SG_Processor* p = role_uses_substitute[SG_ROLE_PROC] ? substitutes[SG_ROLE_PROC]
                            : any_input                         ? inputs[SG_ROLE_PROC]
                                                                : nullptr;
    if (p != nullptr)
        return p->follow_out;
    return record()->SGC_GUI_FOLLOW_OUT[SG_ROLE_PROC];
}

bool SG_Processor::other_admitted_now (const SG_RECORD& r) const noexcept
{
    return proc_index != -1 || r.ID_LV < 0 || SG_quantise (proc_role_value(), 47) != 0;
}

int SG_Processor::list_active_inputs (bool other_admitted, SG_Processor** list, int8_t* roles) const noexcept
{
    int count = 0;
    for (int role = 0; role < SG_ROLE_COUNT; ++role)
    {
        if (inputs[role] == nullptr || (role == SG_ROLE_OTHER && ! other_admitted))
            continue;
        roles[count] = static_cast<int8_t> (role);
        list[count++] = inputs[role];
    }
    return count;
}

void SG_Processor::set_active_list (SG_Processor* const* list, int count) noexcept
{
    // Within the reserve made at construction: no allocation.
    active_inputs.assign (list, list + count);
    active_count = count;
    for (int k = 0; k < count; ++k)
        walk_sources[k] = { list[k], list[k]->record() };
}

void SG_Processor::take_walk_records() noexcept
{
    walk_records_stale = false;
    for (int k = 0; k < active_count; ++k)
        walk_sources[k].record = walk_sources[k].processor->record();
}

bool SG_Processor::active_list_is_current() const
{
    // The walk record holds the list, and where its records are taken under the stamp now, the
    // records of the list's processors.
    if (active_count < 0 || active_count > SG_ROLE_COUNT || active_inputs.size() != static_cast<size_t> (active_count))
        return false;
    const bool records_taken = ! walk_records_stale && record_generation == SG_record_generation.load (std::memory_order_relaxed);
    for (int k = 0; k < active_count; ++k)
    {
        const WalkSource& w = walk_sources[k];
        if (w.processor != active_inputs[static_cast<size_t> (k)]
            || (records_taken && w.record != w.processor->record()))
            return false;
    }
    if (! active_built)
        return true; // made at the next preparation that walks the sources
    const SG_RECORD* const r = record();
    if (r == nullptr || ! any_input)
        return active_count == 0 && active_inputs.empty();
    SG_Processor* list[SG_ROLE_COUNT];
    int8_t roles[SG_ROLE_COUNT];
    const int count = list_active_inputs (other_wired && other_admitted_now (*r), list, roles);
    if (count != active_count || active_inputs.size() != static_cast<size_t> (count))
        return false;
    for (int k = 0; k < count; ++k)
        if (active_inputs[static_cast<size_t> (k)] != list[k] || active_roles[k] != roles[k])
            return false;
    return true;
}

bool SG_Processor::SG_Process_node_Pre_Process_Init (std::vector<SG_Processor*>& run_list, double rate, bool restart,
                                                     bool walk_inputs, double bar_seconds, bool tempo_changed,
                                                     bool refresh_pulse, std::vector<bool>& active_effects,
                                                     bool active_list_changed, bool knobs_set)
{
    // A processor shared by several readers is prepared once per pass: the pass is named by the
    // stamp of the first processor of the run list, which the chain empties every sub-block.
    const uint64_t pass = run_list.empty() ? preparation_pass_counter.fetch_add (1, std::memory_order_relaxed) + 1
                                           : run_list.front()->prepared_pass;
    const SetUp s { run_list, pass, rate, bar_seconds, active_effects, tempo_changed, refresh_pulse,
                    active_list_changed, knobs_set };
    return prepare (s, restart, walk_inputs);
}

void SG_Processor::set_up_each (const std::vector<SG_Processor*>& processors, std::vector<SG_Processor*>& run_list,
                                double rate, bool restart, bool walk_inputs, double bar_seconds, bool tempo_changed,
                                bool refresh_pulse, std::vector<bool>& active_effects, bool active_list_changed,
                                bool knobs_set)
{
    SetUp s { run_list, 0, rate, bar_seconds, active_effects, tempo_changed, refresh_pulse, active_list_changed,
              knobs_set };
    if (! run_list.empty())
        s.pass = run_list.front()->prepared_pass;
    SG_for_each_prefetched (processors, [&] (SG_Processor* p) {
        // Until a processor is in the run list, each one begins the pass anew (as it would alone).
        if (run_list.empty())
            s.pass = preparation_pass_counter.fetch_add (1, std::memory_order_relaxed) + 1;
        p->prepare (s, restart, walk_inputs);
    });
}

bool SG_Processor::prepare (const SetUp& s, bool restart, bool walk_inputs)
{
    SG_RECORD* const record_address = record();
    if (record_address == nullptr)
        return false;
    auto& r = *record_address;
    const bool refresh_pulse = s.refresh_pulse, knobs_set = s.knobs_set;

    if (prepared_pass == s.pass)
        return needs_processing;
    prepared_pass = s.pass;

    // 1.
    if (refresh_pulse)
        proc_index = -1;
    const bool dirty = refresh_pulse;
    evaluated_mark = 0;

    // 2. (the stamp above stands for the membership test)
    s.run_list.push_back (this);

    // 3.
    if (s.rate > 2000.0 && s.rate != sample_rate)
    {
        sample_rate = s.rate;
        if (adsr != nullptr)
            adsr->set_sample_freq (static_cast<float> (s.rate));
    }

    // 4. Written only where it moved: the line stays clean in the passes that change nothing.
    if (std::bit_cast<uint64_t> (r.SG_SYNC_BAR_IN_SECOND) != std::bit_cast<uint64_t> (s.bar_seconds))
        r.SG_SYNC_BAR_IN_SECOND = s.bar_seconds;
    if (s.tempo_changed || dirty)
        r.sync_dirty = true;

    // 5. A restart pass only wakes a slot's knobs, it never puts them to rest: a note that wakes a
    // resting chain in the same sub-block as a preset load's restart would otherwise leave the
    // oscillator's knobs idle, and the list that woke them is not seen as a change again, so the
    // note's envelope and velocity would stop being evaluated once the load's re-sync pulses end.
    if (s.active_list_changed && r.ID_LV == -1 && ! r.is_on_switch && r.ID_FX >= 0
        && static_cast<size_t> (r.ID_FX) < s.active_effects.size()
        && (! (restart || knobs_set) || s.active_effects[static_cast<size_t> (r.ID_FX)]))
        r.effect_active = s.active_effects[static_cast<size_t> (r.ID_FX)];

    const bool sub_restart = restart || refresh_pulse;

    // 6.
    bool parent_result = false;
    // After a knob set a resting slot's node decides as an active one's whether it needs an
    // evaluation (the stored values may have reached it, and a restart would evaluate it). Its
    // parent is still set up only from an active slot's nodes, as in a restart.
    const bool as_active = r.effect_active || knobs_set;
    if (parent_link != nullptr && (r.effect_active || refresh_pulse))
        parent_result = parent_link->prepare_once (s, sub_restart, walk_inputs);

    // 7. A restart, a pulse or a knob set asks for the list of sources again; a pass that does not
    // walk the sources leaves it unmade until one does.
    const bool list_again = restart || refresh_pulse || knobs_set;
    if (list_again && ! walk_inputs)
    {
        // active_count is the list's length: most processors have none, and the list's line
        // stays unread.
        if (active_count != 0)
            clear_active_list();
        active_built = false;
    }

    // 8.
    bool input_result = false;
    if (walk_inputs)
    {
        // The list is made from the wiring, which stays until the processors are wired again (and
        // the list is then made afresh), and, where an "Other" source is wired, from whether that
        // source is admitted now. Only that can differ when the list is asked for again: it is
        // made again only where it does, so a restart does not walk every processor's sources.
        if (list_again && active_built && other_wired && other_admitted_now (r) != other_listed)
            active_built = false;
        if (! active_built)
        {
            if (active_count != 0)
                clear_active_list();
            if (any_input)
            {
                other_listed = other_wired && other_admitted_now (r);
                SG_Processor* list[SG_ROLE_COUNT];
                set_active_list (list, list_active_inputs (other_listed, list, active_roles));
            }
            active_built = true;
        }
        for (int k = 0; k < active_count; ++k)
            if (active_inputs[static_cast<size_t> (k)]->prepare_once (s, sub_restart, true))
                input_result = true;
    }

    // 9. A slot knob that names a parent it was not linked to (the parent is missing, or the link
    // would close a cycle) has no source and is not mirrored at rest: it follows its own position
    // as a chain node without a source does, or a new value would never reach it.
    bool need = restart || refresh_pulse;
    const bool unlinked_knob = r.ID_LV < 0 && r.CONNECTED_TO_PARENT_SG != -1 && parent_link == nullptr;
    const bool follows_position = r.SG_MODE == SG_KIND_FLW && (r.ID_LV >= 0 || unlinked_knob);
    if (follows_position)
    {
        // Also sets current_in for the transfer path without a source.
        current_in = r.SG_GUI_POS_CURRENT_IN;
        current_out = transfer_value (current_in, true);
    }
    if (! need && as_active)
    {
        if (r.SG_MODE >= 1 && r.SG_MODE <= 5)
            need = true;
        else if (follows_position)
        {
            if (current_out != follow_out)
                need = true;
            else
            {
                if (r.proc_forces_processing == -1)
                {
                    const float v = r.SGC_GUI_CURRENT_IN[SG_ROLE_PROC];
                    int forced = 0;
                    if (v > 0.0f && v < 1.0f)
                    {
                        const int k = SG_quantise (v, 47);
                        forced = (k == SG_PROC_PLAYSTOP || k == SG_PROC_DELAY2S || k == SG_PROC_VELOCITY
                                  || k == SG_PROC_NOTE_NO) ? 1 : 0;
                    }
                    r.proc_forces_processing = static_cast<int16_t> (forced);
                }
                if (r.proc_forces_processing == 1)
                    need = true;
            }
        }
        if (parent_result || input_result || stride == 1)
            need = true;
        // A resting knob that follows a node: its parent was not set up here, so whether the new
        // values reached it is not known. Evaluated, as a restart evaluates it.
        if (! r.effect_active && parent_link != nullptr)
            need = true;
    }
    needs_processing = need;
    // Only a restart or a pulse sets every processor for processing whatever it holds; a node
    // that another reason sets moves, and would only pay for the question.
    rest_watch = (restart || refresh_pulse) && ! any_input && r.SG_MODE == SG_KIND_FLW;
    settled_last = false;
    return need;
}

// ---------------------------------------------------------------------------------------------
// Park and restore

void SG_Processor::SG_Process_Store_Value_To_Fake (int rack, int level, int node_index)
{
    if (record() == nullptr)
        return;
    auto& r = *record();
    if (r.CONNECTED_TO_PARENT_SG != -1 && parent_link != nullptr)
        parent_link->SG_Process_Store_Value_To_Fake (rack, level, node_index);
    if (! same_identity_for_edit (r, rack, level, node_index))
        return;
    for (int role = 0; role < SG_ROLE_COUNT; ++role)
    {
        if (SG_Processor* s = substitutes[role])
        {
            s->current_in = r.SGC_GUI_CURRENT_IN[role];
            s->current_out = r.SGC_GUI_CURRENT_OUT[role];
            s->follow_out = r.SGC_GUI_FOLLOW_OUT[role];
        }
    }
}

void SG_Processor::SG_Process_Restore_Value_From_Fake (int rack, int level, int node_index)
{
    if (record() == nullptr)
        return;
    auto& r = *record();
    if (r.CONNECTED_TO_PARENT_SG != -1 && parent_link != nullptr)
        parent_link->SG_Process_Restore_Value_From_Fake (rack, level, node_index);
    if (! same_identity_for_edit (r, rack, level, node_index))
        return;
    for (int role = 0; role < SG_ROLE_COUNT; ++role)
    {
        const SG_Processor* s = substitutes[role];
        if (! role_uses_substitute[role] || s == nullptr)
            continue;
        r.SGC_GUI_CURRENT_IN[role] = s->current_in;
        r.SGC_GUI_CURRENT_OUT[role] = s->current_out;
        r.SGC_GUI_FOLLOW_OUT[role] = s->follow_out;
    }
}

// ---------------------------------------------------------------------------------------------
// Rate conversions

namespace
{
int nearest_bar_entry (double bars) noexcept
{
    int k = 0;
    double best = 1.0e7;
    for (int i = 0; i < SG_SYNC_RATE_STEPS; ++i)
    {
        const double d = std::fabs (bars - SG_mult_values[i]);
        if (d < best)
        {
            best = d;
            k = i;
        }
    }
    return k;
}
}

double SG_Processor::SYNC_Translate_01_to_Real_Second (float x, int sync_type) const
{
    const double xd = x;
    switch (sync_type)
    {
        case 2:
        {
            const double bar = node != nullptr ? record()->SG_SYNC_BAR_IN_SECOND : 4.0;
            return SG_mult_values[SG_quantise (x, SG_SYNC_RATE_STEPS - 1)] * bar;
        }
        case 3:
            return 1.0 / (xd * xd * xd * xd * 999.875 + 0.125);
        case 4:
        {
            const int m = SG_quantise (x, 127);
            return 8.0 / (13.75 * std::pow (2.0, (m - 9) / 12.0));
        }
        default:
            return xd * xd * xd * xd * 7.999 + 0.001;
    }
}

float SG_Processor::SYNC_Translate_Real_Second_to_01 (double s, int sync_type) const
{
    switch (sync_type)
    {
        case 2:
        case 3:
        {
            const double bar = node != nullptr ? record()->SG_SYNC_BAR_IN_SECOND : 4.0;
            const int k = nearest_bar_entry (s / bar);
            if (k == 0)
                return 0.0f;
            if (k == SG_SYNC_RATE_STEPS - 1)
                return 1.0f;
            return static_cast<float> (k) / static_cast<float> (SG_SYNC_RATE_STEPS - 1);
        }
        case 4:
        {
            int m = 0;
            double best = -1.0;
            for (int i = 0; i < SG::kMaxNoteTable; ++i)
            {
                const double d = std::fabs (s - static_cast<double> (SG::all_Note_Second[static_cast<size_t> (i)]));
                if (best < 0.0 || d < best)
                {
                    best = d;
                    m = i;
                }
            }
            if (m == 0)
                return 0.0f;
            if (m == 127)
                return 1.0f;
            return static_cast<float> (m) / 127.0f;
        }
        default:
        {
            double v = (s - 0.001) / 7.999;
            if (! (v > 0.0))
                v = 0.0;
            if (v > 1.0)
                v = 1.0;
            return static_cast<float> (std::sqrt (std::sqrt (v)));
        }
    }
}
