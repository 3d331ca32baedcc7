// A value that moves linearly to a new target over a settable number of samples, advanced block
// by block; the span in which a ramp completes is rendered at its start value. Drives parameter
// glides and the dry-path level of the freeze processors.
#pragma once

namespace ziv::pi::cdsp
{

class BlockRamp
{
public:
    // Starts settled at v.
    explicit BlockRamp (float v = 0) noexcept { settle (v); }

    // New target reached after the current length.
    void set_target (float t) noexcept
    {
        _target = t;
        _step = (t - _cur) * _len_inv;
        _count = _len;
    }
    // New target only when it differs from the current one, so a running ramp is not restarted.
    void change_target (float t) noexcept
    {
        if (t != _target)
            set_target (t);
    }
    // Length in samples (>= 1); a running ramp is re-timed to end after n samples.
    void set_len (int n) noexcept
    {
        if (n == _len)
            return;
        _len = n;
        _len_inv = (n > 0) ? 1.0f / float (n) : 0.0f;
        if (_count > 0 && _step != 0)
        {
            _step = (_target - _cur) * _len_inv;
            _count = n;
        }
    }
    void advance (int n) noexcept
    {
        _beg = _cur;
        if (_count > 0)
        {
            _cur += _step * float (n);
            _count -= n;
            if (_count <= 0)
            {
                _cur = _target;
                _step = 0;
                _count = 0;
            }
        }
    }
    // Every value at v, nothing running.
    void settle (float v) noexcept
    {
        _beg = v;
        _cur = v;
        _target = v;
        _step = 0;
        _count = 0;
    }

    float get_beg () const noexcept { return _beg; }
    float get_cur () const noexcept { return _cur; }
    float get_target () const noexcept { return _target; }
    float get_step () const noexcept { return _step; }

private:
    int _len = 64;
    int _count = 0;
    float _len_inv = 1.0f / 64;
    float _beg = 0;
    float _cur = 0;
    float _target = 0;
    float _step = 0;
};

} // namespace ziv::pi::cdsp
