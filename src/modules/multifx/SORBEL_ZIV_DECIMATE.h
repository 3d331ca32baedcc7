// "DECIMATE", kind 9 of the multi-effect: holds samples at a reduced, optionally jittered rate,
// quantises them relative to the signal's peak, smooths the steps and matches the result's
// loudness to the input. "FREQ" is the amount: 0 passes the signal, 1 applies the recipe fully.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class SORBEL_ZIV_DECIMATE
{
public:
    static constexpr uint32_t kSeed = 0x6D2B79F5u;

    explicit SORBEL_ZIV_DECIMATE (double rate);
    // Recomputes the time constants and resets.
    void set_Samplerate (double rate) noexcept;
    // Clocks due at once, held values 0, jitter 1, trackers 0, gain 1, random state reseeded.
    void reset() noexcept;

    void filter_DECIMATE (float* left, float* right, const float* freq, int64_t freqStride, int selector,
                          bool var, bool stereo, bool inv, int64_t n) noexcept;

    // Inner state, for inspection.
    float get_held (int ch) const noexcept { return held[(size_t) (ch != 0)]; }
    float get_smoothed (int ch) const noexcept { return smoothed[(size_t) (ch != 0)]; }
    float get_jitter (int ch) const noexcept { return jitter[(size_t) (ch != 0)]; }
    float get_peak() const noexcept { return peak; }
    float get_loudness_gain() const noexcept { return loudness_gain; }

private:
    float draw_jitter (float amount) noexcept;

    double sample_rate = 44100.0;
    std::array<float, 2> phase {};
    std::array<float, 2> held {};
    std::array<float, 2> smoothed {};
    std::array<float, 2> jitter {};
    float peak = 0.0f;
    float input_power = 0.0f;
    float output_power = 0.0f;
    float loudness_gain = 1.0f;
    std::array<float, 2> previous {};
    float peak_decay = 0.0f;
    float power_coef = 0.0f;
    uint32_t random_state = kSeed;
};
