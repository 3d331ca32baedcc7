// Chain processing per sub-block: the MIDI window, learn and map, the node processors, the slots,
// the shared value, the random-mode sequence, the level guard and the fade-in; and the per-block
// operations around it (active-effect list, idle switch-off, tempo sync, clearing after a load).
#include "dsp/foundation/ctrl/env/AdsrRc.h"
#include "dsp/foundation/dyn/SafetyClip.h"
#include "dsp/foundation/rsplold/KernelPath.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/chain/NodeRunList.h"
#include "engine/chain/RandomizeJob.h"
#include "engine/slot/Engine_FX.h"
#include "engine/slot/SlotModule.h"
#include "modules/ringmod/Vorlo_FX_RingMod.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <bit>
#include <cmath>
#include <emmintrin.h>
#include <new>
#include <utility>

namespace
{
bool is_learnable (const juce::MidiMessageMetadata& m) noexcept
{
    if (m.numBytes < 1)
        return false;
    const int hi = m.data[0] & 0xF0;
    return hi == 0xB0 || hi == 0xE0 || hi == 0xD0;
}

int channel_of (uint8_t status) noexcept { return status >= 0xF0 ? 0 : (status & 0x0F) + 1; }

uint8_t data_byte (const juce::MidiMessageMetadata& m, int i) noexcept
{
    return i < m.numBytes ? (uint8_t) (m.data[i] & 0x7F) : 0;
}

// A slot's sub-block holds numbers of a sane size before the next slot reads it. A sample that is
// not a number resets the slot's module and silences the sub-block, so the fault stays with the
// slot that made it; a finite sample beyond +90 dBFS is held there, so no later stage overflows.
// Sound reaches neither bound, and then passes bit for bit.
constexpr float kSlotOutputLimit = 32768.0f;

// The sub-block's event words cleared sixteen bytes a store, written out store by store: as a
// fill or a loop the compiler makes it a string store, whose start costs more than these take.
template <size_t N, size_t... Quad>
void clear_words (std::array<uint32_t, N>& words, std::index_sequence<Quad...>) noexcept
{
    const __m128i zero = _mm_setzero_si128();
    (_mm_storeu_si128 (reinterpret_cast<__m128i*> (words.data() + 4 * Quad), zero), ...);
    for (size_t i = 4 * sizeof... (Quad); i < N; ++i)
        words[i] = 0;
}

template <size_t N>
void clear_words (std::array<uint32_t, N>& words) noexcept
{
    clear_words (words, std::make_index_sequence<N / 4>());
}

// The repair of a block the guard found out of bounds: out of line, as it is next to never taken.
[[gnu::noinline, gnu::cold]] void repair_slot_output (Engine_FX& slot, float* left, float* right, int n) noexcept
{
    using ziv::dsp::dyn::SafetyClip;
    const bool brokenLeft = SafetyClip::zero_non_finite (left, n);
    const bool brokenRight = SafetyClip::zero_non_finite (right, n);
    if (brokenLeft || brokenRight)
    {
        std::fill (left, left + n, 0.0f);
        std::fill (right, right + n, 0.0f);
        slot.reset_after_fault();
        return;
    }
    SafetyClip::clamp (left, n, kSlotOutputLimit);
    SafetyClip::clamp (right, n, kSlotOutputLimit);
}

// Inline in the slot loop: its test is made after every slot that wrote the block.
[[gnu::always_inline]] inline void guard_slot_output (Engine_FX& slot, float* left, float* right, int n) noexcept
{
    if (! ziv::dsp::dyn::SafetyClip::are_within (left, right, n, kSlotOutputLimit))
        repair_slot_output (slot, left, right, n);
}

// The same with the scan's form chosen by the caller, once for all the slots of a walk (the
// choice asked of every slot was a test of its once-only set-up and one of its answer a slot).
[[gnu::always_inline]] inline void guard_slot_output (Engine_FX& slot, float* left, float* right, int n,
                                                      bool avx2) noexcept
{
    using ziv::dsp::dyn::SafetyClip;
    const bool within = avx2 ? SafetyClip::are_within_avx2 (left, right, n, kSlotOutputLimit)
                             : SafetyClip::are_within (left, right, n, kSlotOutputLimit);
    if (! within)
        repair_slot_output (slot, left, right, n);
}
}

//==============================================================================================
// process_Stereo

// Inline in both of its callers: it runs for every slot of every sub-block, and as a call of its
// own its frame and its arguments cost about what the work of a resting slot does.
[[gnu::always_inline]] inline double Engine_FX_Chain::process_own_slot (const ChainCall& call, const SlotCall& slotCall,
                                                                        bool& guarded, const Engine_FX_Chain& top)
{
    Engine_FX& s = *own_slot;
    s.render_flag = top.block_state.block_flag;
    if (effects_disabled)
    {
        // An idle chain rests its slots, except an oscillator engine whose notes still sound: it
        // wakes its chain and plays on. Only the last note's latched tail left means the output
        // has been silent for the idle time with no note played: the tail ends and the chain rests.
        Vorlo_FX_RingMod* engine = s.get_ringmod();
        if (engine != nullptr && ! engine->busy)
            engine->end_latched_tail();
        if (engine == nullptr || (engine->still_sounding & 1) == 0)
            return 0.0;
        effects_disabled = false;
    }
    if (call.stats != nullptr)
        ++call.stats->slot_calls;
    if (top.tracer != nullptr)
        top.tracer->on_stage (Stage::slot, chain_index);
    // The slot reads the event words the node processors wrote for this sub-block (clock bits per
    // sample and their union), the same array the nodes were handed. Its block was checked at the
    // top of the sub-block (both buffers there, 1..64 samples): the slot checks only its own state.
    static_assert (kSubBlock == Engine_FX::kMaxSubBlock, "the chain's sub-block is a slot's");
    s.process_sized_call (slotCall);
    // A guard's pass holds until something writes the block: a slot that passed it on unread and
    // unwritten leaves nothing for the guard to find.
    if (guarded && s.output_untouched)
        return 0.0;
    guard_slot_output (s, call.left, call.right, call.n);
    guarded = true;
    return 0.0;
}

double Engine_FX_Chain::process_Stereo (const ChainCall& call)
{
    const int n = call.n;
    float* const left = call.left;
    float* const right = call.right;
    if (left == nullptr || right == nullptr || call.position == nullptr || call.midi == nullptr || n < 1 || n > kSubBlock)
        return 0.0;
    if (call.stats != nullptr && is_top())
        ++call.stats->sub_blocks;
    // A slot reads the position and writes nothing into it: it takes the caller's, uncopied.
    if (own_slot != nullptr)
    {
        bool guarded = false;
        return process_own_slot (call, slot_call_of (call, slot_flags), guarded, *this);
    }
    auto pos = *call.position;
    const juce::MidiBuffer& midi = *call.midi;
    const int start = call.start;

    // 1. The events of this sub-block, positions relative to its start.
    trace (Stage::midi_window);
    midi_window_count = 0;
    for (const auto m : midi)
    {
        if (m.samplePosition >= start && m.samplePosition < start + n && midi_window_count < kMaxMidiWindow)
        {
            auto copy = m;
            copy.samplePosition = m.samplePosition - start;
            midi_window[(size_t) midi_window_count++] = copy;
        }
    }

    // 2. and 3. Learn, then the map (not while a learn waits for its controller).
    bool learnPending = false;
    if (midi_learn.learn_param != -1)
        learnPending = ! midi_learn_step (midi_window_count);
    if (! learnPending && midimap != nullptr && ! midimap->empty() && midi_window_count > 0)
    {
        trace (Stage::map);
        midi_map_step (midi_window_count);
    }

    // 4. A controller or note anywhere in the block tells the knob refresh.
    if (start == 0 && ! midi.isEmpty())
        for (const auto m : midi)
        {
            const int hi = m.numBytes > 0 ? (m.data[0] & 0xF0) : 0;
            if (hi == 0x80 || hi == 0x90 || hi == 0xB0)
            {
                midi_learn.note_or_cc_seen = true;
                break;
            }
        }

    // 5.
    const int events = midi.getNumEvents();
    const bool c = events > 0;

    clear_words (sample_flags);

    // Every slot chain runs the full path with the top chain's position copy.
    ChainCall slotCall = call;
    slotCall.nodes_only = false;
    slotCall.position = &pos;

    // 6. Nodes only.
    if (call.nodes_only)
    {
        trace (Stage::nodes);
        SG_Process_execute_node (&pos, left, right, sample_flags.data(), n, call.velocity, call.note,
                                 call.follow_transport != nullptr, block_state.readahead, c, call.legato);
        if (call.stats != nullptr)
            ++call.stats->node_passes;
        double result = 0.0;
        for (auto* chain : slot_chains)
        {
            if (chain == nullptr || chain->own_slot == nullptr || slots_clearing() || call.slots_rest)
                continue;
            const int type = chain->own_slot->fx_type;
            const bool full = type == 2 || type == 6 || type == 14 || type == 21;
            if (! full)
                continue; // node processing of a slot chain does nothing
            chain->block_state.block_flag = block_state.block_flag;
            chain->tracer = tracer;
            chain->slot_flags = sample_flags.data();
            const double r = chain->process_Stereo (slotCall);
            if (r != 0.0)
                result = r;
        }
        trace (Stage::end);
        return result;
    }

    // 7. The nodes.
    trace (Stage::nodes);
    SG_Process_execute_node (&pos, left, right, sample_flags.data(), n, call.velocity, call.note,
                             call.follow_transport != nullptr && *call.follow_transport, block_state.readahead, c,
                                 call.legato);
    if (call.stats != nullptr)
        ++call.stats->node_passes;

    // 8. The slots, unless the worker is to clear them or they rest for a load to come (the
    // output is silent meanwhile).
    const bool clearing = slots_clearing();
    double result = clearing || call.slots_rest ? 0.0 : process_slot_chains (slotCall);

    // 9. Shared value.
    trace (Stage::shared_value);
    if (result != 0.0)
        for (auto* chain : slot_chains)
            if (chain != nullptr && chain->own_slot != nullptr)
                chain->own_slot->forwarded_factor = result;

    // 10. to 12.
    if (random_sequence.random_fade_out)
    {
        trace (Stage::random_mode);
        random_mode_step (left, right, n);
    }
    else
    {
        level_guard_step (left, right, n);
        if (random_sequence.random_fade_in)
        {
            trace (Stage::fade_in);
            fade_in_step (left, right, n);
        }
    }
    trace (Stage::end);
    return result;
}

double Engine_FX_Chain::process_slot_chains (const ChainCall& call)
{
    double result = 0.0;
    // Each chain below is handed the top chain's event words, so one slot call serves them all;
    // a chain with a slot of its own goes straight to it (its entry's checks are this call's,
    // made at the top).
    uint32_t* const flags = sample_flags.data();
    const SlotCall slotCall = slot_call_of (call, flags);
    // The block comes in as the nodes left it, which no guard has seen.
    bool guarded = false;
    // The list as it stands: no slot changes the chain's structure (that is the job worker's, while
    // the audio rests), so it is read once, not again after every slot's call.
    Engine_FX_Chain* const* const chains = slot_chains.data();
    const size_t count = slot_chains.size();
    // What no slot's call reaches, taken once for the walk rather than again after each call the
    // compiler cannot see into: the block (the call record is the caller's, a slot is handed a copy
    // of its own), the statistics and the tracer (set from outside the audio path), this chain's
    // block flag (written before the walk, and below only into the chains under it), and the guard
    // scan's form. Whether a chain rests is not among them: an engine that wakes in its call wakes
    // every chain, the ones after it in this walk too.
    float* const left = call.left;
    float* const right = call.right;
    const int n = call.n;
    NIRD_DSP_STATS* const stats = call.stats;
    Tracer* const walkTracer = tracer;
    const bool blockFlag = block_state.block_flag;
    const bool avx2 = rsplold::avx2_path_runs();
    int64_t playingCalls = 0;
    static_assert (kSubBlock == Engine_FX::kMaxSubBlock, "the chain's sub-block is a slot's");
    // An oscillator engine in the first slot takes the held keys before anything of the walk runs
    // (asked here, not of every slot the walk visits).
    if (count > 0 && chains[0] != nullptr)
        if (Engine_FX* const first = chains[0]->own_slot.get();
            first != nullptr && first->fx_type == 7 && first->get_module() != nullptr)
        {
            trace (Stage::key_state);
            key_state_pass (*first, midi_window_count);
        }
    for (Engine_FX_Chain* const* next = chains; next != chains + count; ++next)
    {
        auto* chain = *next;
        if (chain == nullptr)
            continue;
        Engine_FX* const own = chain->own_slot.get();
        chain->slot_flags = flags;
        // A playing chain with a slot of its own is the common case: its slot runs here (what
        // process_own_slot does for it) with no test made after it; only a resting one may wake
        // in its call. Such a call gives no result.
        if (own != nullptr && ! chain->effects_disabled)
        {
            own->render_flag = blockFlag;
            ++playingCalls;
            if (walkTracer != nullptr)
                walkTracer->on_stage (Stage::slot, chain->chain_index);
            // The slot reads the event words the node processors wrote for this sub-block; its
            // block was checked at the top of the sub-block: the slot checks only its own state.
            own->process_sized_call (slotCall);
            // A guard's pass holds until something writes the block: a slot that passed it on
            // unread and unwritten leaves nothing for the guard to find.
            if (guarded && own->output_untouched)
                continue;
            guard_slot_output (*own, left, right, n, avx2);
            guarded = true;
            continue;
        }
        const bool resting = chain->effects_disabled;
        double r = 0.0;
        if (own != nullptr)
            r = chain->process_own_slot (call, slotCall, guarded, *this);
        else
        {
            chain->block_state.block_flag = block_state.block_flag;
            chain->tracer = tracer;
            r = chain->process_Stereo (call);
            guarded = false;
        }
        // An oscillator engine that still sounds woke its own chain: the slots after it (its
        // gates among them) must play too, or its voices would reach the output unshaped.
        if (resting && ! chain->effects_disabled)
            disable_all_effect_for_CPU (false);
        if (r != 0.0)
            result = r;
    }
    if (stats != nullptr)
        stats->slot_calls += playingCalls;
    return result;
}

SlotCall Engine_FX_Chain::slot_call_of (const ChainCall& call, uint32_t* flags) noexcept
{
    SlotCall slotCall;
    slotCall.left = call.left;
    slotCall.right = call.right;
    slotCall.side_a_left = call.side_a_left;
    slotCall.side_a_right = call.side_a_right;
    slotCall.side_b_left = call.side_b_left;
    slotCall.side_b_right = call.side_b_right;
    slotCall.triggers = reinterpret_cast<int*> (flags);
    slotCall.position = call.position;
    slotCall.sync_out = call.follow_transport;
    slotCall.offset_out = call.transport_value;
    slotCall.playing = call.position->isPlaying;
    slotCall.wave_tables = call.wave_tables;
    slotCall.midi = call.midi;
    slotCall.midi_offset = call.start;
    slotCall.n = call.n;
    slotCall.editor_open = call.editor_open;
    slotCall.forced_render = call.offline;
    slotCall.non_realtime = call.non_realtime;
    return slotCall;
}

//==============================================================================================
// MIDI learn and map

bool Engine_FX_Chain::midi_learn_step (int count)
{
    int channel = midi_learn.deferred_channel, controller = midi_learn.deferred_controller;
    if (! midi_learn.learn_deferred)
    {
        const juce::MidiMessageMetadata* event = nullptr;
        for (int i = 0; i < count && event == nullptr; ++i)
            if (is_learnable (midi_window[(size_t) i]))
                event = &midi_window[(size_t) i];
        if (event == nullptr)
            return false;
        const uint8_t status = event->data[0];
        const int hi = status & 0xF0;
        channel = channel_of (status);
        controller = hi == 0xB0 ? data_byte (*event, 1) : hi == 0xE0 ? 130 : 131;
    }
    // A job may be reading the nodes' assignments (a preset load plans the map it leaves): the
    // controller is kept and written once no job reads the chain, as a command would wait.
    if (jobs != nullptr)
        for (int k = 0; k < sorbel::JobWorker::kKinds; ++k)
            if (sorbel::job::reads_chain (k) && jobs->busy (k))
            {
                midi_learn.learn_deferred = true;
                midi_learn.deferred_channel = channel;
                midi_learn.deferred_controller = controller;
                return false;
            }
    midi_learn.learn_deferred = false;

    const int param = midi_learn.learn_param, lv = midi_learn.learn_level, node = midi_learn.learn_node;
    trace (Stage::learn);
    midi_learn.learn_param = midi_learn.learn_level = midi_learn.learn_node = -1;
    midi_learn.learn_done = true;
    midi_learn.learn_report_gate = -1;

    if (host_params != nullptr && param >= 0 && (size_t) param < host_params->size()
        && (*host_params)[(size_t) param] != nullptr && lv >= 0 && lv < kLevels)
    {
        if (SG* target = get_SG (0, lv, 0, node))
        {
            target->rec->SG_MIDIMAP_CH = channel;
            target->rec->SG_MIDIMAP_CC = controller;
            (*host_params)[(size_t) param]->midi_channel = channel;
            (*host_params)[(size_t) param]->midi_controller = controller;
            MIDIMAP_RE_LEARN_PARAM_FROM_SG();
            midi_learn.midimap_changed = true;
            MIDIMAP_CURRENT_VECTOR_RESET();
        }
    }
    MIDIMAP_refill();
    return true;
}

void Engine_FX_Chain::midi_map_step (int count)
{
    if (midimap == nullptr || midimap->empty() || count <= 0 || host_params == nullptr)
        return;
    for (int i = 0; i < count; ++i)
    {
        const auto& m = midi_window[(size_t) i];
        if (m.numBytes < 1)
            continue;
        const uint8_t status = m.data[0];
        const int hi = status & 0xF0;
        int controller = 0;
        float value = 0.0f;
        if (hi == 0xB0)
        {
            controller = data_byte (m, 1);
            value = std::min (1.0f, (float) data_byte (m, 2) * 0.0078125f);
        }
        else if (hi == 0xE0)
        {
            controller = 130;
            value = std::min (1.0f, (float) (data_byte (m, 2) * 128 + data_byte (m, 1)) * (1.0f / 16384.0f));
        }
        else if (hi == 0xD0)
        {
            controller = 131;
            value = std::min (1.0f, (float) data_byte (m, 1) / 127.0f);
        }
        else
            continue;
        const int channel = (status & 0x0F) + 1;

        for (const auto& e : *midimap)
        {
            if (e.channel != channel || e.controller != controller)
                continue;
            if (e.parameter < 0 || (size_t) e.parameter >= host_params->size())
                continue;
            auto* p = (*host_params)[(size_t) e.parameter];
            if (p == nullptr || p->midi_channel <= 0 || p->midi_controller <= 0)
                continue;
            if (! p->is_choice && p->float_param != nullptr)
                p->set_from_engine (value);
            else if (p->is_choice && p->choice_param != nullptr)
            {
                // The controller picks the nearer choice; a single choice is its own last one.
                const int cc = p->choice_count;
                float v = 0.0f;
                if (cc == 1 || (cc > 1 && value >= 1.0f))
                    v = 1.0f;
                else if (cc > 1)
                    v = sorbel::chain::choice_value (sorbel::chain::choice_index (value, cc), cc);
                p->set_from_engine (v);
            }
        }
    }
}

//==============================================================================================
// Random mode, level guard and fade-in

void Engine_FX_Chain::place_sequence_randomize()
{
    auto& r = random_sequence;
    r.randomize_placed = true;
    sorbel::RandomizeRequest request;
    if (jobs != nullptr && randomize_request (request, r.random_backwards, r.random_keep_seed, r.random_section))
        jobs->submit (sorbel::job::randomize, &request, sizeof (request));
}

bool Engine_FX_Chain::finish_sequence_randomize()
{
    auto& r = random_sequence;
    if (jobs == nullptr)
    {
        SORBEL_Randomize_V1 (r.random_backwards, r.random_keep_seed, r.random_section, false);
        return true;
    }
    if (! r.randomize_placed)
    {
        place_sequence_randomize();
        return false;
    }
    if (auto* done = jobs->take (sorbel::job::randomize))
    {
        const bool applied = apply_randomize (*static_cast<sorbel::RandomizeResult*> (done));
        jobs->retire (done);
        if (applied)
            return true;
        place_sequence_randomize(); // the structure was rebuilt since: again, from the chain as it is
        return false;
    }
    // Nothing on the way (no valid category, or nothing came of it): the randomize changes nothing.
    return ! jobs->pending (sorbel::job::randomize);
}

void Engine_FX_Chain::random_mode_step (float* left, float* right, int n)
{
    auto& r = random_sequence;
    // The randomize is prepared while the sequence fades out and stays silent; a newer request
    // before the silence ends replaces it.
    if (! r.randomize_placed && r.random_silence_after <= 0 && ! r.randomize_waiting && jobs != nullptr)
        place_sequence_randomize();
    if (r.random_silence_after > 0)
    {
        std::fill (left, left + n, 0.0f);
        std::fill (right, right + n, 0.0f);
        r.random_silence_after -= n;
        // The chains run for the rest of the silence once the slots are cleared; a clear that
        // is late makes the silence last until it is done.
        if (r.random_silence_after <= 0 && slots_clearing())
            r.random_silence_after = 1;
        if (r.random_silence_after <= 0)
        {
            r.random_silence_after = 0;
            r.random_gain = 0.0f;
            r.random_fade_out = false;
            r.random_fade_in = true;
        }
        return;
    }
    if (r.random_silence_before > 0 || r.randomize_waiting)
    {
        std::fill (left, left + n, 0.0f);
        std::fill (right, right + n, 0.0f);
        r.random_silence_before = std::max (0, r.random_silence_before - n);
        if (r.random_silence_before == 0)
        {
            // The silence lasts until the prepared randomize is in.
            r.randomize_waiting = ! finish_sequence_randomize();
            if (r.randomize_waiting)
                return;
            r.guard_started = false;
            r.guard_remaining = r.guard_window;
            r.guard_floor = 0.0f;
            r.guard_start_value = 0.0f;
            r.guard_holdoff = 0;
            r.random_silence_after = 2048;
            r.random_gain = 0.0f;
            r.random_fade_in = false;
        }
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        r.random_gain = std::max (0.0f, r.random_gain - r.random_step);
        left[i] *= r.random_gain;
        right[i] *= r.random_gain;
        if (r.random_gain <= 0.0f)
        {
            r.random_gain = 0.0f;
            std::fill (left + i, left + n, 0.0f);
            std::fill (right + i, right + n, 0.0f);
            r.random_silence_before = 8192;
            r.random_silence_after = 0;
            return;
        }
    }
}

void Engine_FX_Chain::level_guard_step (const float* left, const float* right, int n)
{
    auto& g = random_sequence;
    if (! g.guard_enabled || g.guard_remaining <= 0 || host_params == nullptr || g.guard_param < 0
        || (size_t) g.guard_param >= host_params->size())
        return;
    auto* p = (*host_params)[(size_t) g.guard_param];
    if (p == nullptr || p->float_param == nullptr)
        return;
    trace (Stage::level_guard);
    g.guard_peak = 0.0f;
    int i = 0;
    if (! g.guard_started)
    {
        for (; i < n; ++i)
            if (std::max (std::abs (left[i]), std::abs (right[i])) >= 0.001f)
            {
                g.guard_started = true;
                g.guard_start_value = p->last_value;
                g.guard_floor = 0.0f;
                g.guard_holdoff = 0;
                break;
            }
    }
    if (g.guard_started)
        for (; i < n && g.guard_remaining > 0; ++i)
        {
            if (g.guard_holdoff > 0)
                --g.guard_holdoff;
            else
                g.guard_peak = std::max (g.guard_peak, std::max (std::abs (left[i]), std::abs (right[i])));
            --g.guard_remaining;
        }
    constexpr float kCeiling = 0.822242677f;
    if (g.guard_started && g.guard_holdoff <= 0 && g.guard_peak > kCeiling)
    {
        const float current = p->last_value;
        const float lowered = std::max (g.guard_floor, current - 20.0f * std::log10 (g.guard_peak / kCeiling) / 72.0f);
        if (lowered < current - 0.0001f)
        {
            p->set_from_engine (lowered);
            p->last_value = lowered;
            g.guard_holdoff = std::max (1, (int) (0.05 * sample_rate));
            g.guard_peak = 0.0f;
        }
    }
}

void Engine_FX_Chain::fade_in_step (float* left, float* right, int n)
{
    auto& r = random_sequence;
    for (int i = 0; i < n; ++i)
    {
        if (r.random_gain == 0.0f && std::max (std::abs (left[i]), std::abs (right[i])) < 0.001f)
        {
            left[i] = right[i] = 0.0f;
            continue;
        }
        r.random_gain = std::min (1.0f, r.random_gain + r.random_step);
        left[i] *= r.random_gain;
        right[i] *= r.random_gain;
        if (r.random_gain >= 1.0f)
        {
            r.random_gain = 1.0f;
            r.random_fade_in = r.random_fade_out = false;
            return;
        }
    }
}

void Engine_FX_Chain::key_state_pass (Engine_FX& slot, int count)
{
    auto* engine = slot.get_ringmod();
    if (engine == nullptr)
        return;
    auto& k = engine->key_state;
    // Single precision throughout, multiplying by the float nearest 1/127 and stepping the
    // octave falloff by the float nearest 1/3, so the weights match bit for bit wherever read.
    constexpr float r127 = 0.0078740157f;
    constexpr float third = 0.333333343f;

    // 1. and 2.
    k.mpe_mode = midi_learn.mpem;
    k.mpe_global = midi_learn.mpeg;
    if (midi_learn.mpeg)
    {
        k.key_tracking_active = true;
        k.global_mode_was_on = true;
    }
    else if (k.global_mode_was_on)
    {
        k.channel1_velocity.fill (0.0f);
        k.channel1_timbre.fill (0.0f);
        k.channel1_pressure.fill (0.0f);
        k.velocity_weight.fill (1.0f);
        k.global_mode_was_on = false;
    }
    if (midi_learn.mpem)
        k.key_tracking_active = true;
    else if (! midi_learn.mpeg)
    {
        if (k.key_tracking_active)
        {
            for (auto& ch : k.channels)
                ch = {};
            k.key_tracking_active = false;
        }
        k.valid = false;
        return;
    }

    // 3. The events of this sub-block.
    for (int i = 0; i < count; ++i)
    {
        const auto& m = midi_window[(size_t) i];
        if (m.numBytes < 1)
            continue;
        const uint8_t status = m.data[0];
        const int c = channel_of (status);
        const int hi = status & 0xF0;
        const int d1 = data_byte (m, 1), d2 = data_byte (m, 2);
        const bool noteOn = hi == 0x90 && d2 > 0;
        const bool noteOff = hi == 0x80 || (hi == 0x90 && d2 == 0);
        const bool allOff = hi == 0xB0 && (d1 == 123 || d1 == 120);
        if (c == 1 && midi_learn.mpeg)
        {
            if (noteOn)
                k.channel1_velocity[(size_t) d1] = (float) d2 * r127;
            else if (noteOff)
                k.channel1_velocity[(size_t) d1] = 0.0f;
            else if (allOff)
                k.channel1_velocity.fill (0.0f);
        }
        else if (c >= 2)
        {
            auto& ch = k.channels[(size_t) c];
            if (noteOn)
            {
                if (! ch.pressure_before_note)
                    ch.pressure = 0.0f;
                ch.note = d1;
                ch.pressure_before_note = false;
            }
            else if (noteOff)
            {
                if (ch.note == d1)
                {
                    ch.note = -1;
                    ch.pressure = 0.0f;
                    ch.pressure_before_note = false;
                }
            }
            else if (hi == 0xB0 && d1 == 74)
                ch.timbre = (float) d2 * r127;
            else if (hi == 0xD0)
            {
                ch.pressure = (float) d1 * r127;
                ch.pressure_before_note = ch.note < 0;
            }
            else if (allOff)
                ch = {};
        }
    }

    // 4. and 5. Timbre (member mode) and pressure (global mode) spread over the octaves.
    if (midi_learn.mpem)
        k.timbre_weight.fill (0.0f);
    if (midi_learn.mpeg)
        k.pressure_weight.fill (0.0f);
    for (int c = 2; c <= 16; ++c)
    {
        const auto& ch = k.channels[(size_t) c];
        if (ch.note < 0 || ch.note > 127)
            continue;
        for (int key = ch.note % 12; key <= 127; key += 12)
        {
            float falloff = 1.0f;
            for (int d = std::abs (key - ch.note) / 12; d > 0; --d)
                falloff *= third;
            if (midi_learn.mpem)
                k.timbre_weight[(size_t) key] = std::min (1.0f, k.timbre_weight[(size_t) key] + ch.timbre * falloff);
            if (midi_learn.mpeg)
                k.pressure_weight[(size_t) key] = std::min (1.0f, k.pressure_weight[(size_t) key] + ch.pressure * falloff);
        }
    }

    // 6. Channel-1 velocity: each key follows the nearest held key of its pitch class.
    if (midi_learn.mpeg)
        for (int key = 0; key < 128; ++key)
        {
            int best = -1, bestDistance = 0;
            for (int j = key % 12; j <= 127; j += 12)
            {
                const float v = k.channel1_velocity[(size_t) j];
                if (v <= 0.0f)
                    continue;
                const int d = std::abs (key - j) / 12;
                if (best < 0 || d < bestDistance || (d == bestDistance && v > k.channel1_velocity[(size_t) best]))
                {
                    best = j;
                    bestDistance = d;
                }
            }
            if (best < 0)
                continue;
            const float v = k.channel1_velocity[(size_t) best];
            float falloff = 1.0f;
            for (int d = bestDistance; d > 0; --d)
                falloff *= third;
            k.velocity_weight[(size_t) key] = bestDistance == 0 ? v : (v - 1.0f) * falloff + 1.0f;
        }

    // 7.
    k.valid = true;
}

//==============================================================================================
// Node processors per sub-block

void Engine_FX_Chain::SG_Process_execute_node (juce::AudioPlayHead::CurrentPositionInfo* pos, float* left,
                                               float* right, uint32_t* flags, int n, float x0, float x1, bool a,
                                               bool b, bool c, bool d)
{
    if (node_processors == nullptr)
        return;

    // 2. Tempo memory. The processor passes on only usable host tempos (it keeps the last one); a
    // tempo that is zero, negative or not finite all the same counts as 120 BPM, as it does for
    // the synced nodes.
    bool tempoChanged = false;
    const double hostBpm = pos != nullptr ? pos->bpm : 120.0;
    const double bpm = std::isfinite (hostBpm) && hostBpm > 0.0 ? hostBpm : 120.0;
    const int num = pos != nullptr ? pos->timeSigNumerator : 4;
    const int den = pos != nullptr ? pos->timeSigDenominator : 4;
    if (bpm != last_bpm || num != last_num || den != last_den)
    {
        bar_length = SG_bar_seconds (bpm, num, den); // the nodes' bar, so the two never disagree
        tempoChanged = true;
        last_bpm = bpm;
        last_num = num;
        last_den = den;
    }

    // 3. Re-sync pulses after a preset load.
    bool pulse = false;
    if (block_state.resync_pulses >= 0 && block_state.resync_seconds >= 0.0)
    {
        block_state.resync_seconds -= n * sample_period;
        if (block_state.resync_seconds < 0.0)
        {
            block_state.resync_seconds = 0.017;
            --block_state.resync_pulses;
            pulse = true;
        }
    }
    const bool pulseAfterValues = pulse && block_state.pulses_after_values;
    if (block_state.resync_pulses < 0)
        block_state.pulses_after_values = false;

    // 4. Which slots are active, every 370 ms of audio, on a re-sync pulse and when a note starts
    // in this sub-block. Counted in processed audio, not wall-clock time, so an offline render
    // (faster or slower than real time) evaluates the same nodes at the same samples every time;
    // a note start refreshes at once, so a silent oscillator slot that the note wakes gets its
    // knobs evaluated from the note's first sub-block instead of up to 370 ms later.
    bool listChanged = false;
    active_refresh_ms += n * sample_period * 1000.0;
    const auto* shots = midi_shots.midishot_values;
    const bool noteStarts = midi_shots.midishot_mode > 0 && shots != nullptr && n > 0 && shots[0] <= 0
                            && shots[n - 1] >= 0;
    bool knobPass = knobs_set && ! reinit;
    knobs_set = false;
    const bool valuesPass = knob_consumers.take_values_pass();
    if (! active_refreshed_once || active_refresh_ms >= 370.0 || pulse || noteStarts)
    {
        active_refreshed_once = true;
        active_refresh_ms = 0.0;
        active_scratch.clear();
        get_realtime_active_effect_list (active_scratch);
        listChanged = active_scratch != active_effects;
        active_effects.swap (active_scratch);
    }

    // 5. Full set-up pass, the pass over the knobs a knob set reached, or the light path. The
    // knobs' pass stands in for a full one only where the knob set is its one reason: the other
    // knobs keep what their last set-up decided, as on the light path. After a pass that had
    // every processor evaluated (a restart, a re-sync pulse) that is everything, so such a knob
    // set sets up every knob, each deciding by its own state, and the run list shrinks again.
    // A host-values pass stands in for a restart the same way: the knobs its moved values reach
    // are set up as a restart sets them up. Where the narrower pass cannot be made, it is the
    // restart it stood in for.
    bool otherReason = process_counter % 500 == 0 || tempoChanged || reinit || c || pulse || listChanged;
    const bool reachedOnly = knobPass && ! otherReason && knob_set_pass == KnobSetPass::consumers && run_list.built()
                             && ! run_list_forced && knob_consumers.knob_count() == node_processors->size();
    const bool restartReached = reachedOnly && valuesPass;
    if (valuesPass && ! reachedOnly && ! reinit)
    {
        reinit = otherReason = true;
        knobPass = false;
    }
    // A pulse of those a values pass asked for, with no other reason for a full pass: the knobs
    // whose set-up the pulse would change are set up as it sets them up, the others keep what
    // their last set-up decided (the values pass left every processor holding its node's values,
    // and the knobs its moved values reach set up as a restart sets them up).
    const bool pulseReached = pulseAfterValues && KnobConsumers::pulses_reach() && ! reinit
                              && ! tempoChanged && ! c && ! listChanged && ! knobPass && process_counter % 500 != 0
                              && knob_set_pass == KnobSetPass::consumers && run_list.built()
                              && knob_consumers.knob_count() == node_processors->size() && knob_consumers.pulse_reaches_all();
    const bool full = (otherReason || knobPass) && ! reachedOnly && ! pulseReached;
    ++process_counter;
    if (process_counter >= 500 * 1000)
        process_counter = 0;
    const std::vector<uint32_t>* reached = nullptr;
    if (reachedOnly)
    {
        // A new evaluation pass, as on the light path, for the knobs that are not set up again.
        SG_Processor::begin_evaluation_pass();
        reached = &knob_consumers.take_visits();
        preinit_list.clear();
        for (const uint32_t k : *reached)
            if (SG_Processor* p = (*node_processors)[k])
                p->SG_Process_node_Pre_Process_Init (preinit_list, sample_rate, restartReached, true, bar_length, false,
                                                     false, active_effects, false, ! restartReached);
    }
    else if (pulseReached)
    {
        SG_Processor::begin_evaluation_pass();
        reached = &knob_consumers.take_pulse_visits (*node_processors, { bar_length, b, editor_link.edit_active });
        preinit_list.clear();
        for (const uint32_t k : *reached)
            if (SG_Processor* p = (*node_processors)[k])
                p->SG_Process_node_Pre_Process_Init (preinit_list, sample_rate, false, true, bar_length, false, true,
                                                     active_effects, false, false);
        // As after the whole pulse: a knob set before the next full pass sets up every knob.
        run_list_forced = true;
    }
    else if (full)
    {
        // A new evaluation pass here too: a node the pass does not set up but still evaluates (the
        // parent of a resting knob whose need flag is set, a free-running "LFO") runs once in
        // this sub-block as in any other, whatever the thread's previous pass was (another
        // instance's, or this one's last sub-block, in which it already ran).
        SG_Processor::begin_evaluation_pass();
        run_list_forced = reinit || pulse;
        if (reinit)
        {
            ++restart_passes;
            // Restarted since the values pass: the pulses to come set up every knob again.
            block_state.pulses_after_values = false;
        }
        knob_consumers.forget();
        preinit_list.clear();
        SG_Processor::set_up_each (*node_processors, preinit_list, sample_rate, reinit, true, bar_length, tempoChanged,
                                   pulse, active_effects, listChanged, knobPass);
    }
    else
        SG_Processor::begin_evaluation_pass();
    if (reachedOnly || full || pulseReached)
        set_up_visits += preinit_list.size();
    if (pulseReached)
        ++reached_pulses;
    if (knobPass && ! otherReason)
        ++knob_set_passes;

    // 6. The shape editor's record.
    editor_link.editor_update.live_edit = editor_link.edit_active;
    editor_link.editor_update.edit_rack = editor_link.edit_rack;
    editor_link.editor_update.edit_level = editor_link.edit_level;
    editor_link.editor_update.edit_node = editor_link.edit_node;

    // 7. The nodes: a set-up pass calls every processor with work and lists them, as it goes, until
    // the next one; the passes between call only the listed ones (a call to any other does nothing,
    // so none is made). The arguments are the same for every call of the sub-block: made once.
    auto* positions = const_cast<long long*> (reinterpret_cast<const long long*> (midi_shots.midishot_values));
    const SG_NodeCall node_call = SG_Processor::make_call (pos, &sg_chain, left, right, flags, n,
                                                           &editor_link.editor_update, reinit || knobPass, true,
                                                           bar_length, tempoChanged, positions, a, b, x0, x1, d);
    const auto call = [&] (SG_Processor* p)
    {
        p->SG_Process_node_Process (node_call);
        if (editor_link.editor_update.trigger_mode != editor_link.change_watch)
        {
            editor_link.change_watch = editor_link.editor_update.trigger_mode;
            editor_link.change_notice = true;
            editor_link.knob_force = true;
            midi_shots.midishot_mode = editor_link.change_watch;
        }
    };
    const auto inputs_now = [&]
    {
        NodeRunList::CallInputs inputs;
        inputs.record_generation = SG_record_generation.load (std::memory_order_relaxed);
        inputs.edit_rack = editor_link.editor_update.edit_rack;
        inputs.edit_level = editor_link.editor_update.edit_level;
        inputs.edit_node = editor_link.editor_update.edit_node;
        inputs.live_edit = editor_link.editor_update.live_edit;
        inputs.readahead = b;
        inputs.kept_key = node_call.kept_key;
        inputs.bar_bits = std::bit_cast<uint64_t> (node_call.bar_seconds);
        inputs.no_retrigger = node_call.no_retrigger;
        inputs.triggers = node_call.triggers;
        return inputs;
    };
    if (reached != nullptr)
        run_list.run_visiting (*node_processors, *reached, call);
    else if (full || ! run_list.built())
        run_list.build_running (*node_processors, call, full && (reinit || pulse), inputs_now);
    else
        run_list.run (call, inputs_now);
    reinit = false;
}

void Engine_FX_Chain::get_realtime_active_effect_list (std::vector<bool>& list) const
{
    if (own_slot != nullptr)
        list.push_back (own_slot->get_is_active());
    for (auto* c : slot_chains)
        if (c != nullptr)
            c->get_realtime_active_effect_list (list);
}

void Engine_FX_Chain::disable_all_effect_for_CPU (bool off)
{
    if (off == effects_disabled)
        return;
    effects_disabled = off;
    for (auto* c : slot_chains)
        if (c != nullptr)
            c->disable_all_effect_for_CPU (off);
}

void Engine_FX_Chain::update_Sync (const juce::AudioPlayHead::CurrentPositionInfo& position, bool resync, bool clear,
                                   double x)
{
    for (auto* c : slot_chains)
        if (c != nullptr)
            c->update_Sync (position, resync, clear, x);
    if (resync)
        for (auto* n : sg_chain)
            if (n != nullptr && n->rec->SG_MODE == SG_KIND_LFO)
                n->rec->sync_dirty = true;
    if (clear && own_slot != nullptr)
        own_slot->Clear_Buffers();
}

void Engine_FX_Chain::follow_rest_in_nodes (const juce::AudioPlayHead::CurrentPositionInfo& position, float velocity) noexcept
{
    if (effects_disabled && ! lfos_held && velocity > 0.0f)
    {
        // Without a velocity an LFO writes nothing: its last sub-block's stream would otherwise
        // be read, and followed sample by sample, for as long as the rest lasts.
        for (auto* p : modulation_processors)
            if (p != nullptr && p->node != nullptr && p->node->rec != nullptr && p->node->rec->SG_MODE == SG_KIND_LFO
                && p->stride != 0)
            {
                p->out[0] = p->current_out;
                p->stride = 0;
            }
        lfos_held = true;
    }
    else if (! effects_disabled && lfos_held)
    {
        update_Sync (position, true, false, 0.0);
        lfos_held = false;
    }
}

void Engine_FX_Chain::Clear_Buffer_After_Load_Preset()
{
    clear_slot_buffers();
    reset_role_envelopes();
}

void Engine_FX_Chain::clear_slot_buffers()
{
    for (auto* c : slot_chains)
        if (c != nullptr)
            c->clear_slot_buffers();
    if (own_slot != nullptr)
        own_slot->Clear_Buffers();
}

void Engine_FX_Chain::place_slot_clear()
{
    if (jobs == nullptr)
    {
        Clear_Buffer_After_Load_Preset();
        return;
    }
    reset_role_envelopes();
    jobs->submit (sorbel::job::slot_clear, nullptr, 0);
}

void Engine_FX_Chain::clear_slots_after_load()
{
    if (load_work_in_place)
        Clear_Buffer_After_Load_Preset();
    else
        place_slot_clear();
}

bool Engine_FX_Chain::slots_clearing() const noexcept
{
    return jobs != nullptr && jobs->busy (sorbel::job::slot_clear);
}

void Engine_FX_Chain::rest_while_clearing (int n) noexcept
{
    auto& r = random_sequence;
    if (r.random_fade_out && r.random_silence_after > 0)
        r.random_silence_after = std::max (1, r.random_silence_after - n);
}

void Engine_FX_Chain::reset_role_envelopes()
{
    for (auto* c : slot_chains)
        if (c != nullptr)
            c->reset_role_envelopes();
    if (role_processors != nullptr && own_slot == nullptr)
        for (auto* p : *role_processors)
            if (p != nullptr && p->adsr != nullptr)
            {
                const float rate = (float) (p->sample_rate > 0.0 ? p->sample_rate : 44100.0);
                // A fresh envelope in the same storage: a load on the audio thread allocates nothing.
                using Adsr = ziv::dsp::ctrl::env::AdsrRc;
                Adsr* envelope = p->adsr.get();
                envelope->~Adsr();
                new (envelope) Adsr();
                p->adsr->set_sample_freq (rate);
                p->gate = false;
                p->last_trigger = -1;
            }
}
