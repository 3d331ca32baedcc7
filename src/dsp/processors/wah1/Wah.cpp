// Wah filter: one resonant biquad per channel mixing band-pass and high-pass parts, whose
// resonance grows towards low frequencies.
#include "dsp/processors/wah1/Wah.h"

#include "dsp/foundation/fstb/Approx.h"
#include "dsp/foundation/mix/Fpu.h"
#include "dsp/processors/cdsp/ProcBlock.h"

#include <algorithm>

namespace ziv::pi::wah1
{

// Filters up to two channels through identical biquads whose coefficients are worked out from
// frequency and Q. Parameter changes raise one shared flag. do_process_block takes in messages,
// advances the parameters, then calls update_filter if the flag is up, so coefficients stay fixed
// within a block. do_reset has to run first, as it supplies the inverse sample rate that
// update_filter uses.
Wah::Wah (piapi::HostInterface& host)
    : _host (host)
    , _param_proc (_state_set)
{
    auto& ds = _desc.use_desc_set ();
    _state_set.init (piapi::ParamCateg_GLOBAL, ds);
    _state_set.set_val (Param_FREQ, 0.5);
    _state_set.set_val_nat (ds, Param_Q, 5);
    _state_set.set_glide_time (Param_FREQ, 0.01);
    _state_set.set_glide_time (Param_Q, 0.01);
    // Both parameters raise the same flag because each coefficient depends on frequency and Q
    // together.
    _state_set.state_at (Param_FREQ).change_flag.add_observer (_param_change_flag);
    _state_set.state_at (Param_Q).change_flag.add_observer (_param_change_flag);
}

std::array<float, 5> Wah::get_coefs () const noexcept
{
    const auto& b = _biq_arr[0];
    return { b._b[0], b._b[1], b._b[2], b._a[1], b._a[2] };
}

int Wah::do_get_state () const
{
    return _state;
}

double Wah::do_get_param_val (piapi::ParamCateg /*categ*/, int index, int /*note_id*/) const
{
    return _state_set.get_val_tgt_nrm (index);
}

int Wah::do_reset (double sample_freq, int /*max_block_size*/, int& latency)
{
    latency = 0;
    _sample_freq = double (float (sample_freq));
    _inv_fs = float (1.0 / _sample_freq);
    _state_set.change_sample_rate (sample_freq);
    _state_set.settle_all ();
    // The coefficients depend on the sample rate, so the flag is raised here to have the next
    // block rebuild them even if no parameter moved.
    _param_change_flag.set ();
    for (auto& b : _biq_arr)
        b.clear_buffers ();
    _param_proc.steady_pending = true;
    _state = State_ACTIVE;
    return 0;
}

void Wah::do_process_block (piapi::ProcInfo& proc)
{
    const int nbr_chn = std::min ({ proc.nbr_chn_in, proc.nbr_chn_out, _nbr_chn });
    const int nbr_spl = proc.nbr_spl;

    // Messages and parameter advance come before the flag test, so a change that raises the flag
    // is heard in this same block.
    _param_proc.handle_msg (proc);
    _state_set.process_block (nbr_spl);
    if (_param_change_flag.get_state ())
    {
        _param_change_flag.reset ();
        update_filter ();
    }
    if (_param_proc.clear_req)
        for (auto& b : _biq_arr)
            b.clear_buffers ();

    for (int c = 0; c < nbr_chn; ++c)
        _biq_arr[size_t (c)].process_block (proc.dst_arr[c], proc.src_arr[c], nbr_spl);
    cdsp::copy_to_extra_outputs (proc, nbr_chn, nbr_spl);
}

// H(s) = (0.5 l s^2 + B s) / (s^2 + A s + 1), s normalised to the centre frequency.
void Wah::update_filter () noexcept
{
    _freq = float (_state_set.block_end_nat (Param_FREQ));
    _q = float (_state_set.block_end_nat (Param_Q));
    const float f = _freq;
    const float l = f / (1000 * _q);
    // The frequency starts at 120 Hz, so f - 70 stays positive and the damping never reaches zero.
    // With Q at 5, 1000 Hz gives a = 0.2 * 0.93^2 = 0.173, while 120 Hz gives only 0.0042, a far
    // sharper peak.
    const float r = (f - 70) / f;
    const float a = l * r * r;
    const float bb = 1.5f * f / 1000;

    const float k = fstb::Approx::prewarp_cot (f * _inv_fs);
    const float k2 = k * k;
    const float inv = fstb::Approx::rcp_nr1 (k2 + a * k + 1);
    const float b [3] = { (0.5f * l * k2 + bb * k) * inv, -l * k2 * inv, (0.5f * l * k2 - bb * k) * inv };
    const float aa [3] = { 1, 2 * (1 - k2) * inv, (k2 - a * k + 1) * inv };
    for (auto& biq : _biq_arr)
    {
        biq._b[0] = b[0];
        biq._b[1] = b[1];
        biq._b[2] = b[2];
        biq._a[1] = aa[1];
        biq._a[2] = aa[2];
    }
}

} // namespace ziv::pi::wah1
