// Amplitude tremolo with its own five-shape oscillator.
#include "dsp/processors/trem1/Tremolo.h"

#include "dsp/foundation/mix/Generic.h"
#include "dsp/processors/trem1/TremoloShared.h"

#include <cmath>

namespace ziv::pi::trem1
{

// Multiplies the input by an oscillator-driven gain that is worked out only at the two ends of a
// block and ramped between them. Parameter messages and glides are handled first, then two flags
// tell which cached values to read again: one for speed and waveform, one for the three levels.
// The phase and the cached levels carry over, so a block normally starts at the gain where the
// last one ended. The constructor sets the defaults before it attaches the flags to the
// parameters.
Tremolo::Tremolo (piapi::HostInterface& host)
    : _host (host)
    , _param_proc (_state_set)
{
    _state_set.init (piapi::ParamCateg_GLOBAL, _desc.use_desc_set ());
    _state_set.set_val (TremoloDesc::Param_SPEED, 0.45);
    _state_set.set_val (TremoloDesc::Param_AMOUNT, 0.31);
    _state_set.set_val (TremoloDesc::Param_WAVEFORM, 0);
    _state_set.set_val (TremoloDesc::Param_SAT, 0.75);
    _state_set.set_val (TremoloDesc::Param_BIAS, 0.5);
    // Only the levels get a glide time: the block reads their block-end values, while speed and
    // waveform are read as targets.
    for (int p : { TremoloDesc::Param_AMOUNT, TremoloDesc::Param_SAT, TremoloDesc::Param_BIAS })
        _state_set.set_glide_time (p, 0.01);
    for (int p : { TremoloDesc::Param_SPEED, TremoloDesc::Param_WAVEFORM })
        _state_set.state_at (p).change_flag.add_observer (_flag_rate);
    for (int p : { TremoloDesc::Param_AMOUNT, TremoloDesc::Param_SAT, TremoloDesc::Param_BIAS })
        _state_set.state_at (p).change_flag.add_observer (_flag_level);
    // The output and input buffers are the caller's and carry no alignment promise, so every
    // kernel here is a plain one.
    dsp::mix::Generic::setup ();
}

// The shapes span -1 to 1; an unknown waveform gives 0, a flat oscillator.
float Tremolo::compute_shape (int waveform, float p) noexcept
{
    switch (waveform)
    {
    case TremoloDesc::Waveform_SINE:
    {
        // Two parabolas approximate the sine, and the next line bends them closer to it without
        // moving the zeros or peaks. At p = 0.125, q is 0.75 and the result 0.708, against a true
        // 0.7071.
        const float q = 8 * p - 16 * p * std::fabs (p);
        return q + 0.224008f * (q * std::fabs (q) - q);
    }
    case TremoloDesc::Waveform_SQUARE:   return (p >= 0) ? 1.0f : -1.0f;
    // In phase with the sine: 0 at p = 0, 1 at p = 0.25, -1 at p = -0.25.
    case TremoloDesc::Waveform_TRIANGLE: return 1 - 4 * std::fabs (0.5f - std::fabs (p + 0.25f));
    case TremoloDesc::Waveform_SAW_UP:   return 2 * p;
    case TremoloDesc::Waveform_SAW_DOWN: return -2 * p;
    default:                             return 0;
    }
}

double Tremolo::do_get_param_val (piapi::ParamCateg /*categ*/, int index, int /*note_id*/) const
{
    return _state_set.get_val_tgt_nrm (index);
}

int Tremolo::do_reset (double sample_freq, int /*max_block_size*/, int& latency)
{
    latency = 0;
    _sample_freq = double (float (sample_freq));
    _state_set.change_sample_rate (_sample_freq);
    // The phase increment depends on the sample rate, so it must be computed again even if the
    // speed has not changed.
    _flag_rate.set ();
    _phase = 0;
    _param_proc.steady_pending = true;
    _state = State_ACTIVE;
    return 0;
}

void Tremolo::do_process_block (piapi::ProcInfo& proc)
{
    const int n = proc.nbr_spl;
    _param_proc.handle_msg (proc);
    _state_set.process_block (n);

    // Levels at the end of the previous block, saved before the update below overwrites them; they
    // start the ramp, so a level change does not step at the block border.
    const float a0 = _amt;
    const float b0 = _bias;
    const float s0 = _sat;
    if (_flag_level.get_state ())
    {
        _flag_level.reset ();
        _amt = float (_state_set.block_end_nat (TremoloDesc::Param_AMOUNT));
        _bias = float (_state_set.block_end_nat (TremoloDesc::Param_BIAS));
        _sat = float (_state_set.block_end_nat (TremoloDesc::Param_SAT));
    }
    if (_flag_rate.get_state ())
    {
        _flag_rate.reset ();
        _waveform = int (std::lrint (_state_set.target_nat (TremoloDesc::Param_WAVEFORM)));
        _phase_inc = _state_set.target_nat (TremoloDesc::Param_SPEED) / _sample_freq;
    }
    if (_param_proc.is_full_reset ())
        _phase = 0;

    const float l0 = compute_shape (_waveform, float (_phase));
    _phase += n * _phase_inc;
    // Rounding removes whole cycles however long the block is: 0.53 becomes -0.47, 1.7 becomes
    // -0.3, and exactly 0.5 becomes -0.5, which keeps the upper bound excluded.
    if (_phase >= 0.5)
        _phase -= std::round (_phase);
    const float l1 = compute_shape (_waveform, float (_phase));

    const float g0 = compute_trem_gain (a0, b0, s0, l0);
    const float g1 = compute_trem_gain (_amt, _bias, _sat, l1);

    // The phase has already advanced, so the oscillator keeps time through blocks without
    // channels.
    if (proc.nbr_chn_out < 1 || proc.nbr_chn_in < 1)
        return;
    // A single output takes input 0. With two outputs, the last-input index sends a mono input to
    // both sides.
    if (proc.nbr_chn_out < 2)
        dsp::mix::Generic::copy_1_1_vlrauto (proc.dst_arr[0], proc.src_arr[0], n, g0, g1);
    else
        dsp::mix::Generic::copy_2_2_vlrauto (proc.dst_arr[0], proc.dst_arr[1], proc.src_arr[0],
                                             proc.src_arr[proc.nbr_chn_in - 1], n, g0, g1);
}

} // namespace ziv::pi::trem1
