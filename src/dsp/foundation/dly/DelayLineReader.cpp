// Reads a delay line while its delay changes: glides the read position, or crossfades when a glide
// would read too fast or too slow.
#include "dsp/foundation/dly/DelayLineReader.h"

#include "dsp/foundation/fstb/fnc.h"

#include <algorithm>
#include <cassert>

namespace ziv::dsp::dly
{

// Holds one read delay and moves it to requested values. A request starts a transition at once, or
// waits if a crossfade has already produced samples; a later request then replaces the waiting
// one. Reading cuts the block where a transition ends, so a glide, a crossfade and steady reading
// can follow each other within one call. The line must be set first, and the work buffer before a
// crossfade is read.
void DelayLineReader::request_delay (double dly, int trans_len) noexcept
{
    if (_trans_pos > 0 && _xfade_flag)
    {
        _dly_req = dly;
        _pending = trans_len;
    }
    else
        start_transition (dly, trans_len);
}

void DelayLineReader::start_transition (double dly, int len) noexcept
{
    assert (_line != nullptr);
    // Starts from the delay reached so far, so a glide replaced midway by another glide continues
    // without a jump.
    _dly_beg   = _dly_cur;
    _dly_end   = dly;
    _trans_len = len;
    _trans_pos = 0;
    _pending   = -1;
    const int k = len >> _line->get_ovrspl_l2 ();
    if (k == 0)
    {
        _xfade_flag = true;
        _trans_len  = _xfade_len;
        return;
    }
    // Reading speed of the glide. At 44100 Hz without oversampling, 0.02 s to 0.01 s over 100
    // samples gives 441 / 100 + 1 = 5.41, above the default limit of 2, so it crossfades.
    const double s = (_dly_beg - _dly_end) * _line->get_sample_freq () / k + 1;
    _xfade_flag = (s < _rate_min || s > _rate_max);
    if (_xfade_flag)
        _trans_len = _xfade_len;
}

void DelayLineReader::read_data (float dst_ptr[], int nbr_spl, int) noexcept
{
    assert (_line != nullptr);
    int p = 0;
    while (p < nbr_spl)
    {
        const int rest = nbr_spl - p;
        int chunk = rest;
        if (_trans_pos < 0)
            _line->read_block (dst_ptr + p, rest, _dly_cur, _dly_cur, p);
        else
        {
            chunk = std::min (_trans_len - _trans_pos, rest);
            if (! _xfade_flag)
            {
                // Progress is taken at the chunk's end from the whole transition, so the split
                // into blocks adds no drift.
                const double f = double (_trans_pos + chunk) / _trans_len;
                const double e = _dly_beg + (_dly_end - _dly_beg) * f;
                _line->read_block (dst_ptr + p, chunk, _dly_cur, e, p);
                _dly_cur = e;
            }
            else
            {
                // A work buffer shorter than the fade only splits it into more chunks, but its
                // length must not be 0.
                chunk = std::min (chunk, _work_len);
                assert (chunk > 0);
                const double f = double (_trans_pos + chunk) / _trans_len;
                _line->read_block (_work_buf, chunk, _dly_beg, _dly_beg, p);
                _line->read_block (dst_ptr + p, chunk, _dly_end, _dly_end, p);
                float* out = dst_ptr + p;
                if (_fade_curve != nullptr)
                {
                    // The curve is indexed by fade position and so needs an entry for each sample
                    // of the crossfade.
                    const float* c = _fade_curve + _trans_pos;
                    for (int i = 0; i < chunk; ++i)
                        out[i] = (out[i] - _work_buf[i]) * c[i] + _work_buf[i];
                }
                else
                {
                    // The gains at both chunk ends come from the whole fade, so chunks join:
                    // samples 16 to 31 of 64 rise from 0.25 to just below 0.5.
                    const float g0 = float (double (_trans_pos) / _trans_len);
                    const float g1 = float (f);
                    const float o0 = float (1 - double (_trans_pos) / _trans_len);
                    const float o1 = float (1 - f);
                    for (int i = 0; i < chunk; ++i)
                    {
                        const float r  = float (i) / float (chunk);
                        const float gn = g0 + (g1 - g0) * r;
                        const float go = o0 + (o1 - o0) * r;
                        out[i] = out[i] * gn + _work_buf[i] * go;
                    }
                }
            }
            _trans_pos += chunk;
            if (_trans_pos >= _trans_len)
            {
                _trans_pos = -1;
                // During a crossfade _dly_cur keeps the old delay until this point.
                _dly_cur   = _dly_end;
                _dly_beg   = _dly_end;
            }
        }
        p += chunk;

        if (_pending >= 0)
        {
            // Waiting counts against the requested time: 200 samples asked with 40 left in the
            // fade leave 160. At 0 the next transition is a crossfade.
            _pending = std::max (_pending - chunk, 0);
            if (_trans_pos < 0)
                start_transition (_dly_req, _pending);
        }
    }
}

void DelayLineReader::clear_buffers () noexcept
{
    // A waiting request is the newest target, so it must replace _dly_end before the copies below.
    if (_pending >= 0)
        _dly_end = _dly_req;
    _dly_cur = _dly_end;
    _dly_beg = _dly_end;
    if (_line != nullptr)
    {
        const double lo = _line->get_min_delay_time ();
        const double hi = _line->get_max_delay_time ();
        _dly_cur = fstb::limit (_dly_cur, lo, hi);
        _dly_beg = fstb::limit (_dly_beg, lo, hi);
        _dly_end = fstb::limit (_dly_end, lo, hi);
        _dly_req = fstb::limit (_dly_req, lo, hi);
    }
    _trans_pos = -1;
    _pending   = -1;
}

} // namespace ziv::dsp::dly
