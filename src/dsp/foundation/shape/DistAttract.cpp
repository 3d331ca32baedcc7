// Attractor distortion: follows small inputs, pulled to +/-1; large inputs capture a swinging output.
#include "dsp/foundation/shape/DistAttract.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace ziv::dsp::shape
{

namespace
{
// Mantissa-polynomial log2, exact at powers of two; a non-positive argument counts as 1e-8.
inline float log2_fast (float v) noexcept
{
    // The negated test also sends NaN to the 1e-8 fallback.
    if (! (v > 0))
        v = 1e-8f;
    const auto  bits = std::bit_cast<int32_t> (v);
    const int   e    = ((bits >> 23) & 0xFF) - 127;
    const float m    = std::bit_cast<float> ((bits & 0x007FFFFF) | 0x3F800000);
    // The quadratic gives 0 at m = 1 and about 1 at m = 2, so octaves join without a step; v = 8
    // has e = 3 and m = 1, giving 3.
    return float (e) + (m * -0.33333334f + 2.0f) * m - 1.6666666f;
}
} // namespace

void DistAttract::set_sample_freq (float fs) noexcept
{
    _sample_freq   = fs;
    _rate          = float (44100.0 / double (fs));
    _speed_min_lim = float (44100.0 / (256.0 * double (fs)));
    _env_fs        = fs;
    _env_time      = 1.0f;
    // The cap keeps the one-pole envelope from overshooting when the time-rate product is small.
    _env_coef      = std::min (1.0f, 1.0f / (_env_time * _env_fs + 0.501f));
}

void DistAttract::clear_buffers () noexcept
{
    _attracted = false;
    _pos       = 0;
    // _speed and _dir can stay stale, because a capture sets both before the attracted branch
    // reads them.
    _env_state = 0;
}

void DistAttract::process_block (float* dst, const float* src, int nbr_spl) noexcept
{
    float rms[_chunk];
    for (int pos = 0; pos < nbr_spl; pos += _chunk)
    {
        const int len = std::min (_chunk, nbr_spl - pos);
        float e = _env_state;
        for (int i = 0; i < len; ++i)
        {
            const float x = src[pos + i];
            e += (x * x - e) * _env_coef;
            rms[i] = std::sqrt (e);
        }
        _env_state = e;

        for (int i = 0; i < len; ++i)
        {
            // Read before dst is written, with this chunk's envelope already done, so dst may be
            // src.
            const float x = src[pos + i];
            const float a = std::fabs (x);
            if (_attracted)
            {
                const float acc   = (_trigger * _dir - _pos >= 0) ? 0.0625f : -0.0625f;
                const float cand  = _speed + acc * _rate;
                const float w     = 0.25f * log2_fast (rms[i] + 1e-5f) - 1.0f;
                // An rms of 256 gives w of about 1, while 16 or less falls to the floor, which
                // also keeps the clamp's bounds in order.
                const float lim   = std::max (_speed_min_lim, w);
                _speed = std::clamp (cand, -lim, lim);
                _pos  += _speed * _rate;
                if (_dir * _pos > _trigger)
                    _dir = -_dir;
                const float ap = std::fabs (_pos);
                // Release needs an output larger than the input yet inside the trigger; _pos
                // carries over, so following resumes from there.
                if (ap > a && ap < _trigger)
                    _attracted = false;
            }
            else if (a < 0.001f)
            {
                _pos = x;
            }
            else
            {
                const float k   = 1.0f - 1.0f / (4.0f * a + 1.0f);
                const float tgt = (x < 0) ? _tgt_neg : _tgt_pos;
                // At 44100 Hz _rate is 1 and the old _pos cancels out: x = 0.25 gives k = 0.5,
                // halfway between x and the target.
                _pos += ((1.0f - k) * (x - _pos) + k * (tgt - _pos)) * _rate;
                if (a >= _trigger)
                {
                    _attracted = true;
                    // The first swing heads for the side opposite the output, starting from rest.
                    _dir       = (_pos < 0) ? 1.0f : -1.0f;
                    _speed     = 0;
                }
            }
            dst[pos + i] = _pos;
        }
    }
}

} // namespace ziv::dsp::shape
