// Two-stage distortion: band split, transient shaping, two oversampled stages, level matching.
#include "dsp/processors/dist2/Disto2x.h"

#include "dsp/foundation/fstb/Approx.h"
#include "dsp/foundation/mix/Align.h"
#include "dsp/foundation/mix/Fpu.h"
#include "dsp/processors/cdsp/ProcBlock.h"

#include <algorithm>
#include <initializer_list>
#include <cmath>

namespace ziv::pi::dist2
{

// Runs the upper band of a split signal through two distortion stages in series, then blends the
// low band back in. Transient gains are applied before the stages, and two level followers compare
// power before and after them to derive an automatic output gain. Parameter changes raise a group
// flag that cascades to _flag_any, so update_param can return early when nothing moved. Mixes and
// gain are ramped from their _old values, which each block saves at its end. do_reset must run
// before processing, because it sizes the buffers and designs the filters.
void Disto2x::LevelFollower::set_sample_freq (float fs) noexcept
{
    // The cap matters for very short times: at zero the quotient would be 1 / 0.501, about 2, and
    // the follower would overshoot. A coefficient of 1 follows the input instantly.
    _c_atk = std::min (1.0f, 1.0f / (_atk_time * fs + 0.501f));
    _c_rls = std::min (1.0f, 1.0f / (_rls_time * fs + 0.501f));
}

// Smooths in the power domain, with the attack coefficient while the mean square rises and the
// release one while it falls. Takes the root once, so the result is the RMS level at the end of
// the block.
float Disto2x::LevelFollower::process (const float* msq, int nbr_spl) noexcept
{
    float s = _state;
    for (int i = 0; i < nbr_spl; ++i)
    {
        const float m = msq[i];
        s += (m - s) * ((m >= s) ? _c_atk : _c_rls);
    }
    _state = s;
    return std::sqrt (s);
}

Disto2x::Disto2x (piapi::HostInterface& host)
: _host (host)
, _param_proc (_state_set)
{
    dsp::mix::Align::setup ();
    auto& ds = _desc.use_desc_set ();
    _state_set.init (piapi::ParamCateg_GLOBAL, ds);
    _state_set.set_val_nat (ds, Param_XOVER_FREQ, 30);
    _state_set.set_val_nat (ds, Param_LPF_FREQ, 20480);
    _state_set.set_val_nat (ds, Param_GAIN_ATK, 1);
    _state_set.set_val_nat (ds, Param_GAIN_SUS, 1);
    // Both stages use the same parameter layout, so base + offset addresses either one.
    for (int base : { int (Param_S1_BASE), int (Param_S2_BASE) })
    {
        _state_set.set_val_nat (ds, base + ParamStage_HPF_FREQ, 30);
        _state_set.set_val_nat (ds, base + ParamStage_BIAS, 0);
        _state_set.set_val_nat (ds, base + ParamStage_TYPE, 0);
        _state_set.set_val_nat (ds, base + ParamStage_GAIN, 1);
        _state_set.set_val_nat (ds, base + ParamStage_LPF_FREQ, 20480);
    }
    _state_set.set_val_nat (ds, Param_S12_MIX, 1);
    _state_set.set_val_nat (ds, Param_LB_MIX, 0);
    _state_set.set_val_nat (ds, Param_DENSITY, 1);
    _state_set.set_val_nat (ds, Param_THRESH, 0);

    _flag_gen.add_observer (_flag_any);
    _flag_s1.add_observer (_flag_any);
    _flag_s2.add_observer (_flag_any);
    for (int p = 0; p < Param_NBR_ELT; ++p)
    {
        // Sorts by index range: the stage 2 block, the stage 1 block, then everything outside them
        // as general. This relies on the S1, S2 and S12_MIX order of the enum.
        auto& flag = (p >= Param_S2_BASE && p < Param_S12_MIX) ? _flag_s2
                   : (p >= Param_S1_BASE && p < Param_S2_BASE) ? _flag_s1
                   : _flag_gen;
        _state_set.state_at (p).change_flag.add_observer (flag);
    }
    _lvl_in.set_sample_freq (44100);
    _lvl_out.set_sample_freq (44100);
}

double Disto2x::do_get_param_val (piapi::ParamCateg /*categ*/, int index, int /*note_id*/) const
{
    return _state_set.get_val_tgt_nrm (index);
}

int Disto2x::do_reset (double sample_freq, int max_block_size, int& latency)
{
    _sample_freq = float (sample_freq);
    _inv_fs      = float (1.0 / sample_freq);
    _state_set.change_sample_rate (sample_freq);
    _state_set.settle_all ();

    const size_t len = cdsp::work_buf_len (std::max (max_block_size, 1));
    for (Buf* b : { &_buf_atk, &_buf_sus, &_buf_msq_in, &_buf_msq_out })
        b->resize (len);
    const float k = fstb::Approx::prewarp_cot (30 * _inv_fs);
    for (auto& c : _chn_arr)
    {
        for (Buf* b : { &c._low, &c._main, &c._s1, &c._s2 })
            b->resize (len);
        // One-pole high-pass at 30 Hz, run after the stages. Opposite b terms cancel the DC that
        // asymmetric distortion can add.
        c._hp._b[0] = k / (k + 1);
        c._hp._b[1] = -k / (k + 1);
        c._hp._a[1] = (1 - k) / (1 + k);
    }
    _transient.reset (sample_freq, max_block_size);
    for (auto& s : _split_arr)
        s.set_sample_freq (_sample_freq);

    double l1 = 0;
    double l2 = 0;
    _stage1.reset (sample_freq, max_block_size, l1);
    _stage1.design_env_lpf ();
    _stage2.reset (sample_freq, max_block_size, l2);
    _stage2.design_env_lpf ();
    _lvl_in.set_sample_freq (_sample_freq);
    _lvl_out.set_sample_freq (_sample_freq);

    _gain_cur = 1;
    // Forced, so that filters are designed for the new rate even when no parameter changed. It has
    // to precede the _old copies below, or the first block would ramp from outdated mixes.
    update_param (true);
    clear_buffers ();
    _mix_s12_old = _mix_s12;
    _mix_lb_old  = _mix_lb;
    _gain_old    = _gain_cur;
    _param_proc.steady_pending = true;

    _state  = State_ACTIVE;
    // The stage latencies are summed before rounding: 3.4 + 3.4 gives 7, where rounding each would
    // give 6.
    latency = int (std::nearbyint (float (l1 + l2)));
    return 0;
}

void Disto2x::clear_buffers () noexcept
{
    for (auto& c : _chn_arr)
    {
        c._lpf.clear_buffers ();
        c._hp.clear_buffers ();
    }
    for (auto& s : _split_arr)
        s.clear_buffers ();
    _transient.clear_buffers ();
    _stage1.clear_buffers ();
    _stage2.clear_buffers ();
    _lvl_in._state  = 0;
    _lvl_out._state = 0;
}

// Refreshes cached values group by group, so moving a stage 1 control does not redesign the input
// low-pass. With force, every group is reloaded whatever its flag says.
void Disto2x::update_param (bool force)
{
    if (_flag_any.get_state ())
        _flag_any.reset ();
    else if (! force)
        return;

    // Reads the final target, not a glided value; the mixes are smoothed later by ramping from
    // their _old copies.
    auto tgt = [this] (int p) { return float (_state_set.target_nat (p)); };
    if (_flag_gen.get_state () || force)
    {
        _flag_gen.reset ();
        for (auto& s : _split_arr)
            s.set_split_freq (tgt (Param_XOVER_FREQ));
        _lpf_freq = tgt (Param_LPF_FREQ);
        for (auto& c : _chn_arr)
            DistoStage::design_butter_lpf (c._lpf, _lpf_freq, _inv_fs);
        _gain_atk = tgt (Param_GAIN_ATK);
        _gain_sus = tgt (Param_GAIN_SUS);
        _l2_atk   = fstb::Approx::log2a (_gain_atk);
        _l2_sus   = fstb::Approx::log2a (_gain_sus);
        // Upper limit for the transient envelopes, at least 3. A gain of 16 has a log2 of 4 and
        // raises the cap to 4, while a gain of 2 leaves it at 3.
        _cap_atk  = std::max (3.0f, _l2_atk);
        _cap_sus  = std::max (3.0f, _l2_sus);
        _mix_s12  = tgt (Param_S12_MIX);
        _mix_lb   = tgt (Param_LB_MIX);
        _density  = tgt (Param_DENSITY);
        _thresh   = tgt (Param_THRESH);
    }
    const struct { fstb::util::NotificationFlagCascadeSingle* flag; DistoStage* stage; int base; } grp[] = {
        { &_flag_s1, &_stage1, Param_S1_BASE }, { &_flag_s2, &_stage2, Param_S2_BASE }
    };
    for (const auto& g : grp)
    {
        if (g.flag->get_state () || force)
        {
            g.flag->reset ();
            g.stage->set_hpf_freq (tgt (g.base + ParamStage_HPF_FREQ));
            g.stage->set_bias (tgt (g.base + ParamStage_BIAS));
            g.stage->set_type (tgt (g.base + ParamStage_TYPE));
            g.stage->set_gain (tgt (g.base + ParamStage_GAIN));
            g.stage->set_lpf_freq (tgt (g.base + ParamStage_LPF_FREQ));
        }
    }
}

// Reads whatever _main holds at the time of the call, so its place in do_process_block decides
// what is measured: the split band first, the distorted mix later. Averaging over channels gives
// two identical channels the same level as one.
void Disto2x::compute_msq (float* msq, int nbr_chn, int nbr_spl) const noexcept
{
    const float inv_c = 1.0f / float (nbr_chn);
    for (int i = 0; i < nbr_spl; ++i)
    {
        // The tiny floor keeps the mean square above zero in silence, since the output level is
        // later used as a divisor.
        float s = 1e-30f;
        for (int ch = 0; ch < nbr_chn; ++ch)
        {
            const float x = _chn_arr[size_t (ch)]._main[size_t (i)];
            s += x * x;
        }
        msq[i] = s * inv_c;
    }
}

void Disto2x::do_process_block (piapi::ProcInfo& proc)
{
    using dsp::mix::Fpu;
    const int n = proc.nbr_spl;
    _param_proc.handle_msg (proc);
    _state_set.process_block (n);
    update_param (false);

    bool steady = _param_proc.steady_req;
    if (_param_proc.clear_req)
    {
        clear_buffers ();
        steady = true;
    }
    // Drops pending ramps by starting them at their end values. The output gain needs a second
    // pass below, because this block's value is not known yet.
    if (steady)
    {
        _mix_s12_old = _mix_s12;
        _mix_lb_old  = _mix_lb;
        _gain_old    = _gain_cur;
    }

    const int nbr_chn = std::min (std::min (proc.nbr_chn_in, proc.nbr_chn_out), 2);

    // Transient analysis over the input channels, then the band split.
    _transient.process_block (_buf_atk.data (), _buf_sus.data (), proc.src_arr, nbr_chn, n);
    for (int ch = 0; ch < nbr_chn; ++ch)
        _split_arr[size_t (ch)].process_block (_chn_arr[size_t (ch)]._low.data (),
                                               _chn_arr[size_t (ch)]._main.data (), proc.src_arr[ch], n);

    // At density 1 the exponent 1 - _density is zero and there is nothing to match, so both
    // measurements are skipped.
    const bool level_flag = (_density < 1);
    float in_rms = 1;
    if (level_flag)
    {
        // Measured before the low-pass and the transient gain, so the level change they cause is
        // compensated too.
        compute_msq (_buf_msq_in.data (), nbr_chn, n);
        in_rms = _lvl_in.process (_buf_msq_in.data (), n);
    }

    // Input low-pass and transient gain.
    for (int ch = 0; ch < nbr_chn; ++ch)
    {
        Channel& c = _chn_arr[size_t (ch)];
        c._lpf.process_block (c._main.data (), c._main.data (), n);
        // Both logs are zero at unit gains, where the factor would be 1 for every sample.
        if (_l2_atk != 0 || _l2_sus != 0)
        {
            for (int i = 0; i < n; ++i)
            {
                // Envelopes weight the gains in the log domain. With an attack gain of 2, a
                // sustain gain of 1 and an attack envelope of 0.5, t is 0.5 and the factor about
                // 1.41.
                const float t = std::min (_buf_atk[size_t (i)], _cap_atk) * _l2_atk
                              + std::min (_buf_sus[size_t (i)], _cap_sus) * _l2_sus;
                c._main[size_t (i)] *= fstb::Approx::exp2a (t);
            }
        }
    }

    // The two stages in series.
    float*       s1_dst[2] = { _chn_arr[0]._s1.data (), _chn_arr[1]._s1.data () };
    float*       s2_dst[2] = { _chn_arr[0]._s2.data (), _chn_arr[1]._s2.data () };
    const float* s1_src[2] = { _chn_arr[0]._main.data (), _chn_arr[1]._main.data () };
    // Stage 2 reads the stage 1 output, so stage 1 has to run first. Separate buffers keep both
    // results for the blend that follows.
    const float* s2_src[2] = { s1_dst[0], s1_dst[1] };
    _stage1.process_block (s1_dst, s1_src, n, nbr_chn);
    _stage2.process_block (s2_dst, s2_src, n, nbr_chn);

    for (int ch = 0; ch < nbr_chn; ++ch)
    {
        Channel& c = _chn_arr[size_t (ch)];
        float* m = c._main.data ();
        // A mix of 0 keeps stage 1 alone, 1 keeps stage 2 alone.
        Fpu::copy_xfade_2_1_vlrauto (m, c._s1.data (), c._s2.data (), n, _mix_s12_old, _mix_s12);
        c._hp.process_block (m, m, n);
    }

    // Automatic output gain.
    float gain = 1;
    if (level_flag)
    {
        compute_msq (_buf_msq_out.data (), nbr_chn, n);
        const float out_rms = _lvl_out.process (_buf_msq_out.data (), n);
        // The ratio never exceeds 1, so this gain does not boost. Raising _thresh lifts the
        // reference for quiet input, which reduces the attenuation there.
        const float ratio   = std::min (1.0f, std::max (_thresh, in_rms) / out_rms);
        // With input RMS 0.1, output RMS 0.4, no threshold and density 0.5, the ratio is 0.25 and
        // the gain 0.5. The 2 / out_rms term limits the scaled RMS to 2.
        gain = std::min (2 / out_rms, std::pow (ratio, 1 - _density));
    }
    _gain_cur = gain;
    // Repeats the steady handling with the fresh gain; the earlier copy took the previous block's
    // value.
    if (steady)
        _gain_old = gain;
    // Both ends are tested, since a ramp from 0.5 back to 1 still has to be applied.
    if (_gain_cur != 1 || _gain_old != 1)
        for (int ch = 0; ch < nbr_chn; ++ch)
            Fpu::scale_1_vlrauto (_chn_arr[size_t (ch)]._main.data (), n, _gain_old, _gain_cur);

    for (int ch = 0; ch < nbr_chn; ++ch)
    {
        Channel& c = _chn_arr[size_t (ch)];
        // main + (low - main) l  ==  xfade from main to low by l.
        Fpu::copy_xfade_2_1_vlrauto (proc.dst_arr[ch], c._main.data (), c._low.data (), n, _mix_lb_old, _mix_lb);
    }
    cdsp::copy_to_extra_outputs (proc, nbr_chn, n);

    // Saved once both channels are done, so they share the same ramps and the next block continues
    // from these end points.
    _mix_s12_old = _mix_s12;
    _mix_lb_old  = _mix_lb;
    _gain_old    = _gain_cur;
}

} // namespace ziv::pi::dist2
