// The arguments of one call of the sub-effect path, by name, as the slot fills them from the
// module's parameters.
#pragma once

namespace sorbel::ringmod
{
// A parameter value stream: element i * stride is sample i (stride 0: one value for the call).
struct SubStream
{
    const float* data = nullptr;
    long stride = 0;

    bool present() const noexcept { return data != nullptr; }
    bool constant() const noexcept { return stride == 0; }
    float at (long i, float fallback) const noexcept { return data != nullptr ? data[stride != 0 ? i * stride : 0] : fallback; }
    float first (float fallback) const noexcept { return at (0, fallback); }
    // The value at the call's last sample (n - 1); the call's value for stride 0.
    float last (long n, float fallback) const noexcept { return at (n > 0 ? n - 1 : 0, fallback); }
    // The same stream seen from sample `offset` on (a constant stream is unchanged).
    SubStream from (long offset) const noexcept
    {
        return (data != nullptr && stride != 0) ? SubStream { data + offset * stride, stride } : *this;
    }
};

struct SubArgs
{
    float* left = nullptr;          // in place
    float* right = nullptr;
    const int* triggers = nullptr;  // the sub-block's 67 trigger words (summary at 66); may be null
    SubStream note;                 // "Note": round(127 v)
    SubStream pitch_bend;           // "PB", 0.5 = centre
    float pitch_bend_range = 0.5f;  // "PBRNG", 0..1 = 0..48 semitones
    SubStream pitch;                // "Pitch"
    bool osc_sync = false;          // "OSYNC"
    SubStream lr;                   // "L/R", 0.5 = both channels at one rate
    float dade = 0.0f;              // blend amount of untriggered captures
    SubStream volume;               // "Volume"; absent: the call does nothing
    SubStream fine_post;            // "Fine Post": 4 (v - 0.5) semitones
    SubStream pitch_post;           // "Pitch Post": 24 (v - 0.5) semitones, or the sweep width
    SubStream wet_gain;             // "Wet Gain": 10^(1.8 v - 1), or the notch depth
    SubStream ifm;                  // "IFM / FM": input frequency modulation, 0.5 = none
    int mode = 0;                   // "Modulation" 0..6
    int wave_index = 0;             // 39 x "OSC Type" + "OSC"
    int sync_div = 0;               // "OSYNC DIV" 0..7: restart on every (choice + 1)-th crossing
    int osc_note = 0;               // "OSC NOTE" (0 or 1): no coarse "Pitch" offset
    bool legato = false;
    bool pitch_env_x2 = false;      // a fresh note jumps to its pitch instead of gliding
    bool v2a = false;               // velocity level on
    float v2a_level = 1.0f;         // depth of the velocity level
    SubStream v2a_velocity;         // velocity 0..1
    float slide_up = 0.0f, slide_down = 0.0f; // glide: 8 s^4 seconds per semitone
    float phase = 0.0f;             // "PHASE": start phase of the wave at resets
    SubStream dry_wet;              // "Dry/Wet"
    bool on = true;
    long n = 0;                     // samples of this call, 0..max block
    bool starts_at_note = false;    // the pending note starts at this call's first sample
    bool low_volume = false;        // with a note start: "Volume" was below 0.01 at the sub-block start
};
}
