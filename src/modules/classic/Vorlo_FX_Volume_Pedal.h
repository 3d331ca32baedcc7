// "Volume": level and pan with four pan laws, an optional fine volume in decibels that replaces
// the level, a short gliding delay, a smooth polarity flip, a dry/wet mix whose dry side may be a
// reference pair from the chain, an on/off crossfade, and a bar-aligned capture of the input that
// the capture writer saves as a WAV file.
#pragma once

#include "modules/classic/ClassicCommon.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

class WR_Export_Class;

class Vorlo_FX_Volume_Pedal
{
public:
    using FxStream = sorbel::classic::FxStream;

    // The host's play position as the capture reads it.
    struct HostTime
    {
        double bpm = 0.0;
        int numerator = 4;    // time-signature numerator, taken as 1..64
        double seconds = 0.0; // play position
    };

    struct Controls
    {
        FxStream level {};     // linear gain
        FxStream pan {};       // 0..1
        FxStream dry_wet {};   // 0..1; also the gain of the captured signal
        FxStream vol_fine {};  // 0..1, fine volume position
        bool main_dry = false; // "Main D/W": kept for the chain's read-ahead query
        bool on = false;
        bool wet_rec = false;  // arms the capture and its hand-off to the writer
        bool export_on = false; // records while held
        bool ph_inv = false;
        float ph_shf = 0.0f;   // delay time 0..1 (x 0.1 s)
        bool read_ahead = false;
        int pan_law = 0;       // 0..3
        int vf_db = 0;         // fine range 0..35 dB
        bool vf_on = false;    // the fine volume replaces "Level"
        bool has_dly = false;
    };

    // sampleRate in Hz; sizes the delay line and the capture buffers and starts the writer.
    explicit Vorlo_FX_Volume_Pedal (double sampleRate);
    ~Vorlo_FX_Volume_Pedal();

    Vorlo_FX_Volume_Pedal (const Vorlo_FX_Volume_Pedal&) = delete;
    Vorlo_FX_Volume_Pedal& operator= (const Vorlo_FX_Volume_Pedal&) = delete;

    // Re-tunes for sampleRate Hz on every call: delay line of int(0.1 x rate) + 5 zeroed samples,
    // capture buffers of 60 s (after a running write has finished); a capture in progress is
    // dropped. Allocates; never call it from the audio thread.
    void set_Samplerate (double sampleRate);

    // One block in place. dryLeft/dryRight: the reference pair used as the dry side (both or
    // neither; null: the input). position: the host's play position (null: none). Any n.
    void filter (float* left, float* right, int n, const float* dryLeft, const float* dryRight,
                 const HostTime* position, const Controls& controls);

    float get_fade() const noexcept { return fade.level; }
    bool get_main_dry() const noexcept { return main_dry_flag; }
    bool get_read_ahead() const noexcept { return read_ahead_flag; }
    float get_polarity_gain() const noexcept { return polarity_gain; }
    float get_current_delay() const noexcept { return delay.current; }
    float get_target_delay() const noexcept { return delay.target; }
    int64_t get_delay_line_length() const noexcept { return (int64_t) delay.left.size(); }

    // Capture state: recording, a finished capture waiting for the writer, the frame count so far
    // (leading silence included), the silence before the first recorded frame, the bar (from 0)
    // in which it started, and the most frames a capture holds (60 s at the current rate).
    bool is_recording() const noexcept { return recording; }
    bool is_capture_ready() const noexcept { return capture_ready; }
    int64_t get_capture_position() const noexcept { return capture_position; }
    int64_t get_capture_lead() const noexcept { return capture_lead; }
    double get_capture_bar() const noexcept { return capture_bar; }
    int64_t get_capture_capacity() const noexcept { return capacity; }
    WR_Export_Class& get_writer() noexcept { return *writer; }

private:
    struct DelayLine
    {
        std::vector<float> left, right;
        int64_t write = 0;
        double sample_rate = 44100.0;
        static constexpr double kMaxTime = 0.1; // seconds
        double time = 0.0;                      // seconds
        float current = 3.0f, target = 3.0f;    // samples

        void set_Samplerate (double rate);
        void set_time (double seconds) noexcept;
        void process (float* l, float* r, int n) noexcept;
    };

    struct FreeDeleter
    {
        void operator() (float* p) const noexcept { std::free (p); }
    };
    using CaptureBuffer = std::unique_ptr<float[], FreeDeleter>;

    void filter_block (float* left, float* right, int n, const float* dryLeft,
                       const float* dryRight, const HostTime* position, const Controls& c,
                       int offset);
    void hand_off_capture() noexcept;
    void start_capture (const HostTime* position) noexcept;
    void record_capture (const float* left, const float* right, FxStream dryWet, int n) noexcept;
    void allocate_capture();

    double sample_rate = 44100.0;
    double sample_period = 1.0 / 44100.0;
    DelayLine delay;
    std::array<float, sorbel::classic::kMaxBlock> dry_l {}, dry_r {}, gain_l {}, gain_r {};

    bool recording = false;
    bool capture_ready = false;
    CaptureBuffer capture_left, capture_right; // capacity floats each, lent to the writer
    int64_t capture_position = 0;
    int64_t capture_lead = 0;
    static constexpr double kCaptureLength = 2646000.0; // 60 s at 44100 Hz
    int64_t capacity = 0;
    double capture_bar = 0.0;

    sorbel::classic::OnOffFade fade;
    bool polarity_flag = false;
    float polarity_gain = 1.0f;
    float last_shift = -1.0f;
    bool main_dry_flag = false;
    bool read_ahead_flag = false;

    // Declared last so that it is destroyed first: it finishes a running write while the
    // buffers it borrowed still exist.
    std::unique_ptr<WR_Export_Class> writer;
};
