// The sub-effect path of the oscillator engine: what every type-7 slot but the first runs on its
// audio. One sub-effect chosen by "Modulation" works on the wet signal (0 none, 1 notch bank,
// 2 frequency shifter, 3 beat-slice capture at the played pitch, 4 formant filter, 5 the wave
// oscillator replacing the input, 6 flanger); then a common post chain: a pitch-dependent level
// compensation (oscillator only), "Volume" with a 2 ms ramp at note starts, the two-call fades of
// a sub-effect change, "Wet Gain", "Dry/Wet" against the input and the "On" crossfade. Modes 3
// and 5 follow the played note with pitch bend and glide. Everything is allocated with the
// module; a call never allocates, locks or waits.
#pragma once

#include "modules/ringmod/WaveLanes.h"
#include "modules/ringmod/sub/SubArgs.h"
#include "modules/ringmod/sub/SubEqualiser.h"
#include "modules/ringmod/sub/SubWaveOsc.h"

#include <vector>

class Vorlo_FX_RingMod;

namespace sorbel::ringmod
{
class SubEffectPath
{
public:
    static constexpr int kWaveCountVariant2 = kPlainSetWaves;

    // variant of the module (3 and 4: one wave played an octave or two lower; 2: the notch bands);
    // maxBlock: longest call. Allocates; construction only.
    SubEffectPath (int variant, int maxBlock);

    // Rate in Hz (2000 or more; the module passes 44100 for unusable rates).
    void set_Samplerate (double rate) noexcept;

    // The module's light reset: smoothing, volume and enable state back to start, the glide unset
    // and the oscillator's waves silent; the sub-effect in force and the dividers are kept.
    void reset_light() noexcept;

    // The slot's clearing after a preset load: the light reset plus an unset velocity level.
    void clear() noexcept;

    // One call on module m (its sub-modules, tables and note state), in place on a.left/a.right.
    void process (Vorlo_FX_RingMod& m, const SubArgs& a) noexcept;

    // Switched off (`on` false) with its "On" fade done, a call keeps its note bookkeeping and
    // returns before it reads any other argument or writes a sample.
    bool rests (bool on) const noexcept { return ! on && enable_level == 0.0f; }

    // The notch bank on its own (used by process in mode 1).
    void filter_equaliser (float* left, float* right, int n, float gain, float position, float width) noexcept
    {
        equaliser.filter (left, right, n, gain, position, width);
    }

    // ---- state, read by the module and by tests
    SubWaveOsc osc;
    SubEqualiser equaliser;
    int wave_count = kWaveCountVariant2;
    double octave = 1.0;            // the oscillator's octave factor: 1, 0.5 or 0.25
    float enable_level = 0.0f;
    int stored_mode = -1;
    bool mode_change_pending = true;
    double current_increment = -10000000.0; // -1e7 or less: unset
    double last_frequency = 0.0;    // f of the last pitched call, Hz
    float compensation_gain = 1.0f;
    bool compensation_jump = true;
    bool note_seen = false;
    float wet_gain = 1.0f;
    bool wet_gain_started = false;
    float last_volume = 0.0f;       // "Volume" at the last sample of the previous call
    bool volume_started = false;
    float volume_last = 0.0f;
    float ramp_offset = 0.0f;
    int ramp_count = 0;

private:
    void run_mode (Vorlo_FX_RingMod& m, const SubArgs& a, int mode, int n, double frequency,
                   double ratioLeft, double ratioRight, int wave, int startPhase, bool pitchFixed) noexcept;

    int max_block = 64;
    bool variant2 = false;
    double sample_rate = 44100.0;
    float smoothing = 0.01f;
    int ramp_length = 89;
    float slide_up_value = -1.0f, slide_down_value = -1.0f;
    double up_rate = 0.0, down_rate = 0.0;
    std::vector<float> dry_left, dry_right, volume_buffer, sweep_a, sweep_b;
};
}
