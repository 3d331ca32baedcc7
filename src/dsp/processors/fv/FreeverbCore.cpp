// Comb-and-all-pass reverberation core: per channel eight damped combs in parallel, then four
// all-passes in series.
#include "dsp/processors/fv/FreeverbCore.h"

#include <algorithm>
#include <cmath>

namespace ziv::dsp::spat::fv
{

namespace
{

constexpr int comb_len_arr[2][FreeverbCore::_nbr_combs] = {
    { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 },
    { 1139, 1211, 1300, 1379, 1445, 1514, 1580, 1640 }
};
constexpr int ap_len_arr[FreeverbCore::_nbr_aps] = { 556, 441, 341, 225 };

int ring_len (int len)
{
    int r = 1;
    while (r < 2 * len)
        r <<= 1;
    return r;
}

// Runs fnc (w, r, i, m) over [0, n) in pieces of m samples that wrap neither the write position
// pos nor the read position (delay behind it) and never exceed the delay, so a piece never
// reads what it writes; w and r point into buf at the piece's start. Advances pos.
template <class F>
void for_each_ring_piece (std::vector<float>& buf, int& pos, int delay, int len, int mask, int n, F&& fnc) noexcept
{
    int i = 0;
    while (i < n)
    {
        const int rd = (pos - delay) & mask;
        const int m = std::min ({ n - i, delay, len - pos, len - rd });
        fnc (buf.data () + pos, static_cast<const float*> (buf.data () + rd), i, m);
        pos = (pos + m) & mask;
        i += m;
    }
}

} // namespace

void DelayComb::set_delay (int len)
{
    _delay = len;
    _len = ring_len (len);
    _mask = _len - 1;
    _buf.assign (size_t (_len), 0.0f);
    _pos = 0;
    _state = 0;
}

void DelayComb::set_feedback (float fdbk, float damp) noexcept
{
    _fdbk = fdbk;
    _damp = damp;
    _fdbk_damp = fdbk * (1 - damp);
}

void DelayComb::process_bank (std::array<DelayComb, 8>& combs, float* dst, const float* src, int n) noexcept
{
    // The eight loops run side by side, sample after sample; every comb does its own arithmetic
    // and the outputs add up in comb order, as eight passes one after another would. Pieces wrap
    // no ring and are never longer than a delay, so a piece never reads what it writes.
    float state[8], damp[8], fdbk_damp[8];
    for (int c = 0; c < 8; ++c)
    {
        state[c] = combs[size_t (c)]._state;
        damp[c] = combs[size_t (c)]._damp;
        fdbk_damp[c] = combs[size_t (c)]._fdbk_damp;
    }
    int i = 0;
    while (i < n)
    {
        int m = n - i;
        float* w[8];
        const float* r[8];
        for (int c = 0; c < 8; ++c)
        {
            DelayComb& comb = combs[size_t (c)];
            const int rd = (comb._pos - comb._delay) & comb._mask;
            m = std::min ({ m, comb._delay, comb._len - comb._pos, comb._len - rd });
            w[c] = comb._buf.data () + comb._pos;
            r[c] = comb._buf.data () + rd;
        }
        for (int k = 0; k < m; ++k)
        {
            const float x = src[i + k];
            float sum = 0;
            for (int c = 0; c < 8; ++c)
            {
                const float out = r[c][k];
                state[c] = damp[c] * state[c] + fdbk_damp[c] * out;
                w[c][k] = x + state[c];
                sum = (c == 0) ? out : sum + out;
            }
            dst[i + k] = sum;
        }
        for (auto& comb : combs)
            comb._pos = (comb._pos + m) & comb._mask;
        i += m;
    }
    for (int c = 0; c < 8; ++c)
        combs[size_t (c)]._state = state[c];
}

void DelayComb::clear_buffers () noexcept
{
    std::fill (_buf.begin (), _buf.end (), 0.0f);
    _pos = 0;
    _state = 0;
}

void DelayAllPassSimd::set_delay (int len)
{
    _delay = len;
    _len = ring_len (len);
    _mask = _len - 1;
    _buf.assign (size_t (_len), 0.0f);
    _pos = 0;
}

void DelayAllPassSimd::process_block (float* dst, const float* src, int n) noexcept
{
    for_each_ring_piece (_buf, _pos, _delay, _len, _mask, n, [&] (float* w, const float* r, int i, int m) {
        for (int k = 0; k < m; ++k)
        {
            const float x = src[i + k];
            const float d = r[k];
            w[k] = x + _coef * d;
            dst[i + k] = d - x;
        }
    });
}

void DelayAllPassSimd::clear_buffers () noexcept
{
    std::fill (_buf.begin (), _buf.end (), 0.0f);
    _pos = 0;
}

void FreeverbCore::set_sample_freq (double fs)
{
    _sample_freq = fs;
    _scale = std::max (1, int (std::nearbyint (float (fs / 44100))));
    for (int c = 0; c < 2; ++c)
    {
        auto& chn = _chn_arr[size_t (c)];
        for (int k = 0; k < _nbr_combs; ++k)
            chn._comb_arr[size_t (k)].set_delay (comb_len_arr[c][k] * _scale);
        for (int k = 0; k < _nbr_aps; ++k)
            chn._ap_arr[size_t (k)].set_delay (ap_len_arr[k] * _scale);
    }
}

void FreeverbCore::set_comb_params (float fdbk, float damp) noexcept
{
    for (auto& chn : _chn_arr)
        for (auto& comb : chn._comb_arr)
            comb.set_feedback (fdbk, damp);
}

void FreeverbCore::process_channel (int c, float* dst, const float* src, int n) noexcept
{
    auto& chn = _chn_arr[size_t (c)];
    DelayComb::process_bank (chn._comb_arr, dst, src, n);
    for (auto& ap : chn._ap_arr)
        ap.process_block (dst, dst, n);
}

void FreeverbCore::clear_buffers () noexcept
{
    for (auto& chn : _chn_arr)
    {
        for (auto& comb : chn._comb_arr)
            comb.clear_buffers ();
        for (auto& ap : chn._ap_arr)
            ap.clear_buffers ();
    }
}

} // namespace ziv::dsp::spat::fv
