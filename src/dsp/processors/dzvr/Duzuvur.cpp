// Duzuvur flanger-chorus: parameter laws, channel set-up, oversampling and the dry/wet mix.
#include "dsp/processors/dzvr/Duzuvur.h"

#include "dsp/foundation/hiir/PolyphaseIir2Designer.h"
#include "dsp/foundation/mix/Align.h"
#include "dsp/foundation/mix/Generic.h"
#include "dsp/processors/cdsp/ProcBlock.h"

#include <algorithm>
#include <cmath>

namespace ziv::pi::dzvr
{

namespace
{

// Half-band designs shared by every instance: 8 coefficients between the base rate and twice
// the rate, 3 between twice and four times the rate.
struct HalfBandCoefs
{
    HalfBandCoefs ()
    {
        // The first stage needs a steep transition because the signal reaches close to the base
        // Nyquist frequency. After it the upper half of the band is empty, so the second stage
        // gets by with a much wider transition and 3 coefficients.
        hiir::PolyphaseIir2Designer::compute_coefs_spec_order_tbw (_c21, 8, 0.0159287);
        hiir::PolyphaseIir2Designer::compute_coefs_spec_order_tbw (_c42, 3, 0.225513);
    }
    double _c21[8];
    double _c42[3];
};

// The local static is designed on the first call and reused by later instances; the language makes
// that initialisation thread-safe.
const HalfBandCoefs& use_half_band_coefs ()
{
    static const HalfBandCoefs coefs;
    return coefs;
}

// Floor rather than truncation, so negative values wrap too: -0.25 gives 0.75.
double frac (double x) noexcept
{
    return x - std::floor (x);
}

} // namespace

Duzuvur::Duzuvur (piapi::HostInterface& host)
    : _host (host)
    , _param_proc (_state_set)
    , _scratch_xf (_scratch_len, 0.0f)
    , _scratch_voice (_scratch_len, 0.0f)
{
    ParamDescSet& ds = _desc.use_desc_set ();
    _state_set.init (piapi::ParamCateg_GLOBAL, ds);

    // Chains each parameter to its group flag and each group flag to the master, so update_param
    // () can leave after one test when nothing has changed.
    auto link = [this] (fstb::util::NotificationFlagCascadeSingle& flag, std::initializer_list<int> lst) {
        flag.add_observer (_flag_master);
        for (int p : lst)
            _state_set.state_at (p).change_flag.add_observer (flag);
    };
    link (_flag_ovrspl, { DuzuvurDesc::Param_OVRSPL });
    link (_flag_speed, { DuzuvurDesc::Param_SPEED });
    link (_flag_delay, { DuzuvurDesc::Param_DELAY });
    link (_flag_depth_fdbk, { DuzuvurDesc::Param_DEPTH, DuzuvurDesc::Param_FDBK });
    link (_flag_wf, { DuzuvurDesc::Param_WF_TYPE, DuzuvurDesc::Param_WF_SHAPE });
    link (_flag_voices, { DuzuvurDesc::Param_NBR_VOICES });
    link (_flag_phase_set, { DuzuvurDesc::Param_PHASE_SET });
    link (_flag_mix, { DuzuvurDesc::Param_MIX, DuzuvurDesc::Param_MIX_MODE });

    const HalfBandCoefs& hb = use_half_band_coefs ();
    for (auto& rec : _chn_arr)
    {
        rec._us.set_coefs (hb._c42, hb._c21);
        rec._ds.set_coefs (hb._c42, hb._c21);
        // Both channels work in the same scratch memory, which holds because they render one after
        // the other. They receive raw pointers, so the two vectors must not be resized afterwards.
        rec._chn_sptr = std::make_shared<DuzuvurChn> (_interp_x1, _scratch_xf.data (), _scratch_len,
                                                      _scratch_voice.data (), _scratch_len);
        rec._chn_sptr->set_chn_phase_offset (0);
    }

    struct Def { int index; double val; };
    for (const Def& d : { Def { DuzuvurDesc::Param_SPEED, 0.5 }, Def { DuzuvurDesc::Param_DEPTH, 0.5 },
                          Def { DuzuvurDesc::Param_DELAY, 0.004 }, Def { DuzuvurDesc::Param_FDBK, 0 },
                          Def { DuzuvurDesc::Param_WF_TYPE, 0 }, Def { DuzuvurDesc::Param_WF_SHAPE, 0 },
                          Def { DuzuvurDesc::Param_NBR_VOICES, 1 }, Def { DuzuvurDesc::Param_PHASE_SET, 0 },
                          Def { DuzuvurDesc::Param_MIX, 0.5 }, Def { DuzuvurDesc::Param_MIX_MODE, 0 },
                          Def { DuzuvurDesc::Param_OVRSPL, 0 } })
        _state_set.set_val_nat (ds, d.index, d.val);
    dsp::mix::Align::setup ();
    dsp::mix::Generic::setup ();
}

// Reports the target, which the value in use may still be gliding towards.
double Duzuvur::do_get_param_val (piapi::ParamCateg /*categ*/, int index, int /*note_id*/) const
{
    return _state_set.get_val_tgt_nrm (index);
}

int Duzuvur::do_reset (double sample_freq, int max_block_size, int& latency)
{
    latency = 0;
    _sample_freq = double (float (sample_freq));
    _state_set.change_sample_rate (_sample_freq);
    // Room for a whole block at x4; a sub-block is no longer than the block, so it fits.
    _buf_ovr_in.assign (size_t (max_block_size) * 4, 0.0f);
    _buf_ovr_out.assign (size_t (max_block_size) * 4, 0.0f);

    // Sized for x4 first, so that switching the oversampling later reallocates nothing.
    for (auto& rec : _chn_arr)
    {
        rec._chn_sptr->set_sample_freq (4 * _sample_freq, true, _interp_x4);
        // The last call decides the active rate and has to agree with _ovrspl = 1 below.
        rec._chn_sptr->set_sample_freq (_sample_freq, false, _interp_x1);
    }
    // Start from x1 whatever the parameter says: the forced update then sees a difference and
    // switches to x4 if it is on.
    _ovrspl_flag = false;
    _ovrspl = 1;
    // Zero differs from a real output count, so the next block recomputes the channel phase
    // offsets.
    _nbr_in_last = 0;
    _nbr_out_last = 0;

    update_param (true);
    clear_buffers ();
    _param_proc.steady_pending = true;
    _state = State_ACTIVE;
    return 0;
}

void Duzuvur::clear_buffers ()
{
    for (auto& rec : _chn_arr)
    {
        rec._chn_sptr->clear_buffers ();
        rec._us.clear_buffers ();
        rec._ds.clear_buffers ();
    }
}

// Passes changed parameter groups on to the channels; force handles the groups regardless of their
// flags, as a reset needs.
void Duzuvur::update_param (bool force)
{
    if (! (_flag_master.get_state () || force))
        return;
    _flag_master.reset ();

    // Lowers the flag in forced passes as well, so no group is applied a second time by the next
    // block.
    auto due = [force] (fstb::util::NotificationFlagCascadeSingle& flag) {
        const bool raised = flag.get_state ();
        flag.reset ();
        return raised || force;
    };
    // Two readings: end follows the glide up to the end of the current sub-block, while tgt jumps
    // to the destination, as needed for switches and counts where in-between values mean nothing.
    auto end = [this] (int index) { return _state_set.block_end_nat (index); };
    auto tgt = [this] (int index) { return _state_set.target_nat (index); };

    if (due (_flag_ovrspl))
    {
        const bool on = (tgt (DuzuvurDesc::Param_OVRSPL) >= 0.5);
        // A repeated value or a forced pass with no real change leaves the rate and the
        // interpolator alone.
        if (on != _ovrspl_flag)
        {
            _ovrspl_flag = on;
            _ovrspl = on ? 4 : 1;
            for (auto& rec : _chn_arr)
            {
                // The rate and interpolator change together: at x4 the signal sits low in the
                // band, so linear interpolation is enough, while x1 needs the Hermite one.
                if (on)
                    rec._chn_sptr->set_sample_freq (4 * _sample_freq, true, _interp_x4);
                else
                    rec._chn_sptr->set_sample_freq (_sample_freq, true, _interp_x1);
            }
        }
    }
    if (due (_flag_speed))
    {
        // Speed is a rate and the channels take a period: 0.5 Hz becomes 2 s. Zero is not handled
        // here.
        const double per = 1 / end (DuzuvurDesc::Param_SPEED);
        for (auto& rec : _chn_arr)
            rec._chn_sptr->set_period (per);
    }
    if (due (_flag_delay))
    {
        for (auto& rec : _chn_arr)
            rec._chn_sptr->set_base_delay (end (DuzuvurDesc::Param_DELAY));
    }
    if (due (_flag_depth_fdbk))
    {
        const double d = end (DuzuvurDesc::Param_DEPTH);
        const double fb = end (DuzuvurDesc::Param_FDBK);
        _chn_arr[0]._chn_sptr->set_depth (d);
        // The second channel sweeps three quarters as deep: 0.5 becomes 0.375.
        _chn_arr[1]._chn_sptr->set_depth (0.75 * d);
        for (auto& rec : _chn_arr)
            rec._chn_sptr->set_feedback (fb);
    }
    if (due (_flag_wf))
    {
        const int type = int (std::lrint (tgt (DuzuvurDesc::Param_WF_TYPE)));
        const double shape = end (DuzuvurDesc::Param_WF_SHAPE);
        for (auto& rec : _chn_arr)
        {
            rec._chn_sptr->set_wf_type (type);
            rec._chn_sptr->set_shape (shape);
        }
    }
    if (due (_flag_voices))
    {
        const int n = int (std::lrint (tgt (DuzuvurDesc::Param_NBR_VOICES)));
        for (auto& rec : _chn_arr)
            rec._chn_sptr->set_nbr_voices (n);
    }
    if (due (_flag_phase_set))
    {
        // Keeps the phase below a full turn: a setting of 1 becomes 0.999.
        const double p = std::min (0.999, tgt (DuzuvurDesc::Param_PHASE_SET));
        for (auto& rec : _chn_arr)
            rec._chn_sptr->set_phase (p);
    }
    if (due (_flag_mix))
    {
        // Takes the target at once; the jump is smoothed in do_process_block (), which ramps from
        // the previous _mix over one sub-block.
        _mix = float (tgt (DuzuvurDesc::Param_MIX));
        _sub_flag = (tgt (DuzuvurDesc::Param_MIX_MODE) >= 0.5);
        for (auto& rec : _chn_arr)
            rec._chn_sptr->set_sub (_sub_flag);
    }
}

// With two outputs the second channel's LFOs run a quarter period ahead.
void Duzuvur::update_chn_offsets (int nbr_out)
{
    for (int c = 0; c < _nbr_chn; ++c)
    {
        // The quarter turn is divided over the outputs: with three, the second channel gets 0.125.
        // The test also avoids a division by zero for a single output.
        const double ofs = (nbr_out >= 2) ? frac (c * 0.25 / (nbr_out - 1)) : 0.0;
        _chn_arr[size_t (c)]._chn_sptr->set_chn_phase_offset (ofs);
    }
}

void Duzuvur::do_process_block (piapi::ProcInfo& proc)
{
    if (proc.nbr_chn_out != _nbr_out_last)
    {
        update_chn_offsets (proc.nbr_chn_out);
        _nbr_in_last = proc.nbr_chn_in;
        _nbr_out_last = proc.nbr_chn_out;
    }
    _param_proc.handle_msg (proc);

    const int nbr_out = std::min (proc.nbr_chn_out, _nbr_chn);
    float* ovr_in = _buf_ovr_in.data ();
    float* ovr_out = _buf_ovr_out.data ();
    for (int pos = 0; pos < proc.nbr_spl; )
    {
        // Parameters are refreshed at least every 64 samples: a block of 100 runs as 64 then 36.
        // At x4 the channels get at most 256 samples at a time.
        const int w = std::min (proc.nbr_spl - pos, 64);
        // Must be read before update_param () overwrites _mix; m0 and m1 are the ends of the ramp.
        const float m0 = _mix;
        _state_set.process_block (w);
        update_param (false);
        const float m1 = _mix;
        // Limited to the first sub-block, since later ones would wipe the signal just built up.
        if (pos == 0 && _param_proc.is_full_reset ())
            clear_buffers ();

        if (proc.nbr_chn_in > 0)
        {
            int chn_in = 0;
            // Index of the input now held in ovr_in, or -1 for none. When two outputs share an
            // input it is upsampled once.
            int chn_in_ovr = -1;
            for (int c = 0; c < nbr_out; ++c)
            {
                ChannelRec& rec = _chn_arr[size_t (c)];
                const float* src = proc.src_arr[chn_in] + pos;
                float* dst = proc.dst_arr[c] + pos;
                if (_ovrspl == 1)
                {
                    // The wet signal lands in dst before src is read again as the dry part, so the
                    // two buffers must not overlap.
                    rec._chn_sptr->render (dst, src, w);
                    // The caller's buffers carry no alignment promise: plain kernel.
                    dsp::mix::Generic::copy_xfade_2_1_vlrauto (dst, src, dst, w, m0, m1);
                }
                else
                {
                    if (chn_in != chn_in_ovr)
                    {
                        rec._us.process_block (ovr_in, src, w);
                        chn_in_ovr = chn_in;
                    }
                    // Rendered to a separate buffer because ovr_in is still needed as the dry
                    // signal, and perhaps by the next channel.
                    rec._chn_sptr->render (ovr_out, ovr_in, w * 4);
                    // Mixing before the downsampler sends dry and wet through the same filters,
                    // which keeps them in phase with each other.
                    dsp::mix::Align::copy_xfade_2_1_vlrauto (ovr_out, ovr_in, ovr_out, w * 4, m0, m1);
                    rec._ds.process_block (dst, ovr_out, w);
                }
                if (proc.nbr_chn_in > proc.nbr_chn_out)
                    chn_in = std::min (chn_in + 1, proc.nbr_chn_in - 1);
            }
        }
        pos += w;
    }
    // Comes after the loop because the sub-blocks write just the first nbr_out outputs.
    cdsp::copy_to_extra_outputs (proc, nbr_out, proc.nbr_spl);
}

} // namespace ziv::pi::dzvr
