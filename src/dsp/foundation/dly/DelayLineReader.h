// Reads a delay line while its delay changes: glides the read position, or crossfades when a glide
// would read too fast or too slow.
#pragma once

#include "dsp/foundation/dly/DelayLineReadInterface.h"

namespace ziv::dsp::dly
{

class DelayLineReader
{
public:
    void   set_delay_line (const DelayLineReadInterface& line) noexcept { _line = &line; }
    // Crossfade length in samples and an optional gain curve of the new signal (null: linear).
    void   set_fade (int fade_len, const float* curve) noexcept { _xfade_len = fade_len; _fade_curve = curve; }
    // Buffer for the old signal during a crossfade; its length bounds the crossfade chunks.
    void   set_work_buffer (float* buf, int len) noexcept { _work_buf = buf; _work_len = len; }
    // Allowed reading speeds of a glide (1 = normal speed, negative = backwards).
    void   set_rate_limits (double rate_min, double rate_max) noexcept { _rate_min = rate_min; _rate_max = rate_max; }

    // New delay (seconds) reached after trans_len samples; queued while a started crossfade runs.
    void   request_delay (double dly, int trans_len) noexcept;
    // Fills nbr_spl samples; the third argument is not read.
    void   read_data (float dst_ptr[], int nbr_spl, int unused = 0) noexcept;
    // Jumps to the end (or pending) delay, clamped to the line's range; no transition afterwards.
    void   clear_buffers () noexcept;

    double get_delay () const noexcept { return _dly_cur; }
    bool   is_in_transition () const noexcept { return _trans_pos >= 0; }
    bool   is_crossfading () const noexcept { return _trans_pos >= 0 && _xfade_flag; }

private:
    void   start_transition (double dly, int len) noexcept;

    const DelayLineReadInterface* _line = nullptr;
    const float* _fade_curve = nullptr;
    float* _work_buf   = nullptr;
    int    _work_len   = 0;
    double _rate_min   = -2;
    double _rate_max   = 2;
    double _dly_cur    = 0;
    double _dly_beg    = 0;
    double _dly_end    = 0;
    double _dly_req    = 0;
    int    _trans_len  = 0;
    int    _trans_pos  = -1;
    int    _pending    = -1;
    int    _xfade_len  = 64;
    bool   _xfade_flag = false;
};

} // namespace ziv::dsp::dly
