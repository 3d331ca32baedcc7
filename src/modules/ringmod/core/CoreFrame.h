// Inside the render core: the values one call derives before its mode renders (amount, curve
// modulation, ratio, wave-bank read contexts), the curve phase reader, the formant stage and the
// voice shaper's oversampler as the modes borrow it. Shared by the core's source files only.
#pragma once

#include "modules/ringmod/Vorlo_FX_RingMod.h"
#include "modules/ringmod/core/WarpCore.h"
#include "modules/wavebank/SORBEL_WarpOscBank.h"

#include <algorithm>
#include <cmath>

namespace sorbel::ringmod::core
{
struct Frame
{
    Frame (Vorlo_FX_RingMod& module, const WarpRenderCall& call, WarpCoreStore& s, WarpVoiceState& state,
           rsplold::ResamplerFltPhaseWarp& r) noexcept
        : m (module), c (call), store (s), st (state), reader (r)
    {
    }

    Vorlo_FX_RingMod& m;
    const WarpRenderCall& c;
    WarpCoreStore& store;
    WarpVoiceState& st;
    rsplold::ResamplerFltPhaseWarp& reader;
    Vorlo_FX_Distortion* shaper = nullptr;  // the voice shaper of this side and slot
    SORBEL_WarpOscBank* bank = nullptr;     // the module's wave bank, when it has one
    const SORBEL_WarpCurveVoiceValues* cv = nullptr; // the curve values when active
    float* feedback = nullptr;              // the voice's filter memory, when supplied
    ModeVoiceState* ms = nullptr;           // the records of modes 6-15

    double rate = 44100.0;
    double inc = 0.0;                       // carrier increment, cycles per sample
    bool mode_changed = false;
    float A = 0.0f;                         // mode amount (smoothed for the smoothed modes)
    double previous_amount = 0.0;           // the smoothed amount before this block
    double coef = 0.0;                      // per-sample smoothing coefficient, base rate
    double tau = 1.0;                       // smoothing time constant, samples at base rate
    float v = 0.0f, mod1 = 0.0f, mod2 = 0.0f, mod3 = 0.0f;
    double G = 1.0, fm_factor = 1.0, am_factor = 1.0, B = 1.0;
    bool curve = false;                     // a transfer shape is given
    bool M = false;                         // the modulation switch
    double ratio_base = 1.0;                // argument 19 after the curve modulation
    double R = 1.0;                         // modulator ratio
    bool phase_ctx_on = false;
    SORBEL_WarpOscBank::ReadContext phase_ctx;
    SORBEL_WarpOscBank::ReadContext sample_ctx;
    bool voice_morph = false;
    bool bank_ready = false;
    bool powers_found = false;
    double power_down = 1.0, power_up = 1.0;

    // Mode 3's pitch powers for its offset p (octaves), 2^p and 2^(p A): found once a call, for
    // the bank's levels and the mode's step alike.
    void pitch_powers (double p, double& down, double& up) noexcept
    {
        if (! powers_found)
        {
            // The same arguments give the same powers: those this oscillator last found.
            const double pa = p * A;
            if (! (st.powers_p == p && st.powers_pa == pa))
            {
                st.powers_p = p;
                st.powers_pa = pa;
                st.powers_down = std::exp2 (p);
                st.powers_up = std::exp2 (pa);
            }
            power_down = st.powers_down;
            power_up = st.powers_up;
            powers_found = true;
        }
        down = power_down;
        up = power_up;
    }

    // The reader's plain tone for len samples (a tone rendered ahead when there is one).
    void tone (float* out, int len) noexcept { take_tone (store, c, reader, out, len); }
    // a at output sample i, curve level applied, 0..1; w at output sample i. Inline: the modes
    // call them per sample.
    float level_at (int i) const noexcept
    {
        float a = c.level.at (c.offset + i, 1.0f);
        if (cv != nullptr)
            a = cv->scale_level (a, c.offset + i);
        return std::clamp (a, 0.0f, 1.0f);
    }
    float wet_at (int i) const noexcept { return c.wet.at (c.offset + i, 1.0f); }
    float shaper_phase (double p) const noexcept;
    // The curve phase reader: phase p (cycles) at output sample i to a curve value 0..1.
    float phase_curve (double p, int i) noexcept;
    // phase_curve for `count` phases at once (the same values): phase k at output sample
    // (first + k) / per, first a multiple of per. Overwrites p with the phases as read.
    void phase_curves (double* p, int count, int first, int per, float* out) noexcept;
    // The mode's warp of a phase before it is read, and its shaping of the value read (which, in
    // feedback FM, also feeds the next warp).
    double phase_warp (double p) const noexcept;
    float phase_shape (float value) noexcept;
    // Whether phase_warp moves any phase, and whether phase_shape changes any finite value (or
    // keeps feedback memory), in this call.
    // Inline: the phase loops ask them per run.
    bool warps_phases() const noexcept
    {
        return (mod1 != 0.0f && (c.mode == 1 || c.mode == 3)) || (mod2 != 0.0f && c.mode == 5 && feedback != nullptr);
    }
    bool shapes_values() const noexcept
    {
        switch (c.mode)
        {
            case 2: return mod1 != 0.0f || mod2 != 0.0f;
            case 3: return mod2 != 0.0f;
            case 4: return mod3 == 0.0f && (mod1 != 0.0f || mod2 != 0.0f);
            case 5: return mod2 != 0.0f && feedback != nullptr;
            default: return false;
        }
    }
    // How far the phase curve jumps where its phase wraps (its value at the end minus its value
    // at the start, in the block's first sample): the step a wrap makes in the signal. With
    // start_value, phase_curve (start, 0) is read in the same run into it.
    double phase_curve_wrap_jump (double start = 0.0, float* start_value = nullptr) noexcept;
    // The formant stage on len samples of buf at F times the base rate: the formant types around
    // their fixed base of 440 Hz, whatever the voice plays.
    void formant_stage (float* buf, int len, int F) noexcept;
    bool formant_enabled() const noexcept;

    // Curve reads of modes 6-15. A curve sample is the curve at position x (0..1) for this block,
    // clamped 0..1 (x itself without a shape or voice shaper); a phase read is the phase curve at
    // phase p for output sample i (0.5 without a shape or voice shaper). Both come from the wave
    // bank when a voice morph was prepared, else from the voice shaper's reading of the shape.
    // curve_samples gives the curve samples at the `count` (2..12) evenly spaced positions
    // k / (count - 1), read as one block.
    void curve_samples (int count, float* out) noexcept;
    float phase_read (double p, int i) noexcept;
    // phase_read of p[k] for output sample k, k = 0..count-1 (the same values).
    void phase_reads (const double* p, int count, float* out) noexcept;
    bool curve_source() const noexcept { return shaper != nullptr && c.shape != nullptr; }
    // Reader phase (cycles) at the start of the call.
    double reader_phase() const noexcept;
    // Phase (cycles) of the tone's next output sample: the reader's rendering lags its position by
    // about 1.16 output samples (its interpolator and half-band decimator), so reads that are
    // blended with the tone start that much behind the reader to stay in phase with it.
    double tone_phase() const noexcept;
};

// The voice shaper's oversampler, borrowed for one block. begin_up clears the first n floats of
// the shaper's work buffer (or copies `input` there) and brings them up; the mode renders into
// `data` (F x n samples); end_down brings the block down into out.
struct Upsampled
{
    float* data = nullptr;
    int F = 1;
};
bool begin_up (Frame& f, int n, const float* input, Upsampled& u) noexcept;
void end_down (Frame& f, int n, float* out) noexcept;

void render_mode_0 (Frame& f) noexcept;
// Modes 1 and 5. Where the store names an entry to defer to (defer_to) and the reader is steady,
// the warped reads are left undecimated in the entry (taken); the caller decimates them, then
// finish_mode_1_or_5 gives the samples render_mode_1_or_5 would have written.
void render_mode_1_or_5 (Frame& f) noexcept;
void render_mode_2_or_4 (Frame& f) noexcept;
void render_mode_3 (Frame& f) noexcept;
void render_mode_6 (Frame& f) noexcept;   // HARMONICS
void render_mode_7 (Frame& f) noexcept;   // STRING
void render_mode_8 (Frame& f) noexcept;   // BODY
void render_mode_9 (Frame& f) noexcept;   // MODAL
void render_mode_10 (Frame& f) noexcept;  // ATTRACT
void render_mode_11 (Frame& f) noexcept;  // ORBIT
void render_mode_12 (Frame& f) noexcept;  // INHARMONIC
void render_mode_13 (Frame& f) noexcept;  // PHASE BANK
void render_mode_14 (Frame& f) noexcept;  // SYNC
void render_mode_15 (Frame& f) noexcept;  // DISPERSION

// Shared by the modes 6-15: the per-sample blend of a mode's signal y with the tone,
// out = tone x min(1, 2 - 2a) + ((1 - d) x tone + d x y) x min(1, 2a) x w, d ramping per sample
// from the previous block's smoothed amount toward A. tone and y: n samples from output sample
// `first` of the call; out may alias tone.
void blend_with_tone (Frame& f, float* out, const float* tone, const float* y, int first, int n, double& d) noexcept;

inline double wrap01 (double x) noexcept
{
    // The floor taken directly where a phase step lands (0 or 1): the same value, without the
    // floor's cost on the phase loops' dependency chains.
    double y;
    if (x >= 0.0 && x < 1.0)
        y = x;
    else if (x >= 1.0 && x < 2.0)
        y = x - 1.0;
    else
        y = x - std::floor (x);
    return y >= 1.0 ? 0.0 : y;
}

// A phase stepped count times through wrap01: out[q] is the phase before step q; returns the
// phase after the last. From a phase in [0, 1) with a step in [0, 1) every sum lies below 2, so
// wrap01 is one rare subtraction: the same values with one compare on the dependency chain.
inline double step_phases (double p, double step, double* out, int count) noexcept
{
    if (! (p >= 0.0 && p < 1.0 && step >= 0.0 && step < 1.0))
    {
        for (int q = 0; q < count; ++q)
        {
            out[q] = p;
            p = wrap01 (p + step);
        }
        return p;
    }
#pragma GCC unroll 4
    for (int q = 0; q < count; ++q)
    {
        out[q] = p;
        p += step;
        if (p >= 1.0) [[unlikely]]
            p -= 1.0;
    }
    return p;
}
}
