// Second PWM distortion: four synthetic oscillators restarted by the input's zero crossings.
#include "dsp/processors/distpwm2/DistoPwm2.h"

#include "dsp/foundation/mix/Align.h"
#include "dsp/foundation/mix/Fpu.h"
#include "dsp/processors/cdsp/ProcBlock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ziv::pi::distpwm2
{

namespace
{

// Smoothstep of order 5: 0 at 0, 1 at 1, flat at both ends.
inline float smooth (float x) noexcept
{
    // At 0.5 this gives 0.125 (0.5 (3 - 15) + 10) = 0.5. The zero slope at both ends lets
    // half-waves join without a corner.
    return x * x * x * (x * (x * 6 - 15) + 10);
}

// Crossing classes of the oscillators: every 2nd, every, every 4th and every 8th crossing.
constexpr int osc_period_class[DistoPwm2::_nbr_osc] = { 2, 1, 4, 8 };

} // namespace

// ---- Followers -----------------------------------------------------------------------------

void DistoPwm2::Follower::set_sample_freq (float fs) noexcept
{
    // The limit of 1 matters for very short times: a zero attack would give about 1.996, which
    // would overshoot, and instead makes the follower track its input exactly.
    _c_atk = std::min (1.0f, 1.0f / (_atk * fs + 0.501f));
    _c_rls = std::min (1.0f, 1.0f / (_rls * fs + 0.501f));
}

float DistoPwm2::Follower::process (const float* msq, int n) noexcept
{
    float s = _state;
    for (int i = 0; i < n; ++i)
    {
        const float d = msq[i] - s;
        // Rises use the attack coefficient and falls the release one. The state is a mean square,
        // so callers take its square root to get a level.
        s += d * ((d >= 0) ? _c_atk : _c_rls);
    }
    _state = s;
    return s;
}

// ---- Processor -----------------------------------------------------------------------------

DistoPwm2::DistoPwm2 (piapi::HostInterface& host)
: _host (host)
, _param_proc (_state_set)
, _prefilter (std::make_unique<dsp::iir::Biquad4Simd> ())
{
    dsp::mix::Align::setup ();
    auto& ds = _desc.use_desc_set ();
    _state_set.init (piapi::ParamCateg_GLOBAL, ds);
    // Defaults for parameters 0 to 5, in index order.
    const double def[6] = { 1, 0, 1e-4, 1, 0, 1e-4 };
    for (int p = 0; p < 6; ++p)
        _state_set.set_val_nat (ds, p, def[p]);
    for (int k = 0; k < _nbr_osc; ++k)
    {
        const int base = Param_OSC_BASE + k * ParamOsc_NBR_ELT;
        _state_set.set_val_nat (ds, base + ParamOsc_TYPE, 0);
        // Only the first oscillator is audible by default.
        _state_set.set_val_nat (ds, base + ParamOsc_LEVEL, (k == 0) ? 1 : 0);
        _state_set.set_val_nat (ds, base + ParamOsc_FREQ, 2000);
    }
    for (int p : { Param_DENSITY, Param_SUSTAIN, Param_GATE })
        _state_set.set_glide_time (p, 0.010);

    _flag_det.add_observer (_flag_main);
    _flag_env.add_observer (_flag_main);
    for (auto& f : _flag_osc)
        f.add_observer (_flag_main);
    for (int p = 0; p < Param_NBR_ELT; ++p)
    {
        // Routes each parameter to the flag of its group, so that a change recomputes only
        // detection, envelope or one oscillator.
        auto& f = (p < Param_DENSITY) ? _flag_det
                : (p < Param_OSC_BASE) ? _flag_env
                : _flag_osc[size_t ((p - Param_OSC_BASE) / ParamOsc_NBR_ELT)];
        _state_set.state_at (p).change_flag.add_observer (f);
    }
}

double DistoPwm2::do_get_param_val (piapi::ParamCateg /*categ*/, int index, int /*note_id*/) const
{
    return _state_set.get_val_tgt_nrm (index);
}

std::array<float, 5> DistoPwm2::get_prefilter () const noexcept
{
    // Reads section 2, the first channel's second stage; a[0] is left out of the result.
    float b[3], a[3];
    _prefilter->get_z_eq_one (2, b, a);
    return { b[0], b[1], b[2], a[1], a[2] };
}

int DistoPwm2::do_reset (double sample_freq, int max_block_size, int& latency)
{
    latency = 0;
    _sample_freq = float (sample_freq);
    _state_set.change_sample_rate (sample_freq);
    _state_set.settle_all ();

    // Stage 1 of both channels: Butterworth low-pass at 1500 Hz, exact prewarping.
    const double k = 1.0 / std::tan (std::numbers::pi * 1500.0 / sample_freq);
    const double d = k * k + std::numbers::sqrt2 * k + 1;
    const float b[3] = { float (1 / d), float (2 / d), float (1 / d) };
    const float a[3] = { 1, float (2 * (1 - k * k) / d), float ((k * k - std::numbers::sqrt2 * k + 1) / d) };
    // Sections 0 and 1 are the first stage of the two channels; sections 2 and 3, set by
    // update_prefilter, are the second.
    _prefilter->set_z_eq_one (0, b, a);
    _prefilter->set_z_eq_one (1, b, a);
    update_prefilter ();

    const size_t len = size_t (std::max (max_block_size, 1));
    // Twice the block length, because the pre-filter works on two interleaved channels.
    _buf_work.resize (len * 2);
    for (auto& l : _lvl_arr)
        l._buf.resize (len);
    for (auto& m : _buf_mix)
        m.resize (len);
    // A sample yields at most one crossing, so this capacity keeps detection from allocating while
    // blocks stay within the maximum size.
    for (auto& c : _chn_arr)
        c._cross_list.reserve (len);

    _fol_in.set_sample_freq (_sample_freq);
    _fol_out.set_sample_freq (_sample_freq);
    _gain_out = 1;
    // Must come before clear_buffers, which copies the target levels computed here into the
    // current ones. In the other order the oscillators would start with a level ramp.
    update_param (true);
    clear_buffers ();
    _param_proc.steady_pending = true;
    _state = State_ACTIVE;
    return 0;
}

void DistoPwm2::update_prefilter () noexcept
{
    // c s / ((1 + s) (1 + c s)) normalised to F: a 5 Hz high-pass and a low-pass at F; "Weak"
    // has equal numerator and denominator and passes the signal.
    double n0 = 1, n1 = 2, d1 = 2, d2 = 1, f = 500;
    // In units of F, the poles lie at 1 and 1 / c. Type 1 has F = 500 and c = 100, other nonzero
    // types F = 50 and c = 10, which keeps the lower pole at 5 Hz.
    if (_prefilter_type >= 1)
    {
        f = (_prefilter_type == 1) ? 500 : 50;
        const double c = f / 5;
        n0 = 0;
        n1 = c;
        d1 = 1 + c;
        d2 = c;
    }
    // Bilinear transform with the frequency prewarped, so the response is exact at F. When n0 is 0
    // the middle numerator term vanishes and the outer ones are opposite, giving zeros at DC and
    // at the Nyquist frequency.
    const double k = 1.0 / std::tan (std::numbers::pi * f / double (_sample_freq));
    const double r = 1 / (1 + d1 * k + d2 * k * k);
    const float b[3] = { float ((n0 + n1 * k + n0 * k * k) * r), float (2 * (n0 - n0 * k * k) * r),
                         float ((n0 - n1 * k + n0 * k * k) * r) };
    const float a[3] = { 1, float (2 * (1 - d2 * k * k) * r), float ((1 - d1 * k + d2 * k * k) * r) };
    _prefilter->set_z_eq_one (2, b, a);
    _prefilter->set_z_eq_one (3, b, a);
}

void DistoPwm2::clear_buffers () noexcept
{
    _prefilter->clear_buffers ();
    for (auto& c : _chn_arr)
    {
        // Places the timer far beyond a normal pulse. A rectangle then rests at its low level and
        // a single cycle at 0 until the next trigger.
        for (auto& o : c._osc)
            o._t = 1e6f;
        // An even count makes the detector wait for a rising crossing, and restarts the division
        // into 2, 4 and 8.
        c._cross_cnt = 0;
        c._prev = 0;
    }
    for (auto& l : _lvl_arr)
    {
        // Ends any level ramp on its target, so rendering resumes without a fade.
        l._origin = l._target;
        l._cur    = l._target;
        l._step   = 0;
        l._active = false;
    }
    _gain_out_old = _gain_out;
}

void DistoPwm2::update_param (bool force)
{
    if (_flag_main.get_state ())
        _flag_main.reset ();
    else if (! force)
        return;

    // Clears a group flag and tells whether that group needs recomputing; force selects it even
    // when the flag is down.
    auto take = [force] (fstb::util::NotificationFlagCascadeSingle& f) {
        const bool on = f.get_state () || force;
        f.reset ();
        return on;
    };
    if (take (_flag_det))
    {
        _prefilter_type = std::clamp (int (std::lrint (_state_set.target_nat (Param_PREFILTER))), 0, 2);
        _peak_flag      = (std::lrint (_state_set.target_nat (Param_DETECT)) == 1);
        _thresh         = float (_state_set.target_nat (Param_THRESHOLD));
        update_prefilter ();
    }
    if (take (_flag_env))
    {
        // The gliding values are read as they stand at the end of the block.
        _density = float (_state_set.block_end_nat (Param_DENSITY));
        _sustain = float (_state_set.block_end_nat (Param_SUSTAIN));
        _gate    = float (_state_set.block_end_nat (Param_GATE));
    }
    for (int k = 0; k < _nbr_osc; ++k)
    {
        if (! take (_flag_osc[size_t (k)]))
            continue;
        const int   base = Param_OSC_BASE + k * ParamOsc_NBR_ELT;
        const int   w    = std::clamp (int (std::lrint (_state_set.target_nat (base + ParamOsc_TYPE))), 0, 4);
        const float f    = float (_state_set.target_nat (base + ParamOsc_FREQ));
        // Half a period in samples: 2000 Hz at 44100 Hz gives 11.025. The shapes are all timed in
        // this unit.
        const float per  = 0.5f * _sample_freq / f;
        const double lvl = _state_set.block_end_nat (base + ParamOsc_LEVEL);

        OscLevel& l = _lvl_arr[size_t (k)];
        const double step_new = (lvl - l._cur) * l._step_rate;
        const bool moving = (l._origin != l._target);
        // Keeps the current step when the ramp goes on in the same direction and the new step
        // would be slower. For example, with a rate of 0.001, a ramp from 0 to 1 that gets the
        // same target again at 0.5 would drop from 0.001 to 0.0005 per sample; keeping the step
        // lets it arrive on time instead of slowing at each update.
        const bool keep = moving && ((step_new >= 0) == (l._step >= 0)) && std::fabs (step_new) <= std::fabs (l._step);
        if (! keep)
            l._step = step_new;
        // The next update compares origin and target to tell whether a ramp is under way.
        l._origin = l._cur;
        l._target = lvl;

        // The timer is left alone, so new settings apply to a wave already running.
        for (auto& c : _chn_arr)
        {
            Osc& o = c._osc[size_t (k)];
            o._wave    = w;
            o._per     = per;
            o._inv_per = 1 / per;
        }
    }
}

void DistoPwm2::detect_crossings (Channel& c, int chn, int n) noexcept
{
    // Crossings alternate: an even count waits for a rise to th, an odd one for a fall to -th.
    // Noise that stays between the two thresholds therefore triggers nothing.
    c._cross_list.clear ();
    const float th = _thresh;
    float p = c._prev;
    for (int i = 0; i < n; ++i)
    {
        const float x = _buf_work[size_t (i * 2 + chn)];
        float frac = -1;
        if ((c._cross_cnt & 1) == 0)
        {
            if (x >= th)
                frac = (x - th) / (x - p);
        }
        else if (x <= -th)
            frac = (-x - th) / (p - x);
        // With a zero threshold, two zero samples in a row give 0 / 0; this NaN counts as a
        // crossing right on the sample. A negative fraction, possible when the threshold has just
        // been lowered, is ignored.
        if (frac >= 0 || std::isnan (frac))
        {
            // Staying below 1 matters to render_segment, which tests t < 1 to recognise a fresh
            // trigger.
            frac = std::isnan (frac) ? 0.0f : std::clamp (frac, 0.0f, 0.99999f);
            // The count is stored before it is incremented, so even entries are rising crossings
            // and odd ones falling.
            c._cross_list.push_back ({ i, c._cross_cnt, frac });
            ++c._cross_cnt;
        }
        p = x;
    }
    c._prev = p;
}

void DistoPwm2::render_segment (Osc& o, float* dst, int beg, int end, bool trig_flag) noexcept
{
    const float A = o._amp;
    float t = o._t;
    for (int i = beg; i < end; ++i)
    {
        float y = 0;
        // Time in half-periods, so 2 is one full period.
        const float u = t * o._inv_per;
        switch (o._wave)
        {
        case Wave_RECT:
        {
            const float d = t - o._per;
            // Only the first sample after a trigger can hold the rising edge. At t = 0.75 the
            // blend from -A to A gives 0.5 A.
            if (i == beg && trig_flag && t < 1)
            {
                // Sub-sample rising edge, and the falling one when the pulse is shorter than a sample.
                y = 2 * A * t - A;
                if (d >= 0 && d <= 1)
                {
                    // Adds the fall to the level already reached: with a width of 0.3 and t =
                    // 0.75, d is 0.45 and y goes from 0.5 A to -0.175 A.
                    y += (-A - y) * d;
                    t = 1e6f;
                }
            }
            else if (d < 0)
                y = A;
            else if (d <= 1)
            {
                y = (1 - 2 * d) * A;
                // Moves the timer beyond the edge, so the fall is drawn on one sample only.
                t = 1e6f;
            }
            else
                y = -A;
            break;
        }
        case Wave_RAMP:
            // Climbs from -A to A over one period, then drops to -A and stays there.
            y = (u < 2) ? A * (u - 1) : -A;
            break;
        case Wave_CYCLE:
            // One cycle in three joined parts: 0 to A, A to -A, then -A back to 0. The values
            // match at u = 0.5 and 1.5, so there are no jumps.
            if (u < 0.5f)
                y = A * smooth (2 * u);
            else if (u < 1.5f)
                y = A * (2 * smooth (1.5f - u) - 1);
            else if (u < 2)
                y = A * (smooth (2 * u - 3) - 1);
            else
            {
                y = 0;
                t = 1e6f;
            }
            break;
        case Wave_SINE:
        {
            // The amplitude falls linearly and reaches 0 at u = 50, after 25 periods without a new
            // trigger.
            const float a = A * std::max (0.0f, 1 - 0.02f * u);
            if (u < 0.5f)
                y = a * smooth (2 * u);
            else
            {
                // After the opening quarter, w runs from 0 to 2 and the wave goes from a to -a and
                // back, repeating each period.
                const float w = std::fmod (u - 0.5f, 2.0f);
                y = a * (2 * smooth (std::fabs (1 - w)) - 1);
            }
            break;
        }
        case Wave_SAW:
        {
            const float c = u * 0.5f;
            // Here c counts whole periods, so this fade also ends after 25 of them.
            const float a = A * std::max (0.0f, 1 - 0.04f * c);
            y = a * (2 * (c - std::floor (c)) - 1);
            break;
        }
        default:
            break;
        }
        dst[i] = y;
        t += 1;
    }
    // Saved so that the next segment or block continues the same wave.
    o._t = t;
}

void DistoPwm2::render_osc (Osc& o, int k, const Channel& c, float* dst, int n) noexcept
{
    const int q    = osc_period_class[k];
    const int mask = q - 1;
    // The class sizes are powers of two, so the mask gives the count modulo q. Class 2 takes
    // counts 0, 2, 4, class 4 takes 1, 5, 9 and class 8 takes 3, 11, 19; class 1 takes each
    // crossing.
    const int want = (q - 1) / 2;
    int  pos  = 0;
    bool trig = false;
    for (const auto& zc : c._cross_list)
    {
        if ((zc._cnt & mask) != want)
            continue;
        // Finishes the old wave up to the crossing before the timer restarts. The flag describes
        // the start of the segment, so the first one passes false and continues from the previous
        // block.
        render_segment (o, dst, pos, zc._pos, trig);
        o._t = zc._frac;
        pos  = zc._pos;
        trig = true;
    }
    // Renders the rest of the block, or all of it when no crossing matched.
    render_segment (o, dst, pos, n, trig);
}

// Measures the input, pre-filters it, finds the crossings, renders and mixes the oscillators, then
// scales the output by a gain from both levels. The order matters because the work buffer is
// shared: it holds energies first, then the filtered signal until both channels are searched, then
// energies again.
void DistoPwm2::do_process_block (piapi::ProcInfo& proc)
{
    using dsp::mix::Fpu;
    const int n = proc.nbr_spl;
    _param_proc.handle_msg (proc);
    _state_set.process_block (n);
    update_param (false);
    if (_param_proc.clear_req)
        clear_buffers ();

    const int nbr_chn = std::min (std::min (proc.nbr_chn_in, proc.nbr_chn_out), 2);
    // When density is at least 1 and the gate is off, the gain stays 1 and both followers are
    // skipped.
    const bool level_flag = (_density < 1 || _gate > 0);
    float* work = _buf_work.data ();

    auto mean_square = [&] (const float* const* arr) {
        const float inv_c = 1.0f / float (nbr_chn);
        for (int i = 0; i < n; ++i)
        {
            // A tiny floor keeps the output level above zero, as it is a divisor later.
            float s = 1e-30f;
            for (int ch = 0; ch < nbr_chn; ++ch)
                s += arr[ch][i] * arr[ch][i];
            work[i] = s * inv_c;
        }
    };

    float e_in = 1;
    if (level_flag)
    {
        // The input has to be measured before the outputs are written, in case they share memory.
        mean_square (proc.src_arr);
        e_in = _fol_in.process (work, n);
    }

    // Interleaved pre-filter (stage 2 runs one sample behind stage 1).
    Fpu::copy_2_2i (work, proc.src_arr[0], proc.src_arr[(nbr_chn > 1) ? 1 : 0], n);
    // Filters in place; detect_crossings reads the result from the same buffer.
    _prefilter->process_block_2x2_latency (work, work, n);

    for (auto& l : _lvl_arr)
    {
        // Levels advance once per block, outside the channel loop, so both channels get the same
        // ramp.
        l._lvl_beg = float (l._cur);
        if (l._step != 0)
        {
            l._cur += l._step * n;
            // Stops on the target when the block's advance reaches or passes it. Setting origin to
            // target marks the ramp as finished for update_param.
            if ((l._step > 0 && l._cur >= l._target) || (l._step < 0 && l._cur <= l._target))
            {
                l._cur    = l._target;
                l._origin = l._target;
                l._step   = 0;
            }
        }
        l._lvl_end = float (l._cur);
        // Silent oscillators are not rendered, so their timers stand still; one that fades in
        // resumes from its old position until its next trigger.
        l._active  = (l._lvl_beg != 0 || l._lvl_beg != l._lvl_end);
    }

    for (int ch = 0; ch < nbr_chn; ++ch)
    {
        Channel& c = _chn_arr[size_t (ch)];
        detect_crossings (c, ch, n);
        float* mix = _buf_mix[size_t (ch)].data ();
        bool first = true;
        for (int k = 0; k < _nbr_osc; ++k)
        {
            OscLevel& l = _lvl_arr[size_t (k)];
            if (! l._active)
                continue;
            render_osc (c._osc[size_t (k)], k, c, l._buf.data (), n);
            // The first active oscillator overwrites the mix and later ones add to it, which saves
            // clearing the buffer unless none is active.
            if (first)
                Fpu::copy_1_1_vlrauto (mix, l._buf.data (), n, l._lvl_beg, l._lvl_end);
            else
                Fpu::mix_1_1_vlrauto (mix, l._buf.data (), n, l._lvl_beg, l._lvl_end);
            first = false;
        }
        if (first)
            Fpu::clear (mix, n);
        Fpu::copy_1_1 (proc.dst_arr[ch], mix, n);
    }

    float gain = 1;
    if (level_flag)
    {
        mean_square (proc.dst_arr);
        const float e_out = _fol_out.process (work, n);
        const float r_in  = std::sqrt (e_in);
        const float r_out = std::sqrt (e_out);
        // Pulls the output level toward the input's, never boosting. With levels 0.1 in and 0.4
        // out, no sustain and a density of 0.5, the gain is 0.25 to the power 0.5, or 0.5. Sustain
        // sets a floor under the input level, so the output can ring on after the input fades.
        gain = std::pow (std::min (1.0f, std::max (_sustain, r_in) / r_out), 1 - _density);
        if (_gate > 0 && r_in < _gate)
        {
            // Fades by the 8th power of the ratio below the gate: at half the gate level the gain
            // is divided by 256.
            const float r  = r_in / _gate;
            const float r2 = r * r;
            const float r4 = r2 * r2;
            gain *= r4 * r4;
        }
        // Caps the measured output level after gain at 2.
        gain = std::min (2 / r_out, gain);
    }
    _gain_out = gain;
    // A steady request drops the ramp, so the whole block uses the new gain.
    if (_param_proc.steady_req)
        _gain_out_old = gain;
    // Scaling is skipped only if both ends of the ramp are 1; a return to unity still needs its
    // ramp.
    if (_gain_out != 1 || _gain_out_old != 1)
        for (int ch = 0; ch < nbr_chn; ++ch)
            Fpu::scale_1_vlrauto (proc.dst_arr[ch], n, _gain_out_old, _gain_out);

    cdsp::copy_to_extra_outputs (proc, nbr_chn, n);
    // The next block's ramp starts from the gain reached here.
    _gain_out_old = _gain_out;
}

} // namespace ziv::pi::distpwm2
