// Harmonic (band-split) tremolo.
#include "dsp/processors/tremh/RedeVuri.h"

#include "dsp/foundation/fstb/Approx.h"
#include "dsp/foundation/mix/Generic.h"
#include "dsp/processors/cdsp/ProcBlock.h"
#include "dsp/processors/trem1/TremoloShared.h"

#include <algorithm>

namespace ziv::pi::tremh
{

// Splits the input into a low band and the remainder, gives each band its own LFO-driven gain and
// adds them back together. The constructor sets the starting values and wires parameter changes to
// two flag groups that feed one master flag. do_reset must run before any processing, since it
// sizes the band buffers and computes the filter coefficients. For each block, do_process_block
// keeps the old values and LFO level, advances both, and ramps the gains from the old pair to the
// new one. The two band buffers are shared by the channels, so each channel is split and rendered
// before the next is touched.
RedeVuri::RedeVuri (piapi::HostInterface& host)
    : _host (host)
    , _param_proc (_state_set)
{
    ParamDescSet& ds = _desc.use_desc_set ();
    _state_set.init (piapi::ParamCateg_GLOBAL, ds);
    _state_set.set_val_nat (ds, RedeVuriDesc::Param_SPEED, 5);
    _state_set.set_val_nat (ds, RedeVuriDesc::Param_AMOUNT, 1);
    _state_set.set_val_nat (ds, RedeVuriDesc::Param_BASS, 1);
    _state_set.set_val_nat (ds, RedeVuriDesc::Param_TREBLE, -1);
    _state_set.set_val_nat (ds, RedeVuriDesc::Param_CUTOFF, 1500);
    _state_set.set_val_nat (ds, RedeVuriDesc::Param_SAT, 0.75);
    _state_set.set_val_nat (ds, RedeVuriDesc::Param_BIAS, 0);
    _state_set.set_val_nat (ds, RedeVuriDesc::Param_TONE, 0);
    _state_set.set_val_nat (ds, RedeVuriDesc::Param_STEREO, 0);
    // Speed and cutoff are absent from this list, so no glide time is set here for them.
    for (int p : { RedeVuriDesc::Param_AMOUNT, RedeVuriDesc::Param_BASS, RedeVuriDesc::Param_TREBLE,
                   RedeVuriDesc::Param_SAT, RedeVuriDesc::Param_BIAS, RedeVuriDesc::Param_TONE,
                   RedeVuriDesc::Param_STEREO })
        _state_set.set_glide_time (p, 0.01);

    // Both groups pass their changes on to the master flag, so update_param can skip a block
    // without changes after a single test.
    _flag_level.add_observer (_flag_master);
    _flag_bands.add_observer (_flag_master);
    // Speed is in neither group because it is handed to the LFO block below, along with the master
    // flag.
    for (int p : { RedeVuriDesc::Param_AMOUNT, RedeVuriDesc::Param_SAT, RedeVuriDesc::Param_BIAS })
        _state_set.state_at (p).change_flag.add_observer (_flag_level);
    for (int p : { RedeVuriDesc::Param_BASS, RedeVuriDesc::Param_TREBLE, RedeVuriDesc::Param_CUTOFF,
                   RedeVuriDesc::Param_TONE, RedeVuriDesc::Param_STEREO })
        _state_set.state_at (p).change_flag.add_observer (_flag_bands);
    _lfo_block.init (_state_set, ds, RedeVuriDesc::Param_LFO_BASE, RedeVuriDesc::Param_SPEED,
                     lfoblock::LfoParamBlock::LfoWaveform_SINE, _flag_master);
    // The output and input buffers are the caller's and carry no alignment promise, so every
    // kernel here is a plain one.
    dsp::mix::Generic::setup ();
}

double RedeVuri::do_get_param_val (piapi::ParamCateg /*categ*/, int index, int /*note_id*/) const
{
    return _state_set.get_val_tgt_nrm (index);
}

// Allocates, so it does not belong in the audio path. The sample rate has to be stored before
// update_param (true), which derives the filter coefficients from _inv_fs. Histories are cleared
// after that, and the state becomes active last.
int RedeVuri::do_reset (double sample_freq, int max_block_size, int& latency)
{
    latency = 0;
    _sample_freq = float (sample_freq);
    _inv_fs = 1.0f / _sample_freq;
    _state_set.change_sample_rate (double (_sample_freq));
    _lfo.set_sample_freq (double (_sample_freq));
    const size_t len = cdsp::work_buf_len (max_block_size);
    _buf_lo.assign (len, 0.0f);
    _buf_hi.assign (len, 0.0f);
    _flag_level.set ();
    _flag_bands.set ();
    update_param (true);
    _lfo.clear_buffers ();
    clear_filters ();
    _param_proc.steady_pending = true;
    _state = State_ACTIVE;
    return 0;
}

// Copies block-end parameter values into _val, one flag group at a time. With force set, both
// groups are refreshed whatever their flags say, which do_reset needs because a new sample rate
// changes the coefficients without any parameter moving.
void RedeVuri::update_param (bool force)
{
    if (! (_flag_master.get_state () || force))
        return;
    _flag_master.reset ();

    if (_flag_level.get_state () || force)
    {
        _flag_level.reset ();
        _val._amt = float (_state_set.block_end_nat (RedeVuriDesc::Param_AMOUNT));
        _val._sat = float (_state_set.block_end_nat (RedeVuriDesc::Param_SAT));
        _val._bias = float (_state_set.block_end_nat (RedeVuriDesc::Param_BIAS));
    }
    if (_flag_bands.get_state () || force)
    {
        _flag_bands.reset ();
        _val._bass = float (_state_set.block_end_nat (RedeVuriDesc::Param_BASS));
        _val._treble = float (_state_set.block_end_nat (RedeVuriDesc::Param_TREBLE));
        _cutoff = float (_state_set.block_end_nat (RedeVuriDesc::Param_CUTOFF));
        _val._tone = float (_state_set.block_end_nat (RedeVuriDesc::Param_TONE));
        _val._stereo = float (_state_set.block_end_nat (RedeVuriDesc::Param_STEREO));

        // Bilinear one-pole low-pass at the cutoff.
        const float e = _cutoff * _inv_fs;
        const float k = fstb::Approx::prewarp_cot (e);
        // With r = 1 / (1 + k), the gain at DC is 2r / (1 + (1 - k) r) = 1 for any k, up to the
        // accuracy of r. For k = 3: b0 = b1 = 0.25, a1 = -0.5, and 0.5 / 0.5 = 1.
        const float r = fstb::Approx::rcp_nr1 (1 + k);
        // Both channels get the same coefficients, and their histories are kept so that a cutoff
        // change does not restart the filters.
        for (auto& f : _lpf_arr)
        {
            f._b0 = r;
            f._b1 = r;
            f._a1 = (1 - k) * r;
        }
    }

    dsp::ctrl::lfo::LfoModule* mod_arr[1] = { &_lfo };
    bool phase_flag = false;
    _lfo_block.apply (_state_set, mod_arr, 1, force, phase_flag);
}

void RedeVuri::clear_filters () noexcept
{
    for (auto& f : _lpf_arr)
    {
        f._x1 = 0;
        f._y1 = 0;
    }
}

// The state lives in locals during the loop and is stored back at the end, so consecutive blocks
// join without a break.
void RedeVuri::OnePole::process_block (float* dst, const float* src, int n) noexcept
{
    float x1 = _x1;
    float y1 = _y1;
    for (int i = 0; i < n; ++i)
    {
        const float x = src[i];
        const float y = _b0 * x + _b1 * x1 - _a1 * y1;
        x1 = x;
        y1 = y;
        dst[i] = y;
    }
    _x1 = x1;
    _y1 = y1;
}

// gp and gm are the gains for the LFO and its inverse. Each band blends one of them with unity
// according to its depth: bass = 1 gives gp, bass = -1 gives gm, bass = 0 gives a steady 1. Stereo
// swaps the pair progressively for channel 1, and at 0.5 both are the mean of gp and gm.
void RedeVuri::compute_gains (float k[2], float h[2], const Values& v, float lfo) noexcept
{
    const float gp = trem1::compute_trem_gain (v._amt, v._bias, v._sat, lfo);
    const float gm = trem1::compute_trem_gain (v._amt, v._bias, v._sat, -lfo);
    const float cp = gp + (gm - gp) * v._stereo;
    const float cm = gm + (gp - gm) * v._stereo;
    const float bap = std::max (v._bass, 0.0f);
    const float bam = std::max (-v._bass, 0.0f);
    const float trp = std::max (v._treble, 0.0f);
    const float trm = std::max (-v._treble, 0.0f);
    // One side of the tone control acts at a time: at tone = 0.5, wl = 1 - 0.25 * 2 = 0.5 while wh
    // stays 1.
    const float wl = tone_weight (std::max (v._tone, 0.0f));
    const float wh = tone_weight (std::max (-v._tone, 0.0f));
    k[0] = (bap * gp + bam * gm + 1 - bap - bam) * wl;
    h[0] = (trp * gp + trm * gm + 1 - trp - trm) * wh;
    k[1] = (bap * cp + bam * cm + 1 - bap - bam) * wl;
    h[1] = (trp * cp + trm * cm + 1 - trp - trm) * wh;
}

void RedeVuri::do_process_block (piapi::ProcInfo& proc)
{
    const int n = proc.nbr_spl;
    _param_proc.handle_msg (proc);
    // The LFO level and values must be taken before the state set and LFO advance; they are where
    // the previous block's ramps ended.
    const float l0 = float (_lfo.get_val ());
    const Values v0 = _val;
    _state_set.process_block (n);
    update_param (false);
    const Values v1 = _val;
    if (_param_proc.is_full_reset ())
    {
        _lfo.clear_buffers ();
        clear_filters ();
    }
    // The LFO runs before the channel test, so its phase keeps time even in blocks without audio
    // channels.
    _lfo.tick (n);
    const float l1 = float (_lfo.get_val ());
    if (proc.nbr_chn_out < 1 || proc.nbr_chn_in < 1)
        return;

    float k0[2];
    float h0[2];
    float k1[2];
    float h1[2];
    compute_gains (k0, h0, v0, l0);
    compute_gains (k1, h1, v1, l1);

    float* lo = _buf_lo.data ();
    float* hi = _buf_hi.data ();
    // The high band is input minus low band, so the two add up to the input exactly, up to
    // rounding, when both gains are 1.
    auto split = [lo, hi, n] (OnePole& f, const float* src) {
        f.process_block (lo, src, n);
        for (int i = 0; i < n; ++i)
            hi[i] = src[i] - lo[i];
    };
    auto render = [lo, hi, n, &k0, &h0, &k1, &h1] (float* dst, int g) {
        dsp::mix::Generic::copy_1_1_vlrauto (dst, lo, n, k0[g], k1[g]);
        dsp::mix::Generic::mix_1_1_vlrauto (dst, hi, n, h0[g], h1[g]);
    };

    // With more outputs than inputs, input 0 is filtered once and each output is rendered from the
    // same bands. Output 0 takes gain pair 0 and the others take pair 1, which is where the stereo
    // setting shows.
    if (proc.nbr_chn_out > proc.nbr_chn_in)
    {
        split (_lpf_arr[0], proc.src_arr[0]);
        for (int c = 0; c < proc.nbr_chn_out; ++c)
            render (proc.dst_arr[c], (c == 0) ? 0 : 1);
    }
    else
    {
        // Two is the limit because there are two filters and two gain pairs; further outputs are
        // left to copy_to_extra_outputs.
        const int nbr_chn = std::min (proc.nbr_chn_out, 2);
        for (int c = 0; c < nbr_chn; ++c)
        {
            split (_lpf_arr[size_t (c)], proc.src_arr[c]);
            render (proc.dst_arr[c], c);
        }
        cdsp::copy_to_extra_outputs (proc, nbr_chn, n);
    }
}

} // namespace ziv::pi::tremh
