// "RECTIFY", kind 10 of the multi-effect: one of twelve rectifier, folder and clipper curves,
// a DC blocker for what rectifying leaves behind and a loudness match. "FREQ" is the amount.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class SORBEL_ZIV_RECTIFY
{
public:
    explicit SORBEL_ZIV_RECTIFY (double rate);
    // Recomputes the time constants and resets.
    void set_Samplerate (double rate) noexcept;
    // Blocker and trackers 0, gain 1.
    void reset() noexcept;

    void filter_RECTIFY (float* left, float* right, const float* freq, int64_t freqStride, int selector,
                         bool var, bool stereo, bool inv, int64_t n) noexcept;

    // The curve of `selector` (0..11, clamped) at input `in` with drive >= 1.
    static float shape (float in, int selector, float drive, bool var) noexcept;
    // Triangle fold of h into -1..1 (period 4).
    static float fold (float h) noexcept;

    float get_loudness_gain() const noexcept { return loudness_gain; }

private:
    double sample_rate = 44100.0;
    std::array<float, 2> previous_shaped {};
    std::array<float, 2> blocked {};
    float input_power = 0.0f;
    float output_power = 0.0f;
    float loudness_gain = 1.0f;
    float power_attack = 0.0f, power_release = 0.0f, gain_fall = 0.0f, gain_rise = 0.0f;
};
