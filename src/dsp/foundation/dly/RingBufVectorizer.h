// Cuts a block of accesses at several ring positions into runs that never cross the ring's end.
#pragma once

#include <algorithm>
#include <cassert>

namespace ziv::dsp::dly
{

class RingBufVectorizer
{
public:
    static constexpr int max_nbr_curs = 16;

    virtual ~RingBufVectorizer () = default;

    // Sets up an access of block_len samples at the given cursor positions of a ring.
    void start (int ring_len, int block_len, const int curs_pos_arr[], int nbr_curs) noexcept
    {
        assert (nbr_curs >= 0 && nbr_curs <= max_nbr_curs);
        _ring_len  = ring_len;
        _nbr_curs  = nbr_curs;
        _remaining = block_len;
        for (int c = 0; c < nbr_curs; ++c)
            _curs_pos[c] = curs_pos_arr[c];
        compute_run ();
    }

    bool end () const noexcept { return _remaining <= 0; }
    int  get_seg_len () const noexcept { return _run_len; }
    int  get_curs_pos (int c) const noexcept { return _curs_pos[c]; }

    void next () noexcept
    {
        _remaining -= _run_len;
        if (_nbr_curs == 0)
        {
            _run_len = _remaining;
            return;
        }
        for (int c = 0; c < _nbr_curs; ++c)
        {
            _curs_pos[c] += _run_len;
            if (_curs_pos[c] == _ring_len)
                _curs_pos[c] = 0;
        }
        compute_run ();
    }

private:
    void compute_run () noexcept
    {
        _run_len = _remaining;
        for (int c = 0; c < _nbr_curs; ++c)
            _run_len = std::min (_run_len, _ring_len - _curs_pos[c]);
    }

    int _ring_len  = 0;
    int _curs_pos[max_nbr_curs] = {};
    int _remaining = 0;
    int _run_len   = 0;
    int _nbr_curs  = 0;
};

} // namespace ziv::dsp::dly
