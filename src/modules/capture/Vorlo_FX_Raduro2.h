// The "Raduro 2" module: a pitched effect with seven modes. It ring-modulates the input with a
// built-in oscillator, replaces the input by the oscillator, or replays beat-slice captures of the
// input, each at the played pitch or an octave lower. The oscillator plays one of 39 mip-mapped
// single-cycle waveforms per channel, crossfades waveform changes over 20 ms and can be hard-synced
// to the input's upward zero crossings.
#pragma once

#include "dsp/foundation/rsplold/ResamplerFlt.h"
#include "modules/capture/BeatSliceCapture.h"
#include "modules/capture/ModuleFades.h"
#include "modules/capture/NoiseSource.h"
#include "modules/capture/RaduroWaves.h"
#include "modules/capture/ValueStream.h"

#include <memory>
#include <vector>

class fast_Bezier;

class Vorlo_FX_Raduro2
{
public:
    static constexpr int kMaxBlock = 64;
    // The sync tail holds the old phase for N frames after a crossing anywhere in a sub-block;
    // N is floor(32 r / 44100), 278 at 384 kHz, and is held there at higher rates.
    static constexpr int kMaxSyncLength = 278;
    static constexpr int kSyncTail = kMaxBlock + kMaxSyncLength;

    // sampleRate in Hz (the slot's effective rate); curves: the shared curve tables, may be null.
    Vorlo_FX_Raduro2 (double sampleRate, fast_Bezier* curves);
    ~Vorlo_FX_Raduro2();

    // Rate in Hz: sync constants, waveform fade step, and a reset of the capture's state.
    void set_Samplerate (double sampleRate) noexcept;

    // Releases the oscillators (the slot calls it before deleting the module).
    void delete_OSC() noexcept;

    struct Controls
    {
        int mode = 0;            // 0..6: none, ring, ring -1 oct, capture, capture -1 oct, osc, osc -1 oct
        float root = 0.5f;       // root note 0..1 x 127
        int wave = 0;            // 0..38
        sorbel::capture::ValueStream noise;  // oscillator noise
        bool sync = false;       // hard sync to the input's upward zero crossings
        sorbel::capture::ValueStream volume; // output gain 0..1
        int trigger_choice = 0;  // 0..13
        int scale = 0;           // 0..37
        float blend = 0.0f;      // capture blend amount m, weight m^4 / 4
        sorbel::capture::ValueStream pitch;  // offset 0..96 semitones (last value)
        sorbel::capture::ValueStream spread; // "P.L/R" (last value)
        sorbel::capture::ValueStream dry_wet;
        bool on = false;
    };

    // After the slot's output held a sample that is not a number: the capture, every oscillator
    // (phase, sync tail, level) and the pitch state start again as in a fresh module; the mode
    // and the on/off fade stay. A fixed amount of work; allocates nothing.
    void clear_after_fault() noexcept;

    // One sub-block of n (0..64) frames in place; triggers: 67 words (frames 0..63, union at 66).
    void filter (float* left, float* right, const Controls& c, const int* triggers, int n) noexcept;

    float get_fade_level() const noexcept { return fade.level; }
    int get_mode() const noexcept { return mode; }
    double get_increment() const noexcept { return last_increment; }
    int get_sync_length() const noexcept { return sync_length; }
    float get_sync_step() const noexcept { return sync_step; }
    float get_level_step() const noexcept { return level_step; }
    float get_wave_level (int k) const noexcept;
    const FLUX_for_Raduro2& get_capture() const noexcept { return *capture; }

private:
    struct SyncState
    {
        float previous_input = -1e-8f;
        int hold_off = 0;
        bool pending = false;
        int tail_pos = 0;
        int tail_end = 0;
        float gain = 0.0f;
        float tail[kSyncTail] {};
    };

    struct Oscillator
    {
        rsplold::ResamplerFlt reader[2];
        float out[2][kMaxBlock] {};
        SyncState sync[2];
        float level = 0.0f;
        bool selected = false;
    };

    void set_pitches (int wave, double increment, double rateLeft, double rateRight) noexcept;
    void render (Oscillator& osc, int channel, const float* input, bool syncOn, int n) noexcept;
    void mix_oscillators (const float* inLeft, const float* inRight, int wave, bool syncOn, int n) noexcept;
    void add_noise (float* left, float* right, sorbel::capture::ValueStream v, int n) noexcept;

    double sample_rate = 44100.0;
    float sample_period = 1.0f / 44100.0f;
    float dry_left[kMaxBlock] {}, dry_right[kMaxBlock] {};
    float sum_left[kMaxBlock] {}, sum_right[kMaxBlock] {};
    float level_step = 0.0f;
    int sync_length = 32;
    float sync_step = 1.0f / 32.0f;
    double last_increment = -10000000.0;
    int last_wave = -1;
    float last_spread = -2.0f;
    int selected_wave = -1;
    int mode = -1;
    bool mode_toggle = true;
    const sorbel::capture::RaduroWaveTables* waves = nullptr;
    std::vector<std::unique_ptr<Oscillator>> oscillators;
    std::unique_ptr<FLUX_for_Raduro2> capture;
    sorbel::capture::EnableFade fade;
    sorbel::capture::NoiseSource noise;
};
