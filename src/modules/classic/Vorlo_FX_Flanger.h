// Stereo flanger/chorus: a short modulated delay (0.5 to 2.5 ms) with feedback and an optional sign
// inversion in the loop, a stereo spread of the two sides' times, a slew-limited mix and an on/off
// crossfade. The delay time comes from the "Position" stream itself (a modulation shape on it makes
// the sweep). Also run as a sub-effect by the oscillator engine, so its block call stands alone.
#pragma once

#include "modules/classic/ClassicCommon.h"

#include <cstdint>
#include <vector>

class Vorlo_FX_Flanger
{
public:
    using FxStream = sorbel::classic::FxStream;

    static constexpr int kRingSize = 8192;

    // sampleRate in Hz.
    explicit Vorlo_FX_Flanger (double sampleRate);

    // Re-tunes only when sampleRate (Hz) differs from the current rate: delay range recomputed,
    // lines, positions, feedback and mix cleared. Allocates nothing.
    void set_Samplerate (double sampleRate);

    // One block in place. position (0..1) sets the delay per sample, feedback is limited to
    // 0..0.95, dryWet (0..1) is followed at 1e-4 per sample, lr (0..1, 0.5 neutral) spreads the
    // sides; loopSign (+1 or -1) multiplies the loop input; on enables. Any n is accepted.
    void filter (float* left, float* right, const float* position, int positionStride,
                 const float* feedback, int feedbackStride, const float* dryWet, int dryWetStride,
                 const float* lr, int lrStride, float loopSign, bool on, int64_t n);

    float get_fade() const noexcept { return fade.level; }
    float get_mix() const noexcept { return mix; }
    // Delay of a side in samples (the read offset behind the write position) for the given values.
    float delay_for (float position, float spread) const noexcept;

private:
    void filter_block (float* left, float* right, FxStream position, FxStream feedback,
                       FxStream dryWet, FxStream lr, float loopSign, bool on, int n);
    void set_delays() noexcept;
    float read (const float* line, int64_t writeIndex, float delay) const noexcept;

    std::vector<float> line_l, line_r; // kRingSize + 10 floats each, kRingSize used as a ring
    bool lines_written = true;         // false only while both lines are all zeros
    int64_t write_l = 0, write_r = 0;
    float feedback_l = 0.0f, feedback_r = 0.0f; // last delayed sample x clamped feedback
    float mix = 0.0f;
    double sample_rate = 44100.0;
    float min_delay = 0.0f, max_delay = 0.0f, delay_range = 0.0f; // samples
    static constexpr float kMinTimeMs = 0.5f;
    static constexpr float kMaxTimeMs = 2.5f;
    sorbel::classic::OnOffFade fade;
};
