// Stereo comb-and-all-pass reverb with width, band filter on the reverberation and freeze mode.
#include "dsp/processors/fv/Freeverb.h"

#include "dsp/foundation/fstb/Approx.h"
#include "dsp/foundation/mix/Fpu.h"
#include "dsp/foundation/mix/Generic.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ziv::pi::fv
{

using Mix = dsp::mix::Fpu;

// Runs a stereo reverb core and mixes its output, optionally band-filtered, with the dry signal.
// Parameter changes raise one of three group flags for levels, band or tank, and do_process_block
// recomputes only the groups that are raised, after the messages and the parameter state have been
// handled. Each channel is then scaled, reverberated and filtered on its own, and the two
// reverberated signals meet only in the final width mix. do_reset sizes the work buffers, so
// blocks must not exceed max_block_size.
Freeverb::Freeverb (piapi::HostInterface& host)
    : _host (host)
    , _param_proc (_state_set)
{
    auto& ds = _desc.use_desc_set ();
    _state_set.init (piapi::ParamCateg_GLOBAL, ds);
    _state_set.set_val_nat (ds, Param_REFLECT, 0.75);
    _state_set.set_val_nat (ds, Param_DAMP, 0.5);
    _state_set.set_val_nat (ds, Param_LVL_WET, 0.5);
    _state_set.set_val_nat (ds, Param_LVL_DRY, 0.75);
    _state_set.set_val_nat (ds, Param_WIDTH, 0.5);
    _state_set.set_val_nat (ds, Param_MODE, 0);
    _state_set.set_val (Param_LOCUT, 0);
    _state_set.set_val (Param_HICUT, 1);

    for (auto* f : { &_flag_levels, &_flag_band, &_flag_tank })
        f->add_observer (_flag_top);
    for (int p : { Param_LVL_WET, Param_LVL_DRY, Param_WIDTH })
        _state_set.state_at (p).change_flag.add_observer (_flag_levels);
    for (int p : { Param_LOCUT, Param_HICUT })
        _state_set.state_at (p).change_flag.add_observer (_flag_band);
    for (int p : { Param_REFLECT, Param_DAMP, Param_MODE })
        _state_set.state_at (p).change_flag.add_observer (_flag_tank);

    dsp::mix::Generic::setup_fpu ();
}

double Freeverb::do_get_param_val (piapi::ParamCateg /*categ*/, int index, int /*note_id*/) const
{
    return _state_set.get_val_tgt_nrm (index);
}

int Freeverb::do_reset (double sample_freq, int max_block_size, int& latency)
{
    latency = 0;
    _sample_freq = sample_freq;
    _state_set.change_sample_rate (sample_freq);
    // Raising all three groups makes the next block recompute every derived value, including the
    // band filter, whose coefficients depend on the sample rate.
    _flag_levels.set ();
    _flag_band.set ();
    _flag_tank.set ();
    _core.set_sample_freq (sample_freq);
    const size_t len = size_t (std::max (max_block_size, 1));
    for (int c = 0; c < 2; ++c)
    {
        _buf_in[size_t (c)].resize (len);
        _buf_rev[size_t (c)].resize (len);
    }
    clear_buffers ();
    _param_proc.steady_pending = true;
    _state = State_ACTIVE;
    return 0;
}

void Freeverb::clear_buffers () noexcept
{
    _core.clear_buffers ();
    for (auto& f : _band_arr)
        f.clear_buffers ();
}

// High-pass at lo in series with a low-pass at hi, prewarped at lo.
void Freeverb::update_band () noexcept
{
    const double lo = _state_set.block_end_nat (Param_LOCUT);
    const double hi = _state_set.block_end_nat (Param_HICUT);
    const double kk = std::numbers::pi / _sample_freq;
    // Ratio of the two prewarped cutoffs. With s normalised to lo, the pair is r s / ((s + 1) (s +
    // r)), and the lines below are its bilinear transform. The numerator is r k (1 - z^-2), so the
    // gain is zero at DC and at half the sample rate.
    const float r = float (std::tan (kk * hi) / std::tan (kk * lo));
    const float k = fstb::Approx::prewarp_cot (float (lo / _sample_freq));
    const float k2 = k * k;
    const float inv = fstb::Approx::rcp_nr1 (k2 + (1 + r) * k + r);
    const float b[3] = { r * k * inv, 0, -r * k * inv };
    const float a[3] = { 1, 2 * (r - k2) * inv, (k2 - (1 + r) * k + r) * inv };
    for (auto& f : _band_arr)
        f.set_z_eq (b, a);
    // The filter is skipped when both cuts sit at the open ends; a low cut at 20 Hz and a high cut
    // at 20000 Hz leave it off.
    _band_flag = (lo > 20.02 || hi < 19980);
}

void Freeverb::do_process_block (piapi::ProcInfo& proc)
{
    _param_proc.handle_msg (proc);
    const int n = proc.nbr_spl;
    _state_set.process_block (n);

    if (_flag_levels.get_state ())
    {
        _flag_levels.reset ();
        const float w = float (_state_set.block_end_nat (Param_WIDTH)) * 0.5f;
        _gain_dry = float (_state_set.block_end_nat (Param_LVL_DRY));
        const float wet = float (_state_set.block_end_nat (Param_LVL_WET)) * 1.5f;
        // _wet1 is a channel's own reverberation and _wet2 that of the other; they always add up
        // to wet. Width 1 gives no crossfeed and width 0 equal shares. The defaults, width 0.5 and
        // level 0.5, give 0.5625 and 0.1875.
        _wet1 = (w + 0.5f) * wet;
        _wet2 = (0.5f - w) * wet;
    }
    if (_flag_band.get_state ())
    {
        _flag_band.reset ();
        update_band ();
    }
    if (_flag_tank.get_state ())
    {
        _flag_tank.reset ();
        float fdbk = 1;
        float damp = 0;
        // Freeze mode: no new input enters, and the combs get full feedback without damping. The
        // reflection and damping settings apply again when the mode is left.
        if (_state_set.block_end_nat (Param_MODE) >= 0.5)
            _gain_in = 0;
        else
        {
            _gain_in = 0.03f;
            fdbk = float (_state_set.block_end_nat (Param_REFLECT));
            damp = std::min (0.99f, float (_state_set.block_end_nat (Param_DAMP)));
        }
        _core.set_comb_params (fdbk, damp);
    }
    _flag_top.reset ();
    if (_param_proc.is_full_reset ())
        clear_buffers ();

    const int nbr_out = std::min (int (proc.nbr_chn_out), 2);
    for (int c = 0; c < nbr_out; ++c)
    {
        // With fewer inputs than outputs, both outputs take input 0, so a mono source still feeds
        // the two sides of the reverb.
        const int s = (proc.nbr_chn_in >= proc.nbr_chn_out) ? c : 0;
        const float* src = proc.src_arr[s];
        float* in = _buf_in[size_t (c)].data ();
        Mix::copy_1_1_v (in, src, n, _gain_in);
        Mix::copy_1_1_v (proc.dst_arr[c], src, n, _gain_dry);
        _core.process_channel (c, _buf_rev[size_t (c)].data (), in, n);
        if (_band_flag)
            _band_arr[size_t (c)].process_block (_buf_rev[size_t (c)].data (), _buf_rev[size_t (c)].data (), n);
    }
    if (nbr_out == 1)
        Mix::mix_1_1_v (proc.dst_arr[0], _buf_rev[0].data (), n, _wet1);
    else
    {
        // Symmetric matrix: each output receives its own side by _wet1 and the opposite side by
        // _wet2, added to the dry signal already there.
        const dsp::StereoLevel lvl { _wet1, _wet2, _wet2, _wet1 };
        Mix::mix_mat_2_2_v (proc.dst_arr[0], proc.dst_arr[1], _buf_rev[0].data (), _buf_rev[1].data (), n, lvl);
    }
}

} // namespace ziv::pi::fv
