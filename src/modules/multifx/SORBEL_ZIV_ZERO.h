// "ZERO", kind 13 of the multi-effect: counts each channel's zero crossings (ignoring those
// closer than half a period of the "FREQ" frequency) and flips or attenuates the half-cycles that
// a rhythmic bit pattern picks, for sub-octave and ring-like textures.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class SORBEL_ZIV_ZERO
{
public:
    static constexpr int64_t kCounterMax = 0x3FFFFFFF;

    explicit SORBEL_ZIV_ZERO (double rate) : sample_rate (rate) { reset(); }
    void set_Samplerate (double rate) noexcept { sample_rate = rate; reset(); }
    // Counters at their maximum, so the next crossing counts at once.
    void reset() noexcept;

    void filter_ZERO (float* left, float* right, const float* freq, int64_t freqStride, int selector,
                      bool var, bool stereo, bool inv, int64_t n) noexcept;

    uint64_t get_crossing_count (int channel) const noexcept { return count[(size_t) (channel != 0)]; }

private:
    double sample_rate = 44100.0;
    std::array<float, 2> previous_in {};
    std::array<int64_t, 2> spacing {};
    std::array<uint64_t, 2> count {};
    std::array<float, 2> previous_gated {};
    std::array<float, 2> blocked {};
};
