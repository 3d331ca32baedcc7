// All-pass distortion: a first-order all-pass whose break frequency follows the signal itself.
#include "dsp/processors/distapf/DistApf.h"

#include "dsp/foundation/mix/Align.h"
#include "dsp/foundation/mix/Fpu.h"
#include "dsp/processors/cdsp/ProcBlock.h"

#include <algorithm>

namespace ziv::pi::distapf
{

// Filters each channel with y = c (x - y1) + x1, where c is recomputed for each sample from the
// input after gain, clipping and slew limiting. Parameter changes raise flags, which update_param
// turns into per-sample constants at the start of a block. With oversampling on, the signal goes
// up by 4, through the control and filter loops, then down again. do_reset has to run before the
// first block because it sizes the work buffers and computes the constants.
DistApf::DistApf (piapi::HostInterface& host)
: _host (host)
, _param_proc (_state_set)
, _chn_arr (2)
{
    auto& ds = _desc.use_desc_set ();
    _state_set.init (piapi::ParamCateg_GLOBAL, ds);
    _state_set.set_val_nat (ds, Param_GAIN, 1.0);
    _state_set.set_val_nat (ds, Param_SRL, 2000);
    _state_set.set_val_nat (ds, Param_OVRSPL, 0);
    // Both group flags feed one common flag, so update_param needs a single test when nothing has
    // changed.
    _param_change_flag_gain.add_observer (_param_change_flag);
    _param_change_flag_ovrspl.add_observer (_param_change_flag);
    _state_set.state_at (Param_GAIN).change_flag.add_observer (_param_change_flag_gain);
    _state_set.state_at (Param_SRL).change_flag.add_observer (_param_change_flag_gain);
    _state_set.state_at (Param_OVRSPL).change_flag.add_observer (_param_change_flag_ovrspl);
    _state_set.set_glide_time (Param_GAIN, 0.010);

    const auto& hb = cdsp::HalfBand4x::use_std ();
    for (auto& c : _chn_arr)
    {
        c._us.set_coefs (hb._coef_42.data (), hb._coef_21.data ());
        c._ds.set_coefs (hb._coef_42.data (), hb._coef_21.data ());
    }
    dsp::mix::Align::setup ();
}

double DistApf::do_get_param_val (piapi::ParamCateg /*categ*/, int index, int /*note_id*/) const
{
    return _state_set.get_val_tgt_nrm (index);
}

int DistApf::do_reset (double sample_freq, int max_block_size, int& latency)
{
    _sample_freq = float (sample_freq);
    _inv_fs      = float (1.0 / sample_freq);
    _state_set.change_sample_rate (sample_freq);
    _state_set.settle_all ();
    // Four times the block length leaves room for the x4 signal; the minimum of 1 keeps the
    // buffers from being requested for an empty block.
    const size_t len = cdsp::work_buf_len (std::max (max_block_size, 1)) * 4;
    _buf_ctrl.resize (len);
    _buf_ovr.resize (len);

    update_param (true);
    clear_buffers ();
    // With equal old and new gains, the first block starts without a ramp.
    _gain_old = _gain;
    _param_proc.steady_pending = true;
    _state  = State_ACTIVE;
    latency = 0;
    return 0;
}

void DistApf::clear_buffers () noexcept
{
    for (auto& c : _chn_arr)
    {
        c._slew = 0;
        c._x1   = 0;
        c._y1   = 0;
        c._us.clear_buffers ();
        c._ds.clear_buffers ();
    }
}

void DistApf::update_param (bool force)
{
    if (_param_change_flag.get_state ())
        _param_change_flag.reset ();
    else if (! force)
        return;

    if (_param_change_flag_ovrspl.get_state () || force)
    {
        _param_change_flag_ovrspl.reset ();
        _ovrspl = (_state_set.block_end_nat (Param_OVRSPL) >= 0.5);
        // At 44100 Hz with x4 the effective period is 1 / 176400 s.
        _inv_fe = _inv_fs * (_ovrspl ? 0.25f : 1.0f);
        _k      = _inv_fe * 3.14159274f;
        force   = true; // the gain group follows the new rate
    }
    if (_param_change_flag_gain.get_state () || force)
    {
        _param_change_flag_gain.reset ();
        _gain       = float (_state_set.block_end_nat (Param_GAIN));
        // The control maps linearly to f = 21050 w + 11025, so -0.5 gives 500 Hz and 0.5 gives
        // 21550 Hz. At an effective 44100 Hz, w = 0 gives t = 0 and c = 0, which makes the filter
        // a plain one-sample delay.
        _freq_scale = 21050 * _k;
        _freq_ofs   = 11025 * _k - 0.785398185f;
        // Largest control change per sample: 2000 at 44100 Hz gives 0.045, so a full swing from
        // -0.5 to 0.5 takes about 22 samples. Scaling by the effective period keeps that time the
        // same at x4.
        _slew_step  = float (_state_set.block_end_nat (Param_SRL)) * _inv_fe;
    }
}

float DistApf::compute_coef (float w) const noexcept
{
    // tan (t) by its odd polynomial, t = pi f / fe - pi / 4, clamped for stability.
    const float t  = _freq_scale * w + _freq_ofs;
    const float t2 = t * t;
    const float c  = t + t * t2 * (0.334500015f + t2 * (0.120999999f + 0.0883999988f * t2));
    // The filter pole lies at -c, so it must stay strictly inside the unit circle.
    return std::clamp (c, -0.999000013f, 0.999000013f);
}

void DistApf::do_process_block (piapi::ProcInfo& proc)
{
    const int nbr_spl = proc.nbr_spl;
    _param_proc.handle_msg (proc);
    _state_set.process_block (nbr_spl);
    update_param (false);
    if (_param_proc.clear_req)
        clear_buffers ();
    // A clear or steady request makes the new gain apply at once instead of ramping over the
    // block.
    if (_param_proc.clear_req || _param_proc.steady_req)
        _gain_old = _gain;

    const int   n       = _ovrspl ? nbr_spl * 4 : nbr_spl;
    // The ramp ends one step short of _gain, and the next block starts exactly there.
    const float g_step  = (_gain - _gain_old) / float (n);
    const int   nbr_chn = std::min (std::min (proc.nbr_chn_in, proc.nbr_chn_out), 2);
    for (int ch = 0; ch < nbr_chn; ++ch)
    {
        Channel&     c   = _chn_arr[size_t (ch)];
        const float* src = proc.src_arr[ch];
        float*       dst = proc.dst_arr[ch];
        const float* x   = src;
        float*       y   = dst;
        if (_ovrspl)
        {
            c._us.process_block (_buf_ovr.data (), src, nbr_spl);
            x = _buf_ovr.data ();
            // Input and output share the buffer here. This works because the control values are
            // all computed before the filter loop, which reads x[i] before it writes y[i].
            y = _buf_ovr.data ();
        }

        float* ctl = _buf_ctrl.data ();
        for (int i = 0; i < n; ++i)
        {
            const float g = _gain_old + g_step * float (i);
            // Clipping keeps the control in the range that the frequency mapping expects, even at
            // a gain of 1024.
            ctl[i] = std::clamp (g * x[i], -0.5f, 0.5f);
        }
        float s = c._slew;
        for (int i = 0; i < n; ++i)
        {
            // Moves toward the clipped input by at most one slew step, then the same buffer slot
            // takes the coefficient in place of the control value.
            s += std::clamp (ctl[i] - s, -_slew_step, _slew_step);
            ctl[i] = compute_coef (s);
        }
        c._slew = s;

        float x1 = c._x1;
        float y1 = c._y1;
        for (int i = 0; i < n; ++i)
        {
            const float xi = x[i];
            const float yi = (xi - y1) * ctl[i] + x1;
            x1   = xi;
            y1   = yi;
            y[i] = yi;
        }
        c._x1 = x1;
        c._y1 = y1;

        if (_ovrspl)
        {
            for (int pos = 0; pos < nbr_spl; pos += 64)
            {
                const int len = std::min (64, nbr_spl - pos);
                // Positions count output samples, so the oversampled read position is four times
                // as far along.
                c._ds.process_block (dst + pos, _buf_ovr.data () + pos * 4, len);
            }
        }
    }
    // Updated after the channel loop, so that both channels follow the same ramp.
    _gain_old = _gain;
    cdsp::copy_to_extra_outputs (proc, nbr_chn, nbr_spl);
}

} // namespace ziv::pi::distapf
