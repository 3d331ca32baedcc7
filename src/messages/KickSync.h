// Kick-sync capture: 0.3 s of a user's kick reference and of the plug-in's output, side by side
// from the first note-on, for the interface to show how the two line up.
#pragma once

#include <cstdint>

struct KICK_SYNC_str
{
    // A new, armed capture for sample rate `rate` (Hz): four zeroed buffers of 0.3 s.
    explicit KICK_SYNC_str (double rate);
    ~KICK_SYNC_str();
    KICK_SYNC_str (const KICK_SYNC_str&) = delete;
    KICK_SYNC_str& operator= (const KICK_SYNC_str&) = delete;

    // Appends up to `count` samples of each input; true once the capture is complete. The
    // samples past the end are dropped, and the feed that completes it leaves the peaks alone.
    bool KICK_SYNC_feed (const float* kickL, const float* kickR, const float* outL, const float* outR, int count);

    bool started = false;
    bool complete = false;
    int32_t capacity = 0;       // samples per buffer: 0.3 s
    int32_t window = 0;         // 0.2 s; read by the interface
    int32_t write_position = 0; // samples fed so far (may pass capacity)
    float* kick_l = nullptr;
    float* kick_r = nullptr;
    float* output_l = nullptr;
    float* output_r = nullptr;
    float kick_l_peak = 0.0f, kick_r_peak = 0.0f, output_l_peak = 0.0f, output_r_peak = 0.0f;
};
