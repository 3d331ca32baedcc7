// Stereo phaser: per side six identical first-order all-pass stages in series with feedback, their
// common break frequency set per sample by the "Position" stream (a modulation shape on it makes
// the sweep), a stereo offset between the sides, a slew-limited mix and an on/off crossfade.
#pragma once

#include "modules/classic/ClassicCommon.h"

#include <array>

class Vorlo_FX_Phaser
{
public:
    using FxStream = sorbel::classic::FxStream;

    static constexpr int kStages = 6;

    // sampleRate in Hz; below 2000 Hz the phaser runs at 44100.
    explicit Vorlo_FX_Phaser (double sampleRate);

    // Re-tunes only when sampleRate (Hz) differs: the break range follows; the audio state stays.
    void set_Samplerate (double sampleRate);

    // One block in place; every stream is read per sample. position 0..1 sweeps the break value
    // from 50 to 5000 Hz over rate/2, feedback is limited to 0..0.9, lr (0.5 neutral) offsets the
    // sides, dryWet (0..1) is followed at 1e-4 per sample; on enables. Any n is accepted.
    void filter (float* left, float* right, int n, FxStream position, FxStream feedback, FxStream lr,
                 FxStream dryWet, bool on);

    float get_fade() const noexcept { return fade.level; }
    float get_mix() const noexcept { return mix; }
    // Break value (frequency over rate/2) for a position 0..1.
    float break_value (float position) const noexcept
    {
        return lowest + position * (highest - lowest);
    }

private:
    struct Side
    {
        std::array<float, kStages> state {};
        float feedback = 0.0f; // last output of the sixth stage, kept within [-10, 10]

        float run (float input, float a, float fb) noexcept;
    };

    void filter_block (float* left, float* right, int n, FxStream position, FxStream feedback,
                       FxStream lr, FxStream dryWet, bool on);
    void set_range() noexcept;

    sorbel::classic::OnOffFade fade;
    float mix = 0.0f;
    float lowest = 0.0f, highest = 0.0f; // break values, frequency over rate/2
    double sample_rate = 44100.0;
    Side left_side, right_side;
};
