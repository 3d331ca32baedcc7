// The wave oscillator of the sub-effect path: one of the module's single-cycle waves played as a
// stereo oscillator whose sides run at slightly different rates. A wave change crossfades over
// 20 ms (several fades may overlap), a note start may restart the phase and crossfade from a
// 20 ms tail of the old phase, each side may hard-sync to rising zero crossings of its input
// (every D-th one, with a short crossfade from the old phase), and a velocity level latched at
// each restart scales the result. The output is 0.1259 times the mix (about -18 dB).
#pragma once

#include "dsp/foundation/rsplold/InterpPack.h"
#include "dsp/foundation/rsplold/ResamplerFlt.h"
#include "modules/ringmod/ToneTables.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace sorbel::ringmod
{
class SubWaveOsc
{
public:
    static constexpr int kTailCap = 7072;         // 20 ms at 353.6 kHz; longer tails are cut
    static constexpr double kHighestRate = 384000.0;
    static constexpr float kOutputGain = 0.1259f;

    // waveCount: the first waves of the built-in set (39 or 1); maxBlock: longest call. The
    // continuation buffers of the sync crossfade are sized for the highest rate the plug-in runs
    // at, so a rate change never reallocates. Allocates; construction only.
    SubWaveOsc (int waveCount, int maxBlock);

    // Rate in Hz: tail, sync crossfade and wave fade lengths; then the light reset.
    void set_Samplerate (double rate) noexcept;

    // Wave gains and flags, the recorded wave and "L/R", the tail and the sync state return to
    // their start values; the velocity level and its latch are kept.
    void reset_light() noexcept;

    // The velocity level becomes unset (taken afresh at the next note start or render).
    void clear_level() noexcept { level = -1.0f; }

    // "OSYNC DIV" choice 0..7: restart on every (choice + 1)-th crossing; a change restarts the count.
    void set_divider (int choice) noexcept;

    // Re-evaluates the wave-fade flag when the wave index differs from the recorded one or a fade
    // was pending: it stays set while any wave is neither fully on nor fully off.
    void update_fade_pending (int waveIndex) noexcept;

    struct NoteStart
    {
        int wave = 0;               // limited to the wave count
        float last_volume = 0.0f;   // the path's "Volume" at the last sample of the previous call
        bool legato = false;
        bool low_volume = false;
        bool v2a = false;
        float v2a_level = 1.0f;
        float velocity = 1.0f;
        int start_phase = 0;        // wave samples 0..2047
    };
    // A call that begins at a note start: decides whether the phase restarts (rendering a tail of
    // the old phase when the oscillator was sounding), and latches the velocity level.
    void note_start (const NoteStart& s) noexcept;

    struct Render
    {
        int wave = 0;
        double increment = 1.0;     // glided wave samples per output sample
        double octave = 1.0;        // 1, 0.5 or 0.25 by variant
        double ratio_left = 1.0, ratio_right = 1.0;
        float lr = 0.5f;            // "L/R" at the call's last sample
        bool starts_at_note = false;
        bool sync = false;
        const float* input_left = nullptr;  // the call's input, for the sync
        const float* input_right = nullptr;
        int start_phase = 0;
        bool v2a = false;
        float smoothing = 0.01f;    // one-pole coefficient of the velocity level
    };
    // Renders n samples (1..maxBlock) into left and right, replacing them.
    void render (const Render& r, float* left, float* right, int n) noexcept;

    // ---- state, read by the path and by tests
    int get_recorded_wave() const noexcept { return recorded_wave; }
    bool is_fade_pending() const noexcept { return fade_pending; }
    bool is_wave_on (int j) const noexcept { return on[(size_t) j] != 0; }
    float get_wave_gain (int j) const noexcept { return gain[(size_t) j]; }
    float get_level() const noexcept { return level; }
    float get_latched_level() const noexcept { return latched; }
    bool is_tail_active() const noexcept { return tail_active; }
    int get_tail_length() const noexcept { return tail_length; }
    int get_sync_length() const noexcept { return sync_length; }
    float get_last_mix_left() const noexcept { return last_mix[0]; }
    float get_last_mix_right() const noexcept { return last_mix[1]; }
    int wave_count() const noexcept { return count; }
    const rsplold::ResamplerFlt& reader (int wave, int side) const noexcept { return readers[(size_t) (2 * wave + side)]; }

private:
    struct Sync
    {
        float previous = 0.0f;
        int hold_off = 0;
        bool active = false;
        int position = 0, start = 0, end = 0;
        float gain = 0.0f;
    };

    rsplold::ResamplerFlt& reader_of (int wave, int side) noexcept { return readers[(size_t) (2 * wave + side)]; }
    float* wave_buffer (int wave, int side) noexcept { return buffers.data() + (size_t) (2 * wave + side) * (size_t) max_block; }
    float* continuation (int wave, int side) noexcept { return cont.data() + (size_t) (2 * wave + side) * (size_t) cont_size; }
    void restart (int wave, int start_phase) noexcept;
    void render_synced (int wave, int side, const float* x, float* out, int n, int start_phase) noexcept;

    int count = 1;
    int max_block = 64;
    int cont_size = 0;
    rsplold::InterpPack pack;
    std::unique_ptr<rsplold::ResamplerFlt[]> readers; // [wave][side]
    std::vector<uint8_t> on;
    std::vector<float> gain;
    std::vector<float> buffers;                        // [wave][side][max_block]
    std::vector<float> mix;                            // [2][max_block]
    std::vector<float> tail;                           // [2][kTailCap]
    std::vector<float> cont;                           // [wave][side][cont_size]
    std::vector<Sync> sync;                            // [wave][side]
    const ToneTables& tones;

    bool fade_pending = false;
    int recorded_wave = -1;
    double recorded_increment = 0.0;
    float recorded_lr = -2.0f;
    float level = -1.0f;
    float latched = 1.0f;
    bool tail_active = false;
    float tail_fade = 0.0f;
    int tail_position = 0;
    int tail_length = 882;
    float tail_step = 1.0f / 882.0f;
    float last_mix[2] {};
    int sync_length = 16;
    float sync_step = 1.0f / 16.0f;
    float wave_fade_step = 50.0f / 44100.0f;
    int divider = 0, divisor = 1;
    int crossings[2] {};
};
}
