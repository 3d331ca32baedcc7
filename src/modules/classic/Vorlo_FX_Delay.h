// Stereo feedback delay of up to eight seconds per side: per-sample send into the lines, a stereo
// offset that shortens one side and raises its feedback, slew-limited smoothing of time, feedback
// and mix, an on/off crossfade and a memory cleared in pieces while the effect is off.
#pragma once

#include "modules/classic/ClassicCommon.h"

#include <cstdint>
#include <vector>

class Vorlo_FX_Delay
{
public:
    using FxStream = sorbel::classic::FxStream;

    // sampleRate in Hz (the slot never passes less than 2000).
    explicit Vorlo_FX_Delay (double sampleRate);
    virtual ~Vorlo_FX_Delay();

    Vorlo_FX_Delay (const Vorlo_FX_Delay&) = delete;
    Vorlo_FX_Delay& operator= (const Vorlo_FX_Delay&) = delete;

    // Re-tunes for sampleRate Hz on every call: buffers of floor(8 s x rate) + 2 zeroed floats,
    // write position 0, smoothing restarted, a pending clear cancelled. Allocates; never call it
    // from the audio thread.
    void set_Samplerate (double sampleRate);

    // Zeroes both lines and restarts the smoothing (after a preset load); allocates nothing. A
    // progressive clear that is under way continues.
    void Clear_Buffers();

    // One block in place. time, feedback and dryWet (0..1) aim at their last value of the block;
    // send (linear gain into the lines) is read per sample; lr (0..1, 0.5 neutral) is the stereo
    // offset; on enables. Blocks longer than 64 samples are split.
    void filter (float* left, float* right, int n, FxStream time, FxStream feedback, FxStream dryWet,
                 FxStream send, float lr, bool on);

    float get_fade() const noexcept { return fade.level; }
    int64_t get_buffer_length() const noexcept { return buffer_length; }
    // Current smoothed delay time of a side (0 left, 1 right), in samples; -1 before the first block.
    float get_current_time (int side) const noexcept { return side == 0 ? cur_time_l : cur_time_r; }
    float get_current_feedback (int side) const noexcept { return side == 0 ? cur_fb_l : cur_fb_r; }
    bool is_clear_pending() const noexcept { return clear_pending; }

private:
    void filter_block (float* left, float* right, int n, FxStream time, FxStream feedback,
                       FxStream dryWet, FxStream send, float lr, bool on);
    void allocate (int64_t length);
    void restart_smoothing() noexcept;
    void clear_chunk() noexcept;
    float read (const float* buffer, float delay) const noexcept;
    static float limited_time_step (float current, float target, int n, float& limit) noexcept;

    double sample_rate = 44100.0;
    float mix_slew = 1e-4f;     // largest per-sample change of a feedback or dry/wet value
    float time_slew_l = 1e-5f;  // last limit of the left time step, samples per sample
    float time_slew_r = 1e-5f;
    std::vector<float> line_l, line_r; // buffer_length + 2 floats each

    float cur_time_l = -1.0f, cur_time_r = -1.0f; // samples; -1 = not yet set
    float cur_fb_l = -1.0f, cur_fb_r = -1.0f;
    float cur_mix = -1.0f;

    int64_t write_index = 0;
    sorbel::classic::OnOffFade fade;
    int64_t buffer_length = 0;
    static constexpr float kTimeSlewFactor = 0.3f;
    static constexpr double kMaxTime = 8.0; // seconds
    static constexpr int64_t kClearChunk = 8192;
    int64_t clear_position = 0;
    bool clear_pending = false;
};
