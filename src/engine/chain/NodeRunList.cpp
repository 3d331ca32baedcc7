// The node processors a sub-block calls between the chain's set-up passes.
#include "engine/chain/NodeRunList.h"

#include "dsp/foundation/rsplold/KernelPath.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"
#include "shapes/SGRecord.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

void NodeRunList::reserve (size_t processors)
{
    entries.reserve (processors);
    merged.reserve (processors);
    mirror_positions.reserve (processors);
    mirror_bits.reserve (processors);
    evaluated_entries.reserve (processors);
    // Each dropped processor and, for most, the parent it reads.
    watches.resize (2 * processors);
    // Each processor held or read by the held at most once; extra processors (those made for a
    // node's links) beside the listed ones; the visits of each held one's evaluation.
    kept_watches.resize (2 * processors);
    rest_watches.resize (2 * processors);
    kept_held_list.reserve (2 * processors);
    kept_more.reserve (2 * processors);
    kept_visits.reserve (16 * processors);
}

void NodeRunList::clear() noexcept
{
    // The processors may be gone already: their flags are set again where each is next listed.
    entries.clear();
    mirror_positions.clear();
    mirror_bits.clear();
    evaluated_entries.clear();
    mirrors_held = false;
    watch_count = 0;
    may_drop = false;
    dropped_count = 0;
    // (The held processors' flags are let go by wake_kept, where the processors are still there.)
    kept_watch_count = 0;
    rest_watch_count = 0;
    kept_held_list.clear();
    kept_visits.clear();
    kept_more.clear();
    kept_wait = 0;
    kept_backoff = 1;
    ++stamp;
    is_built = false;
}

void NodeRunList::index_entries() noexcept
{
    mirrors_held = false;
    mirror_positions.clear();
    mirror_bits.clear();
    evaluated_entries.clear();
    for (size_t k = 0; k < entries.size(); ++k)
    {
        const Entry& e = entries[k];
        if (e.position != nullptr)
        {
            mirror_positions.push_back (e.position);
            mirror_bits.push_back (e.mirrored);
        }
        else
            evaluated_entries.push_back ((uint32_t) k);
    }
}

namespace
{
// Links never close a cycle; an evaluation reaching deeper than this is not held.
constexpr int kDeepestKept = 64;
}

bool NodeRunList::checked_source (const SG_Processor& p, uint64_t mark) noexcept
{
    // Evaluated in the pass just run in full (or kept for too short a spell to be held), holding
    // one value: its readers' kept steps read that value alone.
    return ! at_rest (p) && ! p.held_out && p.evaluated_mark == mark && ! p.kept_in_pass (mark) && p.stride == 0;
}

bool NodeRunList::kept_tree (SG_Processor* p, uint64_t mark, int depth) noexcept
{
    if (at_rest (*p))
        return true;
    // A source that moves is called as it is, and its value checked (not where it is what the
    // look holds, which is kept itself).
    if (depth > 0 && checked_source (*p, mark))
        return true;
    // The look's marks: kept, not kept, not kept and its reach held where it is kept.
    const uint64_t kept = 4 * kept_visit, not_kept = kept + 1;
    if (p->list_tree_mark == kept)
        return true;
    if (p->list_tree_mark == not_kept || p->list_tree_mark == not_kept + 1 || depth > kDeepestKept)
        return false;
    bool ok = p->kept_in_pass (mark);
    if (ok && p->parent_link != nullptr)
        ok = kept_tree (p->parent_link, mark, depth + 1);
    for (int k = 0; ok && k < p->active_count; ++k)
        ok = kept_tree (p->active_inputs[(size_t) k], mark, depth + 1);
    p->list_tree_mark = ok ? kept : not_kept;
    return ok;
}

bool NodeRunList::watch_kept (const SG_Processor& p) noexcept
{
    const SG_RECORD* const record = p.record();
    if (record == nullptr)
        return true;
    if (kept_watch_count == kept_watches.size())
        return false;
    KeptWatch& w = kept_watches[kept_watch_count++];
    w.record = record;
    std::memcpy (w.head, record, sizeof (w.head));
    std::memcpy (w.roles, record->SGC_GUI_CURRENT_IN, sizeof (w.roles));
    w.in_other[0] = std::bit_cast<uint32_t> (record->SGC_GUI_CURRENT_OUT[SG_ROLE_IN]);
    w.in_other[1] = std::bit_cast<uint32_t> (record->SGC_GUI_FOLLOW_OUT[SG_ROLE_IN]);
    w.in_other[2] = std::bit_cast<uint32_t> (record->SGC_GUI_FOLLOW_OUT[SG_ROLE_OTHER]);
    return true;
}

bool NodeRunList::watch_resting (SG_Processor& p) noexcept
{
    const SG_RECORD* const record = p.record();
    if (record == nullptr)
        return true;
    if (rest_watch_count == rest_watches.size())
        return false;
    RestWatch& w = rest_watches[rest_watch_count++];
    w.record = record;
    w.processor = &p;
    std::memcpy (w.head, record, sizeof (w.head));
    return true;
}

bool NodeRunList::add_visits (SG_Processor* p, uint64_t mark, int depth, SG_RECORD* reader, int role) noexcept
{
    // As evaluate reaches them: a resting one shows what it shows (its record watched), a
    // held one is visited; the second visit of one in the same pass republishes alone.
    if (at_rest (*p))
    {
        if (holds (*p))
            return true;
        p->held_stamp = stamp;
        return watch_resting (*p);
    }
    if (depth > kDeepestKept || kept_visits.size() == kept_visits.capacity())
        return false;
    const size_t at = kept_visits.size();
    if (checked_source (*p, look_pass))
    {
        // The walk's call, its value checked first (kept_tree let it in): its stream's value and
        // the value it hands on, which its reader's steps read; the shown values its walk
        // stores into the reader's record where the kept steps compare them (the first twelve
        // roles' values as read, the In role's all three, the sync role's shown one), else
        // stored by the call as the walk stores them.
        HeldVisit call {};
        call.processor = p;
        call.record = reader;
        call.role = (int8_t) role;
        call.moving = call.special = true;
        call.values[0] = std::bit_cast<uint32_t> (p->out[0]);
        call.values[1] = std::bit_cast<uint32_t> (p->follow_out);
        call.values[2] = std::bit_cast<uint32_t> (p->current_in);
        call.values[3] = std::bit_cast<uint32_t> (p->current_out);
        call.check_in = role >= 0 && role < 12;
        call.check_out = role == SG_ROLE_IN || role == SG_ROLE_SYNC;
        kept_visits.push_back (call);
        kept_visits[at].end = kept_visits.data() + kept_visits.size();
        return true;
    }
    HeldVisit v {};
    v.processor = p;
    v.record = p->record();
    v.envelope = p->kept_steps.envelope;
    v.shape = p->held_reads_shape();
    v.sync = p->held_clears_sync();
    v.rare = v.envelope || v.shape || v.sync;
    // A transfer node's walk raises its refresh flag where it has a Morph source.
    bool morph = false;
    for (int k = 0; k < p->active_count; ++k)
        morph |= p->active_roles[(size_t) k] == SG_ROLE_MORPH;
    v.publishes = p->kept_steps.publishes || (morph && v.record->SG_MODE == SG_KIND_FLW);
    kept_visits.push_back (v);
    const bool again = p->evaluated_mark == mark; // (marked as the look visits it)
    if (! again)
    {
        p->evaluated_mark = mark;
        if (p->parent_link != nullptr && ! add_visits (p->parent_link, mark, depth + 1, nullptr, -1))
            return false;
        // The walk of evaluate_moving's step 8, its Other source left out as the walk leaves it.
        bool skip_other = false;
        const int proc = p->proc_index;
        for (int k = p->active_count - 1; k >= 0; --k)
        {
            SG_Processor* const q = p->walk_sources[k].processor;
            const int source_role = p->active_roles[(size_t) k];
            if (! (source_role == SG_ROLE_OTHER && skip_other)
                && ! add_visits (q, mark, depth + 1, p->record(), source_role))
                return false;
            if (source_role == SG_ROLE_MORPH && q->node != nullptr)
            {
                // The read of the source's refresh flag that follows its call.
                if (kept_visits.size() == kept_visits.capacity())
                    return false;
                HeldVisit read {};
                read.processor = q;
                read.record = kept_visits[at].record;
                read.source = q->record();
                read.morph_read = read.special = true;
                kept_visits.push_back (read);
            }
            if (source_role == SG_ROLE_MIXER)
            {
                if (proc == 0)
                    skip_other = true;
                else if ((proc == SG_PROC_CROSSFADE || proc == SG_PROC_CRFDSQR || proc == SG_PROC_DRYWET
                          || proc == SG_PROC_LFOSWITCH2)
                         && q->stride == 0 && q->out[0] == 0.0f)
                    skip_other = true;
                else if (proc == SG_PROC_LFO_BI_PCT && q->stride == 0 && q->out[0] == 0.5f)
                    skip_other = true;
            }
            else if (source_role == SG_ROLE_PROC && proc == 0)
                skip_other = true;
        }
    }
    kept_visits[at].end = kept_visits.data() + kept_visits.size();
    for (size_t k = at + 1; k < kept_visits.size() && ! kept_visits[at].checks; ++k)
        kept_visits[at].checks = kept_visits[k].moving;
    if (! again && ! holds (*p))
    {
        p->held_stamp = stamp;
        if (! watch_kept (*p) || kept_held_list.size() == kept_held_list.capacity()
            || (p->held_steps_read_more() && kept_more.size() == kept_more.capacity()))
            return false;
        kept_held_list.push_back (p);
        p->held_out = true;
        if (p->held_steps_read_more())
            kept_more.push_back (p);
        p->held_begin = kept_visits.data() + at;
        p->held_end = kept_visits[at].end;
    }
    return true;
}

bool NodeRunList::hold_below (SG_Processor* p, uint64_t mark, int depth) noexcept
{
    if (at_rest (*p) || holds (*p) || depth > kDeepestKept)
        return true;
    if (kept_tree (p, mark, 0))
    {
        // Its visits as its own evaluation makes them, each processor first met there marked
        // as evaluated in a pass of this visit's own, so that a second meeting republishes.
        ++kept_root;
        const size_t visits = kept_visits.size(), held = kept_held_list.size(), more = kept_more.size();
        const size_t watched = kept_watch_count, rested = rest_watch_count;
        if (! add_visits (p, (uint64_t (1) << 63) | (kept_visit << 24) | (kept_root & 0xffffff), 0, nullptr, -1))
            return false;
        if (moving_reach_apart (visits))
        {
            // What the moving sources reach may be held on its own.
            const size_t end = kept_visits.size();
            for (size_t k = visits; k < end; ++k)
                if (kept_visits[k].moving && ! hold_below (kept_visits[k].processor, mark, depth + 1))
                    return false;
            return true;
        }
        // A moving source called ahead would meet what the held visits write: none of it is held.
        for (size_t k = visits; k < kept_visits.size(); ++k)
            if (! kept_visits[k].moving && ! kept_visits[k].morph_read)
                kept_visits[k].processor->evaluated_mark = mark;
        for (size_t k = held; k < kept_held_list.size(); ++k)
        {
            SG_Processor* q = kept_held_list[k];
            q->held_out = false;
            q->held_begin = q->held_end = nullptr;
            q->held_stamp = 0;
        }
        for (size_t k = rested; k < rest_watch_count; ++k)
            rest_watches[k].processor->held_stamp = 0;
        kept_visits.resize (visits);
        kept_held_list.resize (held);
        kept_more.resize (more);
        kept_watch_count = watched;
        rest_watch_count = rested;
        // (What it reaches may be held on its own.)
    }
    const uint64_t descended = 4 * kept_visit + 2;
    if (p->list_tree_mark == descended)
        return true;
    p->list_tree_mark = descended;
    if (p->parent_link != nullptr && ! hold_below (p->parent_link, mark, depth + 1))
        return false;
    for (int k = 0; k < p->active_count; ++k)
        if (! hold_below (p->active_inputs[(size_t) k], mark, depth + 1))
            return false;
    return true;
}

bool NodeRunList::moving_reach_apart (size_t first_visit) noexcept
{
    bool any = false;
    for (size_t k = first_visit; k < kept_visits.size() && ! any; ++k)
        any = kept_visits[k].moving;
    if (! any)
        return true;
    // The processors the held visits write, then everything a moving source's evaluation calls.
    reach_stamp += 2;
    const uint64_t listed = reach_stamp, reached = reach_stamp + 1;
    for (size_t k = first_visit; k < kept_visits.size(); ++k)
        if (! kept_visits[k].moving && ! kept_visits[k].morph_read)
            kept_visits[k].processor->reach_mark = listed;
    const auto apart = [&] (auto&& self, SG_Processor* q, int depth) -> bool
    {
        if (q == nullptr || q->reach_mark == reached)
            return true;
        if (q->reach_mark == listed || depth > kDeepestKept)
            return false;
        q->reach_mark = reached;
        // What its evaluation calls: its parent and the sources it walks (the others' values are
        // read alone, and no visit writes those).
        if (! self (self, q->parent_link, depth + 1))
            return false;
        for (int k = 0; k < q->active_count; ++k)
            if (! self (self, q->active_inputs[(size_t) k], depth + 1))
                return false;
        return true;
    };
    for (size_t k = first_visit; k < kept_visits.size(); ++k)
    {
        if (! kept_visits[k].moving)
            continue;
        SG_Processor* const m = kept_visits[k].processor;
        // (The source itself may be met twice; what it reaches, once.)
        if (m->reach_mark == reached)
            continue;
        m->reach_mark = 0;
        if (! apart (apart, m, 0))
            return false;
    }
    return true;
}

void NodeRunList::hold_kept (const CallInputs& inputs) noexcept
{
    look_pass = SG_Processor::pass_mark();
    kept_made_seen = SG_Processor::kept_steps_made();
    const auto pace = [this] (bool held_some)
    {
        // A look that held nothing waits longer each time before the next; with some held, until
        // a try keeps steps again (see run).
        if (held_some)
        {
            kept_backoff = 1;
            kept_wait = 0;
            return;
        }
        if (! kept_held_list.empty())
        {
            kept_wait = UINT16_MAX;
            return;
        }
        kept_wait = kept_backoff;
        kept_backoff = (uint16_t) std::min (2 * kept_backoff, 16);
    };
    // A live edit's walks write the editor's record and read the substitutes.
    if (inputs.live_edit || ! keeps_out)
        return pace (false);
    const uint64_t mark = SG_Processor::pass_mark();
    ++kept_visit;
    const size_t held_before = kept_held_list.size();
    for (const uint32_t k : evaluated_entries)
        if (! hold_below (entries[k].processor, mark, 0))
        {
            // No room: nothing is held.
            wake_kept();
            kept_wait = 256;
            return;
        }
    // The look marked what it visited as evaluated in a pass of its own: this pass's again.
    for (SG_Processor* p : kept_held_list)
        p->evaluated_mark = mark;
    // (Where some were held already, the inputs are those they were held with: run compared them.)
    if (held_before == 0 && ! kept_held_list.empty())
        kept_with = inputs;
    pace (kept_held_list.size() > held_before);
}

bool NodeRunList::held_steps_hold (const CallInputs& inputs) const noexcept
{
    for (const SG_Processor* p : kept_more)
        if (! p->held_steps_hold (inputs.triggers, inputs.no_retrigger, inputs.tempo))
            return false;
    return true;
}

void NodeRunList::wake_kept() noexcept
{
    if (kept_watch_count == 0 && rest_watch_count == 0 && kept_held_list.empty())
        return;
    ++kept_wake_count;
    for (SG_Processor* p : kept_held_list)
    {
        p->held_out = false;
        p->held_begin = p->held_end = nullptr;
    }
    kept_watch_count = 0;
    rest_watch_count = 0;
    kept_held_list.clear();
    kept_visits.clear();
    kept_more.clear();
    ++stamp;
    kept_wait = 0;
    kept_backoff = 1;
}

namespace
{
// The bits of a record's first lines (the first line's bytes past the forced-processing flag left
// out by `tail`) and of its role lines that differ from a watch's copies of them.
[[gnu::always_inline]] inline __m128i record_moved (const __m128i* now, const void* headCopy, const void* rolesCopy, __m128i tail) noexcept
{
    const auto* head = static_cast<const __m128i*> (headCopy);
    const auto* roles = static_cast<const __m128i*> (rolesCopy);
    __m128i d = _mm_or_si128 (_mm_xor_si128 (_mm_load_si128 (now), _mm_load_si128 (head)),
                              _mm_xor_si128 (_mm_load_si128 (now + 1), _mm_load_si128 (head + 1)));
    d = _mm_or_si128 (d, _mm_xor_si128 (_mm_load_si128 (now + 2), _mm_load_si128 (head + 2)));
    d = _mm_or_si128 (d, _mm_and_si128 (tail, _mm_xor_si128 (_mm_load_si128 (now + 3), _mm_load_si128 (head + 3))));
    d = _mm_or_si128 (d, _mm_xor_si128 (_mm_load_si128 (now + 4), _mm_load_si128 (roles)));
    d = _mm_or_si128 (d, _mm_xor_si128 (_mm_load_si128 (now + 5), _mm_load_si128 (roles + 1)));
    return _mm_or_si128 (d, _mm_xor_si128 (_mm_load_si128 (now + 6), _mm_load_si128 (roles + 2)));
}
}

namespace
{
// The first line's second half as far as its flag byte: the 32-byte watches mask the bytes past it off.
alignas (32) constexpr unsigned char kHeadTail[32] = { 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                                       0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                                       0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff };
}

bool NodeRunList::kept_watches_hold() const noexcept
{
    return rsplold::avx_path_runs() ? kept_watches_hold_avx() : kept_watches_hold_sse2();
}

// Four 32-byte compares a held processor's watch and two a resting one's, where the 16-byte form
// makes seven and four (the first line's second half with its bytes past the flag masked off).
[[gnu::target ("avx")]] bool NodeRunList::kept_watches_hold_avx() const noexcept
{
    static_assert (kHeadBytes == 32 + 16 + 9 && alignof (SG_RECORD) >= 32);
    const __m256 tail = _mm256_load_ps (reinterpret_cast<const float*> (kHeadTail));
    __m256 moved = _mm256_setzero_ps(), moved_b = _mm256_setzero_ps();
    __m128 moved_roles = _mm_setzero_ps();
    uint32_t moved_values = 0;
    for (size_t k = 0; k < kept_watch_count; ++k)
    {
        const KeptWatch& w = kept_watches[k];
        const SG_RECORD* const record = w.record;
        const auto* now = reinterpret_cast<const float*> (record);
        const auto* head = reinterpret_cast<const float*> (w.head);
        const auto* roles = reinterpret_cast<const float*> (w.roles);
        moved = _mm256_or_ps (moved, _mm256_xor_ps (_mm256_load_ps (now), _mm256_loadu_ps (head)));
        moved_b = _mm256_or_ps (moved_b, _mm256_and_ps (tail, _mm256_xor_ps (_mm256_load_ps (now + 8), _mm256_loadu_ps (head + 8))));
        moved = _mm256_or_ps (moved, _mm256_xor_ps (_mm256_load_ps (now + 16), _mm256_loadu_ps (roles)));
        moved_roles = _mm_or_ps (moved_roles, _mm_xor_ps (_mm_load_ps (now + 24), _mm_loadu_ps (roles + 8)));
        moved_values |= (std::bit_cast<uint32_t> (record->SGC_GUI_CURRENT_OUT[SG_ROLE_IN]) ^ w.in_other[0])
                        | (std::bit_cast<uint32_t> (record->SGC_GUI_FOLLOW_OUT[SG_ROLE_IN]) ^ w.in_other[1])
                        | (std::bit_cast<uint32_t> (record->SGC_GUI_FOLLOW_OUT[SG_ROLE_OTHER]) ^ w.in_other[2]);
    }
    for (size_t k = 0; k < rest_watch_count; ++k)
    {
        const RestWatch& w = rest_watches[k];
        const auto* now = reinterpret_cast<const float*> (w.record);
        const auto* head = reinterpret_cast<const float*> (w.head);
        moved = _mm256_or_ps (moved, _mm256_xor_ps (_mm256_load_ps (now), _mm256_loadu_ps (head)));
        moved_b = _mm256_or_ps (moved_b, _mm256_and_ps (tail, _mm256_xor_ps (_mm256_load_ps (now + 8), _mm256_loadu_ps (head + 8))));
    }
    const __m256i all = _mm256_castps_si256 (_mm256_or_ps (moved, moved_b));
    const __m128i roles_left = _mm_castps_si128 (moved_roles);
    return moved_values == 0 && _mm256_testz_si256 (all, all) != 0 && _mm_testz_si128 (roles_left, roles_left) != 0;
}

bool NodeRunList::kept_watches_hold_sse2() const noexcept
{
    // Bytes of the first line past the forced-processing flag are left out of the comparison.
    alignas (16) static constexpr unsigned char kTail[16] = { 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff };
    static_assert (kHeadBytes == 48 + 9);
    const __m128i tail = _mm_load_si128 (reinterpret_cast<const __m128i*> (kTail));
    __m128i moved = _mm_setzero_si128();
    uint32_t moved_values = 0;
    for (size_t k = 0; k < kept_watch_count; ++k)
    {
        const KeptWatch& w = kept_watches[k];
        const SG_RECORD* const record = w.record;
        const auto* now = reinterpret_cast<const __m128i*> (record);
        moved = _mm_or_si128 (moved, record_moved (now, w.head, w.roles, tail));
        moved_values |= (std::bit_cast<uint32_t> (record->SGC_GUI_CURRENT_OUT[SG_ROLE_IN]) ^ w.in_other[0])
                        | (std::bit_cast<uint32_t> (record->SGC_GUI_FOLLOW_OUT[SG_ROLE_IN]) ^ w.in_other[1])
                        | (std::bit_cast<uint32_t> (record->SGC_GUI_FOLLOW_OUT[SG_ROLE_OTHER]) ^ w.in_other[2]);
    }
    // The resting ones: their first line alone, four loads.
    __m128i moved_b = _mm_setzero_si128();
    for (size_t k = 0; k < rest_watch_count; ++k)
    {
        const RestWatch& w = rest_watches[k];
        const auto* now = reinterpret_cast<const __m128i*> (w.record);
        const auto* head = reinterpret_cast<const __m128i*> (w.head);
        moved = _mm_or_si128 (moved, _mm_or_si128 (_mm_xor_si128 (_mm_load_si128 (now), _mm_load_si128 (head)),
                                                   _mm_xor_si128 (_mm_load_si128 (now + 1), _mm_load_si128 (head + 1))));
        moved_b = _mm_or_si128 (moved_b, _mm_or_si128 (_mm_xor_si128 (_mm_load_si128 (now + 2), _mm_load_si128 (head + 2)),
                                                       _mm_and_si128 (tail, _mm_xor_si128 (_mm_load_si128 (now + 3), _mm_load_si128 (head + 3)))));
    }
    moved = _mm_or_si128 (moved, moved_b);
    return moved_values == 0 && _mm_movemask_epi8 (_mm_cmpeq_epi8 (moved, _mm_setzero_si128())) == 0xffff;
}

bool NodeRunList::mirrors_hold() noexcept
{
    // Read before the positions: a write counted after this read is compared next time, one
    // counted before it is seen by this compare (each write stores its value before counting).
    const uint32_t writes = SG_position_writes.load (std::memory_order_acquire);
    if (mirrors_held && writes == writes_seen && counts_writes)
        return true;
    writes_seen = writes;
    // Without a branch a position: the bits that differ gathered over all of them.
    const size_t count = mirror_positions.size();
    const float* const* positions = mirror_positions.data();
    const uint32_t* bits = mirror_bits.data();
    uint32_t moved = 0, moved_b = 0;
    size_t k = 0;
    for (; k + 2 <= count; k += 2)
    {
        moved |= std::bit_cast<uint32_t> (*positions[k]) ^ bits[k];
        moved_b |= std::bit_cast<uint32_t> (*positions[k + 1]) ^ bits[k + 1];
    }
    if (k < count)
        moved |= std::bit_cast<uint32_t> (*positions[k]) ^ bits[k];
    mirrors_held = (moved | moved_b) == 0;
    return mirrors_held;
}

void NodeRunList::drop (Entry& e, const CallInputs& inputs) noexcept
{
    static_assert (offsetof (SG_RECORD, force_processing) < kHeadBytes && offsetof (SG_RECORD, sync_dirty) == kHeadBytes,
                   "a watch keeps the record's first line up to its forced-processing flag");
    static_assert (offsetof (SG_RECORD, SGC_GUI_CURRENT_IN) == 64 && alignof (SG_RECORD) >= 16,
                   "a watch reads the record's first role values right after its first line");
    // Its parents, up to one held already: each evaluated in this pass (by its reader's
    // evaluation, before that reader's steps) and at rest, or none is dropped.
    SG_Processor* const p = e.processor;
    if (p->record() == nullptr)
        return; // its call did nothing
    size_t needed = 1;
    constexpr size_t kDeepest = 64; // links never close a cycle; a chain this long is not held
    for (const SG_Processor* a = p->parent_link; a != nullptr && ! holds (*a); a = a->parent_link)
    {
        if (! a->rests_after_call() || a->record() == nullptr || ++needed > kDeepest)
            return;
    }
    if (watch_count + needed > watches.size())
        return;
    if (watch_count == 0)
        dropped_with = inputs;
    for (SG_Processor* a = p->parent_link; a != nullptr && ! holds (*a); a = a->parent_link)
    {
        watch (*a, kNoEntry);
        a->held_stamp = stamp;
    }
    watch (*p, (uint32_t) (&e - entries.data()));
    p->held_stamp = stamp;
    e.dropped = true;
    ++dropped_count;
}

void NodeRunList::watch (const SG_Processor& p, uint32_t entry) noexcept
{
    Watch& w = watches[watch_count++];
    w.record = p.record();
    w.entry = entry;
    // The record's first 112 bytes as they are, seven aligned loads (what watches_hold reads).
    const auto* from = reinterpret_cast<const __m128i*> (w.record);
    auto* head = reinterpret_cast<__m128i*> (w.head);
    auto* roles = reinterpret_cast<__m128i*> (w.roles);
    for (int k = 0; k < 4; ++k)
        _mm_store_si128 (head + k, _mm_load_si128 (from + k));
    for (int k = 0; k < 3; ++k)
        _mm_store_si128 (roles + k, _mm_load_si128 (from + 4 + k));
}

void NodeRunList::restore_dropped() noexcept
{
    if (watch_count == 0)
        return;
    ++restore_count;
    for (size_t k = 0; k < watch_count; ++k)
        if (watches[k].entry != kNoEntry)
            entries[watches[k].entry].dropped = false;
    watch_count = 0;
    dropped_count = 0;
    ++stamp;
}

bool NodeRunList::watches_hold() const noexcept
{
    return rsplold::avx_path_runs() ? watches_hold_avx() : watches_hold_sse2();
}

// Four 32-byte compares a watch where the 16-byte form makes seven: the first line as two halves
// (the second with its bytes past the flag masked off) and the role values as one half and a
// quarter.
[[gnu::target ("avx")]] bool NodeRunList::watches_hold_avx() const noexcept
{
    static_assert (kHeadBytes == 32 + 16 + 9 && alignof (SG_RECORD) >= 32);
    const __m256 tail = _mm256_load_ps (reinterpret_cast<const float*> (kHeadTail));
    __m256 moved = _mm256_setzero_ps();
    __m128 moved_roles = _mm_setzero_ps();
    for (size_t k = 0; k < watch_count; ++k)
    {
        const Watch& w = watches[k];
        const auto* now = reinterpret_cast<const float*> (w.record);
        const auto* head = reinterpret_cast<const float*> (w.head);
        const auto* roles = reinterpret_cast<const float*> (w.roles);
        __m256 d = _mm256_xor_ps (_mm256_load_ps (now), _mm256_loadu_ps (head));
        d = _mm256_or_ps (d, _mm256_and_ps (tail, _mm256_xor_ps (_mm256_load_ps (now + 8), _mm256_loadu_ps (head + 8))));
        d = _mm256_or_ps (d, _mm256_xor_ps (_mm256_load_ps (now + 16), _mm256_loadu_ps (roles)));
        moved = _mm256_or_ps (moved, d);
        moved_roles = _mm_or_ps (moved_roles, _mm_xor_ps (_mm_load_ps (now + 24), _mm_loadu_ps (roles + 8)));
    }
    const __m256i all = _mm256_castps_si256 (moved);
    const __m128i roles_left = _mm_castps_si128 (moved_roles);
    return _mm256_testz_si256 (all, all) != 0 && _mm_testz_si128 (roles_left, roles_left) != 0;
}

bool NodeRunList::watches_hold_sse2() const noexcept
{
    // Bytes of the first line past the flag are left out of the comparison.
    alignas (16) static constexpr unsigned char kTail[16] = { 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff };
    static_assert (kHeadBytes == 48 + 9);
    const __m128i tail = _mm_load_si128 (reinterpret_cast<const __m128i*> (kTail));
    __m128i moved = _mm_setzero_si128();
    for (size_t k = 0; k < watch_count; ++k)
    {
        const Watch& w = watches[k];
        const auto* now = reinterpret_cast<const __m128i*> (w.record);
        moved = _mm_or_si128 (moved, record_moved (now, w.head, w.roles, tail));
    }
    return _mm_movemask_epi8 (_mm_cmpeq_epi8 (moved, _mm_setzero_si128())) == 0xffff;
}

uint32_t NodeRunList::mirrored_bits (const SG_Processor& p) noexcept
{
    return std::bit_cast<uint32_t> (p.out[0]);
}

void NodeRunList::fill_entry (SG_Processor* p, uint32_t index, Work work, Entry& e) noexcept
{
    e = Entry {};
    e.processor = p;
    e.index = index;
    if (work == Work::mirror)
    {
        // The set-up pass just called it: its stream holds the position it mirrors.
        e.position = &p->record()->SG_GUI_POS_CURRENT_IN;
        e.mirrored = mirrored_bits (*p);
    }
}

bool NodeRunList::make_entry (SG_Processor* p, uint32_t index, Entry& e) noexcept
{
    const Work work = work_of (p);
    if (work == Work::none)
        return false; // resting, and nothing to mirror
    fill_entry (p, index, work, e);
    return true;
}

void NodeRunList::build (const std::vector<SG_Processor*>& processors) noexcept
{
    wake_kept();
    clear();
    if (processors.size() > entries.capacity() || processors.size() > merged.capacity())
        return; // beyond the reserve: stays unbuilt
    for (size_t i = 0; i < processors.size(); ++i)
    {
        Entry e;
        if (make_entry (processors[i], (uint32_t) i, e))
        {
            entries.push_back (e);
            may_drop |= may_be_dropped (e);
        }
    }
    is_built = true;
    index_entries();
}

bool NodeRunList::matches_rebuilt (const std::vector<SG_Processor*>& processors) const
{
    NodeRunList rebuilt;
    rebuilt.reserve (processors.size());
    rebuilt.build (processors);
    if (rebuilt.is_built != is_built || rebuilt.entries.size() != entries.size())
        return false;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const Entry& a = entries[i];
        const Entry& b = rebuilt.entries[i];
        if (a.processor != b.processor || a.position != b.position || a.mirrored != b.mirrored || a.index != b.index)
            return false;
    }
    return true;
}
