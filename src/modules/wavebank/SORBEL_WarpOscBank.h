// A bank of band-limited single-cycle waves built in the background from the shapes of one
// shape-generator node, played and morphed by the oscillator engine on the audio thread.
//
// The audio thread copies the node's shapes into a request, the bank's own builder thread turns
// the request into waves, publishes the finished bank, and the audio thread adopts it with a
// 10 ms crossfade from the bank it replaces. The two threads meet only in atomics: the audio side
// never locks, waits, allocates or frees; every bank is freed by the builder.
//
// Audio-side use, once per block and in this order:
//   begin_block -> request_build -> adopt_published -> fill_block_locations -> reads -> end_block
#pragma once

#include "dsp/foundation/rsplold/KernelPath.h"
#include "shapes/WarpSnapshot.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>

// Identifies one state of one node's shapes: the node's unique source id and its shape revision.
struct SORBEL_WarpKey
{
    uint64_t source_id = 0;
    uint64_t revision = 0;

    friend bool operator== (const SORBEL_WarpKey&, const SORBEL_WarpKey&) = default;
};

class SORBEL_WarpOscBank
{
public:
    // How the builder evaluates one segment, provided by the owner. `sample` gives y (0..1) of the
    // segment's curve at x and is called from the builder thread and from the audio thread's curve
    // reads, so it must be safe to call from both at once (read-only). `release` runs exactly once,
    // when the bank is destroyed or its construction fails. All three must be set. `sample_run`,
    // when set, gives `sample` of count positions on one segment (the same values); the audio
    // thread's block reads take it instead of one call per position.
    struct Sampler
    {
        void* user = nullptr;
        float (*sample) (void* user, float x, const SORBEL_WarpSegment& segment) = nullptr;
        void (*release) (void* user) = nullptr;
        void (*sample_run) (void* user, const SORBEL_WarpSegment& segment, const float* x, int count, float* out) = nullptr;
    };

    // Fills a snapshot from a node (the shape-generator's SG::SORBEL_copy_warp_snapshot); true
    // when it copied 1..64 shapes.
    using CopyOperation = bool (*) (void const* source, SORBEL_WarpSnapshot& snapshot);

    // Filled by a reader for its reads.
    struct ReadContext
    {
        int32_t mip_level = 0;  // level read by the table reads, 0 = full resolution (0..11)
        int32_t next_level = 0; // second level, blended in by `fraction`
        float fraction = 0.0f;  // weight of next_level, 0..1
        int32_t flags = 0;      // table read: bit 0 mirrored, bit 1 detrended (0..3)
        bool morph = false;     // read_curve uses the voice morph lists when prepared this block
    };

    enum class CurveKind : int32_t
    {
        Plain = 0,         // the wave's segments at the position clamped to 0..1
        Segmented = 1,     // as Plain; mirrored: the repeated, alternating reading
        PhaseMap = 2,      // the segments at the wrapped position, with bend and optional mirror
        TransferCurve = 3, // odd transfer curve -1..1 with the repeat as input drive and folding
        RepeatValue = 4    // the wave's repeat value
    };

    enum MorphMode : int32_t
    {
        kMorphStep = 0,
        kMorphLinear = 1,
        kMorphSmooth = 2
    };

    // The bank's morph mode for a shape-generator node's morph mode: 0 steps, 1 moves smoothly,
    // any other value linearly.
    static constexpr int morph_mode_for_node (int node_mode) noexcept
    {
        return node_mode == 0 ? kMorphStep : (node_mode == 1 ? kMorphSmooth : kMorphLinear);
    }

    enum class Which
    {
        current,
        previous
    };

    static constexpr int kMaxBlock = 32768;  // longest block the bank serves
    static constexpr int kWaveLength = 2048; // samples per cycle at level 0
    static constexpr int kLevels = 12;       // mip levels per table
    static constexpr int kMaxShapes = 64;

    // Starts the builder thread. `notify` (may be null) is set to true whenever a bank is published
    // or adopted; the owner clears it by exchange. Throws std::invalid_argument ("WARP sampler
    // manquant") for an incomplete sampler and std::system_error when no thread can be started;
    // the sampler's release runs before either propagates.
    SORBEL_WarpOscBank (const Sampler& sampler, std::atomic<bool>* notify);
    // Stops and joins the builder (a build in progress ends at its next stop test), frees every
    // bank and calls the sampler's release once.
    ~SORBEL_WarpOscBank();

    SORBEL_WarpOscBank (const SORBEL_WarpOscBank&) = delete;
    SORBEL_WarpOscBank& operator= (const SORBEL_WarpOscBank&) = delete;

    // ---- block protocol (audio thread)

    // morph_mode: kMorphStep, kMorphLinear or kMorphSmooth. The bank serves this block only when
    // `enabled` holds and 1 <= sample_count <= kMaxBlock; otherwise every read gives its fallback.
    void begin_block (int morph_mode, int sample_count, bool enabled) noexcept;
    // Copies the node's shapes into a request when its key differs from the last requested one
    // and the builder is idle. A refused copy is not retried until the key changes.
    void request_build (SORBEL_WarpKey key, CopyOperation copy, void const* source) noexcept;
    // Takes a finished bank when no swap is running; starts the crossfade of 10 ms at sample_rate
    // (Hz; 441 samples when the rate is unusable).
    void adopt_published (double sample_rate) noexcept;
    // Per-sample morph locations of the block. position: the node's morph position 0..1. stream:
    // per-sample positions (stride 1) or one value (stride 0), or null; reference: the stream's
    // block value, from which the per-sample offsets of the voice morphs are measured.
    void fill_block_locations (float position, const float* stream, int stride, float reference) noexcept;
    void end_block() noexcept;

    // ---- before the blocks (while no block runs: the owner's preparation for playing)

    // Asks for the bank of a node's shapes as request_build does, whether or not the coming
    // blocks are served, and waits until the builder has finished it (published, or failed).
    // The first served block then adopts it whatever the speed of the machine and of the blocks,
    // so two runs of the same input in real time sound the same. Returns at once when that key
    // was requested already and nothing is pending.
    void build_before_blocks (SORBEL_WarpKey key, CopyOperation copy, void const* source) noexcept;

    // ---- offline rendering (blocks: never from a real-time audio thread)

    // Waits until the builder has finished the requested build (published, or failed) and freed
    // the bank retired by this block, so that adopt_published takes whatever a build gives at the
    // same block however slow the machine is. Called between request_build and adopt_published
    // by renders that may wait; returns at once when nothing is pending or the builder has stopped.
    void wait_for_builder() const noexcept;
    // Whether that wait would return at once: no build pending or running and no bank to free.
    bool builder_settled() const noexcept;

    // ---- reads (audio thread)

    // Locations of a voice's own morph position x (0..1) plus the block's offsets. False when the
    // bank is not serving this block, holds no bank or x is not finite. Repeated calls with the
    // same arguments in one block are free.
    // The render core asks it for every voice with the same x: a repeat of the last x that was
    // prepared in this block is answered here, without a call.
    bool prepare_voice_morph (float x) noexcept { return x == held_voice_morph || prepare_voice_morph_anew (x); }
    // As prepare_voice_morph, with a ramp from `from` to `to` added across the block.
    bool prepare_voice_morph_ramp (float x, float from, float to) noexcept;

    // A curve of the located waves at `position` for sample `sample_index` of the block,
    // crossfaded from the previous bank (or from `fallback` when there is none) while a swap runs.
    // amount 0..1 blends the transfer curve toward the straight line. Never returns a non-finite
    // value: unusable inputs and states give `fallback`.
    float read_curve (const ReadContext& context, float position, int sample_index, float fallback,
                      CurveKind kind, bool mirror, float amount) const noexcept;

    // read_curve of the RepeatValue kind (the position, mirror and amount leave it unchanged), the
    // same value to the bit without a curve located: the render core asks it once per voice and
    // call for its modulator ratio.
    float read_repeat (const ReadContext& context, int sample_index, float fallback) const noexcept;

    // read_curve for `count` positions at once, the same values to the bit: position k is read for
    // sample first_index + k / per_index of the block (per_index >= 1: the samples per output
    // sample of an oversampled loop) with the fallback fallbacks[k], or `fallback` when fallbacks
    // is null. out may be positions.
    void read_curves (const ReadContext& context, const float* positions, int count, int first_index, int per_index,
                      const float* fallbacks, float fallback, CurveKind kind, bool mirror, float amount,
                      float* out) const noexcept;

    // One band-limited sample of one bank's located waves at phase 0..1 (cycles), table and levels
    // from the context. Detrended tables (flags 2, 3) give the value minus the phase. NaN when that
    // bank is absent or the bank is not serving this block.
    float read_bank (Which which, const ReadContext& context, int sample_index, double phase) const noexcept;
    // The table reader of the render core: read_bank of the current bank crossfaded from the
    // previous one (or from `fallback` without one) while a swap runs, with the phase added back
    // for detrended tables. `fallback` when the bank is not serving or the result is not finite.
    float read_table (const ReadContext& context, int sample_index, double phase, float fallback) const noexcept;

    // read_table for `count` phases at once, the same values to the bit: phase k is read for
    // sample first_index + k / per_index (per_index >= 1) with the fallback fallbacks[k]. out may
    // be fallbacks.
    void read_tables (const ReadContext& context, const double* phases, int count, int first_index, int per_index,
                      const float* fallbacks, float* out) const noexcept;
    // read_tables on a named path of the table kernels (read_tables takes the processor's): the
    // same values on every path, which the caller checks the processor runs.
    void read_tables_on (rsplold::KernelPath path, const ReadContext& context, const double* phases, int count,
                         int first_index, int per_index, const float* fallbacks, float* out) const noexcept;
    // What the phase reads of a run take from the bank besides their context and phases, where
    // the bank serves them all from one place past any swap: the waves read (their addresses, with
    // the bank's count of the adoptions and retirements under which those addresses hold those
    // waves, unique to this bank object) and their blend. Reads of equal sources in equal contexts
    // give each phase the same value to the bit, in any block. Empty (no waves) where the reads
    // are not made so.
    struct PhaseSource
    {
        const void* first = nullptr;
        const void* second = nullptr;
        uint32_t fraction = 0; // the blend toward second, as its bits
        uint64_t generation = 0;
        friend bool operator== (const PhaseSource&, const PhaseSource&) = default;
        bool empty() const noexcept { return first == nullptr; }
    };

    // read_tables with each read's fallback its own phase as a float, and 0.5 where that is not
    // finite either: the phase reader's fallbacks, made only where a read needs one. The same
    // values as filling fallbacks so, reading and then putting 0.5 for what is not finite. The
    // first `lead` phases are all read for sample first_index, phase lead + k for sample
    // first_index + k / per_index (the same values as reading the lead on its own first).
    void read_tables_at_phases (const ReadContext& context, const double* phases, int lead, int count, int first_index,
                                int per_index, float* out) const noexcept;
    void read_tables_at_phases_on (rsplold::KernelPath path, const ReadContext& context, const double* phases, int lead,
                                   int count, int first_index, int per_index, float* out) const noexcept;
    // read_tables_at_phases (on a path) telling the reads' source: where the bank served them all
    // from one place past any swap in its usual run (the processor's vector kernels, every phase
    // in the cycle), else an empty one.
    void read_tables_at_phases_sourced (const ReadContext& context, const double* phases, int lead, int count, int first_index,
                                        int per_index, float* out, PhaseSource& source) const noexcept;
    void read_tables_at_phases_sourced_on (rsplold::KernelPath path, const ReadContext& context, const double* phases, int lead,
                                           int count, int first_index, int per_index, float* out, PhaseSource& source) const noexcept;

    // Whether every read at a sample index from first_index on reads as it reads at first_index
    // (one location past the swap, or the bank not serving): then reads meant for first_index may
    // share a read_tables run with the reads of later samples.
    bool reads_alike_from (const ReadContext& context, int first_index) const noexcept;

    // ---- state (audio thread)

    bool is_enabled() const noexcept;
    bool has_current() const noexcept;
    bool has_previous() const noexcept;
    // Enabled with a current bank, and either a previous bank held or the swap crossfade done.
    bool is_ready() const noexcept;
    // Whether the waves played hold processed curves: the current bank took the curve path, or a
    // previous one that is still fading out did.
    bool holds_processed_curves() const noexcept;
    // is_ready, is_enabled() && has_current() and holds_processed_curves from one call: the
    // render core asks all three for every voice it renders. Each step of the block protocol
    // that changes them works them out again, so the answer is the bank object's own: no call,
    // and none of the banks' state touched for it (a voice's first query of the bank found
    // those lines gone from the cache).
    struct ServeState
    {
        bool ready = false;
        bool serving = false;
        bool processed = false;
    };
    ServeState serve_state() const noexcept { return served; }
    int fade_position() const noexcept;
    int fade_length() const noexcept;
    // Weight of the current bank at a sample of this block, 0..1 (1 once the swap is over).
    float crossfade_weight (int sample_index) const noexcept;
    int block_length() const noexcept;
    // Shapes of the current bank, 0 without one.
    int current_shape_count() const noexcept;
    SORBEL_WarpKey current_key() const noexcept;

    // The bank's internals (banks, waves, builder, curve math), defined in WarpBankImpl.h.
    struct Impl;
    Impl& impl_for_tests() noexcept { return *impl; }

private:
    bool prepare_voice_morph_anew (float x) noexcept;
    // serve_state's answer worked out from the state the protocol step leaves.
    void note_serve_state() noexcept;
    // The argument of the last prepare_voice_morph that left its locations prepared in this
    // block (NaN, which no argument equals, when none stands).
    float held_voice_morph = std::numeric_limits<float>::quiet_NaN();
    ServeState served;
    std::unique_ptr<Impl> impl;
};
