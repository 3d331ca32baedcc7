// Inside the warp wave bank: the finished banks and their waves, the reader kit, the state the
// audio thread and the builder thread share, and the operations of both sides.
#pragma once

#include "dsp/foundation/rsplold/InterpFlt.h"
#include "modules/wavebank/SORBEL_WarpOscBank.h"
#include "modules/wavebank/SegmentView.h"
#include "modules/wavebank/WavePyramid.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>
#include <unordered_map>
#include <vector>

struct SORBEL_WarpOscBank::Impl
{
    // One playable wave. Its four tables (0 plain, 1 mirrored, 2 plain detrended, 3 mirrored
    // detrended) are two stored pyramids: a detrended table is its reading minus the straight
    // ramp from the cycle's start value to its end value, so the reads take it from the stored
    // reading and the shared ramp pyramid (linear filters: the same levels to rounding, level 0
    // exactly). A wave depends only on its segments, bend and repeat, so banks share equal waves.
    struct Wave
    {
        Wave() = default;
        Wave (Wave&&) noexcept = default;
        Wave& operator= (Wave&&) noexcept = default;
        Wave (const Wave&) = delete;
        Wave& operator= (const Wave&) = delete;

        sorbel::wavebank::WavePyramid plain, mirrored;
        // Key frames and pair morphs keep their segments; a curve frame keeps the 2049 heights of
        // its 2048 straight segments instead (segment i from (i/2048, grid[i]) to
        // ((i+1)/2048, grid[i+1])).
        std::vector<SORBEL_WarpSegment> segments;
        bool segments_rising = false; // every segment's x2 at or above the one before it
        std::vector<float> grid;
        float bend = 0.0f;
        float repeat = 1.0f;
        float slope_offset[2] = { 0.0f, 0.0f }; // tables 2, 3: (end - start) - 1
        float trend[2] = { 0.0f, 0.0f };        // tables 2, 3: end - start, the ramp removed
        std::span<const float> curve;           // table 0 before band-limiting, 2048 points

        sorbel::wavebank::SegmentView segment_view() const noexcept
        {
            return grid.empty() ? sorbel::wavebank::SegmentView { segments.data(), int (segments.size()), nullptr, segments_rising }
                                : sorbel::wavebank::SegmentView { nullptr, 0, grid.data() };
        }
        // Sample j (0..length - 1, or a guard) of a level of table t (0..3).
        float table_sample (int table, int level, int j) const noexcept;
        // Whether this wave is what making the given segments (or grid), bend and repeat gives.
        bool made_from (sorbel::wavebank::SegmentView source, float bend, float repeat) const noexcept;
    };

    // The waves of a bank, each shared with every other bank holding an equal wave.
    class WaveList
    {
    public:
        using Item = std::shared_ptr<const Wave>;
        struct Iterator
        {
            std::vector<Item>::const_iterator at;
            const Wave& operator*() const noexcept { return **at; }
            Iterator& operator++() noexcept { ++at; return *this; }
            bool operator== (const Iterator&) const = default;
        };

        const Wave& operator[] (size_t i) const noexcept { return *items[i]; }
        const Item& shared (size_t i) const noexcept { return items[i]; }
        size_t size() const noexcept { return items.size(); }
        bool empty() const noexcept { return items.empty(); }
        void reserve (size_t n) { items.reserve (n); }
        void push_back (Item wave) { items.push_back (std::move (wave)); }
        Iterator begin() const noexcept { return { items.begin() }; }
        Iterator end() const noexcept { return { items.end() }; }

    private:
        std::vector<Item> items;
    };

    // A finished bank: wave 64 k is key shape k, waves 64 k + 1 .. 64 k + 63 lead to shape k + 1.
    struct Bank
    {
        Bank() noexcept { live_count().fetch_add (1, std::memory_order_relaxed); }
        ~Bank() { live_count().fetch_sub (1, std::memory_order_relaxed); }
        Bank (const Bank&) = delete;
        Bank& operator= (const Bank&) = delete;
        // Banks alive in the process (built, partial or playing), for memory checks.
        static std::atomic<int>& live_count() noexcept
        {
            static std::atomic<int> count { 0 };
            return count;
        }

        SORBEL_WarpKey key;
        int32_t shape_count = 0;
        bool curve_path = false;
        WaveList waves;
    };

    // The waves of the banks a builder made, found again by what they were made from, so that a
    // new bank takes over the waves it has in common with the banks still alive. Builder thread.
    class WaveLibrary
    {
    public:
        std::shared_ptr<const Wave> find (uint64_t hash, sorbel::wavebank::SegmentView source, float bend, float repeat) const;
        void add (uint64_t hash, const std::shared_ptr<const Wave>& wave);
        // Forgets the waves no bank holds any more.
        void prune();
        static uint64_t hash_of (sorbel::wavebank::SegmentView source, float bend, float repeat) noexcept;

    private:
        std::unordered_multimap<uint64_t, std::weak_ptr<const Wave>> entries;
    };

    struct Location
    {
        int32_t first = 0;
        int32_t second = 0;
        float fraction = 0.0f; // toward `second`
        bool operator== (const Location&) const = default;
    };

    // Built once: the mip-map impulse at unit gain and the 12-tap interpolator with its gain at
    // every phase (entry 64 is the end of phase 63).
    struct ReaderKit
    {
        ReaderKit();
        double mip_impulse[81] {};
        rsplold::InterpFlt<1> interp;
        float gain[65] {};
        // gain[h] and gain[h + 1], read together, one pair to a phase record's length: a read finds
        // its pair at its record's byte offset, the address its weights take.
        struct alignas (32) GainRow
        {
            float pair[2];
            float unused[rsplold::InterpFlt<1>::record_bytes / int (sizeof (float)) - 2];
        };
        static_assert (sizeof (GainRow) == std::size_t (rsplold::InterpFlt<1>::record_bytes));
        GainRow gain_rows[64] {};
        // A phase record of the kernel (its taps' differences and values) with its gain pair, one
        // 128-byte row to a phase: taps 0-7's differences and values in the row's first line, taps
        // 8-11's and the pair in its second, so that no load of a read crosses a line. The
        // points-first curve read takes its weights and gains from these rows.
        struct alignas (64) ReadRow
        {
            float dif8[8];
            float imp8[8];
            float dif4[4];
            float imp4[4];
            float pair[2];
            float unused[6];
        };
        static_assert (sizeof (ReadRow) == 128);
        ReadRow read_rows[64] {};
        // Whether the points-first read takes its AVX2 form (the processor has AVX2 and BMI2):
        // its points found eight at a time with 256-bit integer work, its offsets shifted out
        // by registers; the same values. Asked once, when the kit is made.
        static bool points_avx2_runs() noexcept;
        bool points_avx2 = points_avx2_runs();
    };

    // The pyramid of the ramp j / 2048 (j = 0..2047) that the detrended tables take off their
    // reading; built once per process.
    static const sorbel::wavebank::WavePyramid& ramp_pyramid();

    // What wave making needs: the evaluator of one segment, the stop request, the low-pass and,
    // on the builder thread, the waves of earlier banks and the slot of banks to free.
    struct Maker
    {
        const Sampler* sampler = nullptr;
        const std::atomic<bool>* stop = nullptr;
        const double* mip_impulse = nullptr;
        WaveLibrary* library = nullptr;
        std::atomic<Bank*>* retired = nullptr;
    };

    Impl (const Sampler& sampler, std::atomic<bool>* notify);
    ~Impl();

    // ---- shared between the threads
    Sampler sampler;
    std::atomic<bool>* notify = nullptr;
    SORBEL_WarpSnapshot snapshot;           // written by the audio thread in state 0 only
    std::atomic<int> request_state { 0 };   // 0 idle, 1 requested, 2 building
    std::atomic<bool> stop { false };
    std::atomic<Bank*> published { nullptr }; // finished, waiting for adoption
    std::atomic<Bank*> retired { nullptr };   // no longer needed, freed by the builder
    std::atomic<uint32_t> builder_passes { 0 }; // counts the builder's rounds, waited on offline
    std::thread thread;

    // ---- audio thread
    // What every voice's preparation and reads of a block look at, in one cache line (a voice
    // finds it gone from the cache after the voice before it, and would miss once for each line
    // these were spread over).
    alignas (64) Bank* current = nullptr;
    Bank* previous = nullptr;
    const sorbel::wavebank::WavePyramid* ramp = nullptr; // ramp_pyramid()
    int morph_mode = kMorphLinear;
    int block_length = 0;
    int fade_position = 0;
    int fade_length = 1;
    float ramp_memo_x = 0.0f;      // NaN after a ramp preparation
    float located_position = 0.0f; // locate_pair's last position
    bool enabled = false;
    bool ramp_prepared = false;
    // Whether every entry of the block's plain (ramp) lists is the first entry again. A uniform
    // ramp list holds its location in entry 0 alone (each voice's preparation writes one entry,
    // not a block of copies): every read takes entry j of a list through list_entry.
    bool plain_uniform = false, ramp_uniform = false;
    bool offsets_uniform = false; // this block's offsets are all one value,
    float uniform_offset = 0.0f;  // which is this then
    static const Location& list_entry (const std::vector<Location>& list, bool uniform, int j) noexcept
    {
        return list[uniform ? 0 : size_t (j)];
    }
    std::vector<Location> plain_current, ramp_current, plain_previous, ramp_previous;
    std::vector<float> offsets;
    float ramp_memo_position = 0.0f, ramp_memo_from = 0.0f, ramp_memo_to = 0.0f;
    float last_position = 0.0f;
    bool last_position_valid = false;
    SORBEL_WarpKey wanted_key;
    SORBEL_WarpKey requested_key;
    bool requested_any = false;

    ReaderKit kit;

    // A detrended table's short levels, each the wave's span less the ramp's times its trend, kept
    // from run to run: the voices of a bank read the same spans, block after block, and would make
    // them again at every run. A span is found by its wave, table and level, and holds only while
    // the banks are the ones it was made under: a freed wave's address may come back with another
    // wave, so every adoption or retirement of a bank (or a change of the waves in place) counts
    // a new generation, which no earlier span matches. The slots are made with the bank object and
    // overwritten, never allocated, on the audio thread; the reads alone use them (they are const
    // for every other state, hence mutable).
    struct KeptSpans
    {
        // The longest span kept, a level of 512 with its guards, in whole 256-bit rows.
        static constexpr int kFloats = (sorbel::wavebank::WavePyramid::kGuardBefore + sorbel::wavebank::WavePyramid::level_length (2)
                                        + sorbel::wavebank::WavePyramid::kGuardAfter + 7) / 8 * 8;
        static constexpr int kSlotBits = 6;
        static constexpr int kSlots = 1 << kSlotBits;
        struct alignas (32) Span
        {
            float v[kFloats];
        };
        struct Key
        {
            const Wave* wave = nullptr;
            int32_t table_level = -1; // table * 16 + level
            uint64_t generation = 0;
        };
        Key keys[kSlots];
        std::unique_ptr<Span[]> spans = std::make_unique<Span[]> (kSlots);
        // The spans' that hold. Each bank object counts from a start of its own (2^32 apart), so
        // that no generation of one stands for another's: the render core keeps reads by it across
        // blocks, and a bank object made again may take the old one's place and wave addresses.
        uint64_t generation = first_generation();

        static uint64_t first_generation() noexcept
        {
            static std::atomic<uint64_t> objects { 0 };
            return (objects.fetch_add (1, std::memory_order_relaxed) + 1) << 32;
        }

        static int slot_of (const Wave* wave, int table_level) noexcept
        {
            const uint64_t h = (uint64_t (reinterpret_cast<uintptr_t> (wave)) ^ uint64_t (table_level)) * uint64_t (0x9E3779B97F4A7C15u);
            return int (h >> (64 - kSlotBits));
        }
    };
    mutable KeptSpans kept;
    // The set-ups of detrended runs of one wave at two levels whose spans were kept, one slot per
    // voice as the inputs fall: the render core reads each voice's modulator curve so, call after
    // call (a voice's levels and location stay while its pitch and morph do) with the other
    // voices' calls in between, and would find the waves' levels and the kept spans again at
    // each. A slot is taken again while every input it was made from is the same to the bit
    // under the same generation and the spans' slots still hold its spans. Made with the bank
    // object (WarpBankRead.cpp); the reads alone use them.
    struct RunMemo;
    struct RunMemoFree
    {
        void operator() (RunMemo* memo) const noexcept;
    };
    static std::unique_ptr<RunMemo, RunMemoFree> make_run_memo();
    std::unique_ptr<RunMemo, RunMemoFree> run_memo = make_run_memo();
    // What the owner calls whenever a wave the reads may take can change: a bank adopted or
    // retired, or (tests) put in place directly.
    void waves_changed() noexcept { ++kept.generation; }

    // The request step of request_build: copies the node's shapes into the snapshot and hands it
    // to the builder when the key differs from the last requested one and the builder is idle.
    void request (SORBEL_WarpKey key, CopyOperation copy, void const* source) noexcept;

    // ---- builder thread
    WaveLibrary library;
    void builder_main();
    // The bank of a snapshot; throws BuildError (and "WARP arrete" when stopped).
    static std::unique_ptr<Bank> build_bank (const SORBEL_WarpSnapshot& snapshot, const Maker& maker);
    // Whether any of the first ten shapes asks for curve processing (an operation from shape 1 on,
    // or the close or normalize flag).
    static bool takes_curve_path (const SORBEL_WarpSnapshot& snapshot) noexcept;

    // ---- wave making (builder thread; `mapped` also serves the reads' phase bend)
    static float mapped (const Sampler& sampler, const SORBEL_WarpSegment* segments, int count, float x, float bend,
                         bool mirrored);
    static float mapped (const Sampler& sampler, sorbel::wavebank::SegmentView segments, float x, float bend, bool mirrored);
    static std::vector<float> math_sample_geometry (const Sampler& sampler, std::vector<SORBEL_WarpSegment> segments,
                                                    float bend, float repeat, bool repeat_flag);
    static Wave make_wave (const Maker& maker, const SORBEL_WarpSegment* segments, int count, float bend, float repeat);
    // The wave of a curve frame: 2048 straight segments through the 2049 heights of a curve.
    static Wave make_grid_wave (const Maker& maker, const float* heights, float repeat);
    // The wave of a source from the maker's library when an equal one is alive, else made anew
    // (and entered there).
    static std::shared_ptr<const Wave> shared_wave (const Maker& maker, sorbel::wavebank::SegmentView source, float bend,
                                                    float repeat);
    // Whether a shape record is a clean geometry: contiguous segments from 0 to 1, finite values.
    static bool math_shape_passes (const SORBEL_WarpSnapshot& snapshot, const SORBEL_WarpShape& shape);
    // The segment-wise blend of two shapes at t, sampled; false when they cannot be blended.
    static bool math_morph_instruction (const Sampler& sampler, const SORBEL_WarpSnapshot& snapshot,
                                        const SORBEL_WarpShape& a, const SORBEL_WarpShape& b, float t,
                                        std::vector<float>& out, bool repeat_flag);

    // ---- reads (audio thread)
    // Where `position` lands in a bank (the first wave of an absent or one-shape bank). Written
    // through `into` field by field: returned, the location came back in two registers that the
    // caller stored and read back whole, which stalled each call on the store buffer.
    static void locate (const Bank* bank, float position, int mode, Location& into) noexcept;
    static Location locate (const Bank* bank, float position, int mode) noexcept
    {
        Location at;
        locate (bank, position, mode, at);
        return at;
    }
    // Entry i of a block's location lists for both banks at `position`. A position equal to the
    // one before it (the usual case: no morph stream, no ramp, no movement) copies the entry
    // before instead of locating again, as locate depends on nothing else. Returns whether it
    // copied.
    bool locate_pair (int i, float position, Location* in_current, Location* in_previous) noexcept
    {
        if (i > 0 && position == located_position)
        {
            in_current[i] = in_current[i - 1];
            in_previous[i] = in_previous[i - 1];
            return true;
        }
        locate (current, position, morph_mode, in_current[i]);
        // Without a previous bank (past every swap) its location is locate's for none, without a call.
        if (previous != nullptr)
            locate (previous, position, morph_mode, in_previous[i]);
        else
            in_previous[i] = Location {};
        located_position = position;
        return false;
    }
    float read_curve_wave (const Wave& wave, float x, CurveKind kind, bool mirror, float amount) const noexcept;
    // A wave's transfer curve at one amount with what every position shares worked out once: the
    // curve reads of a block take it once per location instead of once per sample.
    struct TransferRead
    {
        sorbel::wavebank::SegmentView segs;
        float repeat = 1.0f;
        float k = 0.5f; // phase bend, 0.5 none
        float amount = 1.0f;
    };
    static TransferRead transfer_read (const Wave& wave, float amount) noexcept;
    float phase_map_value (const TransferRead& t, float x, bool mirror) const noexcept;
    float transfer_value (const TransferRead& t, float x) const noexcept;
    // The same for a wave's phase map: its segments and its phase bend (repeat and amount unused).
    // hint, when given: a segment near the last position read (SegmentView::find_near).
    static TransferRead phase_map_read (const Wave& wave) noexcept;
    // The one or two waves a location blends, ready for curve reads of one kind and amount.
    struct LocatedCurve
    {
        Location at;
        const Wave* first = nullptr;
        const Wave* second = nullptr; // null: the first alone
        TransferRead first_transfer, second_transfer; // transfer curves and phase maps
        mutable int first_hint = 0, second_hint = 0;  // the segments the last phase-map reads found
    };
    void locate_curve (LocatedCurve& into, const Bank& bank, const Location& location, CurveKind kind,
                       float amount) const noexcept;
    float curve_value (const LocatedCurve& located, float x, CurveKind kind, bool mirror, float amount) const noexcept;
    float read_bank (const Bank& bank, const Location& location, const ReadContext& context, double phase) const noexcept;
    // The waves, blend and slope of a location for table reads of one table: what read_bank takes
    // from the bank, looked up once for a run of samples with the same location.
    struct LocatedTable
    {
        Location at;
        const Wave* first = nullptr; // null: the bank holds no wave
        const Wave* second = nullptr; // null: the first alone
        float slope = 0.0f;
    };
    // Defined inline with the reads (they alone take it), so that a run's set-up makes no call.
    [[gnu::always_inline]] static inline void locate_table (LocatedTable& into, const Bank& bank, const Location& location,
                                                            int table) noexcept;
    float read_located (const LocatedTable& located, const ReadContext& context, double phase) const noexcept;
    // Four finite phases of one location read side by side: lane q equals
    // read_located (located, context, phases[q]) to the bit (the same operations in each lane).
    void read_located_x4 (const LocatedTable& located, const ReadContext& context, const double phases[4],
                          float out[4]) const noexcept;
    // read_located_x4 with the phases' points found side by side in 256-bit registers, the same
    // values to the bit; for processors with AVX only (rsplold::kernel_path).
    void read_located_x4_avx (const LocatedTable& located, const ReadContext& context, const double phases[4],
                              float out[4]) const noexcept;
    // The reads of a run at one location past the swap on that path, as read_tables gives them:
    // phase k read with read_located_x4_avx, the phase added back for a detrended table, and
    // fallbacks[k] where the phase or the value is not finite. out may be fallbacks.
    void read_run_avx (const LocatedTable& located, const ReadContext& context, const double* phases, int count,
                       const float* fallbacks, float* out) const noexcept;
    // read_run_avx of phases in 0..1 (none wrapped, all finite) whose fallbacks are the phases
    // themselves as floats: the same values, without the phases' tests or a fallback array.
    // Returns false, out holding nothing to keep, where a phase lies outside 0..1 (or is not a
    // number). located.first must be set.
    // Defined inline with the phase reader, its one caller.
    [[gnu::always_inline]] inline bool read_unit_run_avx (const LocatedTable& located, const ReadContext& context, const double* phases, int count,
                            float* out) const noexcept;
    // One or two waves (second may be null) of table 0..3 at one level, blended by `fraction`.
    float read_level (const Wave& first, const Wave* second, float fraction, int table, int level, double phase) const noexcept;
    // read_level for four phases in 0..1 at once, lane q to the bit as read_level at phases[q].
    __m128 read_level_x4 (const Wave& first, const Wave* second, float fraction, int table, int level,
                          const double phases[4]) const noexcept;
    float crossfade_weight (int sample_index) const noexcept;
    // The current bank's location of a sample of the block (clamped into it) in the context's list.
    const Location& location_at (const ReadContext& context, int index) const noexcept;
    // Whether samples first..last read the current bank alone (the swap's fade over by the first)
    // at one location (known when the lists are filled: a list of one location for the block).
    bool reads_one_location (const ReadContext& context, int first, int last) const noexcept;
};

namespace sorbel::wavebank
{
// Blend of two segments at t (s = 1 - t) with the control points blended in absolute coordinates.
SORBEL_WarpSegment blend_segments (const SORBEL_WarpSegment& a, const SORBEL_WarpSegment& b, float t) noexcept;
// The phase bend of a reading position q (0..1) by k = (bend + 1) / 2 through one curved segment.
float bend_phase (const SORBEL_WarpOscBank::Sampler& sampler, float q, float k) noexcept;
}
