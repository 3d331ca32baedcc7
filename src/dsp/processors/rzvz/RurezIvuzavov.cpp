// Dynamic notch bank against steady narrow-band noise: eight notches in series per channel, each
// removing its band while the band stays below its threshold.
#include "dsp/processors/rzvz/RurezIvuzavov.h"

#include "dsp/foundation/mix/Fpu.h"
#include "dsp/processors/cdsp/ProcBlock.h"

#include <algorithm>

namespace ziv::pi::rzvz
{

RurezIvuzavov::RurezIvuzavov (piapi::HostInterface& host)
    : _host (host)
    , _param_proc (_state_set)
{
    auto& ds = _desc.use_desc_set ();
    _state_set.init (piapi::ParamCateg_GLOBAL, ds);
    _state_set.set_val_nat (ds, Param_LVL, 1e-5);
    for (int n = 0; n < _nbr_notches; ++n)
    {
        // One octave apart: 80, 160, 320 Hz and so on up to 10240 Hz for the last notch.
        _state_set.set_val_nat (ds, RurezIvuzavovDesc::notch_param (n, ParamNotch_FREQ), 80.0 * (1 << n));
        _state_set.set_val_nat (ds, RurezIvuzavovDesc::notch_param (n, ParamNotch_Q), 1);
        // A level of 0 gives a threshold of 0, at which a notch passes its input through: the bank
        // is transparent until a level is raised.
        _state_set.set_val_nat (ds, RurezIvuzavovDesc::notch_param (n, ParamNotch_LVL), 0);
    }

    _param_change_flag_glob.add_observer (_param_change_flag);
    _state_set.state_at (Param_LVL).change_flag.add_observer (_param_change_flag_glob);
    for (int n = 0; n < _nbr_notches; ++n)
    {
        // One flag per notch, raised by its frequency, selectivity or level, so that a change
        // recomputes that notch alone.
        auto& flag = _param_change_flag_notch[size_t (n)];
        flag.add_observer (_param_change_flag);
        for (int p = 0; p < ParamNotch_NBR_ELT; ++p)
            _state_set.state_at (RurezIvuzavovDesc::notch_param (n, p)).change_flag.add_observer (flag);
    }
}

int RurezIvuzavov::do_get_state () const
{
    return _state;
}

double RurezIvuzavov::do_get_param_val (piapi::ParamCateg /*categ*/, int index, int /*note_id*/) const
{
    return _state_set.get_val_tgt_nrm (index);
}

int RurezIvuzavov::do_reset (double sample_freq, int max_block_size, int& latency)
{
    // The notches subtract their band from the very sample it was computed from, so there is no
    // delay to report.
    latency = 0;
    _sample_freq = float (sample_freq);
    _inv_fs = 1.0f / _sample_freq;
    _state_set.change_sample_rate (sample_freq);
    _state_set.settle_all ();
    _max_block_size = std::max (max_block_size, 1);
    // One band buffer serves all notches because they run one after another. It is sized before
    // its address is handed out, since assigning may move it; resizing it elsewhere would leave
    // the notches with a stale pointer.
    _buf_band.assign (cdsp::work_buf_len (_max_block_size), 0.0f);
    for (auto& chn : _notch_arr)
        for (auto& notch : chn)
            notch.reset (_sample_freq, _max_block_size, _buf_band.data ());
    _param_change_flag_glob.set ();
    for (auto& flag : _param_change_flag_notch)
        flag.set ();
    update_param (true);
    clear_buffers ();
    _param_proc.steady_pending = true;
    _state = State_ACTIVE;
    return 0;
}

void RurezIvuzavov::clear_buffers () noexcept
{
    for (auto& chn : _notch_arr)
        for (auto& notch : chn)
            notch.clear_buffers ();
}

void RurezIvuzavov::update_param (bool force)
{
    if (! (_param_change_flag.get_state () || force))
        return;
    _param_change_flag.reset ();

    if (_param_change_flag_glob.get_state () || force)
    {
        _param_change_flag_glob.reset ();
        // Handled before the notches, whose thresholds below are multiplied by this value.
        _glob_lvl = float (_state_set.block_end_nat (Param_LVL));
        // Thresholds only: no filter is recomputed.
        for (auto& chn : _notch_arr)
            for (int n = 0; n < _nbr_notches; ++n)
                chn[size_t (n)].set_thresh (_notch_lvl[size_t (n)] * _glob_lvl);
    }

    for (int n = 0; n < _nbr_notches; ++n)
    {
        auto& flag = _param_change_flag_notch[size_t (n)];
        if (! (flag.get_state () || force))
            continue;
        flag.reset ();
        const float f = float (_state_set.block_end_nat (RurezIvuzavovDesc::notch_param (n, ParamNotch_FREQ)));
        const float q = float (_state_set.block_end_nat (RurezIvuzavovDesc::notch_param (n, ParamNotch_Q)));
        const float lvl = float (_state_set.block_end_nat (RurezIvuzavovDesc::notch_param (n, ParamNotch_LVL)));
        // Kept so that a later change of the global level alone can rebuild the threshold.
        // Example: level 4 with global level 1e-5 gives 4e-5.
        _notch_lvl[size_t (n)] = lvl;
        for (auto& chn : _notch_arr)
        {
            Notch& notch = chn[size_t (n)];
            // The setters only mark the filter as outdated; the notch recomputes it once, at its
            // next block, for both values.
            notch.set_freq (f);
            notch.set_q (q);
            notch.set_thresh (lvl * _glob_lvl);
        }
    }
}

void RurezIvuzavov::do_process_block (piapi::ProcInfo& proc)
{
    const int nbr_chn = std::min ({ proc.nbr_chn_in, proc.nbr_chn_out, _nbr_chn });
    const int nbr_spl = proc.nbr_spl;

    _param_proc.handle_msg (proc);
    _state_set.process_block (nbr_spl);
    update_param (false);
    if (_param_proc.clear_req)
        clear_buffers ();

    // Channels are rendered in turn, as they share the band buffer. Their levels are not linked:
    // each notch follows its own channel.
    for (int c = 0; c < nbr_chn; ++c)
    {
        auto& notches = _notch_arr[size_t (c)];
        // Blocks longer than the band buffer are taken in pieces.
        cdsp::for_each_piece (nbr_spl, _max_block_size, [&] (int pos, int len) {
            float* dst = proc.dst_arr[c] + pos;
            // The first notch moves the signal from source to destination, the others work in
            // place. Each one therefore measures a signal already reduced by those before it.
            notches[0].process_block (dst, proc.src_arr[c] + pos, len);
            for (int n = 1; n < _nbr_notches; ++n)
                notches[size_t (n)].process_block (dst, dst, len);
        });
    }
    cdsp::copy_to_extra_outputs (proc, nbr_chn, nbr_spl);
}

} // namespace ziv::pi::rzvz
