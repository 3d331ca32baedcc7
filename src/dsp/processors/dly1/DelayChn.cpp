// One channel of the stereo feedback delay: delay line, crossfading reader and tone filter.
#include "dsp/processors/dly1/DelayChn.h"

#include "dsp/foundation/fstb/Approx.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ziv::pi::dly1
{

DelayChn::DelayChn ()
{
    _line.set_sample_freq (_sample_freq, 0);
    _line.set_max_delay_time (_max_time);
    _reader.set_delay_line (_line);
    _reader.set_fade (_xfade_len, nullptr);
    // Any change of time crossfades (a glide would bend the pitch).
    _reader.set_rate_limits (1, 1);
}

void DelayChn::set_tmp_buf (float* buf, int len) noexcept
{
    _tmp_buf = buf;
    _tmp_len = len;
    _reader.set_work_buffer (buf, len);
}

void DelayChn::set_interpolator (dsp::rspl::InterpolatorInterface& interp)
{
    _line.set_interpolator (interp);
    _reader.request_delay (_dly_time, _xfade_len);
    _reader.clear_buffers ();
}

void DelayChn::set_sample_freq (double fs)
{
    _sample_freq = fs;
    _line.set_sample_freq (fs, 0);
    _line.set_max_delay_time (_max_time);
    update_filter ();
}

void DelayChn::set_delay_time (double t) noexcept
{
    _dly_time = t;
    _reader.request_delay (t, _xfade_len);
}

void DelayChn::set_filter_freq (double lo, double hi) noexcept
{
    _freq_lo = lo;
    _freq_hi = hi;
    update_filter ();
}

int DelayChn::get_max_proc_len () const noexcept
{
    // During a crossfade the old delay is read too: the shorter of both bounds the chunk.
    const double d = std::min (_dly_time, _reader.get_delay ());
    return std::max (1, _line.estimate_max_one_shot_proc_w_feedback (d));
}

void DelayChn::read_echo (float* dst, int n) noexcept
{
    _reader.read_data (dst, n, 0);
    _filter.process_block (dst, dst, n);
}

void DelayChn::write_line (const float* src, int n) noexcept
{
    _line.push_block (src, n);
}

void DelayChn::clear_buffers () noexcept
{
    _line.clear_buffers ();
    _reader.clear_buffers ();
    _filter.clear_buffers ();
}

// High-pass at lo in series with a low-pass at hi, bilinear transform prewarped at their centre.
void DelayChn::update_filter () noexcept
{
    const double s = _sample_freq;
    const double fc = std::sqrt (_freq_lo * _freq_hi);
    const double tc = std::tan (std::numbers::pi * fc / s);
    const float a = float (std::tan (std::numbers::pi * _freq_lo / s) / tc);
    const float b = float (std::tan (std::numbers::pi * _freq_hi / s) / tc);
    const float k = fstb::Approx::prewarp_cot (float (fc / s));
    const float p = 1.0f / (a * b);
    const float q = (a + b) * p;
    const float r = 1.0f / a;
    const float k2p = k * k * p;
    const float inv = fstb::Approx::rcp_nr1 (k2p + k * q + 1);
    const float bz[3] = { k * r * inv, 0, -k * r * inv };
    const float az[3] = { 1, 2 * (1 - k2p) * inv, (k2p - k * q + 1) * inv };
    _filter.set_z_eq (bz, az);
}

} // namespace ziv::pi::dly1
