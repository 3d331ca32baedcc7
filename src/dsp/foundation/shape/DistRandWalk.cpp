// Random-walk resampler: straight ramps towards the mean of the previous segment, random lengths.
#include "dsp/foundation/shape/DistRandWalk.h"

#include <cmath>

namespace ziv::dsp::shape
{

// Replaces the input with straight ramps, each aiming at the mean of the input segment just
// finished. process_block adds up the input until the segment ends, then takes four values from
// draw to pick the next length, spread around the base length that set_sample_freq derives.
void DistRandWalk::set_sample_freq (float fs) noexcept
{
    _sample_freq = fs;
    _base_len    = fs / 2300;
}

void DistRandWalk::clear_buffers () noexcept
{
    _sum     = 0;
    _val     = 0;
    _step    = 0;
    _cnt     = 0;
    // Length 1 makes the first sample close a segment, so the output starts at 0 and ramps towards
    // that input.
    _seg_len = 1;
}

// Park-Miller minimal standard generator (Schrage's method: no 64-bit product needed).
int DistRandWalk::draw () noexcept
{
    constexpr int32_t a = 48271;
    constexpr int32_t m = 2147483647;
    constexpr int32_t q = 44488; // m / a
    constexpr int32_t r = 3399;  // m % a
    int32_t s = int32_t (_rnd_state);
    s = a * (s % q) - r * (s / q);
    if (s <= 0)
        s += m;
    _rnd_state = uint32_t (s);
    return int (s >> 15);
}

void DistRandWalk::process_block (float* dst, const float* src, int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        _sum += src[i];
        _val += _step;
        ++_cnt;
        if (_cnt >= _seg_len)
        {
            // Each draw is 0 to 65535, so c runs from -2 to just under 2; at 44100 Hz, c = 0 gives
            // 19.17, rounded up to 20 samples.
            const int   tot = draw () + draw () + draw () + draw ();
            const float c   = float (tot - _offset) * _scale;
            const int   ci  = int (std::lrint (2.0f * c - 0.5f)) >> 1;
            const float f   = c - float (ci);
            const float p2  = std::ldexp (1.0f + f * (2.0f / 3 + f * (1.0f / 3)), ci);
            const double l  = double (p2) * double (_base_len);
            const int   len = int (-(std::llrint (2.0 * -l - 0.5) >> 1));
            const int   nl  = (len < 1) ? 1 : len;
            _step    = (_sum / float (_seg_len) - _val) / float (nl);
            _sum     = 0;
            _cnt     = 0;
            _seg_len = nl;
        }
        dst[i] = _val;
    }
}

} // namespace ziv::dsp::shape
