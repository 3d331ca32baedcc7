// Time-domain pitch shifter.
#include "dsp/processors/psh1/PitchShift1.h"

#include "dsp/foundation/fstb/Approx.h"
#include "dsp/foundation/mix/Align.h"
#include "dsp/processors/cdsp/ProcBlock.h"

#include <algorithm>
#include <cmath>

namespace ziv::pi::psh1
{

// Two parameters, pitch and window duration, are turned by update_param into a read ratio, a base
// delay and a fade table, which are handed to one reader per channel. do_reset must come first: it
// allocates the buffers, configures the delay lines, attaches the readers and then forces an
// update. For each block, do_process_block refreshes the parameters once, pushes the input into
// the line and lets the reader produce the output. The readers keep raw pointers to the fade table
// and the work buffer, so neither may be reallocated while they are in use.
PitchShift1::PitchShift1 (piapi::HostInterface& host)
    : _host (host)
    , _param_proc (_state_set)
{
    ParamDescSet& ds = _desc.use_desc_set ();
    _state_set.init (piapi::ParamCateg_GLOBAL, ds);
    dsp::mix::Align::setup ();
    _state_set.set_val_nat (ds, PitchShift1Desc::Param_PITCH, 0);
    _state_set.set_val_nat (ds, PitchShift1Desc::Param_WIN_DUR, 0.1);
    _state_set.state_at (PitchShift1Desc::Param_PITCH).change_flag.add_observer (_flag);
    _state_set.state_at (PitchShift1Desc::Param_WIN_DUR).change_flag.add_observer (_flag);
}

double PitchShift1::do_get_param_val (piapi::ParamCateg /*categ*/, int index, int /*note_id*/) const
{
    return _state_set.get_val_tgt_nrm (index);
}

int PitchShift1::do_reset (double sample_freq, int max_block_size, int& latency)
{
    latency = 0;
    _sample_freq = float (sample_freq);
    _inv_fs = 1.0f / _sample_freq;
    _scratch.assign (cdsp::work_buf_len (max_block_size), 0.0f);
    _state_set.change_sample_rate (double (_sample_freq));

    // The longest window, so that later window changes never reallocate (and the readers'
    // table pointer stays valid).
    _win.reserve (size_t (std::lrint (double (_sample_freq) * 0.32)) + 8);
    _win_rate = double (_sample_freq);
    // Zero matches no valid length, so update_window rebuilds the table even if the new length
    // equals the old one.
    _win_len = 0;
    update_window ();

    // The largest base delay is (2 - 1) x 2 x 0.32 = 0.64 s, at one octave up with the longest
    // window. One block is added because the input is pushed whole before it is read.
    const double max_dly = double (max_block_size) / double (_sample_freq) + 0.64;
    for (auto& chn : _chn_arr)
    {
        chn._line.set_interpolator (_interp);
        chn._line.set_sample_freq (double (_sample_freq), 0);
        chn._line.set_max_delay_time (max_dly);
        chn._line.clear_buffers ();
        chn._reader.set_delay_line (chn._line);
        chn._reader.set_rate_limits (-2, 2);
        chn._reader.set_work_buffer (_scratch.data (), int (_scratch.size ()));
    }
    // One microsecond above the line's minimum leaves a margin for rounding to float.
    _dly_floor = float (_chn_arr[0]._line.get_min_delay_time () + 1e-6);

    _flag.set ();
    update_param (true);
    // Needs the base delay that update_param has just computed.
    put_readers_at_rest ();
    _param_proc.steady_pending = true;
    _state = State_ACTIVE;
    return 0;
}

// Smoothstep rising from 0 to 1 over L = round (rate x duration) samples.
void PitchShift1::update_window ()
{
    const int len = int (std::lrint (float (_win_rate * _win_dur)));
    if (len == _win_len || len < 1)
        return;
    _win_len = len;
    // Rounded up to a multiple of 4: a length of 441 fills 444 entries, and the clamp below holds
    // the last three at 1.
    const int nbr = (len + 3) & ~3;
    _win.resize (size_t (len + 3));
    const float inv = 1.0f / float (len);
    for (int i = 0; i < nbr; ++i)
    {
        const float v = std::min (std::max (float (i) * inv, 0.0f), 1.0f);
        // Mirrored points add up to 1, for example 0.15625 at v = 0.25 and 0.84375 at v = 0.75.
        _win[size_t (i)] = (3 - 2 * v) * v * v;
    }
}

void PitchShift1::update_param (bool force)
{
    if (_flag.get_state ())
        _flag.reset ();
    else if (! force)
        return;

    const float p = float (_state_set.block_end_nat (PitchShift1Desc::Param_PITCH));
    const float d = float (_state_set.block_end_nat (PitchShift1Desc::Param_WIN_DUR));
    // The table is rebuilt only when the duration has really changed, since a pitch change raises
    // the same flag.
    if (double (d) != _win_dur)
    {
        _win_dur = double (d);
        if (_win_rate > 0)
            update_window ();
    }

    _ratio = fstb::Approx::exp2a (p);
    // Reading at _ratio times the writing speed eats up _ratio - 1 seconds of delay per second,
    // and the base delay covers two windows of that: a ratio of 2 with 0.1 s needs 0.2 s. Downward
    // shifts give a negative product and fall back to the floor.
    _base_dly = std::max (_dly_floor, (_ratio - 1) * 2 * d);
    // Ratios within 0.001 of unity, less than 2 cents, count as no shift.
    _pitch_flag = (std::fabs (1 - _ratio) > 0.001f);
    for (auto& chn : _chn_arr)
    {
        chn._reader.set_pitch_ratio (_ratio);
        chn._reader.set_pitch_mode (_pitch_flag);
        // Must follow update_window, so that pointer and length describe the same table.
        chn._reader.set_fade (_win_len, _win.data (), _win_len, _win.data ());
        chn._reader.request_delay (_base_dly, 0);
    }
}

// The requested base delay becomes current, no crossfade, no glide.
void PitchShift1::put_readers_at_rest () noexcept
{
    for (auto& chn : _chn_arr)
        chn._reader.set_delay (_base_dly);
}

void PitchShift1::do_process_block (piapi::ProcInfo& proc)
{
    const int n = proc.nbr_spl;
    _param_proc.handle_msg (proc);
    _state_set.process_block (n);
    update_param (false);
    // Checked after the update, so the readers settle on the new base delay.
    if (_param_proc.is_full_reset ())
        put_readers_at_rest ();

    const int nbr_chn = std::min ({ proc.nbr_chn_in, proc.nbr_chn_out, _max_nbr_chn });
    for (int c = 0; c < nbr_chn; ++c)
    {
        Channel& chn = _chn_arr[size_t (c)];
        // The input is stored before the output is written, so a channel may use the same buffer
        // for both.
        chn._line.push_block (proc.src_arr[c], n);
        chn._reader.read_data (proc.dst_arr[c], n);
    }
    cdsp::copy_to_extra_outputs (proc, nbr_chn, n);
}

} // namespace ziv::pi::psh1
