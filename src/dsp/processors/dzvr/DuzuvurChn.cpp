// One channel of the Duzuvur flanger-chorus.
#include "dsp/processors/dzvr/DuzuvurChn.h"

#include "dsp/foundation/fstb/Approx.h"
#include "dsp/foundation/mix/Generic.h"

#include <algorithm>
#include <cmath>

namespace ziv::pi::dzvr
{

namespace
{

// Renders one channel of a modulated delay: one to four voices read a shared delay line, each at a
// delay swept by its own LFO, and are summed into the output. For each chunk, render moves the
// LFOs, turns their values into delays through lfo_to_delay, reads the voices, then pushes the
// input plus voice 0's filtered feedback into the line. The setters cache what render uses, such
// as the shaping coefficients, chunk limit, LFO step and voice gain, so render only reads them.
constexpr double pi = 3.14159265358979323846;

using LfoType = dsp::ctrl::lfo::LfoModule::Type;

struct WfDesc
{
    LfoType _type;
    bool _inv_flag;
    double _chaos;
};

// Rows follow the order of WfType, which indexes them; a row left out would be zero-filled without
// a compile error.
constexpr WfDesc wf_desc_arr[DuzuvurChn::WfType_NBR_ELT] = {
    { LfoType::sine, false, 0 },      { LfoType::varislope, false, 0 }, { LfoType::parabola, false, 0 },
    { LfoType::parabola, true, 0 },   { LfoType::saw, false, 0 },       { LfoType::saw, true, 0 },
    { LfoType::sine, false, 0.3125 }
};

// 1.0625 u / (|u| + 1.0625)
double sat (double u) noexcept
{
    // Giving the offset the sign of u keeps the denominator at least 1.0625 away from zero and
    // makes the curve odd.
    const double s = (u < 0) ? -1.0 : 1.0;
    return s * 1.0625 - 1.12890625 / (u + s * 1.0625);
}

double frac (double x) noexcept
{
    return x - std::floor (x);
}

} // namespace

DuzuvurChn::DuzuvurChn (dsp::rspl::InterpolatorInterface& interp, float* buf_xf, int len_xf, float* buf_voice,
                        int len_voice)
    : _buf_xf (buf_xf), _len_xf (len_xf), _buf_voice (buf_voice), _len_voice (len_voice)
{
    _line.set_interpolator (interp);
    _line.set_sample_freq (_sample_freq, 0);
    _line.set_max_delay_time (_max_delay);
    for (int k = 0; k < _max_nbr_voices; ++k)
    {
        Voice& v = _voice_arr[size_t (k)];
        v._ofs = _voice_ofs_arr[k];
        v._reader.set_delay_line (_line);
        v._reader.set_work_buffer (_buf_xf, _len_xf);
        v._reader.set_rate_limits (-4, 4);
        v._reader.set_fade (256, nullptr);
    }
    dsp::mix::Generic::setup ();
    update_shape_coefs ();
}

void DuzuvurChn::update_shape_coefs () noexcept
{
    const double p = std::max (_shape, 0.0);
    const double q = std::max (-_shape, 0.0);
    // h and g are the curve's inputs for an LFO at 1 and -1. The 0.015625 term keeps them apart,
    // so the divisor of _sh_c is never zero. At shape 0 the curve is almost straight; at shape 1,
    // h is 17, and an LFO value of 0 is lifted to about 0.89.
    const double h = 0.015625 + 16.984375 * (0.875 * p * p + 0.125) * p;
    const double g = -0.015625 - 16.984375 * (0.875 * q * q + 0.125) * q;
    _sh_a = (h - g) * 0.5;
    _sh_b = _sh_a + g;
    _sh_c = 2 / (sat (h) - sat (g));
    _sh_d = -1 - _sh_c * sat (g);
}

double DuzuvurChn::shape_lfo (double t) const noexcept
{
    return sat (_sh_a * t + _sh_b) * _sh_c + _sh_d;
}

void DuzuvurChn::set_sample_freq (double sample_freq, bool fast_flag, dsp::rspl::InterpolatorInterface& interp)
{
    _sample_freq = sample_freq;
    _line.set_interpolator (interp);
    _line.set_sample_freq (sample_freq, 0);
    _line.set_max_delay_time (_max_delay);

    // First-order bilinear high-pass at 80 Hz on the feedback.
    float b0;
    float a1;
    if (fast_flag)
    {
        const float k = fstb::Approx::prewarp_cot (float (80 / sample_freq));
        const float r = fstb::Approx::rcp_nr1 (k + 1);
        b0 = k * r;
        a1 = (1 - k) * r;
    }
    else
    {
        // At 44100 Hz, k is about 175.47, b0 0.9943 and a1 -0.9887. As b1 is -b0, DC is removed
        // from the feedback.
        const double k = 1 / std::tan (pi * 80 / sample_freq);
        b0 = float (k / (k + 1));
        a1 = float ((1 - k) / (k + 1));
    }
    for (auto& v : _voice_arr)
    {
        v._b0 = b0;
        v._b1 = -b0;
        v._a1 = a1;
        v._lfo.set_sample_freq (sample_freq);
        // Brings the delays into the new range of the line (running transitions end).
        v._reader.clear_buffers ();
    }
    update_max_chunk ();
    update_lfo_step ();
}

void DuzuvurChn::update_max_chunk ()
{
    // Shortest delay of the sweep, with the LFO at -1: a 0.02 s base at depth 0.5 gives 0.01 s. It
    // limits the chunk because render reads a whole chunk before pushing the samples of that
    // chunk.
    const double dly_min = std::max (_line.get_min_delay_time (), (1 - _depth) * _base_dly);
    _max_chunk = std::max (std::min (_len_voice, _line.estimate_max_one_shot_proc_w_feedback (dly_min)), 1);
}

void DuzuvurChn::update_lfo_step ()
{
    // Aims at 64 LFO updates per cycle. At 44100 Hz a 0.01 s period gives 7 samples, while a 1 s
    // period gives 689 and is held at 256.
    _lfo_step = std::clamp (int (std::lrint (_period * _sample_freq / 64)), 2, 256);
}

void DuzuvurChn::config_lfo (Voice& v)
{
    const int t = (_wf_type >= 0 && _wf_type < WfType_NBR_ELT) ? _wf_type : int (WfType_SINE);
    const WfDesc& d = wf_desc_arr[t];
    v._lfo.set_type (d._type);
    v._lfo.set_sign (d._inv_flag);
    v._lfo.set_chaos (d._chaos);
    // Here the shape drives the LFO's own variation, mapped to 0 .. 1, and lfo_to_delay skips the
    // shaping curve.
    if (_wf_type == WfType_TRIANGLE)
    {
        v._lfo.set_variation (0, (_shape + 1) * 0.5);
        v._lfo.set_variation (1, 0);
    }
}

void DuzuvurChn::set_wf_type (int type)
{
    _wf_type = (type >= 0 && type < WfType_NBR_ELT) ? type : int (WfType_SINE);
    for (auto& v : _voice_arr)
        config_lfo (v);
    update_lfo_param ();
}

void DuzuvurChn::update_lfo_param ()
{
    if (_wf_type != WfType_TRIANGLE)
        return;
    for (auto& v : _voice_arr)
    {
        v._lfo.set_variation (0, (_shape + 1) * 0.5);
        v._lfo.set_variation (1, 0);
    }
}

void DuzuvurChn::set_shape (double shape)
{
    _shape = shape;
    update_lfo_param ();
    update_shape_coefs ();
}

void DuzuvurChn::set_nbr_voices (int nbr)
{
    nbr = std::clamp (nbr, 1, _max_nbr_voices);
    const Voice& v0 = _voice_arr[0];
    // render doesn't tick unused voices, so an added voice takes its phase from voice 0 with that
    // voice's offset removed. With voice 0 at 0.25 and no channel offset, voice 1 starts at frac
    // (0.25 + 10 / 7), about 0.679.
    const double base_ph = frac (v0._lfo.get_phase () - v0._ofs - _chn_ofs) + _chn_ofs;
    for (int k = _nbr_voices; k < nbr; ++k)
    {
        Voice& v = _voice_arr[size_t (k)];
        config_lfo (v);
        v._lfo.set_period (_period);
        v._lfo.set_phase (frac (base_ph + v._ofs));
        v._reader.clear_buffers ();
    }
    _nbr_voices = nbr;
    _voice_gain = std::sqrt (2.0 / (nbr + 1));
}

void DuzuvurChn::set_period (double per)
{
    _period = per;
    for (auto& v : _voice_arr)
        v._lfo.set_period (per);
    update_lfo_step ();
}

void DuzuvurChn::set_base_delay (double dly)
{
    _base_dly = dly;
    update_max_chunk ();
}

void DuzuvurChn::set_depth (double depth)
{
    _depth = depth;
    update_max_chunk ();
}

void DuzuvurChn::set_chn_phase_offset (double ofs)
{
    const double delta = ofs - _chn_ofs;
    _chn_ofs = ofs;
    for (auto& v : _voice_arr)
        v._lfo.set_phase (frac (v._lfo.get_phase () + delta));
}

void DuzuvurChn::set_phase (double p)
{
    for (auto& v : _voice_arr)
        v._lfo.set_phase (frac (_chn_ofs + p + v._ofs));
}

double DuzuvurChn::lfo_to_delay (const Voice& v) const noexcept
{
    double t = v._lfo.get_val ();
    if (_wf_type != WfType_TRIANGLE)
        t = shape_lfo (t);
    // A 0.02 s base at depth 0.5 sweeps from 0.01 to 0.03 s. At depth 1 the low end would be 0, so
    // the lower clamp applies.
    const double d = _base_dly * (1 + _depth * t);
    // The upper limit only matters when an LFO overshoots its nominal range.
    return std::clamp (d, _line.get_min_delay_time (), _line.get_max_delay_time ());
}

void DuzuvurChn::clear_buffers ()
{
    _line.clear_buffers ();
    for (auto& v : _voice_arr)
    {
        v._lfo.clear_buffers ();
        // A request followed by a clear jumps the reader there without transition.
        v._reader.request_delay (lfo_to_delay (v), 1);
        v._reader.clear_buffers ();
        v._x1 = 0;
        v._y1 = 0;
    }
    _fdbk_old = _fdbk;
}

void DuzuvurChn::render (float dst[], const float src[], int nbr_spl)
{
    // The feedback ramps linearly over the block from its former value, which avoids a step in
    // gain.
    const double fb_step = (_fdbk - _fdbk_old) / nbr_spl;
    const float gain = float (_sub_flag ? -_voice_gain : _voice_gain);
    int pos = 0;
    while (pos < nbr_spl)
    {
        const int a = std::min ({ nbr_spl - pos, _max_chunk, _lfo_step });
        float* out = dst + pos;
        // Counting down leaves voice 0's reading in _buf_voice for the feedback below. The first
        // voice handled overwrites the output, so dst needs no clearing.
        for (int k = _nbr_voices - 1; k >= 0; --k)
        {
            Voice& v = _voice_arr[size_t (k)];
            v._lfo.tick (a);
            v._reader.request_delay (lfo_to_delay (v), a);
            v._reader.read_data (_buf_voice, a, 0);
            if (k == _nbr_voices - 1)
                dsp::mix::Generic::copy_1_1_v (out, _buf_voice, a, gain);
            else
                dsp::mix::Generic::mix_1_1_v (out, _buf_voice, a, gain);
        }

        // Voice 0's reading, times the feedback, high-passed, plus the input, goes into the line.
        Voice& v0 = _voice_arr[0];
        const float fb_beg = float (_fdbk_old + fb_step * pos);
        const float fb_inc = float (fb_step);
        float x1 = v0._x1;
        float y1 = v0._y1;
        for (int i = 0; i < a; ++i)
        {
            const float x = _buf_voice[i] * (fb_beg + fb_inc * float (i));
            const float y = v0._b0 * x + v0._b1 * x1 - v0._a1 * y1;
            x1 = x;
            y1 = y;
            // src is read after dst has been written for the same samples, which is why they may
            // not be the same buffer.
            _buf_voice[i] = y + src[pos + i];
        }
        v0._x1 = x1;
        v0._y1 = y1;
        _line.push_block (_buf_voice, a);
        pos += a;
    }
    _fdbk_old = _fdbk;
}

} // namespace ziv::pi::dzvr
