// RMS limiter: holds the short-term RMS of a signal at a level once it exceeds a threshold.
#include "dsp/foundation/dyn/LimiterRms.h"

#include <algorithm>
#include <cmath>

namespace ziv::dsp::dyn
{

namespace
{
constexpr int buf_len = 256;
}

LimiterRms::LimiterRms ()
: _buf (buf_len)
{
    update_coef ();
}

void LimiterRms::set_sample_freq (float fs) noexcept
{
    _sample_freq = fs;
    update_coef ();
}

void LimiterRms::set_time (float t) noexcept
{
    _time = t;
    update_coef ();
}

void LimiterRms::update_coef () noexcept
{
    // First-order approximation of 1 - e^(-1 / (t fs)), never above 1.
    _coef = std::min (1.0f, 1.0f / (_time * _sample_freq + 0.501f));
}

void LimiterRms::process_block (float* dst, const float* src, int nbr_spl) noexcept
{
    // Chunks of the work buffer: mean squares first, then the gains (exact square roots).
    for (int pos = 0; pos < nbr_spl; pos += buf_len)
    {
        const int len = std::min (buf_len, nbr_spl - pos);
        float     m   = _msq;
        for (int i = 0; i < len; ++i)
        {
            const float x = src[pos + i];
            m += (x * x - m) * _coef;
            _buf[size_t (i)] = m;
        }
        _msq = m;
        for (int i = 0; i < len; ++i)
        {
            const float x  = src[pos + i];
            const float mi = _buf[size_t (i)];
            dst[pos + i]   = (mi > _thresh) ? x * _level / std::sqrt (mi) : x;
        }
    }
}

} // namespace ziv::dsp::dyn
