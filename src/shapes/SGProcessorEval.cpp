// SG_Processor: evaluation of one node per sub-block: its sources first, the role values into the
// record, rate, sync, retrigger and resync, the Proc index, then the node's kind and the Proc stage.
#include "shapes/SGProcessor.h"

#include "shapes/ShapeStore.h"
#include "shapes/StreamScan.h"

#include "dsp/foundation/ctrl/env/AdsrRc.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
// v held to 0..1, NaN giving 0: v > 0 ? min (v, 1) : 0, through the processor's max and min (each
// gives its second operand when the first is not greater, or not less, NaN included), so the six
// clamps an evaluation starts with need no branch.
float clamp01 (float v) noexcept
{
    const __m128 above = _mm_max_ss (_mm_set_ss (v), _mm_setzero_ps());
    return _mm_cvtss_f32 (_mm_min_ss (above, _mm_set_ss (1.0f)));
}

bool same_bits (float a, float b) noexcept { return std::bit_cast<uint32_t> (a) == std::bit_cast<uint32_t> (b); }

double wrap_up (double v) noexcept
{
    for (int guard = 0; v >= 1.0 && guard < 4; ++guard)
        v -= 1.0;
    return v;
}
}

// The range test of an evaluation's step 2 reads each group of three values as four fields.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert (offsetof (SG_Processor, current_out) == offsetof (SG_Processor, current_in) + 4
               && offsetof (SG_Processor, follow_out) == offsetof (SG_Processor, current_in) + 8
               && offsetof (SG_Processor, proc_index) == offsetof (SG_Processor, current_in) + 12);
static_assert (offsetof (SG_Processor, last_current_out) == offsetof (SG_Processor, last_current_in) + 4
               && offsetof (SG_Processor, last_follow_out) == offsetof (SG_Processor, last_current_in) + 8
               && offsetof (SG_Processor, sync_index) == offsetof (SG_Processor, last_current_in) + 12);
// What the set-up pass reads of every processor and what a walk reads of a resting source share
// the first line; what every evaluation reads after the stream (step 2, the kept steps' flags)
// shares one line; the timing roles' sources share the next.
static_assert (offsetof (SG_Processor, parent_link) < 64 && offsetof (SG_Processor, sample_rate) < 64
                   && offsetof (SG_Processor, needs_processing) < 64 && offsetof (SG_Processor, active_count) < 64
                   && offsetof (SG_Processor, stride) < 64 && offsetof (SG_Processor, follow_out) + sizeof (float) <= 64,
               "a set-up and a resting source's read take the first line alone");
static_assert (offsetof (SG_Processor, last_current_in) % 64 == 0
                   && offsetof (SG_Processor, kept_steps) / 64 == offsetof (SG_Processor, last_current_in) / 64
                   && offsetof (SG_Processor, last_readahead_flag) / 64 == offsetof (SG_Processor, last_current_in) / 64
                   && offsetof (SG_Processor, stream_held) / 64 == offsetof (SG_Processor, last_current_in) / 64,
               "step 2 and the kept steps' flags read one line");
static_assert ((offsetof (SG_Processor, inputs) + 2 * sizeof (SG_Processor*)) % 64 == 0,
               "the sources of roles 2..9 share a line, those of In and Up the line before");
#pragma GCC diagnostic pop

void SG_Processor::publish_values (const SG_EDITOR_SGC_FOR_GUI_UPDATE*, SG_EDITOR_SGC_FOR_GUI_UPDATE* gui, bool copy_roles)
{
    // Every caller is a step of an evaluation, which has taken the record as it began.
    auto& r = own_record();
    r.SG_GUI_POS_CURRENT_IN = current_in;
    r.SG_GUI_POS_CURRENT_OUT = current_out;
    r.SG_GUI_POS_FOLLOW_OUT = follow_out;
    r.values_changed = true;
    if (! is_live_edit (gui))
        return;
    gui->node_values[0] = current_in;
    gui->node_values[1] = current_out;
    gui->node_values[2] = follow_out;
    gui->values_updated = true;
    if (! copy_roles)
        return;
    for (int role = 0; role < SG_ROLE_COUNT; ++role)
    {
        r.SGC_GUI_CURRENT_IN[role] = gui->role_values[role];
        r.SGC_GUI_CURRENT_OUT[role] = gui->role_values[role];
        r.SGC_GUI_FOLLOW_OUT[role] = gui->role_values[role];
    }
}

SG_NodeCall SG_Processor::make_call (juce::AudioPlayHead::CurrentPositionInfo* pos, std::vector<SG*>* nodes,
                                     const float* left, const float* right, uint32_t* sample_flags, int n,
                                     SG_EDITOR_SGC_FOR_GUI_UPDATE* gui, bool mark_changed, bool walk_inputs,
                                     double bar_seconds, bool tempo_changed, long long* trigger_list, bool one_shot,
                                     bool readahead_on, float velocity, float note, bool no_retrigger) noexcept
{
    const int length = std::clamp (n, 1, kMaxBlock);
    const bool every_step = mark_changed || tempo_changed || ! walk_inputs;
    const uint32_t kept_key = static_cast<uint32_t> (length) | (readahead_on ? 0x100u : 0u) | (every_step ? 0x200u : 0u);
    last_call_tempo = SG_CallTempo::of (pos);
    return { pos, nodes, left, right, sample_flags, length, gui, mark_changed, walk_inputs, bar_seconds, tempo_changed,
             trigger_list, one_shot, readahead_on, velocity, note, no_retrigger, evaluation_mark(), kept_key,
             gui != nullptr && gui->live_edit };
}

inline bool SG_Processor::called_at_rest() noexcept
{
    // A node that needs no evaluation in this pass (most of the slots' knobs between the chain's
    // set-up passes) does only what the evaluation's first steps do for it: a knob without a
    // parent shows its own position. Its values are stored only where they moved.
    const SG_RECORD* const resting = needs_processing ? nullptr : record();
    if (resting != nullptr && ! resting->force_processing)
    {
        const auto& r = *resting;
        if (r.ID_LV < 0 && r.CONNECTED_TO_PARENT_SG == -1)
        {
            const float v = r.SG_GUI_POS_CURRENT_IN;
            if (stride != 0 || ! same_bits (out[0], v) || ! same_bits (current_in, v) || ! same_bits (current_out, v)
                || ! same_bits (follow_out, v))
            {
                current_in = current_out = follow_out = out[0] = v;
                stride = 0;
            }
        }
        return true;
    }
    return false;
}

void SG_Processor::SG_Process_node_Process (juce::AudioPlayHead::CurrentPositionInfo* pos, std::vector<SG*>* nodes,
                                            const float* left, const float* right, uint32_t* sample_flags, int n,
                                            SG_EDITOR_SGC_FOR_GUI_UPDATE* gui, bool mark_changed, bool walk_inputs,
                                            double bar_seconds, bool tempo_changed, long long* trigger_list,
                                            bool one_shot, bool readahead_on, float velocity, float note,
                                            bool no_retrigger)
{
    // The arguments are made only for a call that evaluates.
    if (called_at_rest())
        return;
    evaluate (make_call (pos, nodes, left, right, sample_flags, n, gui, mark_changed, walk_inputs, bar_seconds,
                         tempo_changed, trigger_list, one_shot, readahead_on, velocity, note, no_retrigger));
}

void SG_Processor::SG_Process_node_Process (const SG_NodeCall& call)
{
    if (! called_at_rest())
        evaluate (call);
}

[[gnu::always_inline]] inline bool SG_Processor::settles (const SG_RECORD& r, double bar_seconds) const noexcept
{
    // Step 17: without a Proc operator on a chain node (19 then closes the stream and returns; no
    // Proc source moves it). A re-sync pulse forgets the index, which step 17 takes again from the
    // Proc value: a chain node's is then asked of that value here, and a node that stops so is
    // given the index step 17 would give it (see evaluate). A restart's or knob pass's mark (step
    // 7) only raises the record's two flags, which a node that stops so raises too: the line class
    // asked below never reads its morph.
    if (sync_index == -1)
        return false;
    // A transfer node of the plain line class that reads nothing but its parent (or nothing),
    // holding one value; its parent, evaluated in step 6, holds one value too. Not bar-synced
    // (those re-sync on a trigger list or a sync change) and, with a parent, not synced at all
    // (its rate, and its input's conversion, would follow the parent's).
    if (any_input || active_count != 0 || stride != 0 || r.SG_MODE != SG_KIND_FLW || r.fast_code != 1)
        return false;
    if (r.ID_LV >= 0
        && (role_uses_substitute[SG_ROLE_PROC] || (proc_index == -1 ? SG_quantise (proc_role_value(), 47) : proc_index) != 0))
        return false;
    const SG_Processor* const src = parent_link;
    if (src == nullptr ? role_uses_substitute[SG_ROLE_IN] : (src->stride != 0 || r.SG_SYNC != 0))
        return false;
    if (r.SG_SYNC == 2 || r.SG_SYNC == 3)
        return false;
    // Steps 18 and 19: the input (the parent's value, or the one shown) passes the line unchanged
    // and is the followed value, so the transfer keeps one finite value, the one the stream and
    // the current values hold.
    const float x = src != nullptr ? src->out[0] : current_in;
    if (! std::isfinite (x) || ! (x == follow_out) || ! same_bits (current_in, x) || ! same_bits (current_out, x)
        || ! same_bits (out[0], x))
        return false;
    // Step 9: the bar length stored. Steps 10 to 12 and 16: the timing values are those stored
    // (equal as numbers, so the sync index and type are kept, and as bits, so storing them again
    // changes nothing).
    if (std::bit_cast<uint64_t> (r.SG_SYNC_BAR_IN_SECOND) != std::bit_cast<uint64_t> (bar_seconds))
        return false;
    static_assert (SG_ROLE_SYNC == SG_ROLE_RATE + 1 && SG_ROLE_RETRIG == SG_ROLE_RATE + 3
                       && SG_ROLE_RESYNC == SG_ROLE_RATE + 4 && SG_ROLE_RATE + 8 <= SG_ROLE_COUNT,
                   "the timing roles are read as eight values from the rate on");
    if (! sorbel::shapes::timing_values_stored (&r.SGC_GUI_CURRENT_IN[SG_ROLE_RATE], &prev_role_value[SG_ROLE_RATE]))
        return false;
    if (src == nullptr)
        return true;
    // With a parent it also stores the values as the last ones and as the In role's, and steps
    // the "Up" coefficients where that role's value moved.
    return same_bits (last_current_in, x) && same_bits (last_current_out, x) && same_bits (last_follow_out, follow_out)
           && same_bits (r.SGC_GUI_CURRENT_IN[SG_ROLE_IN], x) && same_bits (r.SGC_GUI_CURRENT_OUT[SG_ROLE_IN], x)
           && same_bits (r.SGC_GUI_FOLLOW_OUT[SG_ROLE_IN], follow_out)
           && r.SGC_GUI_CURRENT_IN[SG_ROLE_UP] == prev_role_value[SG_ROLE_UP];
}

[[gnu::noinline]] bool SG_Processor::rests_settled (const Eval& e, const SG_RECORD& r) const noexcept
{
    // Step 9: no tempo change. Not the node the editor edits live (its substitutes are sources).
    return ! e.tempo_changed && settles (r, e.bar_seconds) && ! is_live_edit (e);
}

bool SG_Processor::pulse_leaves_resting (double bar_seconds, bool readahead_on, bool as_parent) const noexcept
{
    const SG_RECORD* const rp = record();
    if (rp == nullptr)
        return true; // a call returns at once, pulse or not
    const SG_RECORD& r = *rp;
    // The pulse's set-up sets the node for processing and watched for rest; a parent holds them
    // already (a reader's later call evaluates it as after the pulse). A knob
    // that the pulse would leave to be evaluated is either not evaluated by the light path or
    // watched as the pulse watches it, so what its later calls write is the same.
    // (What the set-up re-synchronises, the sync mark and the Proc index it forgets, is asked by
    // the pulse of every processor on its own: see KnobConsumers::pulse_changes.)
    if (as_parent ? ! (needs_processing && rest_watch) : (needs_processing && ! rest_watch))
        return false;
    if (r.force_processing || held_out || ! settled_skip)
        return false;
    // Step 2 before the settled stop: the read-ahead flag kept, the values kept since a first
    // run, every value already in range.
    if (first_run || last_readahead_flag != readahead_on || sorbel::shapes::any_outside_unit (&current_in, &last_current_in))
        return false;
    // The set-up shows a chain node without a parent its stored position: there to the bit.
    if (! same_bits (r.SG_GUI_POS_CURRENT_IN, current_in))
        return false;
    return settles (r, bar_seconds);
}

// Kind "FLW" (its paths of a moving value are in SGProcessorTransfer.cpp): inlined into the
// evaluation, which most often ends here.
[[gnu::always_inline]] inline void SG_Processor::process_transfer (const Eval& e, bool live)
{
    const float previous = last_follow_out;

    SG_Processor* src = parent_link;
    if (src == nullptr)
        src = role_uses_substitute[SG_ROLE_IN] ? substitutes[SG_ROLE_IN] : inputs[SG_ROLE_IN];
    if (src != nullptr && src->stride == 1)
    {
        follow_stream (e, src, previous);
        return;
    }

    // Paths B (one value) and C (no source).
    if (src != nullptr)
        current_in = convert_input() ? converted_input (src->out[0]) : src->out[0];
    current_out = transfer_value (current_in, true);
    if (current_out == follow_out)
    {
        stride = 0;
        out[0] = current_out;
        if (live)
        {
            e.gui->node_values[0] = current_in;
            e.gui->node_values[1] = current_out;
            e.gui->node_values[2] = follow_out;
        }
        if (src != nullptr || live)
        {
            last_current_in = current_in;
            last_current_out = current_out;
            last_follow_out = follow_out;
        }
        if (src != nullptr)
        {
            if (step_role_value (e, SG_ROLE_UP) != prev_role_value[SG_ROLE_UP])
                follow_step_coefficients (e, src, false);
            store_role_in (src);
        }
        return;
    }
    follow_value (e, src, live, previous);
}

void SG_Processor::evaluate (const Eval& e)
{
    // 1. A substitute is never evaluated.
    SG_RECORD* const record_address = record();
    if (record_address == nullptr)
        return;
    auto& r = *record_address;
    // A resting processor (most of the inputs an evaluation walks) takes step 3 alone: its call
    // stays this short, without the registers the full evaluation saves.
    if (! needs_processing && ! r.force_processing)
    {
        show_own_position (r);
        return;
    }
    if (held_out) [[unlikely]]
    {
        if (held_begin == nullptr)
        {
            // Called ahead by a held reader's check: this is its reader's walk meeting it, which
            // that call was.
            held_out = false;
            if (quiet_mark == e.mark)
                return;
        }
        else if (held_miss_mark != e.mark && replay_held (held_begin, held_end, e))
            return;
    }
    evaluate_moving (e, r);
}

bool SG_Processor::replay_held (const HeldVisit* begin, const HeldVisit* end, const SG_NodeCall& e) noexcept
{
    const uint64_t mark = e.mark;
    if (begin->checks && begin->processor->evaluated_mark != mark)
    {
        // The moving sources the walks would call, in their order, each where its reader's walk
        // would reach it (a held one evaluated already in the pass reaches nothing more).
        for (const HeldVisit* v = begin; v < end;)
        {
            if (v->morph_read)
            {
                ++v;
                continue;
            }
            SG_Processor& p = *v->processor;
            if (! v->moving)
            {
                v = v->checks && p.evaluated_mark != mark ? v + 1 : v->end;
                continue;
            }
            ++v;
            if (p.evaluated_mark != mark)
            {
                p.evaluate (e);
                if (p.evaluated_mark == mark)
                {
                    p.held_out = true;
                    p.held_begin = p.held_end = nullptr;
                    p.quiet_mark = mark;
                }
            }
            const HeldVisit& c = *(v - 1);
            const uint32_t moved = static_cast<uint32_t> (p.stride) | (std::bit_cast<uint32_t> (p.out[0]) ^ c.values[0])
                                   | (std::bit_cast<uint32_t> (p.follow_out) ^ c.values[1])
                                   | (c.check_in ? std::bit_cast<uint32_t> (p.current_in) ^ c.values[2] : 0u)
                                   | (c.check_out ? std::bit_cast<uint32_t> (p.current_out) ^ c.values[3] : 0u);
            if (moved != 0)
            {
                held_miss_mark = mark;
                return false;
            }
        }
    }
    // Steps 2 to 4 and 7 to 9 of each evaluation write what is there while it is held, its
    // sources' walk visits what follows it; its kept steps write what is below.
    uint64_t replayed = 0;
    for (const HeldVisit* v = begin; v < end;)
    {
        if (v->special) [[unlikely]]
        {
            if (v->moving)
            {
                // 8., the walk's call (the first of the pass was the check's) and the source's
                // values stored at its role.
                SG_Processor& p = *v->processor;
                p.evaluate (e);
                if (SG_RECORD* reader = v->record)
                {
                    reader->SGC_GUI_CURRENT_IN[v->role] = p.current_in;
                    reader->SGC_GUI_CURRENT_OUT[v->role] = p.current_out;
                    reader->SGC_GUI_FOLLOW_OUT[v->role] = p.follow_out;
                }
            }
            // 8., the Morph role's read after its source's call.
            else if (v->source->values_changed)
                v->record->morph_changed = true;
            ++v;
            continue;
        }
        SG_RECORD& r = *v->record;
        SG_Processor& p = *v->processor;
        if (p.evaluated_mark == mark)
        {
            // 5.
            p.repeat_mark = mark;
            r.SG_GUI_POS_CURRENT_IN = p.current_in;
            r.SG_GUI_POS_CURRENT_OUT = p.current_out;
            r.SG_GUI_POS_FOLLOW_OUT = p.follow_out;
            r.values_changed = true;
            v = v->end;
            continue;
        }
        p.evaluated_mark = mark;
        ++replayed;
        if (v->publishes)
            r.values_changed = true;
        if (v->rare) [[unlikely]]
        {
            if (v->envelope && e.triggers != nullptr)
                p.last_trigger = e.triggers[0];
            if (v->shape)
                p.node->morphed_position = p.node->morph_position();
            // Step 9 marks a trigger-synced node's sync, its kept steps clear the mark.
            if (v->sync)
                r.sync_dirty = false;
        }
        p.kept_skip_mark = mark;
        p.kept_steps.rests = static_cast<uint16_t> (std::min (p.kept_steps.rests + 1, 0xffff));
        ++v;
    }
    // (Each one evaluated so counts as an evaluation whose own steps were left out.)
    evaluation_count += replayed;
    kept_skip_count += replayed;
    return true;
}

namespace
{
// Left-out runs after which a try has paid for itself (its copies and compares of the processor
// and record cost about what a few runs of the steps do).
constexpr uint16_t kRestsThatPay = 4;

uint32_t kept_bits (float v) noexcept
{
    return std::bit_cast<uint32_t> (v);
}
}

inline bool SG_Processor::kept_steps_hold (const Eval& e, const SG_RECORD& r) const noexcept
{
    const KeptSteps& m = kept_steps;
    const KeptRecord& b = kept_record;
    // The sub-block's arguments the steps read, then the processor's set-up and record.
    if (e.kept_key != m.key || prepared_pass != b.prepared_pass || record_generation != b.record_generation)
        return false;
    // The sources' streams: one value each (a stream read per sample moves), and the value each
    // hands on (the timing and step roles read it).
    uint32_t moved = 0;
    int k = 0;
    if (const SG_Processor* src = parent_link)
    {
        moved |= static_cast<uint32_t> (src->stride) | (kept_bits (src->out[0]) ^ b.out_bits[0])
                 | (kept_bits (src->follow_out) ^ b.follow_bits[0]);
        k = 1;
    }
    for (int i = 0; i < active_count; ++i, ++k)
    {
        const SG_Processor* src = walk_sources[i].processor;
        moved |= static_cast<uint32_t> (src->stride) | (kept_bits (src->out[0]) ^ b.out_bits[k])
                 | (kept_bits (src->follow_out) ^ b.follow_bits[k]);
    }
    moved |= (kept_bits (r.SGC_GUI_CURRENT_OUT[SG_ROLE_IN]) ^ b.in_shown) | (kept_bits (r.SGC_GUI_FOLLOW_OUT[SG_ROLE_IN]) ^ b.in_handed)
             | (kept_bits (r.SGC_GUI_FOLLOW_OUT[SG_ROLE_OTHER]) ^ b.other_handed);
    if (moved != 0)
        return false;
    // The record's first line (up to the forced-processing flag) and first twelve role values.
    alignas (16) static constexpr unsigned char kTail[16] = { 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff };
    static_assert (KeptSteps::kHeadBytes == 48 + 9);
    const auto* now = reinterpret_cast<const __m128i*> (&r);
    const auto* head = reinterpret_cast<const __m128i*> (b.head);
    const auto* roles = reinterpret_cast<const __m128i*> (b.roles);
    __m128i d = _mm_or_si128 (_mm_xor_si128 (_mm_load_si128 (now), _mm_load_si128 (head)),
                              _mm_xor_si128 (_mm_load_si128 (now + 1), _mm_load_si128 (head + 1)));
    __m128i d2 = _mm_or_si128 (_mm_xor_si128 (_mm_load_si128 (now + 2), _mm_load_si128 (head + 2)),
                               _mm_and_si128 (_mm_load_si128 (reinterpret_cast<const __m128i*> (kTail)),
                                              _mm_xor_si128 (_mm_load_si128 (now + 3), _mm_load_si128 (head + 3))));
    d = _mm_or_si128 (d, _mm_xor_si128 (_mm_load_si128 (now + 4), _mm_load_si128 (roles)));
    d2 = _mm_or_si128 (d2, _mm_xor_si128 (_mm_load_si128 (now + 5), _mm_load_si128 (roles + 1)));
    d = _mm_or_si128 (d, _mm_xor_si128 (_mm_load_si128 (now + 6), _mm_load_si128 (roles + 2)));
    if (m.fast_line) [[unlikely]]
    {
        d2 = _mm_or_si128 (d2, _mm_xor_si128 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (&r.fast_a)),
                                              _mm_loadu_si128 (reinterpret_cast<const __m128i*> (b.fast))));
        if (std::memcmp (&r.fast_k, b.fast + 16, sizeof (float)) != 0)
            return false;
    }
    d = _mm_or_si128 (d, d2);
    return _mm_movemask_epi8 (_mm_cmpeq_epi8 (d, _mm_setzero_si128())) == 0xffff;
}

bool SG_Processor::envelope_gate_holds (const Eval& e) noexcept
{
    // The gate takes the branch that acts on neither the gate nor the envelope: off without a
    // note, or on with a note held that did not start again; a list there or not as at the try.
    if ((e.triggers != nullptr) != kept_steps.trigger_list)
        return false;
    if (e.triggers == nullptr)
        return true; // the "Trig" source is among the sources kept
    const long long t = e.triggers[0];
    if (gate ? (t == -1 || (! e.no_retrigger && t < last_trigger)) : t != -1)
        return false;
    last_trigger = t;
    return true;
}

void SG_Processor::evaluate_moving (const Eval& e, SG_RECORD& r)
{
    // 2.
    if (needs_processing)
    {
        if (e.readahead_on != last_readahead_flag)
            prev_role_value[SG_ROLE_UP] = -1.0f;
        last_readahead_flag = e.readahead_on;
        if (first_run)
        {
            last_current_in = current_in;
            last_current_out = current_out;
            last_follow_out = follow_out;
            first_run = false;
        }
        // The values left by the last evaluation are nearly always in range already: their bits
        // then lie between those of +0 and 1, and the clamps would leave them as they are.
        if (sorbel::shapes::any_outside_unit (&current_in, &last_current_in)) [[unlikely]]
        {
            current_in = clamp01 (current_in);
            current_out = clamp01 (current_out);
            follow_out = clamp01 (follow_out);
            last_current_in = clamp01 (last_current_in);
            last_current_out = clamp01 (last_current_out);
            last_follow_out = clamp01 (last_follow_out);
        }
    }

    // 3.
    show_own_position (r);

    // 4. (Entered only when processing is needed or forced; steps 2 and 3 change neither.)
    if (r.force_processing)
        needs_processing = true;

    // 5. Already evaluated in this pass by another reader: republish only.
    const uint64_t mark = e.mark;
    if (evaluated_mark == mark)
    {
        repeat_mark = mark;
        publish_values (e.gui, e.gui, true);
        return;
    }

    // 6.
    evaluated_mark = mark;
    ++evaluation_count;
    if (parent_link != nullptr)
        parent_link->evaluate (e);
    // A node that rests where its last evaluation left it (most of them in the sub-blocks after a
    // restart or a re-sync pulse, which evaluate every processor until the next set-up pass): the
    // steps that follow would write what is there.
    if (rest_watch)
    {
        settled_last = settled_skip && rests_settled (e, r);
        if (settled_last)
        {
            // Step 7's flags, and after a pulse the index step 17 makes of a Proc value without an
            // operator (and a slot knob's, which has no Proc stage).
            if (e.mark_changed)
            {
                r.values_changed = true;
                r.morph_changed = true;
            }
            if (proc_index == -1)
                proc_index = 0;
            ++settled_count;
            return;
        }
    }

    // 7.
    if (e.mark_changed)
    {
        r.values_changed = true;
        r.morph_changed = true;
    }

    // 8. Inputs (walked only by an evaluation that walks them, so they are handed the same
    // arguments).
    const bool live = is_live_edit (e);
    if (e.walk_inputs && active_count > 0)
    {
        if (live)
        {
            for (int k = 0; k < active_count; ++k)
            {
                SG_Processor* p = active_inputs[static_cast<size_t> (k)];
                const int role = active_roles[static_cast<size_t> (k)];
                p->evaluate (e);
                const float v = clamp01 (p->follow_out);
                e.gui->role_values[role] = v;
                e.gui->role_values_out[role] = v;
                e.gui->role_updated[role] = true;
                r.SGC_GUI_CURRENT_IN[role] = r.SGC_GUI_CURRENT_OUT[role] = r.SGC_GUI_FOLLOW_OUT[role] = v;
            }
        }
        else
        {
            // The evaluation took its record through record(), which marks the walk record's
            // stale where the record stamp moved since.
            if (walk_records_stale) [[unlikely]]
                take_walk_records();
            bool skip_other = false;
            for (int k = active_count - 1; k >= 0; --k)
            {
                const WalkSource& w = walk_sources[k];
                SG_Processor* const p = w.processor;
                const int role = active_roles[static_cast<size_t> (k)];
                if (! (role == SG_ROLE_OTHER && skip_other))
                    p->evaluate_walked (e, w.record);
                switch (role)
                {
                    case SG_ROLE_MIXER:
                        if (proc_index == 0)
                            skip_other = true;
                        else if ((proc_index == SG_PROC_CROSSFADE || proc_index == SG_PROC_CRFDSQR
                                  || proc_index == SG_PROC_DRYWET || proc_index == SG_PROC_LFOSWITCH2)
                                 && p->stride == 0 && p->out[0] == 0.0f)
                            skip_other = true;
                        else if (proc_index == SG_PROC_LFO_BI_PCT && p->stride == 0 && p->out[0] == 0.5f)
                            skip_other = true;
                        break;
                    case SG_ROLE_PROC:
                        if (proc_index == 0)
                            skip_other = true;
                        break;
                    case SG_ROLE_SYNC:
                    {
                        const int k10 = SG_quantise (p->current_out, 9);
                        if (r.SG_SYNC != k10)
                        {
                            r.SG_SYNC = k10;
                            r.sync_dirty = true;
                        }
                        break;
                    }
                    case SG_ROLE_MORPH:
                        if (r.SG_MODE == SG_KIND_FLW)
                            r.values_changed = true;
                        if (p->node != nullptr && p->record()->values_changed)
                            r.morph_changed = true;
                        break;
                    default:
                        break;
                }
                r.SGC_GUI_CURRENT_IN[role] = p->current_in;
                r.SGC_GUI_CURRENT_OUT[role] = p->current_out;
                r.SGC_GUI_FOLLOW_OUT[role] = p->follow_out;
            }
        }
    }

    // 9.
    if (e.triggers != nullptr && r.SG_SYNC == 3)
        r.sync_dirty = true;
    r.SG_SYNC_BAR_IN_SECOND = e.bar_seconds;
    if (e.tempo_changed)
        r.sync_dirty = true;

    // Steps 10 to 19, unless they would leave everything as it is: a try found them changing
    // nothing, and nothing they read has moved since.
    if (kept_steps_on)
    {
        KeptSteps& m = kept_steps;
        if (m.valid)
        {
            if (! live && kept_steps_hold (e, r) && (! m.envelope || envelope_gate_holds (e))
                && (kept_shape == nullptr || kept_shape_holds())
                && (! (kept_sync || kept_velocity) || kept_record_tail_holds (e, r)))
            {
                // The one write of theirs a reader clears between sub-blocks.
                if (m.publishes)
                    r.values_changed = true;
                kept_skip_mark = mark;
                m.rests = static_cast<uint16_t> (std::min (m.rests + 1, 0xffff));
                ++kept_skip_count;
                return;
            }
            // What they read moved: tried again at once where the try paid for itself (it costs
            // about what a few evaluations' steps do), later and later where it did not (a
            // processor set up or moved in most sub-blocks).
            m.valid = false;
            if (m.rests >= kRestsThatPay)
            {
                m.backoff = 1;
                m.wait = 0;
            }
            else
            {
                m.wait = m.backoff;
                m.backoff = static_cast<uint16_t> (std::min (2 * m.backoff, 256));
            }
        }
        if (m.wait != 0)
            --m.wait;
        else if (kept_steps_try_due (e, r, live))
        {
            own_steps_tried (e, r, live);
            return;
        }
    }
    own_steps (e, r, live);
}

void SG_Processor::own_steps (const Eval& e, SG_RECORD& r, bool live)
{
    const int n = e.n;

    // 10. Timing values: stored, then the parent's rate, then the role sources.
    float rate = r.SGC_GUI_CURRENT_IN[SG_ROLE_RATE];
    float sync_value = r.SGC_GUI_CURRENT_IN[SG_ROLE_SYNC];
    float retrig = r.SGC_GUI_CURRENT_IN[SG_ROLE_RETRIG];
    float resync = r.SGC_GUI_CURRENT_IN[SG_ROLE_RESYNC];
    if (r.SG_MODE == SG_KIND_FLW && r.SG_SYNC > 0 && parent_link != nullptr && parent_link->node != nullptr
        && parent_link->record()->SG_SYNC > 0 && parent_link->record()->SG_MODE == SG_KIND_FLW)
        rate = parent_link->follow_out;
    const bool live_sources = e.walk_inputs && live;
    // A processor without a source (most slot knobs) leaves the sources' lines unread: a
    // restart evaluates every one of them from cold memory.
    const bool sourced = any_input;
    const auto source_of = [&] (int role) -> SG_Processor*
    {
        if (live_sources)
            return inputs[role] != nullptr ? inputs[role] : substitutes[role];
        return sourced ? inputs[role] : nullptr;
    };
    if (SG_Processor* s = source_of (SG_ROLE_RATE))
        rate = s->follow_out;
    if (SG_Processor* s = source_of (SG_ROLE_SYNC))
        sync_value = s->follow_out;
    SG_Processor* retrig_source = source_of (SG_ROLE_RETRIG);
    if (retrig_source != nullptr)
        retrig = retrig_source->follow_out;
    if (SG_Processor* s = source_of (SG_ROLE_RESYNC))
        resync = s->follow_out;

    // 11. The sync index follows a changed sync value (it would otherwise keep its first value).
    if (sync_index == -1 || sync_value != prev_role_value[SG_ROLE_SYNC])
        sync_index = SG_quantise (sync_value, 9);

    // 12. Sync type and the conversion of a rate given in the parent's sync type.
    bool sync_changed = false;
    if (! (rate == prev_role_value[SG_ROLE_RATE] && sync_value == prev_role_value[SG_ROLE_SYNC]))
    {
        r.SG_SYNC = sync_index;
        int parent_type = 0;
        if (sourced && inputs[SG_ROLE_RATE] != nullptr && inputs[SG_ROLE_RATE]->node != nullptr)
            parent_type = SG_quantise (inputs[SG_ROLE_RATE]->record()->SGC_GUI_FOLLOW_OUT[SG_ROLE_SYNC], 9);
        else if (parent_link != nullptr && parent_link->node != nullptr
                 && parent_link->record()->SG_MODE == SG_KIND_FLW)
            parent_type = SG_quantise (parent_link->record()->SGC_GUI_FOLLOW_OUT[SG_ROLE_SYNC], 9);
        r.SG_SYNC_PARENT = parent_type;
        if (parent_type != 0 && sync_index != 0 && parent_type != sync_index)
        {
            rate = SYNC_Translate_Real_Second_to_01 (SYNC_Translate_01_to_Real_Second (rate, parent_type), sync_index);
            if (sync_index >= 1 && sync_index <= 4)
                r.SG_UNIT = sync_index - 1;
        }
        sync_changed = true;
    }

    const double fs = sample_rate;

    // 13. Retrigger.
    if (retrig_source != nullptr)
    {
        const float prev = prev_role_value[SG_ROLE_RETRIG];
        const bool crossed = (retrig >= 0.5f && prev < 0.5f) || (retrig < 0.5f && prev >= 0.5f);
        const bool armed = r.retrig_armed;
        if (armed || crossed)
        {
            float v = 0.0f;
            if (retrig_source->stride == 1)
            {
                for (int i = 0; i < n; ++i)
                    v = std::max (v, retrig_source->out[i]);
            }
            else if (retrig_source->out[0] > 0.0f)
                v = retrig_source->out[0];

            if ((armed && v > last_retrig_level) || (! armed && v > 0.95f))
            {
                const int k = SG_quantise (rate, SG_SYNC_RATE_STEPS - 1);
                const double g = SG_mult_values[k] * ((r.SG_GRID_X % 3 == 0) ? 12.0 : 16.0);
                double h = r.host_phase - std::floor (r.host_phase);
                h = std::clamp (h, 0.0, 1.0);
                const double a = wrap_up (std::floor (g * (h + 1.0) + 0.5) / g);
                const double b = wrap_up (std::floor (g * resync + 0.5) / g);
                double p = h - a + b;
                if (p < 0.0)
                    p += 1.0;
                p = wrap_up (p);
                r.sync_phase = p;
                r.retrig_armed = true;
            }
            if (v < 0.001f && r.retrig_armed)
            {
                r.retrig_armed = false;
                node->update_Sync (rate, e.pos, false, fs, e.triggers, n, e.velocity);
            }
            last_retrig_level = v;
        }
    }

    // 14. Resync (only the bar-synced types resync: most nodes stop at the first test).
    if ((r.SG_SYNC == 2 || r.SG_SYNC == 3) && (resync != prev_role_value[SG_ROLE_RESYNC] || sync_changed || r.sync_dirty)
        && (resync >= 0.5f || sync_changed || r.sync_dirty))
    {
        r.sync_dirty = false;
        node->update_Sync (rate, e.pos, false, fs, e.triggers, n, e.velocity);
    }

    // 15.
    if (r.SG_SYNC == 2 && std::fabs (r.sync_phase - r.host_phase) < 1.0e-7)
        r.sync_phase = r.host_phase;

    // 16.
    prev_role_value[SG_ROLE_RATE] = rate;
    prev_role_value[SG_ROLE_SYNC] = sync_value;
    prev_role_value[SG_ROLE_RETRIG] = retrig;
    prev_role_value[SG_ROLE_RESYNC] = resync;

    // 17. Proc index: cached, but a Proc value that a linked source or the editor moves is
    // followed every sub-block (a slot knob, which has no Proc stage, does not look at its source).
    if (proc_index == -1
        || (r.ID_LV >= 0 && ((sourced && inputs[SG_ROLE_PROC] != nullptr) || role_uses_substitute[SG_ROLE_PROC])))
        proc_index = (r.ID_LV < 0) ? 0 : SG_quantise (proc_role_value(), 47);

    // 18.
    switch (r.SG_MODE)
    {
        case SG_KIND_FLW: process_transfer (e, live); break;
        case SG_KIND_LFO: process_lfo (e); break;
        case SG_KIND_ENV: process_envelope (e); break;
        case SG_KIND_WAV: copy_parent_link(); break;
        default: break;
    }

    // 19. Without an operator, a stream of one value is closed by making that value finite.
    if (r.ID_LV < 0)
        return;
    if (proc_index <= 0 && stride != 1)
    {
        if (! std::isfinite (out[0]))
            out[0] = 0.0f;
        return;
    }
    proc_stage (e);
}

void SG_Processor::copy_parent_link()
{
    const SG_Processor* p = parent_link;
    if (p == nullptr)
        return;
    out[0] = p->out[0];
    stride = p->stride;
    current_in = p->current_in;
    current_out = p->current_out;
    follow_out = p->follow_out;
    last_current_in = p->last_current_in;
    last_current_out = p->last_current_out;
    last_follow_out = p->last_follow_out;
    if (p->stride == 1)
        std::copy (std::begin (p->out), std::end (p->out), std::begin (out));
}

namespace
{
uint32_t bits_of (float v) noexcept
{
    return std::bit_cast<uint32_t> (v);
}

// The Proc operators whose stage reads nothing but the processor, its sources' streams and the
// record's Other value (not the audio, the host, the note, the clock bits, a generator or a delay
// line).
bool proc_kept_with_sources (int op) noexcept
{
    switch (op)
    {
        case SG_PROC_THRU: case SG_PROC_ADD: case SG_PROC_ADD05: case SG_PROC_SUB: case SG_PROC_SUB05:
        case SG_PROC_MULT: case SG_PROC_MULTBI: case SG_PROC_MULTTOP: case SG_PROC_MIN: case SG_PROC_MAX:
        case SG_PROC_MULT100: case SG_PROC_MULT10: case SG_PROC_INVERT: case SG_PROC_DIV16: case SG_PROC_MULTBI2:
        case SG_PROC_SUB_INV: case SG_PROC_PLUS_MINUS_1: case SG_PROC_CROSSFADE: case SG_PROC_CRFDSQR:
        case SG_PROC_DRYWET: case SG_PROC_CF_MULT: case SG_PROC_LFO_BI: case SG_PROC_LFO_BI_PCT:
            return true;
        default:
            return false;
    }
}

// A list of note triggers whose first entry says a note struck before the sub-block runs on.
bool note_held_on (const SG_NodeCall& e) noexcept
{
    return e.triggers != nullptr && e.triggers[0] > 0;
}

// The longest wait before a try (a processor that cannot keep its steps now is tried again after it).
constexpr uint16_t kLongestWait = 256;

// The processor, its record and its envelope as bytes: a try's before.
struct StepsTryState
{
    alignas (64) unsigned char processor[sizeof (SG_Processor)];
    alignas (64) unsigned char record[sizeof (SG_RECORD)];
    alignas (64) unsigned char envelope[sizeof (ziv::dsp::ctrl::env::AdsrRc)];
};
thread_local StepsTryState steps_try_before;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert (offsetof (SG_RECORD, force_processing) < SG_Processor::KeptSteps::kHeadBytes
                   && offsetof (SG_RECORD, sync_dirty) == SG_Processor::KeptSteps::kHeadBytes,
               "the kept steps keep the record's first line up to its forced-processing flag");
static_assert (offsetof (SG_RECORD, SGC_GUI_CURRENT_IN) == 64 && alignof (SG_RECORD) >= 16
                   && SG_Processor::KeptSteps::kRoleBytes == 3 * 16 && SG_ROLE_RATE + 5 < 12,
               "the kept role values are the record's first twelve, right after its first line");
static_assert (offsetof (SG_RECORD, fast_k) == offsetof (SG_RECORD, fast_a) + 16,
               "the fast path's coefficients are five neighbouring floats");
#pragma GCC diagnostic pop

bool SG_Processor::kept_steps_try_due (const Eval& e, const SG_RECORD& r, bool live) noexcept
{
    KeptSteps& m = kept_steps;
    const auto wait_longer = [&m]
    {
        m.wait = m.backoff;
        m.backoff = static_cast<uint16_t> (std::min (2 * m.backoff, static_cast<int> (kLongestWait)));
    };
    // A transfer node without sync (its steps then read no host position and no parent's
    // record), classified (on the fast path's line and step classes, which read no shape, or on
    // its own shape, which the kept steps then keep by its morph result), not edited live, in a
    // sub-block without a restart or a tempo change, with a Proc operator of its sources. An
    // envelope the same, made already (its first run makes it).
    // A transfer node synced to the notes' triggers too, while a note struck before the sub-block
    // is held, without a parent or a rate source (its rate is then its own, never converted from
    // another node's sync type, and it reads no other record). A "VELOCITY" stage as well.
    const bool own_kind = (r.SG_MODE == SG_KIND_FLW && r.fast_code >= 0) || (r.SG_MODE == SG_KIND_ENV && adsr != nullptr);
    const bool sync_kept = r.SG_SYNC == 0
                           || (r.SG_SYNC == 3 && r.SG_MODE == SG_KIND_FLW && parent_link == nullptr
                               && inputs[SG_ROLE_RATE] == nullptr && note_held_on (e));
    const bool kind = own_kind && sync_kept && node != nullptr
                      && (r.ID_LV < 0
                          || (proc_index != -1 && (proc_kept_with_sources (proc_index) || proc_index == SG_PROC_VELOCITY)));
    if (! kind || live || e.mark_changed || e.tempo_changed || ! e.walk_inputs || inputs[SG_ROLE_RETRIG] != nullptr)
    {
        m.wait = kLongestWait;
        return false;
    }
    // Every source holds one value (a stream read per sample moves)...
    if (parent_link != nullptr && parent_link->stride != 0)
    {
        wait_longer();
        return false;
    }
    for (int k = 0; k < active_count; ++k)
        if (active_inputs[static_cast<size_t> (k)]->stride != 0)
        {
            wait_longer();
            return false;
        }
    // ... and is its parent or in the list it walks.
    int sources = 0;
    for (const SG_Processor* src : inputs)
        sources += src != nullptr ? 1 : 0;
    bool substitute = false;
    for (const bool uses : role_uses_substitute)
        substitute |= uses;
    if (substitute || sources != active_count || active_count + (parent_link != nullptr ? 1 : 0) > KeptSteps::kSources)
    {
        m.wait = kLongestWait;
        return false;
    }
    return true;
}

void SG_Processor::own_steps_tried (const Eval& e, SG_RECORD& r, bool live)
{
    ++kept_try_count;
    StepsTryState& before = steps_try_before;
    // The refresh flag is read and cleared by the interface's side: whether the steps raise it is
    // found with it lowered, and it is raised again after them where it was.
    const bool was_changed = r.values_changed;
    r.values_changed = false;
    std::memcpy (before.processor, static_cast<const void*> (this), sizeof (SG_Processor));
    std::memcpy (before.record, &r, sizeof (SG_RECORD));
    const bool envelope = r.SG_MODE == SG_KIND_ENV;
    if (envelope)
        std::memcpy (before.envelope, static_cast<const void*> (adsr.get()), sizeof (before.envelope));

    own_steps (e, r, live);

    // An envelope's last trigger follows the list's first entry: it is what a left-out run
    // writes (see envelope_gate_holds), not what it keeps.
    if (envelope)
        std::memcpy (before.processor + (reinterpret_cast<const unsigned char*> (&last_trigger)
                                         - reinterpret_cast<const unsigned char*> (this)),
                     &last_trigger, sizeof (last_trigger));
    // A trigger-synced node's sync mark, which step 9 set before the try, is cleared by its
    // steps: what a left-out run writes too (see kept_record_tail_holds). Left set, it differs.
    const bool synced = r.SG_SYNC == 3;
    if (synced)
        reinterpret_cast<SG_RECORD*> (before.record)->sync_dirty = false;

    const bool publishes = r.values_changed;
    r.values_changed = false;
    KeptSteps& m = kept_steps;
    KeptRecord& b = kept_record;
    const bool unchanged = std::memcmp (before.processor, static_cast<const void*> (this), sizeof (SG_Processor)) == 0
                           && std::memcmp (before.record, &r, sizeof (SG_RECORD)) == 0
                           && (! envelope || std::memcmp (before.envelope, static_cast<const void*> (adsr.get()), sizeof (before.envelope)) == 0)
                           // A rate or sync value that is not a number makes the steps read
                           // other records every time.
                           && prev_role_value[SG_ROLE_RATE] == prev_role_value[SG_ROLE_RATE]
                           && prev_role_value[SG_ROLE_SYNC] == prev_role_value[SG_ROLE_SYNC];
    r.values_changed = was_changed || publishes;
    if (! unchanged)
    {
        m.wait = m.backoff;
        m.backoff = static_cast<uint16_t> (std::min (2 * m.backoff, static_cast<int> (kLongestWait)));
        return;
    }
    // Unchanged: what the steps read is what they read now.
    m.key = e.kept_key; // without the every-step bit: the try was not due with it
    b.prepared_pass = prepared_pass;
    b.record_generation = record_generation;
    std::memcpy (b.head, &r, sizeof (b.head));
    std::memcpy (b.roles, r.SGC_GUI_CURRENT_IN, sizeof (b.roles));
    b.in_shown = bits_of (r.SGC_GUI_CURRENT_OUT[SG_ROLE_IN]);
    b.in_handed = bits_of (r.SGC_GUI_FOLLOW_OUT[SG_ROLE_IN]);
    b.other_handed = bits_of (r.SGC_GUI_FOLLOW_OUT[SG_ROLE_OTHER]);
    m.fast_line = r.SG_MODE == SG_KIND_FLW && r.fast_code >= 7;
    m.envelope = envelope;
    m.trigger_list = e.triggers != nullptr;
    std::memcpy (b.fast, &r.fast_a, 5 * sizeof (float));
    int k = 0;
    const auto keep = [&] (const SG_Processor* src)
    {
        b.out_bits[k] = bits_of (src->out[0]);
        b.follow_bits[k] = bits_of (src->follow_out);
        ++k;
    };
    if (parent_link != nullptr)
        keep (parent_link);
    for (int i = 0; i < active_count; ++i)
        keep (active_inputs[static_cast<size_t> (i)]);
    // A transfer through the node's own shape read the morph result its morph update left
    // current (every transfer of a value held by its sources reads it): the steps read it again
    // only while that result holds, and from the segment the read left found.
    const NIRD_SHAPE_Store* shape = r.SG_MODE == SG_KIND_FLW && r.fast_code == 0 ? node->morphed.get() : nullptr;
    kept_shape = shape;
    kept_shape_stamp = shape != nullptr ? node->morphed_stamp : 0;
    kept_shape_segment = shape != nullptr ? shape->cached_segment : 0;
    kept_sync = synced;
    kept_velocity = r.ID_LV >= 0 && proc_index == SG_PROC_VELOCITY;
    kept_level_bits = bits_of (r.trigger_level_now);
    m.publishes = publishes;
    m.valid = true;
    m.rests = 0;
    ++kept_made_count;
}

bool SG_Processor::kept_in_pass (uint64_t mark) const noexcept
{
    const KeptSteps& m = kept_steps;
    if (kept_skip_mark != mark || ! m.valid || m.rests < kRestsThatPay || rest_watch || record_cache == nullptr)
        return false;
    // (Of the synced ones, the kept steps keep only the trigger-synced transfer node's, for a
    // note running on.)
    const SG_RECORD& r = *record_cache;
    return (r.SG_MODE == SG_KIND_FLW || r.SG_MODE == SG_KIND_ENV) && (r.SG_SYNC == 0 || (r.SG_SYNC == 3 && kept_sync));
}

bool SG_Processor::held_steps_read_more() const noexcept
{
    return kept_steps.envelope || kept_steps.fast_line || kept_shape != nullptr || kept_sync || kept_velocity;
}

bool SG_Processor::held_steps_hold (const long long* triggers, bool no_retrigger, const SG_CallTempo& tempo) const noexcept
{
    // What envelope_gate_holds, the fast path's compare in kept_steps_hold, kept_shape_holds and
    // kept_record_tail_holds ask, in the same order of tests.
    const KeptSteps& m = kept_steps;
    if (m.envelope)
    {
        if ((triggers != nullptr) != m.trigger_list)
            return false;
        if (triggers != nullptr)
        {
            const long long t = triggers[0];
            if (gate ? (t == -1 || (! no_retrigger && t < last_trigger)) : t != -1)
                return false;
        }
    }
    if (m.fast_line && std::memcmp (&record_cache->fast_a, kept_record.fast, 5 * sizeof (float)) != 0)
        return false;
    if (kept_shape != nullptr)
    {
        const SG& s = *node;
        const float position = s.morph_position();
        if (s.morph_dirty || ! (s.morphed_position == position) || s.morphed_count != static_cast<int> (s.shapes.size())
            || s.morphed.get() != kept_shape || s.morphed_stamp != kept_shape_stamp
            || kept_shape->cached_segment != kept_shape_segment)
            return false;
    }
    return (! kept_sync && ! kept_velocity) || kept_record_tail_reads_hold (triggers, tempo, *record_cache);
}

bool SG_Processor::kept_record_tail_reads_hold (const long long* triggers, const SG_CallTempo& tempo,
                                                const SG_RECORD& r) const noexcept
{
    // The velocity stage between notes (no note's start counted down) hands on the level alone.
    if (kept_velocity && (r.sync_trigger_index >= 0 || bits_of (r.trigger_level_now) != kept_level_bits))
        return false;
    if (! kept_sync)
        return true;
    // Step 14 runs update_Sync (step 9 marked the sync): for a note struck before the sub-block
    // it stores the tempo's share, made again only where its inputs moved, and nothing else.
    if (triggers == nullptr || triggers[0] <= 0)
        return false;
    if (! tempo.known)
        return true;
    const SG::SyncTiming& t = node->sync_timing;
    return t.valid && t.rate_bits == bits_of (r.SGC_GUI_CURRENT_IN[SG_ROLE_RATE]) && t.bpm_bits == tempo.bpm_bits
           && t.sample_rate_bits == std::bit_cast<uint64_t> (sample_rate) && t.numerator == tempo.numerator
           && t.denominator == tempo.denominator
           && std::bit_cast<uint64_t> (r.SG_SYNC_BAR_IN_SECOND) == std::bit_cast<uint64_t> (t.bar_seconds)
           && (! t.steps || std::bit_cast<uint64_t> (r.phase_step) == std::bit_cast<uint64_t> (t.phase_step));
}

bool SG_Processor::kept_record_tail_holds (const Eval& e, SG_RECORD& r) noexcept
{
    if (! kept_record_tail_reads_hold (e.triggers, SG_CallTempo::of (e.pos), r))
        return false;
    if (kept_sync)
        r.sync_dirty = false;
    return true;
}

bool SG_Processor::kept_shape_holds() noexcept
{
    // What the morph update asks before it hands the result it holds (SG::Update_SG_LFO_SHAPE_MORPHED),
    // and that the result is the one read at the try, unrebuilt, its search where the read left it.
    SG& s = *node;
    const float position = s.morph_position();
    if (s.morph_dirty || ! (s.morphed_position == position) || s.morphed_count != static_cast<int> (s.shapes.size())
        || s.morphed.get() != kept_shape || s.morphed_stamp != kept_shape_stamp
        || kept_shape->cached_segment != kept_shape_segment)
        return false;
    s.morphed_position = position; // the same value, perhaps a zero of the other sign, as the update writes it
    return true;
}
