// Stereo feedback delay with per-channel times, feedback and tone, ping-pong and channel link.
#include "dsp/processors/dly1/Delay.h"

#include "dsp/foundation/fstb/Approx.h"
#include "dsp/foundation/mix/Fpu.h"
#include "dsp/foundation/mix/Generic.h"

#include <algorithm>

namespace ziv::pi::dly1
{

namespace
{

using Mix = dsp::mix::Fpu;

// What the loop writes back into a line stays within +-8 (+18 dBFS). At full feedback the loop
// loses nothing, so an input that keeps playing would add up in it without end; echoes of any
// normal level never come near the bound, which therefore changes no sound but a runaway's.
constexpr float kLoopLimit = 8.0f;

// Runs two feedback delay lines in chunks short enough for the echo to be read before the same
// chunk's feedback is written. do_process_block cuts the host block where parameters change,
// update_param turns the new values into cutoffs, delay times and smoother targets, and
// process_chunk reads the echoes, feeds them back through this bound and mixes the output.
// Notification flags tell update_param which groups to refresh. Both lines share one scratch
// buffer, so they are filled and written in turn.
void bound_loop (float* w, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        w[i] = std::clamp (w[i], -kLoopLimit, kLoopLimit);
}

// Low and high cutoffs (Hz) of the loop filter for a setting v in [-1, 1].
void compute_cutoffs (float& lo, float& hi, float v, float fs) noexcept
{
    // The curve keeps -1, 0 and 1 in place but has half the slope around the centre, for finer
    // control there. For v = 0.5, d is 0.5 * 1.0625 * 0.5 = 0.266, which puts the low cutoff near
    // 72 Hz.
    const float v2 = v * v;
    const float d = v * (1 + v2 * v2) * 0.5f;
    // Stays under half the sample rate, where the tangent in DelayChn::update_filter would blow
    // up; at 44100 Hz this is 21168 Hz.
    const float hi_max = 0.48f * fs;
    if (d < -0.1f)
    {
        lo = 5;
        // The exponent runs from 0 at d = -1 to 10 at d = -0.1, so the high cutoff goes from 20 Hz
        // to 20480 Hz.
        hi = 20 * fstb::Approx::exp2a (10 * (d + 1) / 0.9f);
    }
    else if (d < 0)
    {
        lo = 5;
        // Carries on from 20480 Hz at d = -0.1 and reaches hi_max at d = 0, so the cutoff does not
        // jump between branches.
        hi = 20480 + (hi_max - 20480) * (d + 0.1f) / 0.1f;
    }
    else if (d < 0.1f)
    {
        // Rises from 5 Hz at d = 0 to 20 Hz at d = 0.1, the value at which the next branch starts.
        lo = 5 + 15 * d / 0.1f;
        hi = hi_max;
    }
    else
    {
        lo = 20 * fstb::Approx::exp2a (10 * (d - 0.1f) / 0.9f);
        hi = hi_max;
    }
}

} // namespace

// The default values are stored before the flags are attached, so they do not raise them; do_reset
// forces a full update instead.
Delay::Delay (piapi::HostInterface& host)
    : _host (host)
    , _param_proc (_state_set)
{
    auto& ds = _desc.use_desc_set ();
    _state_set.init (piapi::ParamCateg_GLOBAL, ds);
    _state_set.set_val_nat (ds, Param_LVL_IN, 1);
    _state_set.set_val_nat (ds, Param_LVL_DLY, 0.5);
    _state_set.set_val_nat (ds, Param_TIME_L, 0.375);
    _state_set.set_val_nat (ds, Param_FDBK_L, 0.5);
    _state_set.set_val_nat (ds, Param_FILTER_L, 0);
    _state_set.set_val_nat (ds, Param_LINK, 1);
    _state_set.set_val_nat (ds, Param_TIME_R, 0.375);
    _state_set.set_val_nat (ds, Param_FDBK_R, 0.5);
    _state_set.set_val_nat (ds, Param_FILTER_R, 0);
    _state_set.set_val_nat (ds, Param_PINGPONG, 0);

    // Each group flag also raises the master, so do_process_block tests one flag and update_param
    // finds out which groups changed.
    for (auto* f : { &_flag_filter, &_flag_levels, &_flag_times, &_flag_link })
        f->add_observer (_flag_master);
    auto attach = [this] (int index, fstb::util::NotificationFlagCascadeSingle& f) {
        _state_set.state_at (index).change_flag.add_observer (f);
    };
    attach (Param_FILTER_L, _flag_filter);
    attach (Param_FILTER_R, _flag_filter);
    for (int p : { Param_LVL_IN, Param_LVL_DLY, Param_FDBK_L, Param_FDBK_R, Param_PINGPONG })
        attach (p, _flag_levels);
    attach (Param_TIME_L, _flag_times);
    attach (Param_TIME_R, _flag_times);
    attach (Param_LINK, _flag_link);

    dsp::mix::Generic::setup_fpu ();

    for (auto& s : _smooth_arr)
        s.set_ramp_time (_ramp_time);
    // The channels keep a raw pointer to this buffer, so it must not be resized after they receive
    // it.
    _buf_write.resize (_buf_len);
    for (auto& b : _buf_echo)
        b.resize (_buf_len);
    for (auto& c : _chn_arr)
    {
        c = std::make_shared<DelayChn> ();
        c->set_tmp_buf (_buf_write.data (), _buf_len);
        c->set_interpolator (_interp);
    }
}

double Delay::do_get_param_val (piapi::ParamCateg /*categ*/, int index, int /*note_id*/) const
{
    return _state_set.get_val_tgt_nrm (index);
}

int Delay::do_reset (double sample_freq, int /*max_block_size*/, int& latency)
{
    latency = 0;
    // Rounded to single precision once, so that the state set, smoothers, lines and filters all
    // use the same rate; 44100 and 48000 pass unchanged.
    _sample_freq = double (float (sample_freq));
    _state_set.change_sample_rate (_sample_freq);
    for (auto& s : _smooth_arr)
        s.set_sample_freq (_sample_freq);
    // Allocates room for 4 s per line, which is why it belongs here and not in the block
    // processing.
    for (auto& c : _chn_arr)
        c->set_sample_freq (_sample_freq);
    // Comes after the rate changes because the cutoffs depend on the rate, and before the jump
    // because it sets the targets that the smoothers jump to.
    update_param (true);
    jump_smoothers ();
    clear_channels ();
    _param_proc.steady_pending = true;
    _state = State_ACTIVE;
    _untouched = true;
    return 0;
}

void Delay::update_param (bool force)
{
    // The link decides which parameters feed the right channel, so a change forces every group
    // below to be refreshed even if its own flag is down.
    if (_flag_link.get_state () || force)
    {
        _flag_link.reset ();
        _link_flag = (_state_set.target_nat (Param_LINK) >= 0.5);
        force = true;
    }
    if (_flag_filter.get_state () || force)
    {
        _flag_filter.reset ();
        const float fs = float (_sample_freq);
        const float vl = float (nat_end (Param_FILTER_L));
        const float vr = _link_flag ? vl : float (nat_end (Param_FILTER_R));
        float lo = 0;
        float hi = 0;
        compute_cutoffs (lo, hi, vl, fs);
        _chn_arr[0]->set_filter_freq (lo, hi);
        compute_cutoffs (lo, hi, vr, fs);
        _chn_arr[1]->set_filter_freq (lo, hi);
    }
    if (_flag_levels.get_state () || force)
    {
        _flag_levels.reset ();
        auto f = [this] (int index) { return double (float (nat_end (index))); };
        _smooth_arr[Smooth_LVL_IN].set_val (f (Param_LVL_IN));
        _smooth_arr[Smooth_LVL_DLY].set_val (f (Param_LVL_DLY));
        _smooth_arr[Smooth_FDBK_L].set_val (f (Param_FDBK_L));
        // When linked, the right side follows the left parameter; the right one keeps its stored
        // value for when the link is released.
        _smooth_arr[Smooth_FDBK_R].set_val (f (_link_flag ? Param_FDBK_L : Param_FDBK_R));
        _smooth_arr[Smooth_PINGPONG].set_val (f (Param_PINGPONG));
    }
    if (_flag_times.get_state () || force)
    {
        _flag_times.reset ();
        _time_l = float (nat_end (Param_TIME_L));
        _time_r = float (nat_end (Param_TIME_R));
        // Each call requests a 256-sample crossfade to the given time, not a pitch-bending glide.
        _chn_arr[0]->set_delay_time (_time_l);
        _chn_arr[1]->set_delay_time (_link_flag ? _time_l : _time_r);
    }
}

void Delay::jump_smoothers () noexcept
{
    for (auto& s : _smooth_arr)
        s.jump_to_target ();
}

void Delay::clear_channels () noexcept
{
    for (auto& c : _chn_arr)
        c->clear_buffers ();
}

void Delay::do_process_block (piapi::ProcInfo& proc)
{
    const int nbr_out = std::min (int (proc.nbr_chn_out), 2);
    if (proc.nbr_chn_out != _nbr_chn_out)
    {
        _nbr_chn_out = proc.nbr_chn_out;
        if (! _untouched)
        {
            update_param (true);
            jump_smoothers ();
            clear_channels ();
        }
    }
    _untouched = false;
    _nbr_chn_in = proc.nbr_chn_in;

    _param_proc.handle_msg (proc);
    bool clear_pending = _param_proc.is_full_reset ();

    const int nbr_spl = proc.nbr_spl;
    const float* in0 = proc.src_arr[0];
    // A mono input feeds both lines.
    const float* in1 = (_nbr_chn_in > 1) ? proc.src_arr[1] : in0;
    int pos = 0;
    while (pos < nbr_spl)
    {
        int sub_len = nbr_spl - pos;
        // A parameter change (or a pending clear) starts a short sub-block that reads the new values.
        if (_flag_master.get_state () || clear_pending)
        {
            // Lowered before the values are processed, so a change raised during that step is kept
            // and starts another short sub-block.
            _flag_master.reset ();
            // With one change at the start of a 512-sample block, the passes are 64 and then 448
            // samples; while the flag keeps being raised, each pass stays at 64 or less.
            sub_len = std::min (sub_len, 64);
            // Must precede update_param, which reads the values reached at the end of this
            // sub-block.
            _state_set.process_block (sub_len);
            update_param (false);
            if (clear_pending)
            {
                jump_smoothers ();
                clear_channels ();
                clear_pending = false;
            }
        }
        int done = 0;
        while (done < sub_len)
        {
            int n = std::min (sub_len - done, _buf_len);
            // Asked again for every chunk, because the limit also depends on the old delay while a
            // crossfade runs. The result is at least 1, so the loop always advances. At 44100 Hz
            // the shortest delay, 1/64 s, is about 689 samples, less than the buffer length.
            n = std::min (n, _chn_arr[0]->get_max_proc_len ());
            n = std::min (n, _chn_arr[1]->get_max_proc_len ());
            float* dst[2] = { proc.dst_arr[0] + pos + done,
                              (nbr_out > 1) ? proc.dst_arr[1] + pos + done : nullptr };
            process_chunk (dst, in0 + pos + done, in1 + pos + done, nbr_out, n);
            done += n;
        }
        pos += sub_len;
    }
}

void Delay::process_chunk (float* const* dst, const float* in0, const float* in1, int nbr_out, int n) noexcept
{
    float* e0 = _buf_echo[0].data ();
    float* e1 = _buf_echo[1].data ();
    float* w = _buf_write.data ();
    float fb_l_b, fb_l_e, in_b, in_e, dly_b, dly_e;

    if (nbr_out == 1 && _link_flag)
    {
        _smooth_arr[Smooth_FDBK_L].advance (n, fb_l_b, fb_l_e);
        _smooth_arr[Smooth_LVL_IN].advance (n, in_b, in_e);
        _smooth_arr[Smooth_LVL_DLY].advance (n, dly_b, dly_e);
        Mix::copy_1_1_vlrauto (dst[0], in0, n, in_b, in_e);
        _chn_arr[0]->read_echo (e0, n);
        // The line receives the input at full level; the input level parameter scales only the dry
        // signal in the output.
        Mix::copy_1_1 (w, in0, n);
        Mix::mix_1_1_vlrauto (w, e0, n, fb_l_b, fb_l_e);
        bound_loop (w, n);
        _chn_arr[0]->write_line (w, n);
        Mix::mix_1_1_vlrauto (dst[0], e0, n, dly_b * 0.5f, dly_e * 0.5f);
        return;
    }

    float fb_r_b, fb_r_e, pp_b, pp_e;
    _smooth_arr[Smooth_FDBK_L].advance (n, fb_l_b, fb_l_e);
    _smooth_arr[Smooth_FDBK_R].advance (n, fb_r_b, fb_r_e);
    _smooth_arr[Smooth_PINGPONG].advance (n, pp_b, pp_e);
    _smooth_arr[Smooth_LVL_IN].advance (n, in_b, in_e);
    _smooth_arr[Smooth_LVL_DLY].advance (n, dly_b, dly_e);

    // Both echoes are read before w is filled: the readers use the same buffer as scratch for
    // crossfades and could overwrite samples waiting to be written.
    _chn_arr[0]->read_echo (e0, n);
    _chn_arr[1]->read_echo (e1, n);

    // Ping-pong cross-mix, in place.
    const float pp_step = (pp_e - pp_b) / float (n);
    for (int i = 0; i < n; ++i)
    {
        // The ramp stops one step short of pp_e: from 0 to 1 over 4 samples, p is 0, 0.25, 0.5 and
        // 0.75.
        const float p = pp_b + pp_step * float (i);
        // Both samples are saved first, since the second result needs the unmixed left echo. p = 0
        // keeps the sides, 0.5 gives both the average and 1 swaps them.
        const float a = e0[i];
        const float b = e1[i];
        e0[i] = a + (b - a) * p;
        e1[i] = b + (a - b) * p;
    }

    Mix::copy_1_1 (w, in0, n);
    Mix::mix_1_1_vlrauto (w, e0, n, fb_l_b, fb_l_e);
    bound_loop (w, n);
    _chn_arr[0]->write_line (w, n);
    Mix::copy_1_1 (w, in1, n);
    Mix::mix_1_1_vlrauto (w, e1, n, fb_r_b, fb_r_e);
    bound_loop (w, n);
    _chn_arr[1]->write_line (w, n);

    if (nbr_out > 1)
    {
        Mix::copy_2_2_vlrauto (dst[0], dst[1], in0, in1, n, in_b, in_e);
        // The echo level is applied after the feedback has been written, so it changes what is
        // heard but not how the repeats decay.
        Mix::mix_2_2_vlrauto (dst[0], dst[1], e0, e1, n, dly_b, dly_e);
    }
    else
    {
        // The dry part comes from the first input alone, while the echoes of both lines are mixed
        // into the single output.
        Mix::copy_1_1_vlrauto (dst[0], in0, n, in_b, in_e);
        Mix::mix_2_1_vlrauto (dst[0], e0, e1, n, dly_b, dly_e);
    }
}

} // namespace ziv::pi::dly1
