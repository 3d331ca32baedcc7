// The "Dade" module: turns its input into a pitched loop. It records the input into a beat-slice
// capture, grabs a slice two periods long at the played pitch whenever the chosen rhythmic trigger
// fires, blends fresh input into it between triggers, and replays it at the pitch of "Note" and
// "Pitch" (optionally snapped to a scale), normalised to the captured peak, with noise and dry mix.
#pragma once

#include "modules/capture/BeatSliceCapture.h"
#include "modules/capture/ModuleFades.h"
#include "modules/capture/NoiseSource.h"
#include "modules/capture/ValueStream.h"

#include <memory>

class Vorlo_FX_Flux
{
public:
    static constexpr int kMaxBlock = 64;

    // sampleRate in Hz (the slot's effective rate).
    explicit Vorlo_FX_Flux (double sampleRate);

    // Rate in Hz: stores it and resets the capture (its contents stay, its state is cleared).
    void set_Samplerate (double sampleRate) noexcept;

    struct Controls
    {
        sorbel::capture::ValueStream note;     // root note, last value x 127
        sorbel::capture::ValueStream pitch;    // offset 0..96 semitones
        float fine = 0.5f;                     // shifts both channel rates by fine - 0.5
        sorbel::capture::ValueStream noise;    // 0 clean .. 0.5 both .. 1 noise only
        sorbel::capture::ValueStream spread;   // "L/R": channel rates in opposite directions
        int trigger_choice = 0;                // 0..13, see sorbel::capture::trigger_bit
        int scale = 0;                         // 0..37
        float blend = 0.0f;                    // "Dade" m: blend weight m^4 / 4 between triggers
        float volume = 0.0f;                   // normalise amount 0..1
        sorbel::capture::ValueStream dry_wet;
        bool on = false;
    };

    // After the slot's output held a sample that is not a number: the capture's ring, slots and
    // playback and the module's pitch state start again as in a fresh module (the on/off fade
    // stays). A fixed amount of work; allocates nothing.
    void clear_after_fault() noexcept;

    // One sub-block of n (0..64) frames in place; triggers: 67 words (frames 0..63, union at 66).
    void filter (float* left, float* right, const Controls& c, const int* triggers, int n) noexcept;

    float get_fade_level() const noexcept { return fade.level; }
    // The frequency now played in Hz; negative until the first sub-block set it.
    double get_frequency() const noexcept { return frequency; }
    const FLUX_for_flux& get_capture() const noexcept { return *capture; }

private:
    double sample_rate = 44100.0;
    float dry_left[kMaxBlock] {}, dry_right[kMaxBlock] {};
    double frequency = -10000000.0;
    bool started = false; // the first processed sub-block fades in
    std::unique_ptr<FLUX_for_flux> capture;
    sorbel::capture::EnableFade fade;
    sorbel::capture::NoiseSource noise;
};
