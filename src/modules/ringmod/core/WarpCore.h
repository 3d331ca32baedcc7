// State and call record of the oscillator render core. The core renders one oscillator (one side,
// voice slot and wave lane) for one block in one of 16 modes; the render entry in front of it adds
// the partner oscillator, the modulation-amount glide, the formant micro-filter and the bowed
// string. Everything here is allocated with the module and reused: the audio thread only reads
// and writes it.
#pragma once

#include "dsp/foundation/rsplold/ResamplerFltPhaseWarp.h"
#include "modules/ringmod/core/CurveVoiceValues.h"
#include "modules/ringmod/core/ModeState.h"
#include "modules/ringmod/core/RenderCoreMath.h"
#include "modules/ringmod/WaveLanes.h"
#include "modules/wavebank/SORBEL_WarpOscBank.h"

#include <array>
#include <bit>
#include <cstdint>
#include <memory>

class NIRD_SHAPE_Store;

namespace sorbel::ringmod::core
{
inline constexpr int kModeCount = 16;
// Longest stretch the core renders in one piece (longer calls are cut); the scratch arrays hold
// this many samples times the largest oversampling factor.
inline constexpr int kChunk = 64;
inline constexpr int kMaxOversampling = 16;

// One render call, by name. Streams index sample i at offset + i (stride 1) or hold one value.
struct WarpRenderCall
{
    int slot = 0;                    // voice slot 0..54
    int lane = 0;                    // wave lane 0..kLanes-1: the oscillator's state and wave
    float* out = nullptr;            // mono, n samples, written in place
    int n = 0;
    NIRD_SHAPE_Store* shape = nullptr; // the voice shaper's transfer shape (the voice's curve)
    float amount = 0.0f;             // mode amount 0..1
    bool oversampled = false;        // render through the voice shaper's oversampler
    double rate_ratio = 1.0;         // handed to the voice shaper unchanged
    CoreStream wet;                  // wet gain w (null: 1)
    CoreStream level;                // dry/wet position a (null: 1)
    bool core_on = true;             // false: the plain wavetable tone
    bool shaper_on = false;          // mode 0 runs the voice shaper
    bool shape_changed = false;      // asks the voice shaper for a crossfade to the shape
    int mode = 0;
    bool bipolar = false;            // curve reads as odd curves around their middle
    int ratio_flags = 0;             // kRatio3to2 | kRatio2 | ...
    double modulator_ratio = 1.0;    // the ratio of the flags, as the caller computes it
    double pitch_offset = 0.0;       // 1/65536 octave
    int offset = 0;                  // block offset into the streams and the curve-value ramps
    bool side = false;               // false left state set, true right
    NIRD_SHAPE_Store* formant_shape = nullptr; // formant position curve
    CoreStream formant_position;
    const SORBEL_WarpCurveVoiceValues* values = nullptr;
    int bank_offset = 0;             // index of sample 0 of this call in the wave bank's block
};

// The glide of the modulation amount (render entry): while it runs, its filter memory stands in
// for the voice's.
struct WarpGlide
{
    int key = 0;
    int last_mode = -1;
    float current = 0.0f;
    SORBEL_WarpFilterState filter;
};

// Mode 5's reads ahead of a block's first piece, kept from the block before: the curve's jump
// where its phase wraps (its values at the cycle's end and start) and its value at the phase the
// block starts from, which the block before read last. Each depends on nothing but the bank's
// waves (the source), the read context and the phase: a block whose source and context equal
// them to the bit, starting at that phase, takes them instead of reading them again.
struct KeptLeadReads
{
    SORBEL_WarpOscBank::PhaseSource source;
    int32_t mip_level = 0, next_level = 0, flags = 0;
    uint32_t fraction = 0;
    bool morph = false;
    bool held = false;
    uint64_t phase = 0; // the bits of the phase `last` was read at
    double jump = 0.0;
    float last = 0.0f;

    // Whether a block in this context starting at phase `at` may take them: then only its run's
    // source is left to compare.
    bool holds (const SORBEL_WarpOscBank::ReadContext& ctx, double at) const noexcept
    {
        return held && phase == std::bit_cast<uint64_t> (at) && mip_level == ctx.mip_level && next_level == ctx.next_level
               && fraction == std::bit_cast<uint32_t> (ctx.fraction) && flags == ctx.flags && morph == ctx.morph;
    }
    void keep (const SORBEL_WarpOscBank::PhaseSource& s, const SORBEL_WarpOscBank::ReadContext& ctx, double at, double wrap_jump,
               float value) noexcept
    {
        source = s;
        mip_level = ctx.mip_level;
        next_level = ctx.next_level;
        fraction = std::bit_cast<uint32_t> (ctx.fraction);
        flags = ctx.flags;
        morph = ctx.morph;
        held = true;
        phase = std::bit_cast<uint64_t> (at);
        jump = wrap_jump;
        last = value;
    }
};

// Mode 5's modulator phases for the piece after an oscillator's last one, made beside that one's
// read offsets (fm_offsets_with_phases_avx): the phases from the phase with bits `from` by the
// step with bits `step`, with their wraps, to the bit. A piece that starts there with that step
// takes its first ones (count at most) instead of stepping them again.
struct NextPhases
{
    static constexpr int kWraps = 8;
    uint64_t from = 0, step = 0;
    int count = 0; // 0: none kept
    int wrap_count = 0;
    int wraps[kWraps] {};
    KeptLeadReads lead_reads;
    // Room for the three lead phases a block's first piece places before its own (the reads at
    // the cycle's end and start): a piece reads its kept phases where they lie, not from a copy.
    double lead[3] {};
    double seq[2 * kChunk + 1] {};
};

// Everything one oscillator keeps between blocks.
struct WarpVoiceState
{
    bool prepared = false;
    bool partner_aligned = false;
    uint32_t binding = 0;            // the lane binding this state was prepared for
    WarpGlide glide;
    double transient[8] = {};        // two biquads on the partner, two on the core's output
    int stored_mode = -1;
    bool stored_core_on = false;
    double main_phase = 0.0;         // modulator / curve oscillator phase, cycles in [0, 1)
    double smoothed = 0.0;           // smoothed amount; the FM depth in mode 5
    double fm_offset = 0.0;          // FM phase offset, cycles (mode 5)
    // Modes 1-5's table read levels (a pure memo: no reset clears it). Beside the phases the
    // call reads anyway: in the mode record (about 41 KB a state) it took a line and a page of
    // its own in every call.
    ReadLevelsMemo levels;
    // Mode 3's pitch powers 2^p and 2^(p A) for the last p and p A this oscillator had: its
    // offset and amount mostly hold from block to block (the first values are those of p = 0).
    double powers_p = 0.0, powers_pa = 0.0, powers_down = 1.0, powers_up = 1.0;

    // A change of mode (or of the render core's switch) changes the waveform at once; the output
    // crossfades from the last sample before the change to the new waveform.
    int rendered_as = -3;            // mode rendered last, -2 for the plain tone, -3 none yet
    float last_out = 0.0f;
    float declick = 0.0f;            // the held sample the crossfade starts from
    int declick_length = 0, declick_left = 0;

    // Whether the state is ready for its lane's current binding: its preparation would change
    // nothing (the callers test this before they call it).
    bool prepared_for (uint32_t lane_binding) const noexcept { return prepared && binding == lane_binding; }
};

// A voice's tone rendered ahead of its core call, for side 0 of one slot and lane, with its
// reader's state before and after: the core's first whole-block tone read takes it over when the
// reader still stands where the render started, and otherwise reads the tone itself.
struct ToneAhead
{
    bool valid = false;
    int n = 0;
    int pause = 0;                   // blocks without a tone ahead after one went unused
    rsplold::ResamplerFltPhaseWarp::PlainState from, to;
    alignas (16) float tone[kChunk] {};
};

// A warped voice (modes 1 and 5) whose reads are made while its decimation and the steps after
// it wait: the voice loop decimates several such voices side by side, then finishes each. Also
// the voice's own output, which the loop mixes in the voices' order once all are ready.
struct DeferredWarp
{
    bool taken = false;              // the core left this voice's decimation to the loop
    bool gained = false;             // the reads' gains apply after the decimation
    bool one_gain = false;           // gained by one_value alone (gain[] is not written then)
    float one_value = 1.0f;
    WarpRenderCall call;             // the entry's call, out at `left`
    const float* right = nullptr;    // the voice's right side (left itself where both sound alike)
    alignas (32) float reads[2 * kChunk] {};
    alignas (32) float gain[kChunk] {};
    alignas (32) float left[kChunk] {};
    alignas (32) float right_side[kChunk] {};
};

struct WarpCoreStore
{
    static constexpr int kStates = 2 * kVoiceSlots * kLanes;
    static int index (bool side, int slot, int lane) noexcept { return ((side ? 1 : 0) * kVoiceSlots + slot) * kLanes + lane; }

    std::array<WarpVoiceState, kStates> voices {};
    // Beside voices (the same index), apart so that the states stay small for the other modes.
    std::array<NextPhases, kStates> next_phases {};
    // The kept phases beside st, one of voices.
    NextPhases& next_phases_of (const WarpVoiceState& st) noexcept { return next_phases[(size_t) (&st - voices.data())]; }
    std::unique_ptr<rsplold::ResamplerFltPhaseWarp[]> partners; // one per state
    struct ModePoolFree
    {
        void operator() (ModeVoiceState* pool) const noexcept;
    };
    std::unique_ptr<ModeVoiceState[], ModePoolFree> modes;      // modes 6-15, one per state
    std::unique_ptr<ToneAhead[]> ahead;                         // [slot * kLanes + lane], side 0
    std::unique_ptr<DeferredWarp[]> deferred;                   // [voice draw * kLanes + lane]
    // The entry the core call being made may leave its decimation in (null: it decimates itself;
    // the render entry sets it around the call), and whether the voice loop offers such entries
    // at all (the same samples either way; tests compare).
    DeferredWarp* defer_to = nullptr;
    bool defer_decimation = true;
    uint64_t deferred_reads = 0; // core calls that left their decimation to the voice loop
    uint64_t kept_lead_reads = 0; // mode 5's blocks that took their lead reads from the block before

    // Module state the renderer sets for the entry and the core.
    bool partner_switch = false;
    bool partner_force = false;
    bool fade_in_charge = false;     // a mode change fade carries this block: no held-sample declick
    bool bank_shaper = false;        // a wave bank is ready for mode 0's curve path
    bool ow6db = false;              // mode 3's curve oscillator at double level
    int transient_length = 1;        // samples covered by the transient tables
    float wet_slope = 0.0f, wet_offset = 0.0f;
    float default_morph = 0.5f;
    std::array<float, kVoiceSlots> morph_start {}, morph_end {};
    std::array<float, kVoiceSlots> mpe_start {}, mpe_end {};
    int mpe_length = 1;
    // The amount smoothing's constants for the last rate and block length seen: every voice of a
    // block takes the same ones.
    double smoothing_rate = -1.0;
    int smoothing_n = -1;
    double smoothing_coef = 0.0;  // 1 - exp (-1 / tau)
    double smoothing_block = 0.0; // exp (-n / tau)

    // The voice shapers' view of the transfer shape: a change bumps the generation, and each
    // shaper crossfades once when it next runs with a generation it has not seen.
    uint32_t shape_generation = 1;
    std::array<uint32_t, 2 * kVoiceSlots> shaper_seen {};

    // Curve values per voice slot, filled by the renderer each block.
    std::array<SORBEL_WarpCurveVoiceValues, kVoiceSlots> values {};
    std::array<float, kVoiceSlots> voice_x {}; // each voice's position 0..1 in its group
    StringLoopCache loop_cache;

    // The voice loop's outputs of a batch of voices (both sides each), which it mixes in one pass
    // once the batch is full or the note's voices are done (blocks of at most kChunk samples).
    static constexpr int kMixBatch = 16;
    alignas (32) float mix_sides[kMixBatch][2][kChunk] {};

    // Scratch (per call, never across calls).
    alignas (16) float partner_out[kChunk] {};
    alignas (16) float warp[kChunk * kMaxOversampling] {};
    alignas (16) float mix[kChunk * kMaxOversampling] {};
    alignas (16) float gain[kChunk * kMaxOversampling] {};
    alignas (16) float dry[kChunk * kMaxOversampling] {};
    alignas (16) float formant_pos[kChunk] {};
    alignas (16) float formant_wet[kChunk] {};
    alignas (16) float level_ones[kChunk] {};
    // Modes 6-15: partial sums, readings and per-sample phases of one chunk.
    alignas (16) float sum_new[kChunk] {};
    alignas (16) float sum_old[kChunk] {};
    alignas (16) float read_a[kChunk] {};
    alignas (16) float read_b[kChunk] {};
    alignas (16) float partial_scratch[kChunk] {};
    double phases_a[kChunk] {};
    double phases_b[kChunk] {};

    // May throw std::bad_alloc (the mode records hold a STRING line each).
    WarpCoreStore();
    ModeVoiceState& mode_state (int index) noexcept { return modes[(size_t) index]; }
    // Every oscillator unprepared (light reset): the next use prepares it again.
    void unprepare_all() noexcept;
    void unprepare_slot (int slot) noexcept;
};

// The gains a deferred mode-1 or mode-5 voice's samples take after their decimation (n samples
// of out, in place).
void finish_mode_1_or_5 (const DeferredWarp& d, float* out, int n) noexcept;

// n samples of the call's tone: the tone rendered ahead for its oscillator when it fits, else the
// reader's own interpolate_block. Either way the reader ends where interpolate_block leaves it.
void take_tone (WarpCoreStore& store, const WarpRenderCall& c, rsplold::ResamplerFltPhaseWarp& reader, float* out,
                int n) noexcept;
// take_tone, except that a tone rendered ahead stays where it lies (until the next render ahead):
// returns where the n samples are, the tone ahead or out.
float* take_tone_in_place (WarpCoreStore& store, const WarpRenderCall& c, rsplold::ResamplerFltPhaseWarp& reader, float* out,
                           int n) noexcept;
}
