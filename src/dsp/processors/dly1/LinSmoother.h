// Linear parameter smoother advanced in chunks: a running ramp towards the latest target.
#pragma once

#include <cmath>
#include <limits>

namespace ziv::pi::dly1
{

class LinSmoother
{
public:
    // Ramp time in s (>= 0, 0 = jump).
    void set_ramp_time (double t) noexcept
    {
        _ramp_time = t;
        update_step_rate ();
    }
    // Hz, > 0; a running ramp keeps its duration in seconds.
    void set_sample_freq (double fs) noexcept
    {
        if (_sample_freq > 0)
            _step *= _sample_freq / fs;
        _sample_freq = fs;
        update_step_rate ();
    }
    // New target; a running ramp is replaced when the new one is faster or goes the other way.
    void set_val (double v) noexcept
    {
        if (_ramp_time <= 0)
        {
            _src = _tgt = _cur = v;
            _step = 0;
            return;
        }
        const double t = (v - _cur) * _step_rate;
        if (_src == _tgt || t * _step <= 0 || std::abs (t) > std::abs (_step))
            _step = t;
        _src = _cur;
        _tgt = v;
    }
    void jump_to_target () noexcept
    {
        _src = _cur = _tgt;
        _step = 0;
    }
    // Advances by n samples; beg and end receive the values at both ends of the chunk.
    void advance (int n, float& beg, float& end) noexcept
    {
        beg = float (_cur);
        if (_step != 0)
        {
            _cur += _step * n;
            if ((_step > 0 && _cur >= _tgt) || (_step < 0 && _cur <= _tgt))
            {
                _cur = _src = _tgt;
                _step = 0;
            }
        }
        end = float (_cur);
    }
    double get_cur () const noexcept { return _cur; }

private:
    void update_step_rate () noexcept
    {
        _step_rate = (_ramp_time > 0 && _sample_freq > 0) ? 1.0 / (_ramp_time * _sample_freq)
                                                          : std::numeric_limits<double>::infinity ();
    }

    double _ramp_time = 0;
    double _sample_freq = 44100;
    double _step_rate = std::numeric_limits<double>::infinity ();
    double _src = 0;
    double _tgt = 0;
    double _cur = 0;
    double _step = 0;
};

} // namespace ziv::pi::dly1
