// Estimates the loudness of a randomizer result by rendering its oscillator settings through an
// oscillator engine of its own, against a calibration render made when the processor is prepared.
// Without that engine (no curve tables, an unusable rate, other tables than it was built with) the
// estimator is invalid and the randomizer leaves the level to the level guard alone.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

class fast_Bezier;
class NIRD_SHAPE_Store;
class Vorlo_FX_RingMod;

class SORBEL_RandomLevelEstimator
{
public:
    // One render of the unison renderer: the oscillator settings (the values the slot would hand
    // it, 0..1 positions unless said otherwise), the note, the render and measuring lengths and
    // the seed of the engine's generators. Declared in the order of the calibration record.
    struct RenderParams
    {
        int32_t wave_index = 39;          // 0..311
        bool zidure = false;
        int32_t oversampling = 1;         // the renderer's factor
        bool on = true;
        bool legato = false;
        float pitch = 0.5f, pitch_bend = 0.5f, unison_freq = 0.5f, volume = 1.0f;
        float slide_up = 0.0f, slide_down = 0.0f, phase = 0.0f;
        int32_t unison_count = 17;        // voices, 2..55
        float random_pitch = 0.0f;
        int64_t seed = 0;                 // the engine's generators start from it
        int32_t warp_mode = 0;            // 0..15
        bool curve_on = false;
        float unison_depth = 0.08f;
        bool sym = false, flip = false, bow = false, harmonic_snap = false;
        float render_seconds = 0.18f;     // length of the render
        float settle_seconds = 0.1f;      // the measurement starts here
        float blend = 1.0f;
        float random_phase = 0.15f;
        bool velocity_to_amp = false;
        int32_t scale = 0;
        float wet_gain = 0.5f;
        bool partner_osc = false;
        float noise = 0.0f, morph_mix = 0.0f, shaper_st = 0.0f, morph_f = 0.0f, pitch_bend_range = 0.0f;
        float dry_wet = 1.0f, v2a_level = 1.0f, fine_post = 0.5f;
        bool post_spread = false, pitch_crossfade = false;
        int32_t microtuning = 0;
        int32_t ofx = 0, curve_mode = 0;
        bool unison_lock = false, osc_note = false, ow6db = false, bass_crossover = false;
        bool ratio_3_2 = false, ratio_2 = false, ratio_4 = false, ratio_div = false, ratio_alt = false;
        float pitch_post = 0.5f;
        int32_t note = 60;                // MIDI note
    };

    // The renders behind the estimates; the estimator's own engine unless a test puts another in.
    struct Renderer
    {
        virtual ~Renderer() = default;
        // metrics: mean RMS of the two channels over the measured stretch, and the peak.
        virtual bool render (const RenderParams& params, NIRD_SHAPE_Store* unisonShape, NIRD_SHAPE_Store* curveShape,
                             float* metrics) = 0;
    };

    SORBEL_RandomLevelEstimator();
    ~SORBEL_RandomLevelEstimator();
    SORBEL_RandomLevelEstimator (const SORBEL_RandomLevelEstimator&) = delete;
    SORBEL_RandomLevelEstimator& operator= (const SORBEL_RandomLevelEstimator&) = delete;

    // The record prepare() calibrates with.
    static RenderParams calibration_record() noexcept { return {}; }

    // Under the lock: builds the engine (rate Hz, block 128, warp variant) the first time, or
    // re-tunes it; invalid for a rate of 1000 or less, without tables, or with tables other than
    // it was built with. Then calibrates. Returns whether it is valid.
    bool prepare (double sampleRate, fast_Bezier* curveTables);

    // A new store running straight from (0, y0) to (1, y1), owned by the caller.
    static NIRD_SHAPE_Store* makeLinearShape (float y0, float y1);

    // Renders `params` with the unison shape (detune over voice position; null: none), the curve
    // shape and no waveshaper (the third shape must be null: the estimate never plays a "WS"
    // curve) and writes the two metrics. False without an engine, for a waveshaper shape or a
    // result that is not finite. The caller holds the lock.
    bool renderWithShapes (const RenderParams& params, NIRD_SHAPE_Store* unisonShape, NIRD_SHAPE_Store* curveShape,
                           NIRD_SHAPE_Store* shaperShape, float* metricsOut);

    // The level of `params` against the calibration in decibels (RMS), when the estimator is valid
    // and its lock is free at once (never waits); false otherwise.
    bool estimate_db (const RenderParams& params, NIRD_SHAPE_Store* unisonShape, NIRD_SHAPE_Store* curveShape,
                      float& db);

    bool isValid() const noexcept { return valid; }
    float levelMetric (int k) const noexcept { return metrics[k & 1]; }
    const Vorlo_FX_RingMod* engine() const noexcept { return module.get(); }

    // Puts a renderer in place of the engine (tests); null goes back to the engine. The estimator
    // is valid with a renderer whatever its engine.
    void set_renderer (Renderer* replacement);

    juce::CriticalSection lock;

private:
    struct OwnRenderer;
    bool calibrate();

    std::unique_ptr<Vorlo_FX_RingMod> module;
    std::unique_ptr<Renderer> own;
    Renderer* renderer = nullptr;
    fast_Bezier* built_with = nullptr;
    double rate = 0.0;
    bool valid = false;
    float metrics[2] {};
};
