// Linear ramp of a dry-path level towards 0 or 1, advanced chunk by chunk: the freeze processors
// fade their dry signal with it while a frozen sound starts or stops.
#pragma once

namespace ziv::pi::cdsp
{

class DryRamp
{
public:
    int get_len () const noexcept { return _len; }
    // Ramp length in samples (>= 1). A ramp under way restarts from its current level with it.
    void set_len (int len) noexcept
    {
        _len = len;
        _len_inv = 1.0f / float (len);
        if (_rem > 0 && _step != 0)
        {
            _step = (_tgt - _cur) * _len_inv;
            _rem = _len;
        }
    }
    // Target level in [0, 1]; a new target starts a ramp of the set length.
    void set_target (float tgt) noexcept
    {
        if (tgt != _tgt)
        {
            _tgt = tgt;
            _step = (tgt - _cur) * _len_inv;
            _rem = _len;
        }
    }
    // Moves n samples on (n >= 1): get_beg () is then the level at the start of the chunk,
    // get_cur () the level at its end.
    void advance (int n) noexcept
    {
        _beg = _cur;
        if (_rem >= 1)
        {
            _cur += float (n) * _step;
            _rem -= n;
            if (_rem <= 0)
            {
                _rem = 0;
                _step = 0;
                _cur = _tgt;
            }
        }
    }
    // Jumps to the target.
    void clear () noexcept
    {
        _beg = _cur = _tgt;
        _step = 0;
        _rem = 0;
    }
    float get_beg () const noexcept { return _beg; }
    float get_cur () const noexcept { return _cur; }

private:
    int _len = 64;
    int _rem = 0;
    float _len_inv = 1.0f / 64;
    float _beg = 1;
    float _cur = 1;
    float _tgt = 1;
    float _step = 0;
};

} // namespace ziv::pi::cdsp
