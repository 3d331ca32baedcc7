// One tuned comb voice of the comb bank: two comb filters (one per channel) ringing at a note's
// pitch for a given decay time, with a resonant, damped and RMS-limited feedback path.
#include "dsp/processors/zderiv/Voice.h"

#include "dsp/foundation/fstb/Approx.h"
#include "dsp/foundation/fstb/fnc.h"
#include "dsp/foundation/mix/Fpu.h"

#include <algorithm>
#include <cmath>

namespace ziv::pi::zderiv
{

// Turns a note, a decay time and filter settings into two comb filters with a shaped feedback
// path. After reset, process_channel runs once per channel and glides from the previous block's
// values to the current ones. end_block then makes the current values the previous ones, so it
// must wait until the channels are done.
Voice::FdbkFilter Voice::design_filter (float f, float reso, float damp, float inv_fs) noexcept
{
    // Above half the rate the prewarp would turn negative and the filters unstable.
    const float w = std::min (f * inv_fs, 0.49f);
    const float k = fstb::Approx::prewarp_cot (w);
    // reso 0 gives d = 1, and reso 1 gives d = 0.25. Without damping, v is then 0.5, so the peak v
    // / d is 2.
    const float d = fstb::Approx::exp2a (-2 * reso * reso);
    const float damp2 = damp * damp;
    const float sh = 1 - damp2 * damp2;
    const float v = std::min (1.0f, std::sqrt (std::sqrt (2 / (sh * sh + 1)) * d));
    FdbkFilter flt;
    flt._pk_g = 1 / k;
    flt._pk_e = d;
    flt._pk_v = v;
    // (1 + sh s) / (1 + s) passes low frequencies unchanged and scales high ones by sh, from 1
    // with no damping to 0 at full damping.
    const float op_n [2] = { 1, sh };
    const float op_d [2] = { 1, 1 };
    fstb::Approx::bilinear_1p (flt._op_b, flt._op_a, op_n, op_d, k);
    return flt;
}

void Voice::reset (double sample_freq, int max_block_size, float* in_buf_ptr)
{
    _sample_freq = float (sample_freq);
    _inv_fs = 1.0f / _sample_freq;
    _max_block_size = max_block_size;
    _in_buf_ptr = in_buf_ptr;
    for (auto& comb : _comb_arr)
    {
        comb.set_sample_freq (_sample_freq);
        comb.set_min_freq (_min_freq);
        auto& lim = comb.use_fdbk_filter ().get<2> ();
        lim.set_coef (std::min (1.0f, 1.0f / (0.03f * _sample_freq + 0.501f)));
        lim.set_level (0.125f);
        lim.set_thresh (0.015625f);
    }
    update_comb_values ();
    update_filter ();
    for (auto& comb : _comb_arr)
        comb.set_freq_and_feedback (_comb_freq, _fdbk);
    // Comes after update_comb_values, since it copies the current values into the old ones and so
    // keeps the first block from gliding.
    clear_buffers ();
}

void Voice::update_filter () noexcept
{
    set_filter (design_filter (_flt_freq, _flt_reso, _flt_damp, _inv_fs));
}

void Voice::set_filter (const FdbkFilter& flt) noexcept
{
    for (auto& comb : _comb_arr)
    {
        auto& cascade = comb.use_fdbk_filter ();
        cascade.get<0> ().set (flt._pk_g, flt._pk_e, flt._pk_v, flt._pk_v * (1 - flt._pk_e));
        cascade.get<1> ().set_z_eq (flt._op_b, flt._op_a);
    }
    _filter_changed_flag = false;
}

void Voice::clear_buffers () noexcept
{
    for (auto& comb : _comb_arr)
        comb.clear_buffers ();
    _in_gain_old = _in_gain;
    _fdbk_old = _fdbk;
    _comb_freq_old = _comb_freq;
}

void Voice::update_comb_values () noexcept
{
    float f = 440 * fstb::Approx::exp2a ((_note - 69) * (1.0f / 12));
    // A comb with negative feedback resonates at odd multiples of half its frequency, so doubling
    // keeps the pitch: note 60 sets 523.3 Hz and rings at 261.6 Hz.
    if (_neg_flag)
        f *= 2;
    f = fstb::limit (f, _min_freq, _max_freq);
    _comb_freq = f;
    // Decay to 2^-10 (about -60 dB) over the duration.
    const float x = std::max (-10.0f, -10 / (_duration * f));
    // The signal goes round f times a second. Over 1 s at 261.6 Hz, x is -0.038 and g about 0.974.
    // The bound at -10 covers durations under one period.
    const float g = fstb::Approx::exp2a (x);
    _fdbk = _neg_flag ? -g : g;
    const float s = std::sqrt (1 - g * g);
    // Longer ringing builds up more level, so the input gain falls from near 1 towards 0.09375 as
    // g nears 1.
    _in_gain = (1 - s) * 0.09375f + s;
    _comb_changed_flag = false;
}

void Voice::process_channel (float dst[], const float src[], int nbr_spl, int chn) noexcept
{
    float* const in_buf = _in_buf_ptr;
    // The whole input is copied before any output is written, so dst may be the same array as src.
    dsp::mix::Fpu::copy_1_1_vlrauto (in_buf, src, nbr_spl, _in_gain_old, _in_gain);

    auto& comb = _comb_arr[size_t (chn)];
    if (_fdbk != _fdbk_old || _comb_freq != _comb_freq_old)
    {
        // Glide the delay position and the feedback linearly across the block.
        const float p0 = _sample_freq / _comb_freq_old + 1;
        // The glide is linear in period, not in frequency. At 44100 Hz, halfway from 441 to 882 Hz
        // the period is 75 samples, or 588 Hz.
        const float p1 = _sample_freq / _comb_freq + 1;
        const float inv_n = 1.0f / float (nbr_spl);
        for (int i = 0; i < nbr_spl; ++i)
        {
            const float a = float (i) * inv_n;
            const float p = p0 + a * (p1 - p0);
            const float g = _fdbk_old + a * (_fdbk - _fdbk_old);
            comb.set_freq_and_feedback (_sample_freq / (p - 1), g);
            dst[i] = comb.process_sample (in_buf[i]);
        }
        // The ramp stops one step short of its end, so the exact targets are set here for the next
        // block.
        comb.set_freq_and_feedback (_comb_freq, _fdbk);
    }
    else
    {
        for (int i = 0; i < nbr_spl; ++i)
            dst[i] = comb.process_sample (in_buf[i]);
    }
}

void Voice::end_block () noexcept
{
    _in_gain_old = _in_gain;
    _fdbk_old = _fdbk;
    _comb_freq_old = _comb_freq;
}

} // namespace ziv::pi::zderiv
