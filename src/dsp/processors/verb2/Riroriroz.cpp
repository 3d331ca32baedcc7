// Plate reverb: pre-delay, generated early reflections and the plate tank, mixed with the dry
// signal and passed through a 5 Hz high-pass; shimmer, freeze and flush controls.
#include "dsp/processors/verb2/Riroriroz.h"

#include "dsp/foundation/mix/Fpu.h"
#include "dsp/foundation/mix/Generic.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ziv::pi::verb2
{

using Mix = dsp::mix::Fpu;

// Renders the reverb one block at a time. Each channel's input goes into a ring buffer that yields
// the pre-delayed signal and the early reflections; both feed the stereo tank, then dry signal,
// reflections and tank output are summed with ramped gains and high-passed in the output buffer. A
// parameter change raises its group flag and through it _flag_top, so update_param recomputes only
// the groups that moved. do_reset has to come before the first block because it sizes the rings
// and work buffers, and a block may not be longer than the maximum given there.
Riroriroz::Riroriroz (piapi::HostInterface& host)
    : _host (host)
    , _param_proc (_state_set)
{
    auto& ds = _desc.use_desc_set ();
    _state_set.init (piapi::ParamCateg_GLOBAL, ds);
    // Natural values in the order of the parameter indices, so a new index needs its value at the
    // same place here. The levels are linear gains: 0.316 is -10 dB and 0.1 is -20 dB. Times are
    // in seconds, 0.025 being 25 ms.
    const double def[Param_NBR_ELT] = { 1,     0.31622776601683794, 0.1, 0.025, 16, 0.25,  0.1, 1, 80, 20480,
                                        1,     0.5,                 1,   0,     1,  2.5,   40960, 1, 0, 0 };
    for (int p = 0; p < Param_NBR_ELT; ++p)
        _state_set.set_val_nat (ds, p, def[p]);
    for (int p : { Param_LVL_DRY, Param_LVL_ER, Param_LVL_DIF })
        _state_set.set_glide_time (p, 0.01);

    for (auto* f : { &_flag_lvl, &_flag_er, &_flag_input, &_flag_tank, &_flag_dsp, &_flag_frz })
        f->add_observer (_flag_top);
    // The ranges below rely on the indices of a group being contiguous: a parameter inserted
    // between the two ends of a range joins that group's flag.
    auto attach = [this] (int p, fstb::util::NotificationFlagCascadeSingle& f) {
        _state_set.state_at (p).change_flag.add_observer (f);
    };
    for (int p = Param_LVL_DRY; p <= Param_LVL_DIF; ++p)
        attach (p, _flag_lvl);
    for (int p = Param_PREDELAY; p <= Param_ER_STEREO; ++p)
        attach (p, _flag_er);
    for (int p = Param_IN_LOCUT; p <= Param_IN_DIFF; ++p)
        attach (p, _flag_input);
    for (int p = Param_TANK_LOCUT; p <= Param_TANK_DIFF; ++p)
        attach (p, _flag_tank);
    for (int p = Param_DECAY; p <= Param_PITCH_MODE; ++p)
        attach (p, _flag_dsp);
    attach (Param_FREEZE, _flag_frz);
    attach (Param_FLUSH, _flag_frz);

    dsp::mix::Generic::setup_fpu ();
}

double Riroriroz::do_get_param_val (piapi::ParamCateg /*categ*/, int index, int /*note_id*/) const
{
    return _state_set.get_val_tgt_nrm (index);
}

// The order matters: sizes and coefficients first, then update_param, which needs the new sample
// rate and _predelay_max, then clear_buffers, which snaps the level ramps to the targets just
// computed. Latency is 0 because the dry path is not delayed.
int Riroriroz::do_reset (double sample_freq, int max_block_size, int& latency)
{
    latency = 0;
    _sample_freq = float (sample_freq);
    _inv_fs = 1.0f / _sample_freq;
    _state_set.change_sample_rate (sample_freq);
    _tank.set_sample_freq (sample_freq);
    // Rounded up to a multiple of 4, with 4 as the minimum: 441 gives 444 and 0 gives 4.
    const int buf_len = std::max ((max_block_size + 3) & ~3, 4);
    // These coefficients make the filter output 0 for a constant input, which ends up held in the
    // second state, and give a gain of 1 at the Nyquist frequency.
    const double g = std::tan (5 * std::numbers::pi / sample_freq);
    const double dd = 1 + 2 * std::numbers::sqrt2 * g + g * g;
    for (auto& chn : _chn_arr)
    {
        chn._er.set_sample_freq (sample_freq);
        // About one second, rounded up to an even number of samples. It limits the pre-delay and
        // sets the ring size.
        chn._predelay_max = 2 * int (std::ceil (sample_freq / 2));
        chn._predelay_min = 64;
        int len = 1;
        // Takes the smallest power of two that holds the longest delay plus a pass of 64 samples,
        // since process_early writes a pass before it reads back. At 48000 Hz the bound is 48063
        // and the length 65536. The power of two is what lets the mask wrap the indices.
        while (len <= 63 + chn._predelay_max)
            len <<= 1;
        chn._ring.resize (size_t (len), 0.0f);
        chn._ring_len = len;
        chn._ring_mask = len - 1;
        chn._pos_w &= chn._ring_mask;
        chn._buf_a.resize (size_t (buf_len));
        chn._buf_b.resize (size_t (buf_len));
        chn._buf_c.resize (size_t (buf_len));
        chn._hp_a = float (1 / dd);
        chn._hp_b = float (2 * std::numbers::sqrt2 / std::sqrt (dd));
        chn._hp_c = float (2 * g / std::sqrt (dd));
        chn._hp_fs = _sample_freq;
        chn._hp_freq = 5;
    }
    for (auto* f : { &_flag_lvl, &_flag_er, &_flag_input, &_flag_tank, &_flag_dsp, &_flag_frz })
        f->set ();
    update_param (true);
    _param_proc.steady_pending = true;
    clear_buffers ();
    _state = State_ACTIVE;
    return 0;
}

// Applies changed parameters, group by group. When force is false and nothing has moved, the test
// of _flag_top ends the call at once; force runs all six groups whatever their flags say.
void Riroriroz::update_param (bool force)
{
    if (! force && ! _flag_top.get_state ())
        return;
    _flag_top.reset ();
    // The flag is read before it is reset, and it is reset even in a forced run, so the next block
    // does not repeat the same work.
    auto run = [force] (fstb::util::NotificationFlagCascadeSingle& f) {
        const bool r = force || f.get_state ();
        f.reset ();
        return r;
    };
    if (run (_flag_lvl))
    {
        // Only the targets change here. do_process_block turns them into ramps, and clear_buffers
        // jumps straight to them.
        _ramp_dry.tgt = float (nat (Param_LVL_DRY));
        _ramp_er.tgt = float (nat (Param_LVL_ER));
        _ramp_dif.tgt = float (nat (Param_LVL_DIF));
    }
    if (run (_flag_er))
    {
        const double p = nat (Param_PREDELAY);
        // A value past the descriptor's range (or NaN) must not ask for more taps than exist.
        const double nbr_nat = nat (Param_ER_NBR_TAPS);
        const int nbr = std::isfinite (nbr_nat)
                            ? int (std::clamp (std::lrint (nbr_nat), 0L, long (dsp::spat::EarlyRef<float>::_max_nbr_taps)))
                            : 0;
        const float dur = float (nat (Param_ER_DUR));
        const float dcy = float (nat (Param_ER_DECAY));
        const float w = float (nat (Param_ER_STEREO));
        auto& c0 = _chn_arr[0];
        auto& c1 = _chn_arr[1];
        // Both sets are generated anew before the stereo blend, because the blend overwrites
        // channel 1 in place. Blending again without this would pull channel 1 closer to channel 0
        // at each change.
        c0._er.generate_taps (0, nbr, dur, dcy);
        c1._er.generate_taps (1, nbr, dur, dcy);
        // Seconds to whole samples: 0.025 s at 48000 Hz gives 1200.
        const int pdl = int (std::nearbyint (float (double (_sample_freq) * p)));
        for (auto& chn : _chn_arr)
        {
            chn._predelay = std::clamp (pdl, 0, chn._predelay_max);
            // Reflections are timed from the pre-delayed sound, so their offset follows the
            // pre-delay.
            chn._er_offset = chn._predelay;
        }
        const int n0 = c0._er.get_nbr_taps ();
        const int n1 = c1._er.get_nbr_taps ();
        // Blends channel 1 towards channel 0 by 1 - w. At w = 1 channel 1 keeps its own taps, at w
        // = 0 both channels share delays and gains. With delays of 1000 and 600 and w = 0.25,
        // channel 1 gets 1000 - 400 x 0.75 = 700. A tap with no partner in channel 0 fades out
        // with w instead.
        for (int i = 0; i < n1; ++i)
        {
            auto& t1 = c1._er.use_tap (i);
            if (i < n0)
            {
                const auto& t0 = c0._er.use_tap (i);
                t1.delay = int (std::nearbyint (float (t1.delay) + float (t0.delay - t1.delay) * (1 - w)));
                t1.gain = t1.gain + (t0.gain - t1.gain) * (1 - w);
            }
            else
                t1.gain *= w;
        }
        c1._er.set_nbr_taps (std::max (n0, n1));
    }
    if (run (_flag_input))
    {
        _tank.set_filter_input (float (nat (Param_IN_LOCUT)), float (nat (Param_IN_HICUT)));
        _tank.set_diffusion_input (float (nat (Param_IN_DIFF)));
    }
    if (run (_flag_tank))
    {
        _tank.set_filter_tank (float (nat (Param_TANK_LOCUT)), float (nat (Param_TANK_HICUT)));
        _tank.set_diffusion_tank (float (nat (Param_TANK_DIFF)));
    }
    if (run (_flag_dsp))
    {
        _tank.set_decay (float (nat (Param_DECAY)));
        _tank.set_room_size (float (nat (Param_SIZE)));
        _tank.set_pitch_shift (float (nat (Param_PITCH)), std::lrint (nat (Param_PITCH_MODE)) != 0);
    }
    if (run (_flag_frz))
    {
        _tank.set_freeze (std::lrint (nat (Param_FREEZE)) != 0);
        const bool flush = std::lrint (nat (Param_FLUSH)) != 0;
        // Flushes on the change from off to on only. While the parameter stays on, later updates
        // of this group leave the tank alone; it has to go back to off to arm the next flush.
        if (flush && ! _flush_flag)
            _tank.flush_tank ();
        _flush_flag = flush;
    }
}

// Silences the audio memory and ends running level ramps. Call it after update_param, since the
// ramps take their current targets as the new levels.
void Riroriroz::clear_buffers ()
{
    _tank.clear_buffers ();
    for (auto& chn : _chn_arr)
    {
        std::fill (chn._ring.begin (), chn._ring.end (), 0.0f);
        chn._pos_w = 0;
        chn._hp_s1 = chn._hp_s2 = 0;
        std::fill (chn._buf_a.begin (), chn._buf_a.end (), 0.0f);
        std::fill (chn._buf_b.begin (), chn._buf_b.end (), 0.0f);
        std::fill (chn._buf_c.begin (), chn._buf_c.end (), 0.0f);
    }
    for (auto* r : { &_ramp_dry, &_ramp_er, &_ramp_dif })
    {
        r->beg = r->end = r->tgt;
        r->step = 0;
    }
    // Rearms the flush, so a parameter still on counts as a new request at the next update of the
    // freeze group.
    _flush_flag = false;
}

// Pre-delay into A and early reflections into B for the samples pos .. pos + n - 1 (n <= 64).
void Riroriroz::process_early (Channel& chn, const float* src, int pos, int n) noexcept
{
    float* a = chn._buf_a.data () + pos;
    float* b = chn._buf_b.data () + pos;
    const int len = chn._ring_len;
    const int mask = chn._ring_mask;
    float* ring = chn._ring.data ();
    int i = 0;
    while (i < n)
    {
        // The mask also wraps negative differences: position 10 with a pre-delay of 30 in a ring
        // of 65536 reads from 65516.
        const int rd = (chn._pos_w - chn._predelay) & mask;
        // The longest run that crosses the ring end neither on the write side nor on the read
        // side, so both copies stay contiguous.
        const int m = std::min ({ n - i, len - chn._pos_w, len - rd });
        // The write comes before the read, so a pre-delay shorter than the run, down to 0, finds
        // the samples that have just arrived.
        std::copy_n (src + i, m, ring + chn._pos_w);
        std::copy_n (ring + rd, m, a + i);
        chn._pos_w = (chn._pos_w + m) & mask;
        i += m;
    }

    const int nbr_taps = chn._er.get_nbr_taps ();
    if (nbr_taps == 0)
    {
        // B still holds the previous block, so it has to be cleared when no tap will overwrite it.
        std::fill (b, b + n, 0.0f);
        return;
    }
    for (int k = 0; k < nbr_taps; ++k)
    {
        const auto& tap = chn._er.use_tap (k);
        // _pos_w has already moved past this pass, hence the extra n. If it went from 100 to 164
        // with n = 64, an offset of 20 and a tap delay of 10 start the read at 164 - 10 - 84 = 70,
        // which is 30 samples before 100.
        const int start = (chn._pos_w - tap.delay - (chn._er_offset + n)) & mask;
        const float g = tap.gain;
        // Tap 0 is processed even at zero gain, because it assigns to B while the later taps add.
        // Skipping it would leave old samples in the sum.
        if (k > 0 && g == 0)
            continue;
        int j = 0;
        while (j < n)
        {
            const int r = (start + j) & mask;
            const int m = std::min (n - j, len - r);
            const float* s = ring + r;
            if (k == 0)
                for (int q = 0; q < m; ++q)
                    b[j + q] = g * s[q];
            else
                for (int q = 0; q < m; ++q)
                    b[j + q] += g * s[q];
            j += m;
        }
    }
}

// Filters buf in place and keeps the two states in the channel, so consecutive blocks join without
// a step. The second state is fed by the first one after its update; the coefficients from
// do_reset are made for that order.
void Riroriroz::process_hp (Channel& chn, float* buf, int n) noexcept
{
    float s1 = chn._hp_s1;
    float s2 = chn._hp_s2;
    for (int i = 0; i < n; ++i)
    {
        const float h = chn._hp_a * buf[i] - chn._hp_b * s1 - s2;
        s1 += chn._hp_c * h;
        s2 += chn._hp_c * s1;
        buf[i] = h;
    }
    chn._hp_s1 = s1;
    chn._hp_s2 = s2;
}

void Riroriroz::do_process_block (piapi::ProcInfo& proc)
{
    const int n = proc.nbr_spl;
    // Messages and parameter values are brought up to date before update_param reads them, and a
    // full reset comes last so that the ramps snap to the new targets.
    _param_proc.handle_msg (proc);
    _state_set.process_block (n);
    update_param (false);
    if (_param_proc.is_full_reset ())
        clear_buffers ();

    for (auto* r : { &_ramp_dry, &_ramp_er, &_ramp_dif })
    {
        // The new ramp starts where the last one ended, so the gain is continuous across blocks
        // and reaches the target at the end of this one.
        r->beg = r->end;
        r->end = r->tgt;
        r->step = (r->end - r->beg) / float (n);
    }

    const int nbr_out = std::min (int (proc.nbr_chn_out), 2);
    const int nbr_in = proc.nbr_chn_in;
    // Both channels' pre-delay and reflections run even with one output, so the tank and the
    // mono mix never read stale buffers.
    for (int c = 0; c < 2; ++c)
    {
        // With a mono input both channels read source 0. At least one input channel is required.
        const float* src = proc.src_arr[std::min (c, nbr_in - 1)];
        // process_early takes at most 64 samples, the margin do_reset adds to the ring length.
        for (int pos = 0; pos < n; pos += 64)
            process_early (_chn_arr[size_t (c)], src + pos, pos, std::min (64, n - pos));
    }
    auto& c0 = _chn_arr[0];
    auto& c1 = _chn_arr[1];
    // Adds the reflections, at their output level, to the pre-delayed signal in A. The reflection
    // level therefore shapes the tail too; at 0 the tank still gets the pre-delayed input.
    Mix::mix_2_2_vlrauto (c0._buf_a.data (), c1._buf_a.data (), c0._buf_b.data (), c1._buf_b.data (), n,
                          _ramp_er.beg, _ramp_er.end);
    _tank.process_block (c0._buf_c.data (), c1._buf_c.data (), c0._buf_a.data (), c1._buf_a.data (), n);

    if (nbr_out >= 2)
    {
        for (int c = 0; c < 2; ++c)
        {
            auto& chn = _chn_arr[size_t (c)];
            float* dst = proc.dst_arr[c];
            // The dry copy overwrites the output and the two mixes add to it, so it has to come
            // first.
            Mix::copy_1_1_vlrauto (dst, proc.src_arr[std::min (c, nbr_in - 1)], n, _ramp_dry.beg, _ramp_dry.end);
            Mix::mix_1_1_vlrauto (dst, chn._buf_b.data (), n, _ramp_er.beg, _ramp_er.end);
            Mix::mix_1_1_vlrauto (dst, chn._buf_c.data (), n, _ramp_dif.beg, _ramp_dif.end);
        }
    }
    else
    {
        float* dst = proc.dst_arr[0];
        Mix::copy_1_1_vlrauto (dst, proc.src_arr[0], n, _ramp_dry.beg, _ramp_dry.end);
        // Half of each side is summed, so two equal sides come out at the level of one.
        Mix::mix_2_1_vlrauto (dst, c0._buf_b.data (), c1._buf_b.data (), n, _ramp_er.beg * 0.5f, _ramp_er.end * 0.5f);
        Mix::mix_2_1_vlrauto (dst, c0._buf_c.data (), c1._buf_c.data (), n, _ramp_dif.beg * 0.5f,
                              _ramp_dif.end * 0.5f);
    }
    // Runs on the finished sum, so the dry signal is high-passed as well.
    for (int c = 0; c < nbr_out; ++c)
        process_hp (_chn_arr[size_t (c)], proc.dst_arr[c], n);
}

} // namespace ziv::pi::verb2
