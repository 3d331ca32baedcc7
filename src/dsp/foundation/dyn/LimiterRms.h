// RMS limiter: holds the short-term RMS of a signal at a level once it exceeds a threshold.
#pragma once

#include "dsp/foundation/fstb/AllocAlign.h"

#include <cmath>
#include <vector>

namespace ziv::dsp::dyn
{

class LimiterRms
{
public:
    LimiterRms ();
    virtual ~LimiterRms () = default;

    void  set_sample_freq (float fs) noexcept;   // Hz, > 0
    void  set_time (float t) noexcept;           // averaging time constant, seconds, > 0
    void  set_coef (float c) noexcept { _coef = c; } // per-sample averaging coefficient, 0 .. 1
    void  set_level (float lvl) noexcept { _level = lvl; } // target RMS, linear
    void  set_thresh (float thr) noexcept { _thresh = thr; } // threshold on the mean square
    float get_coef () const noexcept { return _coef; }
    float get_state () const noexcept { return _msq; }
    void  clear_buffers () noexcept { _msq = 0; }

    inline float process_sample (float x) noexcept;
    void  process_block (float* dst, const float* src, int nbr_spl) noexcept;

private:
    void  update_coef () noexcept;

    float _sample_freq = 44100;
    float _time        = 0.001f;
    float _msq         = 0;
    float _coef        = 0;
    std::vector<float, fstb::AllocAlign<float, 16>> _buf;
    float _level       = 1;
    float _thresh      = 1;
};

inline float LimiterRms::process_sample (float x) noexcept
{
    _msq += (x * x - _msq) * _coef;
    return (_msq > _thresh) ? x * _level / std::sqrt (_msq) : x;
}

} // namespace ziv::dsp::dyn
