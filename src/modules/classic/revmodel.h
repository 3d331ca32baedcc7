// Schroeder-Moorer reverberator in the well-known eight-comb, four-all-pass arrangement: damped
// feedback combs in parallel followed by series all-passes, with fixed buffer sizes inside the
// object. processmono renders one channel in place through the left network.
#pragma once

#include <array>
#include <cstddef>

namespace sorbel::classic::reverb_sizes
{
// Buffer sizes in samples, independent of the rate; the right side is 23 samples longer.
inline constexpr std::array<int, 8> kComb { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
inline constexpr std::array<int, 4> kAllpass { 556, 441, 341, 225 };
inline constexpr int kStereoSpread = 23;

constexpr int memory_size() noexcept
{
    int total = 0;
    for (int s : kComb)
        total += 2 * s + kStereoSpread;
    for (int s : kAllpass)
        total += 2 * s + kStereoSpread;
    return total;
}
}

class revmodel
{
public:
    static constexpr int kCombs = 8;
    static constexpr int kAllpasses = 4;
    static constexpr float kFixedGain = 0.015f;
    static constexpr float kFreezeMode = 0.5f;

    revmodel();

    // Applies the settings below (gain, comb feedback and damping, wet mix).
    void update() noexcept;
    // Zeroes every comb and all-pass buffer, except in freeze mode, where the tail is kept.
    void mute() noexcept;
    // Renders one channel in place: x = wet1 x network(x x gain) + dry x x.
    void processmono (float* samples, int count) noexcept;

    // Settings, applied by update().
    float roomsize = 0.84f; // comb feedback, 0..1
    float damp = 0.2f;      // 0..1
    float wet = 1.0f;
    float dry = 0.0f;
    float width = 1.0f;     // 0..1
    float mode = 0.0f;      // freeze when >= 0.5

    // Derived by update().
    float gain = kFixedGain;
    float roomsize1 = 0.84f;
    float damp1 = 0.2f;
    float wet1 = 1.0f;
    float wet2 = 0.0f;

private:
    struct Comb
    {
        float feedback = 0.0f, filterstore = 0.0f, damp1 = 0.0f, damp2 = 0.0f;
        float* buffer = nullptr;
        int size = 0, index = 0;

        float process (float input) noexcept;
    };

    struct Allpass
    {
        float feedback = 0.5f;
        float* buffer = nullptr;
        int size = 0, index = 0;

        float process (float input) noexcept;
    };

    std::array<Comb, kCombs> comb_l, comb_r;
    std::array<Allpass, kAllpasses> allpass_l, allpass_r;
    std::array<float, (std::size_t) sorbel::classic::reverb_sizes::memory_size()> memory {};
};
