// PWM distortion: one fixed-width pulse per rising zero crossing of the low-passed input.
#include "dsp/processors/distpwm/DistoPwm.h"

#include "dsp/foundation/mix/Align.h"
#include "dsp/foundation/mix/Fpu.h"
#include "dsp/processors/cdsp/ProcBlock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ziv::pi::distpwm
{

// Low-passes the input, starts a pulse at each rising crossing and high-passes the resulting
// two-level signal. The pulse timer counts in samples with a fractional part, which lets both
// edges be placed between samples. do_reset computes the filters, the buffer size and the width in
// samples, so it comes before any block. The crossing state, timer and previous sample carry over
// in each channel, so a pulse can span blocks.
DistoPwm::DistoPwm (piapi::HostInterface& host)
: _host (host)
, _param_proc (_state_set)
{
    dsp::mix::Align::setup ();
    _state_set.init (piapi::ParamCateg_GLOBAL, _desc.use_desc_set ());
    _state_set.set_val_nat (_desc.use_desc_set (), Param_PULSE_WIDTH, double (2.5e-4f));
    _state_set.state_at (Param_PULSE_WIDTH).change_flag.add_observer (_param_change_flag);
}

double DistoPwm::do_get_param_val (piapi::ParamCateg /*categ*/, int index, int /*note_id*/) const
{
    return _state_set.get_val_tgt_nrm (index);
}

int DistoPwm::do_reset (double sample_freq, int max_block_size, int& latency)
{
    latency      = 0;
    _sample_freq = float (sample_freq);
    _state_set.change_sample_rate (sample_freq);
    _state_set.settle_all ();

    // 30 Hz one-pole high-pass and 1500 Hz Butterworth low-pass, exact prewarping.
    const double kh = 1.0 / std::tan (std::numbers::pi * 30.0 / sample_freq);
    const double kl = 1.0 / std::tan (std::numbers::pi * 1500.0 / sample_freq);
    const double d  = kl * kl + std::numbers::sqrt2 * kl + 1;
    for (auto& c : _chn_arr)
    {
        // Opposite numerator terms put a zero at DC, which removes the offset of an uneven pulse
        // train.
        c._hpf._b[0] = float (kh / (kh + 1));
        c._hpf._b[1] = float (-kh / (kh + 1));
        c._hpf._a[1] = float ((1 - kh) / (1 + kh));
        // The numerator sums to 4 / d, as does the denominator, so the low-pass has unit gain at
        // DC.
        c._lpf._b[0] = float (1 / d);
        c._lpf._b[1] = float (2 / d);
        c._lpf._b[2] = float (1 / d);
        c._lpf._a[0] = 1;
        c._lpf._a[1] = float (2 * (1 - kl * kl) / d);
        c._lpf._a[2] = float ((kl * kl - std::numbers::sqrt2 * kl + 1) / d);
    }

    _buf.resize (size_t (std::max (max_block_size, 1)));
    // The width is computed directly on the next line, so a pending change needs no second update.
    _param_change_flag.reset ();
    update_width ();
    clear_buffers ();
    _param_proc.steady_pending = true;
    _state = State_ACTIVE;
    return 0;
}

void DistoPwm::update_width () noexcept
{
    // Uses the target value, so a width change takes effect at once. The default 0.25 ms at 44100
    // Hz gives 11.025 samples.
    _pw_spl = float (_state_set.target_nat (Param_PULSE_WIDTH)) * _sample_freq;
}

void DistoPwm::clear_buffers () noexcept
{
    for (auto& c : _chn_arr)
    {
        c._lpf.clear_buffers ();
        c._hpf.clear_buffers ();
        c._armed  = false;
        c._t      = 0;
        c._prev   = 0;
    }
}

void DistoPwm::do_process_block (piapi::ProcInfo& proc)
{
    const int n = proc.nbr_spl;
    _param_proc.handle_msg (proc);
    _state_set.process_block (n);
    if (_param_change_flag.get_state ())
    {
        _param_change_flag.reset ();
        update_width ();
    }
    if (_param_proc.clear_req)
        clear_buffers ();

    const int   nbr_chn = std::min (std::min (proc.nbr_chn_in, proc.nbr_chn_out), 2);
    const float thr     = _thresh;
    const float w       = _pw_spl;
    constexpr float hi  = 0.125f;
    constexpr float lo  = -0.125f;
    for (int ch = 0; ch < nbr_chn; ++ch)
    {
        Channel& c   = _chn_arr[size_t (ch)];
        float*   buf = _buf.data ();
        c._lpf.process_block (buf, proc.src_arr[ch], n);

        bool  armed = c._armed;
        float t     = c._t;
        float p     = c._prev;
        for (int i = 0; i < n; ++i)
        {
            const float x = buf[i];
            float level   = hi;
            // Falling below the negative threshold only rearms the detector. Requiring this before
            // another trigger gives one pulse per cycle.
            if (armed && x < -thr)
                armed = false;
            else if (! armed && x > thr)
            {
                armed = true;
                // Time since the crossing, by linear interpolation. With thr = 0, p = -0.1 and x =
                // 0.3, t is 0.75 and the first level is 0.0625. A trigger during a pulse restarts
                // it.
                t     = (x - thr) / (x - p);
                level = lo + 0.25f * t;
            }
            // Time past the pulse end: negative inside the pulse, above 1 once the low level is
            // fully reached.
            const float d = t - w;
            float y;
            if (d < 0)
                y = level;
            else if (d > 1)
                y = lo;
            else
            {
                // Blends the falling edge by its position: with w = 11.025 and t = 11.75, d is
                // 0.725 and y is about -0.056.
                y = level + (lo - level) * d;
                t = 1e10f; // the pulse stays ended until the next trigger
            }
            buf[i] = y;
            p = x;
            t += 1;
        }
        // Written back after the loop so that a pulse or an armed state continues in the next
        // block.
        c._armed = armed;
        c._t     = t;
        c._prev  = p;

        // The output is written only after the whole input of this channel has been read into the
        // buffer, so the two may be the same.
        c._hpf.process_block (proc.dst_arr[ch], buf, n);
    }
    cdsp::copy_to_extra_outputs (proc, nbr_chn, n);
}

} // namespace ziv::pi::distpwm
