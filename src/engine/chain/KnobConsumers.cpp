// The slot knobs each modulation node reaches, and the knobs a sub-block's stored values reach.
#include "engine/chain/KnobConsumers.h"

#include "shapes/SGProcessor.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>

namespace
{
bool has_role_input (const SG_Processor& p) noexcept
{
    return std::any_of (std::begin (p.inputs), std::end (p.inputs), [] (const SG_Processor* i) { return i != nullptr; });
}
}

void KnobConsumers::build (const std::vector<SG_Processor*>& knob_list, const ByNode& by_node)
{
    clear();
    knobs = knob_list.size();
    words = (knobs + 63) / 64;
    reached.assign (by_node.size() * words, 0);
    noted.assign ((by_node.size() + 63) / 64, 0);
    union_bits.assign (words, 0);
    always.assign (words, 0);
    pulse_knobs.assign (words, 0);
    alone.assign (words, 0);
    pulse_left.assign (words, 0);
    visits.reserve (knobs);
    readers.reserve (knobs);

    // Each processor's by_node entries, in entry order. (A walk never meets a null processor:
    // its entries reach nothing, and a null marks a free place of the met table.)
    build_entries.clear();
    build_entries.reserve (by_node.size());
    for (size_t i = 0; i < by_node.size(); ++i)
        if (by_node[i].second != nullptr)
            build_entries.emplace_back (by_node[i].second, (uint32_t) i);
    std::sort (build_entries.begin(), build_entries.end(), [] (const auto& a, const auto& b) {
        return std::less<const SG_Processor*>() (a.first, b.first) || (a.first == b.first && a.second < b.second);
    });
    size_t room = 64;
    while (room < 2 * (by_node.size() + knobs))
        room *= 2;
    if (build_met.size() < room)
        build_met.assign (room, Met {});
    else
        std::fill (build_met.begin(), build_met.end(), Met {});
    build_met_used = 0;
    for (size_t i = 0; i < build_entries.size();)
    {
        size_t end = i + 1;
        while (end < build_entries.size() && build_entries[end].first == build_entries[i].first)
            ++end;
        Met& m = met (build_entries[i].first);
        m.first = (uint32_t) i;
        m.count = (uint32_t) (end - i);
        i = end;
    }

    // Every source a knob's evaluation may reach: its parent link and every role input (a
    // superset of the inputs a preparation admits), followed to the end. The links were wired
    // without cycles; the stamps keep the walk linear all the same.
    build_stack.reserve (by_node.size() + 1);
    for (size_t k = 0; k < knobs; ++k)
    {
        const SG_Processor* knob = knob_list[k];
        if (knob == nullptr)
            continue;
        // A knob that names a parent it could not be linked to follows its own position, which
        // no node's value reveals: it is set up whenever any knob is.
        if (const SG_RECORD* r = knob->record(); r != nullptr && r->CONNECTED_TO_PARENT_SG != -1 && knob->parent_link == nullptr)
            always[k / 64] |= uint64_t { 1 } << (k % 64);
        if (knob->parent_link != nullptr || has_role_input (*knob))
            readers.emplace_back ((uint32_t) k, knob);
        const uint32_t stamp = (uint32_t) k + 1;
        build_stack.assign (1, knob);
        met (knob).walked_for = stamp;
        while (! build_stack.empty())
        {
            const SG_Processor* p = build_stack.back();
            build_stack.pop_back();
            // (The table may have grown since p was met: its place is looked up again.)
            const Met& at = met (p);
            if (at.count != 0)
                for (uint32_t e = at.first, end = at.first + at.count; e < end; ++e)
                    reached[(size_t) build_entries[e].second * words + k / 64] |= uint64_t { 1 } << (k % 64);
            else if (p != knob)
                reaches_other = true;
            const auto push = [&] (const SG_Processor* source)
            {
                if (source == nullptr)
                    return;
                Met& m = met (source);
                if (m.walked_for == stamp)
                    return;
                m.walked_for = stamp;
                build_stack.push_back (source);
            };
            push (p->parent_link);
            for (const SG_Processor* input : p->inputs)
                push (input);
        }
    }
    // The knobs whose sources no other knob reaches: every node their evaluation may call is
    // called by them alone.
    std::vector<uint64_t>& shared = build_shared;
    shared.assign (words, 0);
    for (size_t entry = 0; entry < by_node.size(); ++entry)
    {
        const uint64_t* row = reached.data() + entry * words;
        size_t readers_of_entry = 0;
        for (size_t i = 0; i < words; ++i)
            readers_of_entry += (size_t) std::popcount (row[i]);
        if (readers_of_entry > 0)
            reachable.emplace_back ((uint32_t) entry, by_node[entry].second);
        if (readers_of_entry > 1)
            for (size_t i = 0; i < words; ++i)
                shared[i] |= row[i];
    }
    for (size_t i = 0; i < words; ++i)
        alone[i] = ~shared[i];
}

KnobConsumers::Met& KnobConsumers::met (const SG_Processor* p)
{
    if (2 * (build_met_used + 1) > build_met.size())
    {
        // Short of room (a source outside the entries, many of them): twice as large.
        std::vector<Met> old;
        old.swap (build_met);
        build_met.assign (std::max<size_t> (64, 2 * old.size()), Met {});
        build_met_used = 0;
        for (const Met& m : old)
            if (m.processor != nullptr)
                met (m.processor) = m;
    }
    // Processors lie apart by far more than 16 bytes: the low bits tell nothing.
    const uint64_t h = ((uint64_t) reinterpret_cast<uintptr_t> (p) >> 4) * 0x9E3779B97F4A7C15ull;
    const size_t mask = build_met.size() - 1;
    for (size_t at = (size_t) (h >> 32) & mask;; at = (at + 1) & mask)
    {
        Met& m = build_met[at];
        if (m.processor == p)
            return m;
        if (m.processor == nullptr)
        {
            m.processor = p;
            ++build_met_used;
            return m;
        }
    }
}

void KnobConsumers::clear() noexcept
{
    knobs = words = 0;
    reached.clear();
    noted.clear();
    union_bits.clear();
    always.clear();
    pulse_knobs.clear();
    alone.clear();
    pulse_left.clear();
    readers.clear();
    visits.clear();
    reachable.clear();
    reaches_other = false;
    any_noted = all_noted = false;
}

void KnobConsumers::note_set (size_t entry) noexcept
{
    if (entry / 64 >= noted.size())
    {
        all_noted = true;
        return;
    }
    noted[entry / 64] |= uint64_t { 1 } << (entry % 64);
    any_noted = true;
}

const std::vector<uint32_t>& KnobConsumers::take_visits() noexcept
{
    visits.clear();
    if (all_noted)
    {
        for (size_t k = 0; k < knobs; ++k)
            visits.push_back ((uint32_t) k);
        forget();
        return visits;
    }
    // The knobs that follow their own position are set up by every pass, whether or not a noted
    // value reaches anything (a knob set to a node no processor reads still asks for the pass).
    std::copy (always.begin(), always.end(), union_bits.begin());
    const bool after_pulse = pulse_pass;
    if (pulse_pass)
    {
        for (size_t i = 0; i < words; ++i)
            union_bits[i] |= pulse_knobs[i];
        pulse_pass = false;
    }
    for (size_t w = 0; w < noted.size() && any_noted; ++w)
        for (uint64_t bits = noted[w]; bits != 0; bits &= bits - 1)
        {
            const size_t entry = w * 64 + (size_t) std::countr_zero (bits);
            const uint64_t* row = reached.data() + entry * words;
            for (size_t i = 0; i < words; ++i)
                union_bits[i] |= row[i];
        }
    // A knob the noted values reach is visited whatever its resting slot's nodes do: only the
    // others have their sources walked (after a values pass most knobs are reached).
    // A knob the pulse left out rests with all its parents (see pulse_leaves_alone): none of them
    // moves, and its walk is not made again.
    for (const auto& [k, knob] : readers)
    {
        const uint64_t bit = uint64_t { 1 } << (k % 64);
        if ((union_bits[k / 64] & bit) == 0 && ! (after_pulse && (pulse_left[k / 64] & bit) != 0) && resting_runs (*knob))
            union_bits[k / 64] |= bit;
    }
    for (size_t i = 0; i < words; ++i)
        for (uint64_t bits = union_bits[i]; bits != 0; bits &= bits - 1)
            visits.push_back ((uint32_t) (i * 64 + (size_t) std::countr_zero (bits)));
    forget();
    return visits;
}

bool KnobConsumers::pulse_changes (const SG_Processor& p) noexcept
{
    const SG_RECORD* const r = p.record();
    if (r == nullptr)
        return false; // a call returns at once, pulse or not
    // Bar-synced: its evaluation takes the host's phase again. A record without the re-sync mark
    // gets it.
    if (r->SG_SYNC == 2 || r->SG_SYNC == 3 || ! r->sync_dirty)
        return true;
    // The Proc index is forgotten and taken again: a slot knob takes 0.
    if (p.proc_index == -1)
        return true;
    if (r->ID_LV < 0)
        return p.proc_index != 0;
    // The Proc value the set-up reads: a source's, the editor's substitute's, or the one stored.
    const SG_Processor* source = p.role_uses_substitute[SG_ROLE_PROC] ? p.substitutes[SG_ROLE_PROC]
                                 : p.any_input                        ? p.inputs[SG_ROLE_PROC]
                                                                      : nullptr;
    const int stored = SG_quantise (source != nullptr ? source->follow_out : r->SGC_GUI_FOLLOW_OUT[SG_ROLE_PROC], 47);
    // Until it is taken again, in the pulse's evaluation the index is unknown: an "Other" source
    // the known index would pass over (no operator, or a crossfade whose mix rests at its end) is
    // evaluated, and whether that source is listed is decided by the Proc value, where a known
    // index always lists it.
    if (p.other_wired)
    {
        const int k = p.proc_index;
        if (k == 0 || k == SG_PROC_CROSSFADE || k == SG_PROC_CRFDSQR || k == SG_PROC_DRYWET || k == SG_PROC_LFOSWITCH2
            || k == SG_PROC_LFO_BI_PCT || p.other_listed != (stored != 0))
            return true;
    }
    // An index taken from a Proc value a source or the editor moves is taken again by every
    // evaluation; one taken from the value stored in the record is kept until a pulse, and only
    // one that no longer matches it changes.
    const bool followed = (p.any_input && p.inputs[SG_ROLE_PROC] != nullptr) || p.role_uses_substitute[SG_ROLE_PROC];
    return ! followed && p.proc_index != stored;
}

bool KnobConsumers::pulse_leaves_alone (size_t k, const SG_Processor& knob, const PulseCall& call) const noexcept
{
    if (! resting_left || call.live_edit || (alone[k / 64] & uint64_t { 1 } << (k % 64)) == 0)
        return false;
    if (! knob.pulse_leaves_resting (call.bar_seconds, call.readahead, false))
        return false;
    // Its parents, each read through its own parent link alone (a node with sources is not left).
    constexpr int kMaxDepth = 64;
    int depth = 0;
    for (const SG_Processor* p = knob.parent_link; p != nullptr; p = p->parent_link)
        if (++depth > kMaxDepth || ! p->pulse_leaves_resting (call.bar_seconds, call.readahead, true))
            return false;
    return true;
}

const std::vector<uint32_t>& KnobConsumers::take_pulse_visits (const std::vector<SG_Processor*>& knob_list,
                                                               const PulseCall& call) noexcept
{
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < reachable.size(); ++i)
    {
        if (i + kAhead < reachable.size())
            reachable[i + kAhead].second->prefetch_evaluation_record();
        const auto& [entry, p] = reachable[i];
        if (pulse_changes (*p))
            note_set (entry);
    }
    // The knobs themselves, added to what take_visits makes from the noted values.
    std::fill (pulse_knobs.begin(), pulse_knobs.end(), 0);
    std::fill (pulse_left.begin(), pulse_left.end(), 0);
    for (size_t k = 0; k < knobs && k < knob_list.size(); ++k)
    {
        const SG_Processor* knob = knob_list[k];
        const SG_RECORD* r = knob != nullptr ? knob->record() : nullptr;
        if (r == nullptr)
            continue;
        if (pulse_changes (*knob))
            pulse_knobs[k / 64] |= uint64_t { 1 } << (k % 64);
        else if (! r->effect_active && knob->parent_link != nullptr)
        {
            if (pulse_leaves_alone (k, *knob, call))
            {
                pulse_left[k / 64] |= uint64_t { 1 } << (k % 64);
                ++left_count;
            }
            else
                pulse_knobs[k / 64] |= uint64_t { 1 } << (k % 64);
        }
    }
    pulse_pass = true;
    return take_visits();
}

bool KnobConsumers::resting_runs (const SG_Processor& knob) noexcept
{
    const SG_RECORD* r = knob.record();
    if (r == nullptr || r->effect_active)
        return false; // an active slot's knob decides by its own set-up, which the values reach
    if (has_role_input (knob))
        return true;
    // The knob, then what its evaluation evaluates: its parent and, from there, each node's parent
    // and the role inputs its preparation admitted, as long as each would be evaluated. A node that
    // moves on its own (a phase, a sequence, an envelope, a glide not yet at its target, a stream
    // per sample) or is forced makes the knob's evaluation count. The knob itself is evaluated
    // whatever its need flag (its set-up sets it), so a knob still gliding toward its settled
    // parent counts too. A resting node ends its branch (its evaluation returns at once). The links
    // were wired without cycles; a walk beyond the bounds (only a stale list could make one) counts
    // as moving, which visits the knob as the whole pass would.
    const auto moves = [] (const SG_Processor& p, const SG_RECORD& pr)
    { return pr.force_processing || (pr.SG_MODE >= SG_KIND_LFO && pr.SG_MODE <= SG_KIND_OUT) || p.stride == 1; };
    if (moves (knob, *r))
        return true;
    constexpr int kMaxPending = 32, kMaxSteps = 256;
    const SG_Processor* pending[kMaxPending];
    int count = 0;
    if (knob.parent_link != nullptr)
        pending[count++] = knob.parent_link;
    for (int steps = 0; count > 0; ++steps)
    {
        if (steps == kMaxSteps)
            return true;
        const SG_Processor& p = *pending[--count];
        const SG_RECORD* pr = p.record();
        if (pr == nullptr || (! pr->force_processing && ! p.needs_processing))
            continue;
        if (moves (p, *pr))
            return true;
        const int inputs = std::min (static_cast<int> (p.active_count), (int) p.active_inputs.size());
        if (count + inputs + 1 > kMaxPending)
            return true;
        if (p.parent_link != nullptr)
            pending[count++] = p.parent_link;
        for (int k = 0; k < inputs; ++k)
            if (const SG_Processor* input = p.active_inputs[(size_t) k]; input != nullptr)
                pending[count++] = input;
    }
    return false;
}

void KnobConsumers::forget() noexcept
{
    if (any_noted)
        std::fill (noted.begin(), noted.end(), 0);
    any_noted = all_noted = false;
}
