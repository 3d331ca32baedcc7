// The module of effect type 17 ("VAVU FX"): built and re-tuned with its slot but never processed,
// so the slot's audio passes unchanged and the slot never counts as active. It keeps its rate and
// two work buffers for whatever per-block work the type may be given.
#pragma once

#include <array>

class Seed_FX
{
public:
    static constexpr int kBlock = 64;

    // sampleRate in Hz (below 2000 or not finite: 44100).
    explicit Seed_FX (double sampleRate);

    // Only stores the rate (floored as above); the buffers keep their content.
    void set_Samplerate (double sampleRate) noexcept;

    double get_sample_rate() const noexcept { return sample_rate; }
    // Always 0: nothing runs, so nothing is audible.
    float get_activity_level() const noexcept { return activity_level; }
    bool get_ready_flag() const noexcept { return ready_flag; }
    const std::array<float, kBlock>& get_work_buffer (int i) const noexcept { return i == 0 ? work_a : work_b; }

private:
    double sample_rate = 44100.0;
    float activity_level = 0.0f;
    bool ready_flag = true;
    std::array<float, kBlock> work_a {};
    std::array<float, kBlock> work_b {};
};
