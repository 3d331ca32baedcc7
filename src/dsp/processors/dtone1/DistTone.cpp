// Distortion tone stage: one second-order tilt and mid filter per channel.
#include "dsp/processors/dtone1/DistTone.h"

#include "dsp/foundation/fstb/Approx.h"

#include <algorithm>

namespace ziv::pi::dtone1
{

// Filters up to two channels with one second-order response derived from three parameters. A
// parameter change raises a shape or a frequency flag; the next block reads the values reached at
// its end, rebuilds the analog prototype if the shape moved, and maps it to digital coefficients.
// Both channels get the same coefficients but keep their own states. The order matters:
// update_filter () reads what update_proto () and the frequency left behind.
DistTone::DistTone (piapi::HostInterface& host)
: _host (host)
, _param_proc (_state_set)
{
    auto& ds = _desc.use_desc_set ();
    _state_set.init (piapi::ParamCateg_GLOBAL, ds);
    _state_set.set_val_nat (ds, Param_TONE, 0.5);
    _state_set.set_val_nat (ds, Param_MID, 0);
    _state_set.set_val_nat (ds, Param_FREQ, 530);
    for (int p = 0; p < Param_NBR_ELT; ++p)
        _state_set.set_glide_time (p, 0.010);
    _state_set.state_at (Param_TONE).change_flag.add_observer (_flag_shape);
    _state_set.state_at (Param_MID).change_flag.add_observer (_flag_shape);
    _state_set.state_at (Param_FREQ).change_flag.add_observer (_flag_freq);
    update_proto ();
}

double DistTone::do_get_param_val (piapi::ParamCateg /*categ*/, int index, int /*note_id*/) const
{
    return _state_set.get_val_tgt_nrm (index);
}

int DistTone::do_reset (double sample_freq, int /*max_block_size*/, int& latency)
{
    latency      = 0;
    _sample_freq = float (sample_freq);
    _state_set.change_sample_rate (sample_freq);
    _state_set.settle_all ();
    // Raised by hand so that the first block reads the three parameters again, even if none has
    // moved since the reset.
    _flag_shape.set ();
    _flag_freq.set ();
    _inv_fs = float (1.0 / sample_freq);
    update_filter ();
    for (auto& f : _filter)
        f.clear_buffers ();
    _param_proc.steady_pending = true;
    _state = State_ACTIVE;
    return 0;
}

void DistTone::update_proto () noexcept
{
    // Bends the tone control upwards while keeping its ends: 0 gives 0, 0.5 gives 0.62, 1 gives 1.
    const float t = (1.48f - 0.48f * _tone) * _tone;
    const float m = 0.6f * _mid + 0.4f;
    // Gain at DC is _num[0] / _den[0]: 1.595 at t = 0, down to 0.405 at t = 1. At the top, _num[2]
    // / _den[2] goes from 0 to 1.395, hence the tilt.
    _num[0] = 40000 * (1 - t) + 13600;
    _num[1] = 1026.08f * (1 - t) + 4598.7041f * (2 * m + 1);
    _num[2] = 1143.0157f * t;
    _den[0] = 33600;
    _den[1] = 12645.546f * (1 - 0.5f * m);
    _den[2] = 819.2734375f;
}

void DistTone::update_filter () noexcept
{
    const float d  = _freq * _inv_fs;
    // Approximates 1 / tan (pi * d), the prewarped bilinear factor, without calling tan: 530 Hz at
    // 44100 Hz gives about 26.47.
    const float k  = fstb::Approx::rcp_est (d) * (0.31830987f - 1.0471976f * d * d - 0.86128545f * d * d * d * d);
    const float k2 = k * k;
    const float n0 = _num[0] + _num[1] * k + _num[2] * k2;
    const float n1 = 2 * (_num[0] - _num[2] * k2);
    const float n2 = _num[0] - _num[1] * k + _num[2] * k2;
    const float d0 = _den[0] + _den[1] * k + _den[2] * k2;
    const float d1 = 2 * (_den[0] - _den[2] * k2);
    const float d2 = _den[0] - _den[1] * k + _den[2] * k2;
    // Normalises by d0 so that a0 is 1. The denominator terms and k are positive over the
    // parameter ranges, so d0 cannot be zero.
    const float g  = fstb::Approx::rcp_nr1 (d0);
    for (auto& f : _filter)
    {
        // Coefficients only: the states carry on.
        f._b[0] = n0 * g;
        f._b[1] = n1 * g;
        f._b[2] = n2 * g;
        f._a[0] = 1;
        f._a[1] = d1 * g;
        f._a[2] = d2 * g;
    }
}

void DistTone::do_process_block (piapi::ProcInfo& proc)
{
    const int n = proc.nbr_spl;
    _param_proc.handle_msg (proc);
    _state_set.process_block (n);

    bool remap = false;
    if (_flag_shape.get_state ())
    {
        _flag_shape.reset ();
        _tone = float (_state_set.block_end_nat (Param_TONE));
        _mid  = float (_state_set.block_end_nat (Param_MID));
        update_proto ();
        remap = true;
    }
    if (_flag_freq.get_state ())
    {
        _flag_freq.reset ();
        _freq = float (_state_set.block_end_nat (Param_FREQ));
        remap = true;
    }
    // One rebuild serves both flags when shape and frequency move in the same block.
    if (remap)
        update_filter ();
    if (_param_proc.clear_req)
        for (auto& f : _filter)
            f.clear_buffers ();

    const int nbr_chn = std::min (std::min (proc.nbr_chn_in, proc.nbr_chn_out), 2);
    for (int ch = 0; ch < nbr_chn; ++ch)
        _filter[size_t (ch)].process_block (proc.dst_arr[ch], proc.src_arr[ch], n);
}

} // namespace ziv::pi::dtone1
