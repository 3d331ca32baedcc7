// Bank of eight tuned comb voices run in parallel on the input, each with its own pitch, decay,
// feedback polarity and gain.
#include "dsp/processors/zderiv/ZododEriv.h"

#include "dsp/foundation/fstb/fnc.h"
#include "dsp/foundation/mix/Align.h"
#include "dsp/foundation/mix/Fpu.h"
#include "dsp/processors/cdsp/ProcBlock.h"

#include <algorithm>
#include <cmath>

namespace ziv::pi::zderiv
{

namespace
{
// Feeds one input through the active comb voices and sums their outputs, each under its own gain
// ramp. Parameter changes climb a tree of notification flags; update_param() walks that tree once
// per block and leaves pitch, duration, filter and gain targets in the voice slots, which
// process_chunk() then uses. do_reset() sizes the work buffers, resets the voices and forces a
// full parameter read, so it has to run before the first block. Blocks longer than the prepared
// size are cut into pieces, with slot state carrying over from one piece to the next.
constexpr int note_arr [ZododErivDesc::_nbr_voices] = { 48, 52, 55, 59, 60, 62, 67, 72 };
}

ZododEriv::ZododEriv (piapi::HostInterface& host)
    : _host (host)
    , _param_proc (_state_set)
{
    dsp::mix::Align::setup ();
    auto& ds = _desc.use_desc_set ();
    _state_set.init (piapi::ParamCateg_GLOBAL, ds);
    // Defaults are written in natural units (semitones, seconds, Hz), so the descriptor set goes
    // along with each call.
    _state_set.set_val_nat (ds, Param_TUNE, 0);
    _state_set.set_val_nat (ds, Param_DURATION, 1);
    _state_set.set_val_nat (ds, Param_VOLUME, 1);
    _state_set.set_val_nat (ds, Param_FLT_FREQ, 4000);
    _state_set.set_val_nat (ds, Param_FLT_RESO, 0);
    _state_set.set_val_nat (ds, Param_FLT_DAMP, 0.5);
    for (int v = 0; v < _nbr_voices; ++v)
    {
        const auto vp = [v] (int p) { return ZododErivDesc::voice_param (v, p); };
        // Only voice 0 starts audible; the other seven still get a full set of defaults, ready for
        // when their polarity is switched on.
        _state_set.set_val_nat (ds, vp (ParamVoice_POLARITY), (v == 0) ? Polarity_POS : Polarity_OFF);
        _state_set.set_val_nat (ds, vp (ParamVoice_NOTE), note_arr[v]);
        _state_set.set_val_nat (ds, vp (ParamVoice_FINETUNE), 0);
        _state_set.set_val_nat (ds, vp (ParamVoice_DUR_MULT), 1);
        _state_set.set_val_nat (ds, vp (ParamVoice_GAIN), 1);
    }

    // Flags cascade from leaf to root: a change of voice 3's note raises its _flag_tuning, then
    // its _flag_voice, then _param_change_flag. update_param() can therefore skip everything after
    // testing the root alone. A parameter left out of this wiring would change without being
    // noticed.
    _param_change_flag_tune.add_observer (_param_change_flag);
    _param_change_flag_flt.add_observer (_param_change_flag);
    _param_change_flag_vol.add_observer (_param_change_flag);
    for (int p : { Param_TUNE, Param_DURATION })
        _state_set.state_at (p).change_flag.add_observer (_param_change_flag_tune);
    for (int p : { Param_FLT_FREQ, Param_FLT_RESO, Param_FLT_DAMP })
        _state_set.state_at (p).change_flag.add_observer (_param_change_flag_flt);
    _state_set.state_at (Param_VOLUME).change_flag.add_observer (_param_change_flag_vol);
    for (int v = 0; v < _nbr_voices; ++v)
    {
        VoiceSlot& slot = _voice_arr[size_t (v)];
        // Mirrors the default polarities set above, so is_voice_active() agrees with them before
        // the first update_param().
        slot._active_flag = (v == 0);
        slot._flag_voice.add_observer (_param_change_flag);
        slot._flag_tuning.add_observer (slot._flag_voice);
        slot._flag_gain.add_observer (slot._flag_voice);
        for (int p : { ParamVoice_POLARITY, ParamVoice_NOTE, ParamVoice_FINETUNE, ParamVoice_DUR_MULT })
            _state_set.state_at (ZododErivDesc::voice_param (v, p)).change_flag.add_observer (slot._flag_tuning);
        _state_set.state_at (ZododErivDesc::voice_param (v, ParamVoice_GAIN))
            .change_flag.add_observer (slot._flag_gain);
    }
}

int ZododEriv::do_get_state () const
{
    return _state;
}

double ZododEriv::do_get_param_val (piapi::ParamCateg /*categ*/, int index, int /*note_id*/) const
{
    // Reports the normalised target, not the value currently reached by smoothing.
    return _state_set.get_val_tgt_nrm (index);
}

int ZododEriv::do_reset (double sample_freq, int max_block_size, int& latency)
{
    latency = 0;
    _sample_freq = float (sample_freq);
    _inv_fs = 1.0f / _sample_freq;
    // Kept at 1 or more because it is also the piece length that do_process_block() cuts blocks
    // into.
    _max_block_size = std::max (max_block_size, 1);
    const size_t buf_len = cdsp::work_buf_len (_max_block_size);
    _buf_in.assign (buf_len, 0.0f);
    for (auto& b : _buf_comb)
        b.assign (buf_len, 0.0f);
    for (auto& b : _buf_src)
        b.assign (buf_len, 0.0f);

    _state_set.change_sample_rate (sample_freq);
    _state_set.settle_all ();
    _param_change_flag_tune.set ();
    _param_change_flag_flt.set ();
    _param_change_flag_vol.set ();
    for (auto& slot : _voice_arr)
    {
        // The address of _buf_in is taken after assign(), which may move its storage; resizing
        // that buffer later calls for another reset of the voices. All voices share it.
        slot._voice.reset (sample_freq, _max_block_size, _buf_in.data ());
        slot._flag_tuning.set ();
        slot._flag_gain.set ();
    }
    // The forced update sets the gain targets and arms their ramps; clear_buffers() then jumps to
    // those targets, so the first block starts at its final gain instead of fading in.
    update_param (true);
    clear_buffers ();
    _param_proc.steady_pending = true;
    _state = State_ACTIVE;
    return 0;
}

// Empties the voices and ends each gain ramp at its target. It must follow update_param(): in the
// other order, a gain change arriving in the same block would still be ramped from the old value.
void ZododEriv::clear_buffers () noexcept
{
    for (auto& slot : _voice_arr)
    {
        slot._voice.clear_buffers ();
        slot._gain_beg = slot._gain_tgt;
        slot._gain_cur = slot._gain_tgt;
        slot._gain_step = 0;
        slot._ramp_left = 0;
    }
}

// Reads back the changed parameter groups, or all of them when force is true. It takes block-end
// values, so _state_set.process_block() has to run first in a processing call.
void ZododEriv::update_param (bool force)
{
    if (! (_param_change_flag.get_state () || force))
        return;
    _param_change_flag.reset ();

    // Remembered for the voice loop: a global tune or duration change alters every voice even when
    // no voice flag is raised.
    bool tune_flag = false;
    if (_param_change_flag_tune.get_state () || force)
    {
        _param_change_flag_tune.reset ();
        _tune = float (_state_set.block_end_nat (Param_TUNE));
        _duration = float (_state_set.block_end_nat (Param_DURATION));
        tune_flag = true;
    }

    if (_param_change_flag_flt.get_state () || force)
    {
        _param_change_flag_flt.reset ();
        const float f = float (_state_set.block_end_nat (Param_FLT_FREQ));
        const float r = float (_state_set.block_end_nat (Param_FLT_RESO));
        const float m = float (_state_set.block_end_nat (Param_FLT_DAMP));
        // The filter is designed once and handed to all voices. Using voice 0's rate is enough
        // because do_reset() gives all of them the same one, before this call.
        const Voice::FdbkFilter flt = Voice::design_filter (f, r, m, _voice_arr[0]._voice._inv_fs);
        for (auto& slot : _voice_arr)
        {
            slot._voice._flt_freq = f;
            slot._voice._flt_reso = r;
            slot._voice._flt_damp = m;
            slot._voice.set_filter (flt);
        }
    }

    bool vol_flag = false;
    if (_param_change_flag_vol.get_state () || force)
    {
        _param_change_flag_vol.reset ();
        _volume = float (_state_set.block_end_nat (Param_VOLUME));
        vol_flag = true;
    }

    for (int v = 0; v < _nbr_voices; ++v)
    {
        VoiceSlot& slot = _voice_arr[size_t (v)];
        const auto vp = [v] (int p) { return ZododErivDesc::voice_param (v, p); };
        bool voice_tune_flag = false;
        bool voice_gain_flag = false;
        if (slot._flag_voice.get_state () || force)
        {
            slot._flag_voice.reset ();
            if (slot._flag_tuning.get_state () || force)
            {
                slot._flag_tuning.reset ();
                slot._note = float (_state_set.block_end_nat (vp (ParamVoice_NOTE)));
                slot._finetune = float (_state_set.block_end_nat (vp (ParamVoice_FINETUNE)));
                // The enum parameter is stored as a number, so it is rounded to one of the 3
                // Polarity values before being compared.
                const int pol = fstb::round_index_s (_state_set.block_end_nat (vp (ParamVoice_POLARITY)), 3);
                slot._active_flag = (pol > Polarity_OFF);
                slot._voice._neg_flag = (pol == Polarity_NEG);
                slot._dur_mult = float (_state_set.block_end_nat (vp (ParamVoice_DUR_MULT)));
                slot._voice._comb_changed_flag = true;
                voice_tune_flag = true;
            }
            if (slot._flag_gain.get_state () || force)
            {
                slot._flag_gain.reset ();
                slot._gain_param = float (_state_set.block_end_nat (vp (ParamVoice_GAIN)));
                voice_gain_flag = true;
            }
        }
        if (tune_flag || voice_tune_flag)
        {
            // Offsets add up in semitones: note 60, finetune 0.25 and tune -12 give 48.25.
            // Durations multiply: 2 s with a multiplier of 0.5 gives 1 s.
            slot._voice._note = slot._note + slot._finetune + _tune;
            slot._voice._duration = _duration * slot._dur_mult;
            slot._voice._comb_changed_flag = true;
        }
        if (vol_flag || voice_gain_flag)
        {
            slot._gain_tgt = slot._gain_param * _volume;
            // The ramp starts from the gain reached so far, so a change during a ramp causes no
            // jump. With voice gain 2, volume 0.5 and current gain 0.5, the target is 1 and the
            // step 0.5 / 64 = 0.0078125 per sample.
            slot._gain_step = (slot._gain_tgt - slot._gain_cur) * slot._ramp_len_inv;
            slot._ramp_left = slot._ramp_len;
        }
    }
}

void ZododEriv::do_process_block (piapi::ProcInfo& proc)
{
    // With one input and two outputs only one channel is processed; the remaining output is left
    // to copy_to_extra_outputs().
    const int nbr_chn = std::min ({ proc.nbr_chn_in, proc.nbr_chn_out, _nbr_chn });
    const int nbr_spl = proc.nbr_spl;

    // Messages come first so that their changes take effect in this block, then the parameter
    // states advance, then the changed values are read.
    _param_proc.handle_msg (proc);
    _state_set.process_block (nbr_spl);
    update_param (false);
    if (_param_proc.clear_req)
        clear_buffers ();

    // An input that is also its output is copied first: every voice reads it again.
    std::array<const float*, _nbr_chn> src_arr {};
    for (int c = 0; c < nbr_chn; ++c)
        src_arr[size_t (c)] = proc.src_arr[c];

    // Blocks longer than the work buffers are taken in pieces.
    cdsp::for_each_piece (nbr_spl, _max_block_size, [&] (int pos, int len) {
        std::array<const float*, _nbr_chn> src_chunk {};
        for (int c = 0; c < nbr_chn; ++c)
        {
            const float* s = src_arr[size_t (c)] + pos;
            // Tested per channel and per piece, so the private copy never needs more room than one
            // piece.
            if (s == proc.dst_arr[c] + pos)
            {
                std::copy (s, s + len, _buf_src[size_t (c)].data ());
                s = _buf_src[size_t (c)].data ();
            }
            src_chunk[size_t (c)] = s;
        }
        // The source pointers are already advanced to this piece, while the destinations still
        // point to the block start and need pos.
        process_chunk (src_chunk.data (), proc.dst_arr, pos, len, nbr_chn);
    });

    cdsp::copy_to_extra_outputs (proc, nbr_chn, nbr_spl);
}

void ZododEriv::process_chunk (const float* const src_arr[], float* const dst_arr[], int pos, int nbr_spl,
                               int nbr_chn) noexcept
{
    bool first_flag = true;
    for (auto& slot : _voice_arr)
    {
        // A voice that is off costs nothing here: its combs do not run, and its pending ramp and
        // change flags stay as they are.
        if (! slot._active_flag)
            continue;
        Voice& voice = slot._voice;
        // Comb and filter values are recomputed only when the voice is about to sound, so several
        // parameter changes cost one recomputation.
        if (voice._comb_changed_flag)
            voice.update_comb_values ();
        if (voice._filter_changed_flag)
            voice.update_filter ();

        for (int c = 0; c < nbr_chn; ++c)
            voice.process_channel (_buf_comb[size_t (c)].data (), src_arr[c], nbr_spl, c);
        // Called once per voice after its last channel, not once per channel.
        voice.end_block ();

        // Gain ramp: reaches the target after 64 samples.
        const float g0 = slot._gain_cur;
        float g1 = g0;
        if (slot._ramp_left > 0)
        {
            // In pieces of 48 samples, the first moves the gain by 48 steps and leaves 16; the
            // second takes the count below zero and lands exactly on the target, free of rounding
            // drift. A piece longer than 64 samples spreads the whole ramp over its length.
            g1 = g0 + slot._gain_step * float (nbr_spl);
            slot._ramp_left -= nbr_spl;
            if (slot._ramp_left <= 0)
            {
                slot._ramp_left = 0;
                slot._gain_step = 0;
                g1 = slot._gain_tgt;
            }
        }
        slot._gain_beg = g0;
        slot._gain_cur = g1;

        for (int c = 0; c < nbr_chn; ++c)
        {
            float* dst = dst_arr[c] + pos;
            const float* comb_out = _buf_comb[size_t (c)].data ();
            // The first active voice overwrites the output and later ones add to it, which saves
            // clearing the output beforehand.
            if (first_flag)
                dsp::mix::Fpu::copy_1_1_vlrauto (dst, comb_out, nbr_spl, g0, g1);
            else
                dsp::mix::Fpu::mix_1_1_vlrauto (dst, comb_out, nbr_spl, g0, g1);
        }
        first_flag = false;
    }

    // No voice wrote anything, so the output must be silenced here or it would keep its old
    // content.
    if (first_flag)
        for (int c = 0; c < nbr_chn; ++c)
            std::fill (dst_arr[c] + pos, dst_arr[c] + pos + nbr_spl, 0.0f);
}

} // namespace ziv::pi::zderiv
