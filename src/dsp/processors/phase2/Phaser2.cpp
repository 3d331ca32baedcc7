// Phaser 2: swept first-order all-pass chains with saturated feedback.
#include "dsp/processors/phase2/Phaser2.h"

#include "dsp/foundation/fstb/Approx.h"
#include "dsp/foundation/mix/Generic.h"
#include "dsp/processors/cdsp/ProcBlock.h"

#include <algorithm>
#include <cmath>

namespace ziv::pi::phase2
{

// Parameter changes reach the audio loop through flags: the range and chain flags pass their
// notice on to a master flag, and update_param looks at those two only once the master has fired
// or a reset forces it. do_process_block then works in segments of up to 64 samples, moves the LFO
// to the end of the segment, turns its value into one all-pass coefficient and ramps towards it
// sample by sample. The channels share that ramp but keep their own section memories and feedback
// sample. do_reset has to run before processing, since it sizes the wet buffer and loads the
// cached parameter values.
Phaser2::Phaser2 (piapi::HostInterface& host)
    : _host (host)
    , _param_proc (_state_set)
{
    ParamDescSet& ds = _desc.use_desc_set ();
    _state_set.init (piapi::ParamCateg_GLOBAL, ds);
    _state_set.set_val_nat (ds, Phaser2Desc::Param_SPEED, 1);
    _state_set.set_val_nat (ds, Phaser2Desc::Param_MIX, 0.5);
    _state_set.set_val_nat (ds, Phaser2Desc::Param_FDBK_LEVEL, 0);
    _state_set.set_val_nat (ds, Phaser2Desc::Param_NBR_STAGES, 2);
    _state_set.set_val_nat (ds, Phaser2Desc::Param_FREQ_MIN, 320);
    _state_set.set_val_nat (ds, Phaser2Desc::Param_FREQ_MAX, 2560);
    _state_set.set_val_nat (ds, Phaser2Desc::Param_FDBK_SRC, 4);
    _state_set.set_glide_time (Phaser2Desc::Param_MIX, 0.01);

    _flag_range.add_observer (_flag_master);
    _flag_chain.add_observer (_flag_master);
    for (int p : { Phaser2Desc::Param_MIX, Phaser2Desc::Param_FDBK_LEVEL, Phaser2Desc::Param_NBR_STAGES,
                   Phaser2Desc::Param_FDBK_SRC })
        _state_set.state_at (p).change_flag.add_observer (_flag_chain);
    for (int p : { Phaser2Desc::Param_FREQ_MIN, Phaser2Desc::Param_FREQ_MAX })
        _state_set.state_at (p).change_flag.add_observer (_flag_range);
    _lfo_block.init (_state_set, ds, Phaser2Desc::Param_LFO_BASE, Phaser2Desc::Param_SPEED,
                     lfoblock::LfoParamBlock::LfoWaveform_TRIANGLE, _flag_master);

    for (auto& chn : _chn_arr)
    {
        // Room for the longest chain, so that no stage count allocates on the audio thread.
        chn.reserve (40);
        chn.set_length (_nbr_sect);
    }
    dsp::mix::Generic::setup ();
}

float Phaser2::shape (float x) noexcept
{
    // This evaluation order makes shape (0.1f) exactly 0 in single precision.
    const float x2 = x * x;
    return x + x2 * (-0.18962963f + 0.016181728f * x2) - 0.098105326f;
}

double Phaser2::do_get_param_val (piapi::ParamCateg /*categ*/, int index, int /*note_id*/) const
{
    return _state_set.get_val_tgt_nrm (index);
}

int Phaser2::do_reset (double sample_freq, int max_block_size, int& latency)
{
    latency = 0;
    _sample_freq = float (sample_freq);
    _inv_fs = 1.0f / _sample_freq;
    // The new rate goes to the parameter states and the LFO before update_param reads the first
    // and configures the second.
    _state_set.change_sample_rate (double (_sample_freq));
    _lfo.set_sample_freq (double (_sample_freq));
    _buf_wet.assign (cdsp::work_buf_len (max_block_size), 0.0f);
    _flag_range.set ();
    _flag_chain.set ();
    update_param (true);
    clear_buffers ();
    _param_proc.steady_pending = true;
    _state = State_ACTIVE;
    return 0;
}

void Phaser2::clear_buffers () noexcept
{
    _lfo.clear_buffers ();
    for (auto& chn : _chn_arr)
        chn.clear_buffers ();
    _fdbk_spl.fill (0);
}

void Phaser2::update_param (bool force)
{
    if (! (_flag_master.get_state () || force))
        return;
    _flag_master.reset ();

    if (_flag_chain.get_state () || force)
    {
        _flag_chain.reset ();
        _mix = float (_state_set.block_end_nat (Phaser2Desc::Param_MIX));
        _fdbk = float (_state_set.block_end_nat (Phaser2Desc::Param_FDBK_LEVEL));
        // The parameter counts pairs of sections, so a value of 2 gives a chain of 4.
        const int n = 2 * int (std::lrint (_state_set.target_nat (Phaser2Desc::Param_NBR_STAGES)));
        // Channel 0 speaks for both channels because their lengths are changed together.
        if (n != _chn_arr[0].get_length ())
        {
            for (auto& chn : _chn_arr)
                chn.set_length (n);
        }
        _nbr_sect = n;
        // The tap cannot lie past the end of the chain: with 4 sections, a source of 10 becomes 4.
        _fdbk_tap = std::min (n, int (std::lrint (_state_set.target_nat (Phaser2Desc::Param_FDBK_SRC))));
    }
    if (_flag_range.get_state () || force)
    {
        _flag_range.reset ();
        // The bounds are kept as logarithms so that the sweep covers equal musical intervals in
        // equal LFO steps. They need not be in order; a minimum above the maximum just reverses
        // the sweep.
        _lower = fstb::Approx::log2a (float (_state_set.block_end_nat (Phaser2Desc::Param_FREQ_MIN)));
        _upper = fstb::Approx::log2a (float (_state_set.block_end_nat (Phaser2Desc::Param_FREQ_MAX)));
    }

    dsp::ctrl::lfo::LfoModule* mod_arr[1] = { &_lfo };
    bool phase_flag = false;
    _lfo_block.apply (_state_set, mod_arr, 1, force, phase_flag);
}

void Phaser2::do_process_block (piapi::ProcInfo& proc)
{
    _param_proc.handle_msg (proc);
    const bool clear_flag = _param_proc.is_full_reset ();
    const int nbr_chn = std::min ({ proc.nbr_chn_in, proc.nbr_chn_out, _max_nbr_chn });
    float a = get_coef ();

    float* wet = _buf_wet.data ();
    for (int pos = 0; pos < proc.nbr_spl; )
    {
        const int n = std::min (proc.nbr_spl - pos, 64);
        // The mix from before and after the parameter update gives the two ends of this segment's
        // crossfade, which avoids a step in level.
        const float m0 = _mix;
        _state_set.process_block (n);
        update_param (false);
        const float m1 = _mix;
        if (clear_flag && pos == 0)
            clear_buffers ();

        // The LFO advances first, so its value belongs to the end of the segment, where the
        // coefficient ramp should arrive.
        _lfo.tick (n);
        const float v = float (_lfo.get_val ());
        const float t = (v + 1) * 0.5f;
        // With bounds of 320 and 2560 Hz, an LFO value of 0 gives t = 0.5 and a turnover near 905
        // Hz, their geometric mean.
        const float l = _lower + (_upper - _lower) * t;
        const float fc = fstb::Approx::exp2a (l);
        // Some LFO shapes overshoot [-1, 1]; a turnover at or above half the rate would make the
        // sections unstable, so the relative frequency stays below 0.49.
        const float k = fstb::Approx::prewarp_cot (std::min (fc * _inv_fs, 0.49f));
        // First-order all-pass coefficient: k = 3 gives -0.5, k = 1 gives 0, and it nears 1 as k
        // goes to 0.
        const float a_t = (1 - k) * fstb::Approx::rcp_nr1 (1 + k);
        const float step = (a_t - a) / float (n);

        float h = a;
        for (int c = 0; c < nbr_chn; ++c)
        {
            dsp::iir::AllPass1pChain& chn = _chn_arr[size_t (c)];
            const int nbr_sect = chn.get_length ();
            const float* src = proc.src_arr[c] + pos;
            float fb = _fdbk_spl[size_t (c)];
            // Each channel restarts the ramp from the same value, so both sweep identically.
            h = a;
            for (int j = 0; j < n; ++j)
            {
                // The bias of 0.1 is cancelled by shape, so silence without feedback stays silent.
                // The clamp bounds the loop: fb = 2, _fdbk = 0.995 and an input of 0.5 add up to
                // 2.59 and are cut to 1.875.
                const float x = std::clamp (fb * _fdbk + src[j] + 0.1f, -1.875f, 1.875f);
                float y = shape (x);
                float p = chn._mem_in;
                chn._mem_in = y;
                for (int s = 0; s < nbr_sect; ++s)
                {
                    auto& st = chn.stage (s);
                    const float o = st._mem;
                    // Here y enters as the section's input, o is its previous output and p its
                    // previous input. Because a section's previous output is also the next one's
                    // previous input, one memory per section plus _mem_in is enough.
                    y = (y - o) * h + p;
                    st._mem = y;
                    p = o;
                }
                wet[j] = y;
                // Read after the chain has run, so the feedback reaches the input one sample
                // later.
                fb = chn.stage (_fdbk_tap - 1)._mem;
                h += step;
            }
            _fdbk_spl[size_t (c)] = fb;
            // The caller's buffers carry no alignment promise: plain kernel.
            dsp::mix::Generic::copy_xfade_2_1_vlrauto (proc.dst_arr[c] + pos, src, wet, n, m0, m1);
        }
        // The next segment starts from the accumulated ramp value rather than from a_t, so
        // rounding in the steps causes no jump.
        if (nbr_chn > 0)
            a = h;
        pos += n;
    }
    // The loop works on h and leaves the stored coefficients alone; writing them here lets
    // get_coef hand the next block its starting point.
    for (auto& chn : _chn_arr)
        chn.set_coef_all (a);

    cdsp::copy_to_extra_outputs (proc, nbr_chn, proc.nbr_spl);
}

} // namespace ziv::pi::phase2
