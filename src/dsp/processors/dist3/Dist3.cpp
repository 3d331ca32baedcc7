// Third distortion: an amplifier-stage model with class A/B shaping and a sagging power supply.
#include "dsp/processors/dist3/Dist3.h"

#include "dsp/foundation/mix/Align.h"
#include "dsp/foundation/mix/Fpu.h"
#include "dsp/processors/cdsp/ProcBlock.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace ziv::pi::dist3
{

// Connects the host to the Dist3Proc engine by translating parameter changes into setter calls and
// audio blocks into sub-blocks. A changed parameter raises its group flag and, through it, the
// root flag; update_param then refreshes just the groups concerned. For a block, messages are
// handled first, the parameter state advances, the engine is updated, and then the audio is
// processed. The constructor wires the flags and defaults, and do_reset forces a full update so
// that the engine starts from known settings.
Dist3::Dist3 (piapi::HostInterface& host)
: _host (host)
, _param_proc (_state_set)
, _proc (std::make_unique<Dist3Proc> ())
{
    dsp::mix::Align::setup ();
    auto& ds = _desc.use_desc_set ();
    _state_set.init (piapi::ParamCateg_GLOBAL, ds);
    // Defaults in natural units, in the order of the Param enum; a changed enum needs this list
    // changed in step.
    const double def[Param_NBR_ELT] = { 30, 1, 64000, 0, 0, 0, 512, 0, 0, 16000, 0, 1, 55, 20480 };
    for (int p = 0; p < Param_NBR_ELT; ++p)
        _state_set.set_val_nat (ds, p, def[p]);

    for (auto* f : { &_flag_in, &_flag_out, &_flag_bias, &_flag_psu, &_flag_drive })
        f->add_observer (_flag_root);
    const struct { int p; fstb::util::NotificationFlagCascadeSingle* f; } links[] = {
        { Param_HPF_FREQ, &_flag_in }, { Param_SRL_IN, &_flag_in },
        { Param_SRL_OUT, &_flag_out }, { Param_LPF_FREQ, &_flag_out },
        { Param_BIAS_S, &_flag_bias }, { Param_BIAS_D, &_flag_bias }, { Param_BIAS_LPF, &_flag_bias },
        { Param_BIAS_SRC, &_flag_bias },
        { Param_PSU_OVRLD, &_flag_psu }, { Param_PSU_LOAD, &_flag_psu }, { Param_PSU_FREQ, &_flag_psu },
        { Param_GAIN, &_flag_drive }, { Param_CLASS, &_flag_drive }, { Param_TYPE, &_flag_drive },
    };
    for (const auto& l : links)
        _state_set.state_at (l.p).change_flag.add_observer (*l.f);
    // Ten continuous parameters glide over 10 ms. The four left out are switches or choices, which
    // update_param reads from their target value.
    for (int p : { Param_HPF_FREQ, Param_GAIN, Param_SRL_IN, Param_BIAS_S, Param_BIAS_D, Param_BIAS_LPF,
                   Param_SRL_OUT, Param_PSU_LOAD, Param_PSU_FREQ, Param_LPF_FREQ })
        _state_set.set_glide_time (p, 0.010);
}

double Dist3::do_get_param_val (piapi::ParamCateg /*categ*/, int index, int /*note_id*/) const
{
    // Reports the normalised target, so the host sees the value that was set and not the position
    // of a running glide.
    return _state_set.get_val_tgt_nrm (index);
}

int Dist3::do_reset (double sample_freq, int max_block_size, int& latency)
{
    _state_set.change_sample_rate (sample_freq);
    // Ends running glides first, so the forced update below sends final values to the engine.
    _state_set.settle_all ();
    const int lat = _proc->reset (sample_freq, max_block_size);
    _proc->clear_buffers ();
    update_param (true);
    _param_proc.steady_pending = true;
    // Clears again after the setters have run, so processing starts with empty memories and the
    // new settings.
    _proc->clear_buffers ();
    _state  = State_ACTIVE;
    latency = lat;
    return 0;
}

void Dist3::update_param (bool force)
{
    // The root flag gives a quick exit when nothing changed. It is reset here, and the group flags
    // are reset one by one in take.
    if (_flag_root.get_state ())
        _flag_root.reset ();
    else if (! force)
        return;

    auto end = [this] (int p) { return float (_state_set.block_end_nat (p)); };
    auto tgt = [this] (int p) { return int (std::lrint (_state_set.target_nat (p))); };
    auto take = [force] (fstb::util::NotificationFlagCascadeSingle& f) {
        // Reads the flag before resetting it; with force set, the group is updated even if no
        // parameter changed.
        const bool on = f.get_state () || force;
        f.reset ();
        return on;
    };
    if (take (_flag_in))
    {
        _proc->set_hpf_freq (end (Param_HPF_FREQ));
        _proc->set_slew_in (end (Param_SRL_IN));
    }
    if (take (_flag_out))
    {
        _proc->set_lpf_freq (end (Param_LPF_FREQ));
        _proc->set_slew_out (end (Param_SRL_OUT));
    }
    if (take (_flag_bias))
    {
        _proc->set_bias_static (end (Param_BIAS_S));
        _proc->set_bias_dynamic (end (Param_BIAS_D));
        _proc->set_bias_lpf_freq (end (Param_BIAS_LPF));
        _proc->set_bias_fdbk (tgt (Param_BIAS_SRC) == 1);
    }
    if (take (_flag_psu))
        _proc->set_psu (_state_set.target_nat (Param_PSU_OVRLD) >= 0.5, end (Param_PSU_LOAD), end (Param_PSU_FREQ));
    if (take (_flag_drive))
    {
        _proc->set_gain (end (Param_GAIN));
        _proc->set_class_b (tgt (Param_CLASS) == 1);
        _proc->set_type (tgt (Param_TYPE));
    }
}

void Dist3::do_process_block (piapi::ProcInfo& proc)
{
    const int n = proc.nbr_spl;
    _param_proc.handle_msg (proc);
    _state_set.process_block (n);
    update_param (false);
    if (_param_proc.clear_req)
        _proc->clear_buffers ();

    const int nbr_chn = std::min (std::min (proc.nbr_chn_in, proc.nbr_chn_out), 2);
    // With bias feedback on, the block is cut into pieces of at most 16 samples, so a block of 40
    // runs as 16, 16 and 8. Otherwise it is passed whole. The mode is read after update_param, so
    // a change applies to the current block.
    const int piece   = _proc->is_bias_fdbk () ? 16 : n;
    for (int pos = 0; pos < n; pos += piece)
    {
        const int len = std::min (piece, n - pos);
        float*       dst[2] = { proc.dst_arr[0] + pos, (nbr_chn > 1) ? proc.dst_arr[1] + pos : nullptr };
        const float* src[2] = { proc.src_arr[0] + pos, (nbr_chn > 1) ? proc.src_arr[1] + pos : nullptr };
        _proc->process_sub_block (dst, src, len, nbr_chn);
    }
    // Outputs beyond the processed channels are filled here, after the loop, because the processed
    // signal must be complete before it is copied.
    cdsp::copy_to_extra_outputs (proc, nbr_chn, n);
}

} // namespace ziv::pi::dist3
