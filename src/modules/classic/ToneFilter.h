// The tone control of the two reverbs: a state-variable filter per side with a soft band limiter,
// whose low-pass, high-pass and dry outputs are blended by a colour 0..1 (0.5 transparent, 0 low
// only, 1 high only).
#pragma once

#include <array>

namespace sorbel::classic
{
class ToneFilter
{
public:
    // Colour 0..1 at sampleRate Hz: blend weights, cutoff and filter coefficients.
    void set_color (float color, double sampleRate) noexcept;

    // One sample of a side (0 left, 1 right); the input is clamped to [-1, 1] on its way into the
    // filter only, the dry part uses it unclamped.
    float process (int side, float input) noexcept;

    // Colour 0.5: only the dry weight is set.
    bool is_transparent() const noexcept { return low_weight == 0.0f && high_weight == 0.0f; }

    float high_weight = 0.0f, dry_weight = 1.0f, low_weight = 0.0f;
    float cutoff = 0.0f;     // Hz, 41..10000
    float raw_cutoff = 0.0f; // Hz
    float frequency = 0.0f;  // coefficient f of both sides
    float damping = 0.0f;    // q
    static constexpr float kDrive = 0.05f;

private:
    struct State
    {
        float low = 0.0f, band = 0.0f, high = 0.0f, notch = 0.0f;
    };
    std::array<State, 2> sides {};
};
}
