// Transistor wah pedal modelled from its component values: a high-pass gain stage, a resonant
// biquad whose feedback follows the pedal through a potentiometer taper, and a soft asymmetric
// saturation.
#include "dsp/processors/wah2/Wah2.h"

#include "dsp/foundation/fstb/Approx.h"
#include "dsp/foundation/fstb/fnc.h"
#include "dsp/foundation/mix/Align.h"
#include "dsp/foundation/mix/Fpu.h"
#include "dsp/processors/cdsp/ProcBlock.h"

#include <algorithm>
#include <cmath>

namespace ziv::pi::wah2
{

// Derives two filter stages from a table of component values and runs each channel through them
// and a saturation. update_param works in two layers: a model change rebuilds both stages, then a
// pedal move only blends the stored _d and _e sets into the stage 2 denominator. do_reset forces
// both layers before audio runs. Rows are indexed by Type, so their order must match that enum.
const std::array<Wah2::Model, Type_NBR_ELT> Wah2::_spec_arr = { {
    { 22000, 100000, 470000, 390, 250, 1e-8f, 1e-8f, 68000, 33000, 2, 0.5f, 1500 },       // GCB-95
    { 22000, 100000, 470000, 510, 650, 1e-8f, 1e-8f, 68000, 33000, 1, 0.5f, 1500 },       // V-847
    { 22000, 100000, 470000, 470, 250, 1e-8f, 1e-8f, 68000, 33000, 2, 0.66f, 1500 },      // Original
    { 22000, 100000, 470000, 470, 250, 1e-8f, 1e-8f, 68000, 100000, 2, 0.5f, 1500 },      // McCoy
    { 22000, 100000, 470000, 510, 250, 1.5e-8f, 8e-9f, 68000, 47000, 2, 0.5f, 800 },      // Vocal
    { 22000, 100000, 470000, 150, 1200, 1e-8f, 4.7e-8f, 220000, 150000, 0, 0.5f, 100 }    // Extreme
} };

namespace
{

inline float par (float x, float y) noexcept
{
    return x * y / (x + y);
}

constexpr float pi_f = 3.14159265358979f;

} // namespace

// Clears the signal memories only. The stage 1 coefficients must survive, since update_param
// rewrites them just on a model change or a forced update.
void Wah2::Channel::clear_buffers () noexcept
{
    _x1 = 0;
    _y1 = 0;
    _mem_x.fill (0);
    _mem_y.fill (0);
}

Wah2::Wah2 (piapi::HostInterface& host)
    : _host (host)
    , _param_proc (_state_set)
{
    dsp::mix::Align::setup ();
    auto& ds = _desc.use_desc_set ();
    _state_set.init (piapi::ParamCateg_GLOBAL, ds);
    _state_set.set_val_nat (ds, Param_POS, 0.5);
    _state_set.set_val_nat (ds, Param_TYPE, Type_GCB95);
    // Each parameter has its own flag, and both feed the shared one, so update_param can leave
    // after one test when nothing moved and otherwise tell which layer to redo.
    _param_change_flag_pos.add_observer (_param_change_flag);
    _param_change_flag_type.add_observer (_param_change_flag);
    _state_set.state_at (Param_POS).change_flag.add_observer (_param_change_flag_pos);
    _state_set.state_at (Param_TYPE).change_flag.add_observer (_param_change_flag_type);
    // Only the position glides; the model is a discrete choice and switches in one step.
    _state_set.set_glide_time (Param_POS, 0.01);
}

int Wah2::do_get_state () const
{
    return _state;
}

double Wah2::do_get_param_val (piapi::ParamCateg /*categ*/, int index, int /*note_id*/) const
{
    return _state_set.get_val_tgt_nrm (index);
}

int Wah2::do_reset (double sample_freq, int /*max_block_size*/, int& latency)
{
    latency = 0;
    _sample_freq = float (sample_freq);
    _inv_fs = 1.0f / _sample_freq;
    _state_set.change_sample_rate (sample_freq);
    _state_set.settle_all ();
    _param_change_flag_pos.set ();
    _param_change_flag_type.set ();
    // Needs the new _inv_fs and the settled parameters, so it comes after both.
    update_param (true);
    _param_proc.steady_pending = true;
    clear_buffers ();
    _state = State_ACTIVE;
    return 0;
}

void Wah2::do_process_block (piapi::ProcInfo& proc)
{
    const int nbr_chn = std::min ({ proc.nbr_chn_in, proc.nbr_chn_out, _nbr_chn });
    const int nbr_spl = proc.nbr_spl;

    _param_proc.handle_msg (proc);
    _state_set.process_block (nbr_spl);
    update_param (false);
    if (_param_proc.clear_req)
        clear_buffers ();

    for (int c = 0; c < nbr_chn; ++c)
    {
        Channel& chn = _chn_arr[size_t (c)];
        const float* src = proc.src_arr[c];
        float* dst = proc.dst_arr[c];
        // The state is held in locals during the loop and must be written back afterwards, or the
        // next block would start from stale memories.
        float x1 = chn._x1;
        float y1 = chn._y1;
        float sx1 = chn._mem_x[0];
        float sx2 = chn._mem_x[1];
        float sy1 = chn._mem_y[0];
        float sy2 = chn._mem_y[1];
        for (int i = 0; i < nbr_spl; ++i)
        {
            // Stage 1: inverting high-pass gain stage.
            const float x = src[i];
            const float s1 = chn._b0 * x + chn._b1 * x1 - chn._a1 * y1;
            x1 = x;
            y1 = s1;

            // Stage 2: resonator with the pedal-dependent feedback, then the saturation, a
            // little of which goes back into the loop.
            const float v = (_b0 * s1 + _b1 * sx1 + _b2 * sx2 - _a1 * sy1 - _a2 * sy2) * _inv_a0;
            const float o = saturate (v);
            sx2 = sx1;
            sx1 = s1;
            sy2 = sy1;
            // In the linear range o equals v and nothing changes. At v = 1.2 the output is 1.0 and
            // the loop keeps 1.19, so the resonance is only slightly held back.
            sy1 = v + 0.05f * (o - v);
            dst[i] = o;
        }
        chn._x1 = x1;
        chn._y1 = y1;
        chn._mem_x = { sx1, sx2 };
        chn._mem_y = { sy1, sy2 };
    }
    cdsp::copy_to_extra_outputs (proc, nbr_chn, nbr_spl);
}

void Wah2::update_param (bool force)
{
    if (! (_param_change_flag.get_state () || force))
        return;
    _param_change_flag.reset ();

    if (_param_change_flag_type.get_state () || force)
    {
        _param_change_flag_type.reset ();
        _type = fstb::round_index_s (_state_set.block_end_nat (Param_TYPE), Type_NBR_ELT);
        const Model& c = _spec_arr[size_t (_type)];

        const float m = 0.025f * c._c0 / 3.7f + c._c3;
        // The collector-side resistances in parallel over m give the inverting gain. For the first
        // row, 17366 / 538.6 makes g about -32.2.
        const float g = -par (par (c._c0, c._c1), c._c2) / m;
        _gain = g;
        // The load sets the damping of the resonator: a smaller h gives a lower q below.
        float h = c._c8;
        if (c._c9 == 1)
            h = par (c._c8, c._c7);
        else if (c._c9 == 2)
            h = par (c._c8, c._c4 * m);

        // Stage 1: g s / (s + 1) at fh.
        const float fh = 0.5f / (pi_f * c._c7 * c._c6);
        // Bilinear transform of the high-pass, with the corner prewarped. 68000 ohms and 1e-8 F
        // put fh at about 234 Hz.
        const float k = fstb::Approx::prewarp_cot (fh * _inv_fs);
        const float inv = fstb::Approx::rcp_nr1 (k + 1);
        for (auto& chn : _chn_arr)
        {
            chn._b0 = g * k * inv;
            chn._b1 = -g * k * inv;
            chn._a1 = (1 - k) * inv;
        }

        // Stage 2: the inductor-capacitor resonator.
        const float f0 = 0.5f / (pi_f * std::sqrt (c._c10 * c._c5));
        _f0 = f0;
        // Q of a parallel resonant circuit, R * sqrt(C / L). The first row gives about 2.7 at an
        // f0 of about 2251 Hz.
        const float q = std::sqrt (c._c5 / c._c10) * par (h, c._c7);
        const float u = c._c11 / (c._c7 + c._c11);
        const float v = 0.5f / (pi_f * f0 * c._c7 * c._c5);
        const float w0 = 2 * pi_f * f0 * _inv_fs;
        const float s = std::sin (w0);
        const float co = std::cos (w0);
        const float alpha = s / (2 * q);
        // The numerator is the resonator's own denominator scaled by the divider u, plus a
        // band-pass part weighted by v.
        _b0 = u * (1 + alpha) + (s * 0.5f) * v;
        _b1 = -2 * u * co;
        _b2 = u * (1 - alpha) - (s * 0.5f) * v;
        _d0 = 1 + alpha;
        _d1 = -2 * co;
        _d2 = 1 - alpha;
        // The _e set is a high-pass numerator times -g. Added to the denominator, it enlarges the
        // s^2 term and so pulls the resonance below f0.
        _e0 = -g * (1 + co) * 0.5f;
        _e2 = _e0;
        _e1 = g * (1 + co);

        // _d and _e have just changed, so the blended denominator must be rebuilt even if the
        // pedal did not move.
        _param_change_flag_pos.set ();
    }

    if (_param_change_flag_pos.get_state () || force)
    {
        _param_change_flag_pos.reset ();
        const float p = float (_state_set.block_end_nat (Param_POS));
        const float b = 1 - p;
        // The taper runs from 0.923 at position 0 to 0 at position 1. Resonance is near f0 /
        // sqrt(1 - g * taper), so the first row sweeps from about 406 Hz up to 2251 Hz.
        const float taper = ((0.0342f * b - 0.261f) * b + 1.15f) * b;
        _a0 = _e0 * taper + _d0;
        _a1 = _e1 * taper + _d1;
        _a2 = _e2 * taper + _d2;
        // Both _e0 and the taper are non-negative, so _a0 does not fall below _d0 and the division
        // holds.
        _inv_a0 = 1 / _a0;
    }
}

void Wah2::clear_buffers () noexcept
{
    for (auto& chn : _chn_arr)
        chn.clear_buffers ();
}

} // namespace ziv::pi::wah2
