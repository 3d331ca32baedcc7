// Durur Ezov: lamp-driven four-stage phase modulator.
#include "dsp/processors/drezv/DururEzov.h"

#include "dsp/foundation/mix/Generic.h"

#include <algorithm>
#include <cmath>

namespace ziv::pi::drezv
{

namespace
{
// One capacitance per stage, in signal order. The values differ widely, so each stage shifts the
// phase in another part of the spectrum.
constexpr float stage_cap_arr[DururEzov::_nbr_stages] = { 1.5e-8f, 2.2e-7f, 4.7e-10f, 4.7e-9f };
}

DururEzov::DururEzov (piapi::HostInterface& host)
    : _host (host)
    , _param_proc (_state_set)
{
    ParamDescSet& ds = _desc.use_desc_set ();
    _state_set.init (piapi::ParamCateg_GLOBAL, ds);
    _state_set.set_val_nat (ds, DururEzovDesc::Param_SPEED, 1);
    _state_set.set_val_nat (ds, DururEzovDesc::Param_WIDTH, 0.5);
    _state_set.set_val_nat (ds, DururEzovDesc::Param_DEPTH, 0.15);
    _state_set.set_val_nat (ds, DururEzovDesc::Param_MIX, 0.5);
    _state_set.set_val_nat (ds, DururEzovDesc::Param_FDBK, 0);
    _state_set.set_val_nat (ds, DururEzovDesc::Param_STEREO_DIF, 0.25);
    _state_set.set_val_nat (ds, DururEzovDesc::Param_CROSSMIX, 0);
    _state_set.set_val_nat (ds, DururEzovDesc::Param_PAN, 0);
    // These act directly on the audio level or the feedback, so they glide; the others feed the
    // LFO or the lamp, which has its own inertia.
    for (int p : { DururEzovDesc::Param_MIX, DururEzovDesc::Param_FDBK, DururEzovDesc::Param_CROSSMIX,
                   DururEzovDesc::Param_PAN })
        _state_set.set_glide_time (p, 0.01);

    // Two groups feed the master flag, so update_param can leave at once when nothing has changed
    // and redo just the group concerned. The LFO parameters are hooked up by _lfo_block.init.
    _flag_controls.add_observer (_flag_master);
    _flag_stereo_dif.add_observer (_flag_master);
    for (int p : { DururEzovDesc::Param_WIDTH, DururEzovDesc::Param_DEPTH, DururEzovDesc::Param_MIX,
                   DururEzovDesc::Param_FDBK, DururEzovDesc::Param_CROSSMIX, DururEzovDesc::Param_PAN })
        _state_set.state_at (p).change_flag.add_observer (_flag_controls);
    _state_set.state_at (DururEzovDesc::Param_STEREO_DIF).change_flag.add_observer (_flag_stereo_dif);
    _lfo_block.init (_state_set, ds, DururEzovDesc::Param_LFO_BASE, DururEzovDesc::Param_SPEED,
                     lfoblock::LfoParamBlock::LfoWaveform_TRIANGLE, _flag_master);

    // The capacitances have to be in place before do_reset, which derives the fixed filter terms
    // from them.
    for (auto& chn : _chn_arr)
        for (int s = 0; s < _nbr_stages; ++s)
            chn._stage_arr[size_t (s)]._cap = stage_cap_arr[s];
    // The output and input buffers are the caller's and carry no alignment promise, so every
    // kernel here is a plain one.
    dsp::mix::Generic::setup ();
}

namespace
{
// Asymmetric soft clipper. The input is limited to -1..1 and mapped to w in 0..15: an input of 1
// gives about 0.993 and -1 gives about -0.882.
float shape_raw (float v) noexcept
{
    const float w = std::clamp ((v + 1) * 7.5f, 0.0f, 15.0f);
    return 0.13333334f * (w - 1 + 1 / (w + 1)) - 0.88235295f;
}
// The rounded constants leave shape_raw (0) at about 6e-8 instead of 0; this remainder is
// removed so that silence stays exact silence through the stages.
const float shape_ofs = shape_raw (0);
} // namespace

float DururEzov::shape (float v) noexcept
{
    return shape_raw (v) - shape_ofs;
}

float DururEzov::lamp_drive (float d) noexcept
{
    return ((0.453125f * d - 1.359375f) * d + 1.90625f) * d;
}

// Rational fit of the light-dependent resistance: about 500000 for r = 0 (dark), falling to about
// 605 for r = 1. The result is added to the stages' fixed resistances, so it shares their unit.
float DururEzov::resistance (float r) noexcept
{
    const float x = 5.0601382f * r;
    const float num = ((-483.794f * x + 7939.76f) * x - 17615.6f) * x + 128782.0f;
    const float den = ((1.82899f * x + 2.12768f) * x + 1.21012f) * x + 0.257557f;
    return num / den;
}

// Bilinear transform of (n0 + n1 s) / (d0 + d1 s) to a first-order digital section. The factor 2
// fs is already contained in _n1 and _d1, which leaves sums and differences. To be called after
// any change of the four terms.
void DururEzov::Section::update_z () noexcept
{
    const float inv = 1 / (_d1 + _d0);
    _b0 = (_n1 + _n0) * inv;
    _b1 = (_n0 - _n1) * inv;
    _a1 = (_d0 - _d1) * inv;
}

double DururEzov::do_get_param_val (piapi::ParamCateg /*categ*/, int index, int /*note_id*/) const
{
    return _state_set.get_val_tgt_nrm (index);
}

int DururEzov::do_reset (double sample_freq, int max_block_size, int& latency)
{
    latency = 0;
    _sample_freq = float (sample_freq);
    _inv_fs = 1.0f / _sample_freq;
    _state_set.change_sample_rate (double (_sample_freq));
    const float ts = _inv_fs;
    // One-pole coefficient for a lamp time constant of 12 ms; at 48 kHz it is about 0.00173.
    _lamp_coef = ts / (0.012f + ts);
    // The factor 2 fs of the bilinear transform; _kd and _kb are products with it, prepared here
    // so that update_stages_r has less to compute.
    _k = 2 * _sample_freq;
    _kd = 1e-6f * _k;
    _kb = -0.9933775f * _k;
    _buf_len = (max_block_size + 3) & ~3;
    // One stretch of _buf_len samples per channel, one after the other.
    _buf_wet.assign (size_t (_buf_len) * _nbr_chn, 0.0f);

    for (auto& chn : _chn_arr)
    {
        chn._lfo.set_sample_freq (double (_sample_freq));
        chn._tau = 0.045f;
        chn._ca = 1 - ts / (0.045f + ts);
        chn._cb = chn._ca;
        for (auto& st : chn._stage_arr)
        {
            // Sets the terms that do not depend on the photoresistor. update_stages_r fills in the
            // rest and must run before the sections are used, as done below with the dark
            // resistance.
            const float cs = st._cap;
            st._a_pre = _kd / (cs + 1e-6f);
            Section& a = st._sect[Sect_A];
            Section& b = st._sect[Sect_B];
            Section& c = st._sect[Sect_C];
            Section& d = st._sect[Sect_D];
            a._n0 = 0;
            a._d0 = 1;
            b._n0 = -0.9933775f * (1 + cs / 1e-6f);
            b._d0 = 1 + cs / 1e-6f;
            c._n0 = 1;
            c._d0 = 1 + 1e-6f / cs;
            d._n0 = 1;
            d._d0 = 1 + cs / 1e-6f;
            d._n1 = _k * 4700 * cs;
        }
        update_stages_r (chn, resistance (0));
    }

    _flag_controls.set ();
    _flag_stereo_dif.set ();
    // Has to come before clear_buffers, which computes the lamp level from the depth and width
    // read here.
    update_param (true);
    clear_buffers ();
    _param_proc.steady_pending = true;
    _state = State_ACTIVE;
    return 0;
}

// Recomputes the resistance-dependent terms of all stages for one channel. Sections A, B and D are
// built on the same d1, so a lower resistance moves them together.
void DururEzov::update_stages_r (Channel& chn, float res) noexcept
{
    for (auto& st : chn._stage_arr)
    {
        const float cs = st._cap;
        const float d1 = _k * (res + 9400) * cs;
        Section& a = st._sect[Sect_A];
        Section& b = st._sect[Sect_B];
        Section& c = st._sect[Sect_C];
        Section& d = st._sect[Sect_D];
        a._d1 = st._a_pre * d1;
        a._n1 = (-4668.8745f / (res + 4700)) * a._d1;
        b._n1 = _kb * (res + 4700) * cs;
        b._d1 = d1;
        c._n1 = _kd * (res + 4700);
        c._d1 = c._n1;
        d._d1 = d1;
        for (auto& s : st._sect)
            s.update_z ();
    }
}

float DururEzov::lfo_to_drive (const Channel& chn) const noexcept
{
    const float v = float (chn._lfo.get_val ());
    // With the default depth of 0.15 and width of 0.5, an LFO value of 1 gives 0.4, while -1 gives
    // -0.1, which is clamped to 0.
    const float d = std::clamp (v * _half_width + _depth, 0.0f, 1.0f);
    return lamp_drive (d);
}

void DururEzov::update_param (bool force)
{
    if (! (_flag_master.get_state () || force))
        return;
    _flag_master.reset ();

    if (_flag_controls.get_state () || force)
    {
        _flag_controls.reset ();
        _half_width = float (_state_set.target_nat (DururEzovDesc::Param_WIDTH)) * 0.5f;
        _depth = float (_state_set.target_nat (DururEzovDesc::Param_DEPTH));
        _mix.set_target (float (_state_set.block_end_nat (DururEzovDesc::Param_MIX)));
        _fdbk.set_target (float (_state_set.block_end_nat (DururEzovDesc::Param_FDBK)));
        _crossmix.set_target (float (_state_set.block_end_nat (DururEzovDesc::Param_CROSSMIX)));
        const float p = float (_state_set.block_end_nat (DururEzovDesc::Param_PAN));
        const float pl = p + 1;
        const float pr = 1 - p;
        // Balance law on the output gains: in the centre both are 1. At p = -1 the left gain is
        // about 1.4545 and the right one 0; p = 1 is the mirror image.
        _chn_arr[0]._pan.set_target ((0.27272728f * p - 0.45454547f) * pl * pl * pl + 1.4545455f);
        _chn_arr[1]._pan.set_target ((-0.45454547f - 0.27272728f * p) * pr * pr * pr + 1.4545455f);
    }
    bool rephase_flag = force;
    if (_flag_stereo_dif.get_state () || force)
    {
        _flag_stereo_dif.reset ();
        _stereo_dif = float (_state_set.target_nat (DururEzovDesc::Param_STEREO_DIF));
        rephase_flag = true;
    }

    dsp::ctrl::lfo::LfoModule* mod_arr[_nbr_chn] = { &_chn_arr[0]._lfo, &_chn_arr[1]._lfo };
    bool phase_flag = false;
    _lfo_block.apply (_state_set, mod_arr, _nbr_chn, force, phase_flag);
    if (phase_flag)
        rephase_flag = true;

    // The second LFO is placed relative to the first, so this must follow _lfo_block.apply, which
    // may have moved the phases. A phase of 0.9 plus an offset of 0.25 wraps to 0.15; the single
    // correction covers offsets of up to one cycle.
    if (rephase_flag)
    {
        double p = _chn_arr[0]._lfo.get_phase () + double (_stereo_dif);
        if (p < 0)
            p += 1;
        else if (p >= 1)
            p -= 1;
        _chn_arr[1]._lfo.set_phase (p);
    }
}

void DururEzov::clear_buffers ()
{
    for (auto& chn : _chn_arr)
    {
        chn._lfo.clear_buffers ();
        // Settled after the LFO has been cleared, so that the drive starts at the level of the new
        // LFO state instead of gliding from the old one.
        chn._lamp_drive.settle (lfo_to_drive (chn));
        chn._pan.settle (chn._pan.get_target ());
        chn._res_state = 0;
        chn._fdbk = 0;
        chn._lamp = 0;
        for (auto& st : chn._stage_arr)
        {
            for (auto& s : st._sect)
            {
                s._x1 = 0;
                s._y1 = 0;
            }
            st._out_mem = 0;
        }
    }
}

void DururEzov::do_process_block (piapi::ProcInfo& proc)
{
    const int n = proc.nbr_spl;
    _param_proc.handle_msg (proc);
    _state_set.process_block (n);
    update_param (false);
    if (_param_proc.is_full_reset ())
        clear_buffers ();

    // These four ramps span the whole block and move before the early return below, so they keep
    // up with their targets even when there is nothing to render. The feedback ramp is advanced
    // chunk by chunk instead.
    for (cdsp::BlockRamp* r : { &_chn_arr[0]._pan, &_chn_arr[1]._pan, &_crossmix, &_mix })
    {
        r->set_len (n);
        r->advance (n);
    }
    _fdbk.set_len (n);

    const int nbr_out = std::min (proc.nbr_chn_out, _nbr_chn);
    if (nbr_out < 1 || proc.nbr_chn_in < 1)
        return;
    const float ts = _inv_fs;

    for (int pos = 0; pos < n; )
    {
        // The LFO is ticked once per chunk of at most 64 samples; the lamp filter smooths the
        // resulting steps.
        const int len = std::min (n - pos, 64);
        _fdbk.advance (len);
        const float fb_beg = _fdbk.get_beg ();
        const float fb_step = _fdbk.get_step ();
        for (int c = 0; c < nbr_out; ++c)
        {
            Channel& chn = _chn_arr[size_t (c)];
            // With a single input channel, both outputs read that one.
            const float* src = proc.src_arr[std::min (c, proc.nbr_chn_in - 1)] + pos;
            float* wet = _buf_wet.data () + size_t (c) * size_t (_buf_len) + pos;

            chn._lfo.tick (len);
            const float w = lfo_to_drive (chn);
            chn._lamp_drive.set_len (len);
            chn._lamp_drive.set_target (w);
            chn._lamp_drive.advance (len);
            const float z = chn._lamp_drive.get_beg ();

            for (int j = 0; j < len; ++j)
            {
                chn._lamp += (z - chn._lamp) * _lamp_coef;
                // Uses the coefficients left by the previous sample, since they depend on the
                // state being updated. As _cb is 1 - 2 _ca, a steady lamp value settles the state
                // at half of it.
                chn._res_state = chn._ca * chn._lamp + chn._cb * chn._res_state;
                const float t = -2.8903718f * chn._res_state;
                // The time constant shrinks with light: about 45 ms at state 0 and about 10.6 ms
                // at state 0.5, so the cell reacts faster when bright than when dark.
                chn._tau = ((0.0036670098f * t + 0.019365031f) * t + 0.044099417f) * t + 0.044954687f;
                chn._ca = ts / (chn._tau + ts);
                chn._cb = 1 - 2 * chn._ca;
                const float res = resistance (chn._res_state);
                // Refreshing 16 sections costs a division each, so it is done every fourth sample;
                // the resistance moves slowly enough between them.
                if ((j & 3) == 0)
                    update_stages_r (chn, res);
                const float g = 25 / res;

                // The feedback is that of the previous sample, already scaled by its gain.
                // Limiting the sum in shape keeps the loop bounded at the input of the first
                // stage.
                float s = shape (src[j] + chn._fdbk);
                float yc = 0;
                for (auto& st : chn._stage_arr)
                {
                    const float ya = st._sect[Sect_A].process (s);
                    // The stage's own feedback uses its previous output, which breaks a loop that
                    // could not be computed otherwise. Its amount, g, rises as the resistance
                    // falls.
                    const float yb = st._sect[Sect_B].process (s + g * st._out_mem);
                    yc = st._sect[Sect_C].process (ya + yb);
                    st._out_mem = yc;
                    const float yd = st._sect[Sect_D].process (s);
                    s = shape (yc + yd);
                }
                // Tapped from section C of the last stage, before section D and the final clipper.
                // The gain is interpolated per sample from the values at the chunk's ends.
                chn._fdbk = yc * (fb_beg + float (j) * fb_step);
                wet[j] = s;
            }
        }
        pos += len;
    }

    const float pm0 = _mix.get_beg ();
    const float pm1 = _mix.get_cur ();
    float* wet0 = _buf_wet.data ();
    if (nbr_out >= 2)
    {
        float* wet1 = wet0 + _buf_len;
        // x = 0 keeps the channels apart, 1 swaps them, -1 swaps them with inverted polarity and
        // 0.5 sends half of each to both sides. The pan gains belong to the destination, so they
        // act after the crossing.
        auto make_mat = [] (float pm, float x, float gl, float gr) {
            dsp::StereoLevel m;
            const float ax = 1 - std::fabs (x);
            m.left_to_left = ax * pm * gl;
            m.left_to_right = x * pm * gr;
            m.right_to_left = x * pm * gl;
            m.right_to_right = ax * pm * gr;
            return m;
        };
        const dsp::StereoLevel m_beg = make_mat (pm0, _crossmix.get_beg (), _chn_arr[0]._pan.get_beg (),
                                                 _chn_arr[1]._pan.get_beg ());
        const dsp::StereoLevel m_end = make_mat (pm1, _crossmix.get_cur (), _chn_arr[0]._pan.get_cur (),
                                                 _chn_arr[1]._pan.get_cur ());
        dsp::mix::Generic::copy_mat_2_2_vlrauto (proc.dst_arr[0], proc.dst_arr[1], wet0, wet1, n, m_beg, m_end);
    }
    else
        dsp::mix::Generic::copy_1_1_vlrauto (proc.dst_arr[0], wet0, n, pm0, pm1);
    // Dry complement of the wet level, so a mix of 0.5 gives half of each. It is added to the
    // output, so it must follow the copy above, which overwrites it. Pan and crossmix do not touch
    // the dry signal.
    for (int c = 0; c < nbr_out; ++c)
        dsp::mix::Generic::mix_1_1_vlrauto (proc.dst_arr[c], proc.src_arr[std::min (c, proc.nbr_chn_in - 1)], n,
                                            1 - pm0, 1 - pm1);
}

} // namespace ziv::pi::drezv
