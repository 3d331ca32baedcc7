// The notch bank of the sub-effect path: 17 peaking bands 3.7 Hz apart, all with one gain and Q,
// run in series on both channels. Three 0..1 values place the cluster (10 to 2500 Hz), set its
// depth (0 to -12 dB for the values the path supplies) and its width (Q 0.3 to 3.3). Only modules
// of variant 2 have bands; without them the bank leaves the audio as it is.
#pragma once

#include "modules/ringmod/sub/ParametricEQ.h"

#include <array>
#include <memory>

namespace sorbel::ringmod
{
class SubEqualiser
{
public:
    static constexpr int kBands = 17;
    static constexpr float kSpacingHz = 3.7f;

    // withBands: build the 17 bands (allocates; construction only).
    explicit SubEqualiser (bool withBands);

    // Rate in Hz for every band: coefficients recomputed for the kept tuning, states zeroed.
    void set_Samplerate (double rate) noexcept;

    // gainValue: depth, -16 x value dB clamped to +-12; positionValue: centre 2490 x value + 10 Hz;
    // widthValue: Q = 3 x value^2 + 0.3. Retunes only when one of the three differs from the last
    // call (n = 0 retunes without filtering), then filters n samples of both buffers in place.
    void filter (float* left, float* right, int n, float gainValue, float positionValue, float widthValue) noexcept;

    bool has_bands() const noexcept { return bands[0] != nullptr; }
    const ParametricEQ* band (int k) const noexcept { return bands[(size_t) k].get(); }
    float get_centre() const noexcept { return centre; }

private:
    std::array<std::unique_ptr<ParametricEQ>, kBands> bands;
    float last_gain = -1.0f, last_position = -1.0f, last_width = -1.0f;
    float centre = 0.0f;
};
}
