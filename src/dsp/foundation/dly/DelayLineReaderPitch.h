// Two alternating delay-line readers: ramps and crossfades between delays, or, in pitch mode, a
// continuous stream of overlapping grains whose delay ramps at a constant speed (pitch shifting).
#pragma once

#include "dsp/foundation/dly/DelayLineReadInterface.h"
#include "dsp/foundation/fstb/fnc.h"

#include <algorithm>
#include <cassert>

namespace ziv::dsp::dly
{

template <typename T>
class DelayLineReaderPitch
{
public:
    struct Reader
    {
        T   _dly_cur  = 0; // seconds
        T   _dly_end  = 0;
        T   _step     = 0; // seconds per sample
        int _ramp_pos = 0;
        int _ramp_len = -1; // <= 0: not ramping
    };

    // Also takes the line's delay range, to which every read is clamped.
    void set_delay_line (const DelayLineReadInterface& line) noexcept
    {
        _line    = &line;
        _dly_min = T (line.get_min_delay_time ());
        _dly_max = T (line.get_max_delay_time ());
    }
    // Fade lengths (samples, >= 1) and optional curves: index 0 plain crossfades, 1 pitch grains.
    // A running crossfade keeps its relative progress, so that a shorter fade never leaves its
    // position beyond the new end.
    void set_fade (int plain_len, const T* plain_curve, int grain_len, const T* grain_curve) noexcept
    {
        const int mode    = _pitch_flag ? 1 : 0;
        const int old_len = _fade_len[mode];
        const int new_len = (mode == 0) ? plain_len : grain_len;
        if (_xfade_pos >= 0 && old_len > 0 && new_len != old_len)
            _xfade_pos = int ((long long) (_xfade_pos) * new_len / old_len);
        _fade_len[0] = plain_len;
        _fade_len[1] = grain_len;
        _fade_curve[0] = plain_curve;
        _fade_curve[1] = grain_curve;
    }
    void set_work_buffer (T* buf, int len) noexcept { _work_buf = buf; _work_len = len; }
    void set_rate_limits (T rate_min, T rate_max) noexcept { _rate_min = rate_min; _rate_max = rate_max; }
    void set_pitch_mode (bool flag) noexcept { _pitch_flag = flag; }
    void set_pitch_ratio (T ratio) noexcept { _pitch_ratio = ratio; } // playback speed of a grain
    // Jumps both readers to a delay (seconds) with no transition.
    void set_delay (T dly) noexcept
    {
        for (auto& r : _reader)
            r = Reader { dly, dly, 0, 0, -1 };
        _dly_cur = _dly_req = dly;
        _pending = -1;
        _xfade_pos = -1;
    }
    // Requests a new delay reached after len samples; started by check_and_start_transition.
    void request_delay (T dly, int len) noexcept { _dly_req = dly; _pending = len; }

    void check_and_start_transition () noexcept;
    // Renders a block that has just been pushed into the line in full (the owner's loop: chunks
    // bounded by ramps and crossfades); a delay D reads sample i of the block D seconds before
    // the time that sample was written.
    void read_data (T dst_ptr[], int nbr_spl) noexcept;

    T    get_delay () const noexcept { return _dly_cur; }
    int  get_active_reader () const noexcept { return _active; }
    bool is_crossfading () const noexcept { return _xfade_pos >= 0; }
    const Reader& use_reader (int i) const noexcept { return _reader[i]; }

private:
    static void advance (Reader& r, int n) noexcept
    {
        if (r._ramp_len > 0)
        {
            r._dly_cur += T (n) * r._step;
            r._ramp_pos += n;
            if (r._ramp_pos >= r._ramp_len)
            {
                r._ramp_len = -1;
                r._dly_cur  = r._dly_end;
            }
        }
    }
    void read_reader (Reader& r, T* dst, int n, int pos) noexcept
    {
        const T d0 = fstb::limit (r._dly_cur, _dly_min, _dly_max);
        advance (r, n);
        const T d1 = fstb::limit (r._dly_cur, _dly_min, _dly_max);
        _line->read_block (dst, n, d0, d1, pos);
    }

    const DelayLineReadInterface* _line = nullptr;
    T        _dly_min = -1;
    T        _dly_max = -1;
    const T* _fade_curve[2] = { nullptr, nullptr };
    T*       _work_buf = nullptr;
    int      _work_len = 0;
    Reader   _reader[2];
    T        _pitch_ratio = 1;
    T        _rate_min = -2;
    T        _rate_max = 2;
    T        _dly_cur  = 0;
    T        _dly_req  = 0;
    int      _pending  = -1;
    int      _fade_len[2] = { 64, 64 };
    int      _xfade_pos = -1;
    int      _active = 0;
    bool     _pitch_flag = false;
};

template <typename T>
void DelayLineReaderPitch<T>::check_and_start_transition () noexcept
{
    assert (_line != nullptr);
    const int mode = _pitch_flag ? 1 : 0;
    const T   a    = _dly_cur;
    const int b    = _fade_len[mode];
    int       d    = _pending;
    T         e;
    if (d < 0)
    {
        if (! _pitch_flag)
            return;
        d = b;
        e = a;
    }
    else
        e = _dly_req;

    const int k  = d >> _line->get_ovrspl_l2 ();
    const T   fs = T (_line->get_sample_freq ());
    bool xfade;
    if (k != 0)
    {
        const T s = (a - e) * fs / T (k) + T (1);
        xfade = (s < _rate_min || s > _rate_max || _pitch_flag);
    }
    else
        xfade = (_pitch_flag || a != e);

    if (! xfade)
    {
        if (a != e)
        {
            Reader& r = _reader[_active];
            if (r._ramp_len <= 0)
            {
                r._step     = (e - r._dly_cur) / T (d);
                r._dly_end  = e;
                r._ramp_pos = 0;
                r._ramp_len = d;
            }
            _dly_cur = e;
            _pending = -1;
        }
        return;
    }

    if (_xfade_pos >= 0)
        return;
    Reader& old_r = _reader[_active];
    _active = 1 - _active;
    Reader& new_r = _reader[_active];
    new_r = Reader { e, e, 0, 0, -1 };
    if (_pitch_flag)
    {
        const T dd = (T (1) - _pitch_ratio) / fs;
        if (old_r._ramp_len <= 0)
            old_r = Reader { old_r._dly_cur, old_r._dly_cur + T (b) * dd, dd, 0, b };
        new_r = Reader { e, e + T (b) * dd, dd, 0, b };
    }
    else if (old_r._step != 0)
    {
        old_r._ramp_len = b;
        old_r._ramp_pos = std::min (old_r._ramp_pos, b - 1);
    }
    _xfade_pos = 0;
    _dly_cur   = e;
    _pending   = -1;
}

template <typename T>
void DelayLineReaderPitch<T>::read_data (T dst_ptr[], int nbr_spl) noexcept
{
    check_and_start_transition ();
    int pos = 0;
    while (pos < nbr_spl)
    {
        const int mode = _pitch_flag ? 1 : 0;
        Reader&   act  = _reader[_active];
        int chunk = nbr_spl - pos;
        if (act._ramp_len > 0)
            chunk = std::min (chunk, act._ramp_len - act._ramp_pos);
        const bool xf = (_xfade_pos >= 0);
        Reader&   old_r = _reader[1 - _active];
        if (xf)
        {
            chunk = std::min ({ chunk, _fade_len[mode] - _xfade_pos, _work_len });
            if (old_r._ramp_len > 0)
                chunk = std::min (chunk, old_r._ramp_len - old_r._ramp_pos);
        }
        assert (chunk > 0);

        T* out = dst_ptr + pos;
        // Positions are relative to the end of the block already written.
        read_reader (act, out, chunk, pos - nbr_spl);
        if (xf)
        {
            read_reader (old_r, _work_buf, chunk, pos - nbr_spl);
            const T* curve = _fade_curve[mode];
            const int len  = _fade_len[mode];
            if (curve != nullptr)
            {
                for (int i = 0; i < chunk; ++i)
                    out[i] = (out[i] - _work_buf[i]) * curve[_xfade_pos + i] + _work_buf[i];
            }
            else
            {
                for (int i = 0; i < chunk; ++i)
                {
                    const T g = T (_xfade_pos + i) / T (len);
                    out[i] = out[i] * g + _work_buf[i] * (T (1) - g);
                }
            }
            _xfade_pos += chunk;
            if (_xfade_pos >= len)
                _xfade_pos = -1;
        }
        if (_pending >= 0)
            _pending = std::max (_pending - chunk, 0);
        pos += chunk;
        check_and_start_transition ();
    }
}

} // namespace ziv::dsp::dly
