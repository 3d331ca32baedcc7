// The arguments of one call of the unison renderer, by name, as the slot fills them from its 77
// parameters.
#pragma once

class NIRD_SHAPE_Store;
class SG;

namespace sorbel::ringmod
{
// A parameter value stream: element i * stride is sample i (stride 0: one value for the call).
struct UnisonStream
{
    const float* data = nullptr;
    long stride = 0;

    bool present() const noexcept { return data != nullptr; }
    float at (int i, float fallback) const noexcept { return data != nullptr ? data[stride != 0 ? (long) i * stride : 0] : fallback; }
    // The value at the call's last sample (n - 1), the whole call's value for stride 0.
    float last (int n, float fallback) const noexcept { return at (n > 0 ? n - 1 : 0, fallback); }
};

struct UnisonArgs
{
    float* left = nullptr;                  // in place
    float* right = nullptr;
    UnisonStream note;                      // "Note" (the sub path's mono note source)
    UnisonStream pitch_bend;                // "PB", 0.5 = centre
    float pitch_bend_range = 0.5f;          // "PBRNG", 0..1 = 0..48 semitones
    UnisonStream pitch;                     // "Pitch": 96 v - 48 semitones
    UnisonStream volume;                    // "Volume": wet gain 0..1 per sample
    UnisonStream fine_post;                 // "Fine Post": 4 (v - 0.5) semitones
    UnisonStream pitch_post;                // "Pitch Post": 24 (v - 0.5) semitones
    UnisonStream wet_gain;                  // "Wet Gain": 10^(1.8 v - 1)
    int wave_index = 0;                     // 0..311
    bool zidure = false;
    int scale = 0;                          // "Scale" choice 0..37
    int microtuning = 0;                    // "MICROTU" choice 0..54
    bool osc_note = false;                  // "OSC NOTE": no coarse "Pitch" offset
    bool legato = false;
    bool pitch_env_x2 = false;              // a fresh legato note jumps instead of gliding
    bool velocity_to_amp = false;           // "V2A"
    float v2a_level = 1.0f;                 // depth of the velocity's effect, 0..1
    UnisonStream v2a_velocity;              // velocity 0..1 when the key state has none
    float slide_up = 0.0f, slide_down = 0.0f; // glide: 8 s^4 seconds per semitone
    float phase = 0.0f;                     // "PHASE"
    int unison_count = 2;                   // voices per note, 2..55
    float unison_freq = 0.5f;               // "U FREQ": mono-low corner 390 v^2 + 10 Hz
    bool curve_on = false;
    int curve_mode = 0;
    NIRD_SHAPE_Store* curve_shape = nullptr;   // borrowed
    NIRD_SHAPE_Store* unison_shape = nullptr;  // "U SH", borrowed: detune over voice position
    bool unison_lock = false;               // "U.LOCK": voices snap to the "Scale"
    float random_pitch = 0.0f;              // "R.PT"
    float noise_feed = 0.0f;
    bool ofx_choice2 = false;
    bool auto_on = false, c1 = false, c2 = false, c3 = false;
    float random_phase = 0.0f;              // "R.PH"
    float unison_depth = 0.0f;              // "UNI"
    float morph_mix = 0.0f;                 // "M.M"
    float blend = 1.0f;
    bool flip = false;                      // "FLIP": voice positions mirrored
    int ofx = 0;
    float noise = 0.0f;
    NIRD_SHAPE_Store* shaper_shape = nullptr;  // "WS", borrowed
    float shaper_st = 0.0f;
    bool shaper_oversample = false;
    double factor = 1.0;
    UnisonStream shaper_level, shaper_mix;
    bool shaper_on = false, partner_osc = false;
    int warp_mode = 0;                      // render core mode 0..15
    bool sym = false, ratio_3_2 = false, ratio_2 = false, ratio_4 = false, ratio_div = false, ratio_alt = false;
    NIRD_SHAPE_Store** shaper_display = nullptr; // out: a second display shape, owned by the caller
    bool post_spread = false, pitch_crossfade = false;
    UnisonStream dry_wet;                   // "Dry/Wet"
    bool on = true;
    long n = 0;                             // samples of this call
    bool starts_at_note = false;            // the pending MIDI-shot note starts at sample 0
    bool non_realtime = false;              // an offline render: the call may wait for the wave bank
    bool retrigger = false;
    bool ow6db = false;
    SG* shaper_node = nullptr;
    UnisonStream morph;
    float morph_f = 0.5f;
    bool bow = false, harmonic_snap = false, bass_crossover = false;
    bool refresh = false;                   // compute the display shapes in this call
};
}
