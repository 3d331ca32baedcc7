// Inside the warp wave bank: the finished banks and their waves, the reader kit, the state the
// audio thread and the builder thread share, and the operations of both sides.
#pragma once

#include "dsp/foundation/rsplold/InterpFlt.h"
#include "dsp/foundation/rsplold/MipMapFlt.h"
#include "modules/wavebank/SORBEL_WarpOscBank.h"

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

struct SORBEL_WarpOscBank::Impl
{
    // One playable wave: four band-limited tables (0 plain, 1 mirrored, 2 plain detrended,
    // 3 mirrored detrended) and what the curve reads need.
    struct Wave
    {
        std::array<std::unique_ptr<rsplold::MipMapFlt>, 4> tables;
        std::vector<SORBEL_WarpSegment> segments;
        float bend = 0.0f;
        float repeat = 1.0f;
        float slope_offset[2] = { 0.0f, 0.0f }; // tables 2, 3: (end - start) - 1
        std::vector<float> curve;               // table 0 before band-limiting, 2048 points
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
        std::vector<Wave> waves;
    };

    struct Location
    {
        int32_t first = 0;
        int32_t second = 0;
        float fraction = 0.0f; // toward `second`
    };

    // Built once: the mip-map impulse at unit gain and the 12-tap interpolator with its gain at
    // every phase (entry 64 is the end of phase 63).
    struct ReaderKit
    {
        ReaderKit();
        double mip_impulse[81] {};
        rsplold::InterpFlt<1> interp;
        float gain[65] {};
    };

    // What wave making needs: the evaluator of one segment and the stop request.
    struct Maker
    {
        const Sampler* sampler = nullptr;
        const std::atomic<bool>* stop = nullptr;
        const double* mip_impulse = nullptr;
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
    std::thread thread;

    // ---- audio thread
    Bank* current = nullptr;
    Bank* previous = nullptr;
    SORBEL_WarpKey wanted_key;
    SORBEL_WarpKey requested_key;
    bool requested_any = false;
    std::vector<Location> plain_current, plain_previous, ramp_current, ramp_previous;
    std::vector<float> offsets;
    int morph_mode = kMorphLinear;
    bool ramp_prepared = false;
    float ramp_memo_x = 0.0f; // NaN after a ramp preparation
    float ramp_memo_position = 0.0f, ramp_memo_from = 0.0f, ramp_memo_to = 0.0f;
    int block_length = 0;
    int fade_position = 0;
    int fade_length = 1;
    bool enabled = false;
    float last_position = 0.0f;
    bool last_position_valid = false;

    ReaderKit kit;

    // ---- builder thread
    void builder_main();
    // The bank of a snapshot; throws BuildError (and "WARP arrete" when stopped).
    static std::unique_ptr<Bank> build_bank (const SORBEL_WarpSnapshot& snapshot, const Maker& maker);
    // Whether any of the first ten shapes asks for curve processing (an operation from shape 1 on,
    // or the close or normalize flag).
    static bool takes_curve_path (const SORBEL_WarpSnapshot& snapshot) noexcept;

    // ---- wave making (builder thread; `mapped` also serves the reads' phase bend)
    static float mapped (const Sampler& sampler, const SORBEL_WarpSegment* segments, int count, float x, float bend,
                         bool mirrored);
    static std::vector<float> math_sample_geometry (const Sampler& sampler, std::vector<SORBEL_WarpSegment> segments,
                                                    float bend, float repeat, bool repeat_flag);
    static Wave make_wave (const Maker& maker, const SORBEL_WarpSegment* segments, int count, float bend, float repeat);
    // Whether a shape record is a clean geometry: contiguous segments from 0 to 1, finite values.
    static bool math_shape_passes (const SORBEL_WarpSnapshot& snapshot, const SORBEL_WarpShape& shape);
    // The segment-wise blend of two shapes at t, sampled; false when they cannot be blended.
    static bool math_morph_instruction (const Sampler& sampler, const SORBEL_WarpSnapshot& snapshot,
                                        const SORBEL_WarpShape& a, const SORBEL_WarpShape& b, float t,
                                        std::vector<float>& out, bool repeat_flag);

    // ---- reads (audio thread)
    static Location locate (const Bank* bank, float position, int mode) noexcept;
    float read_curve_wave (const Wave& wave, float x, CurveKind kind, bool mirror, float amount) const noexcept;
    float read_bank (const Bank& bank, const Location& location, const ReadContext& context, double phase) const noexcept;
    float read_level (const Wave& wave, int table, int level, double phase) const noexcept;
    float crossfade_weight (int sample_index) const noexcept;
};

namespace sorbel::wavebank
{
// Blend of two segments at t (s = 1 - t) with the control points blended in absolute coordinates.
SORBEL_WarpSegment blend_segments (const SORBEL_WarpSegment& a, const SORBEL_WarpSegment& b, float t) noexcept;
// Index of the first segment whose x2 is above q, or count when none is.
int find_segment (const SORBEL_WarpSegment* segments, int count, float q) noexcept;
// The phase bend of a reading position q (0..1) by k = (bend + 1) / 2 through one curved segment.
float bend_phase (const SORBEL_WarpOscBank::Sampler& sampler, float q, float k) noexcept;
}
