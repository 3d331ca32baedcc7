// Simple distortion: input high-pass, level-dependent bias, drive and a 4x-oversampled saturator.
#include "dsp/processors/dist1/DistoSimple.h"

#include "dsp/foundation/fstb/Approx.h"
#include "dsp/foundation/mix/Align.h"
#include "dsp/foundation/mix/Fpu.h"
#include "dsp/processors/cdsp/HalfBand4x.h"
#include "dsp/processors/cdsp/ProcBlock.h"

#include <algorithm>
#include <cmath>

namespace ziv::pi::dist1
{

// Distorts up to two channels, with an envelope follower shifting the operating point of the
// saturator. Each block is high-passed, its rectified and smoothed copy is mixed back in by the
// bias, and the sum is scaled by the gain, upsampled, shaped and downsampled. Parameter changes
// raise one shared flag, which do_process_block polls to refresh its cached gain, cutoff and bias.
// do_reset must come first, since it sizes the work buffers and loads the filter and resampler
// coefficients.
DistoSimple::DistoSimple (piapi::HostInterface& host)
: _host (host)
, _param_proc (_state_set)
, _chn_arr (2)
{
    dsp::mix::Align::setup ();
    auto& ds = _desc.use_desc_set ();
    _state_set.init (piapi::ParamCateg_GLOBAL, ds);
    _state_set.set_val_nat (ds, Param_GAIN, 1.0);
    _state_set.set_val_nat (ds, Param_HPF, 30);
    _state_set.set_val_nat (ds, Param_BIAS, 0.3);
    for (int p = 0; p < Param_NBR_ELT; ++p)
    {
        _state_set.state_at (p).change_flag.add_observer (_param_change_flag);
        _state_set.set_glide_time (p, 0.010);
    }
}

double DistoSimple::do_get_param_val (piapi::ParamCateg /*categ*/, int index, int /*note_id*/) const
{
    return _state_set.get_val_tgt_nrm (index);
}

// First-order bilinear high-pass. Opposite b0 and b1 cancel DC, and the gain at Nyquist is exactly
// 1. For 30 Hz at 44100 Hz, k is about 468, b0 about 0.9979 and a1 about -0.9957. Needs _inv_fs to
// be current.
void DistoSimple::design_hpf () noexcept
{
    const float h  = _hpf_freq * _inv_fs;
    const float k  = fstb::Approx::prewarp_cot (h);
    const float b0 = k / (1 + k);
    const float a1 = (1 - k) / (1 + k);
    for (auto& c : _chn_arr)
    {
        c._hpf._b[0] = b0;
        c._hpf._b[1] = -b0;
        c._hpf._a[1] = a1;
    }
}

int DistoSimple::do_reset (double sample_freq, int max_block_size, int& latency)
{
    _inv_fs = float (1.0 / sample_freq);
    _state_set.change_sample_rate (sample_freq);
    _state_set.settle_all ();
    // Uses the cached _hpf_freq; a new parameter value gets there through do_process_block, which
    // redesigns the filter when the two differ.
    design_hpf ();

    const auto& hb = cdsp::HalfBand4x::use_std ();
    latency = cdsp::HalfBand4x::compute_latency (hb._coef_42.data (), hb._coef_21.data (), sample_freq);

    // Envelope: second-order Butterworth low-pass at 500 Hz.
    const float k  = fstb::Approx::prewarp_cot (500 * _inv_fs);
    const float d  = k * k + 1.41421354f * k + 1;
    const float id = 1 / d;
    const size_t len = size_t (std::max (max_block_size, 1));
    for (auto& c : _chn_arr)
    {
        // The b terms sum to 4 / d, and so do the a terms, which gives unity gain at DC: a steady
        // rectified level passes unchanged.
        c._env_lpf._b[0] = id;
        c._env_lpf._b[1] = 2 * id;
        c._env_lpf._b[2] = id;
        c._env_lpf._a[0] = 1;
        c._env_lpf._a[1] = 2 * (1 - k * k) * id;
        c._env_lpf._a[2] = (k * k - 1.41421354f * k + 1) * id;
        c._us.set_coefs (hb._coef_42.data (), hb._coef_21.data ());
        c._ds.set_coefs (hb._coef_42.data (), hb._coef_21.data ());
        c._buf_sig.resize (len);
        c._buf_env.resize (len);
    }
    // Four oversampled values per input sample: a 64-sample block needs 256. One buffer serves
    // both channels in turn.
    _buf_ovr.resize (len * 4);

    clear_buffers ();
    _param_proc.steady_pending = true;
    _state = State_ACTIVE;
    return 0;
}

void DistoSimple::clear_buffers () noexcept
{
    for (auto& c : _chn_arr)
    {
        c._hpf.clear_buffers ();
        c._env_lpf.clear_buffers ();
        c._us.clear_buffers ();
        c._ds.clear_buffers ();
    }
}

void DistoSimple::do_process_block (piapi::ProcInfo& proc)
{
    const int n = proc.nbr_spl;
    _param_proc.handle_msg (proc);
    _state_set.process_block (n);
    if (_param_proc.clear_req)
        clear_buffers ();

    bool  ramp_flag = false;
    // Without a parameter change these defaults keep the gain and bias at the values the previous
    // block ended on.
    float g_beg     = _gain;
    float g_end     = _gain;
    float bias_new  = _bias2;
    if (_param_change_flag.get_state ())
    {
        _param_change_flag.reset ();
        ramp_flag = true;
        g_beg = float (_state_set.block_beg_nat (Param_GAIN));
        g_end = float (_state_set.block_end_nat (Param_GAIN));
        const float fc = float (_state_set.block_end_nat (Param_HPF));
        if (fc != _hpf_freq)
        {
            _hpf_freq = fc;
            design_hpf (); // memories kept
        }
        // Cached doubled: a bias of 0.3 adds 0.6 times the envelope.
        bias_new = 2 * float (_state_set.block_end_nat (Param_BIAS));
    }

    // Capped at 2 because _chn_arr is built with two entries.
    const int nbr_chn = std::min (std::min (proc.nbr_chn_in, proc.nbr_chn_out), 2);
    for (int ch = 0; ch < nbr_chn; ++ch)
    {
        Channel&     c   = _chn_arr[size_t (ch)];
        const float* src = proc.src_arr[ch];
        float*       sig = c._buf_sig.data ();
        float*       env = c._buf_env.data ();
        c._hpf.process_block (sig, src, n);
        for (int i = 0; i < n; ++i)
            env[i] = std::fabs (sig[i]);
        c._env_lpf.process_block (env, env, n);
        dsp::mix::Align::mix_1_1_vlrauto (sig, env, n, _bias2, bias_new);
    }
    // Updated after the loop, not inside it, so that both channels get the same bias ramp.
    _bias2 = bias_new;

    if (ramp_flag)
    {
        if (nbr_chn == 2)
            dsp::mix::Align::scale_2_vlr (_chn_arr[0]._buf_sig.data (), _chn_arr[1]._buf_sig.data (), n, g_beg, g_end);
        else
            dsp::mix::Align::scale_1_vlr (_chn_arr[0]._buf_sig.data (), n, g_beg, g_end);
        // The next block without a change then holds the level this ramp reached.
        _gain = g_end;
    }
    else
    {
        if (nbr_chn == 2)
            dsp::mix::Align::scale_2_v (_chn_arr[0]._buf_sig.data (), _chn_arr[1]._buf_sig.data (), n, _gain);
        else
            dsp::mix::Align::scale_1_v (_chn_arr[0]._buf_sig.data (), n, _gain);
    }

    float* ovr = _buf_ovr.data ();
    // Each channel must finish upsampling, shaping and downsampling before the next one starts, as
    // they overwrite the same ovr buffer.
    for (int ch = 0; ch < nbr_chn; ++ch)
    {
        Channel& c = _chn_arr[size_t (ch)];
        c._us.process_block (ovr, c._buf_sig.data (), n);
        for (int i = 0; i < n * 4; ++i)
            ovr[i] = shape (ovr[i]);
        float* dst = proc.dst_arr[ch];
        // Downsamples in chunks of at most 64 output samples, the source advancing four times as
        // fast. For n = 150 the chunks are 64, 64 and 22, read from ovr offsets 0, 256 and 512.
        for (int pos = 0; pos < n; pos += 64)
            c._ds.process_block (dst + pos, ovr + pos * 4, std::min (64, n - pos));
    }
    cdsp::copy_to_extra_outputs (proc, nbr_chn, n);
}

} // namespace ziv::pi::dist1
