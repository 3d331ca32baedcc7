// Diode clipper: drive, band-limited hard pre-clipper, RC low-pass with antiparallel diodes at 4x.
#include "dsp/processors/dclip/DiodeClipper.h"

#include "dsp/foundation/fstb/Approx.h"
#include "dsp/foundation/mix/Align.h"
#include "dsp/foundation/mix/Fpu.h"
#include "dsp/processors/cdsp/ProcBlock.h"

#include <algorithm>
#include <initializer_list>
#include <cmath>
#include <numbers>

namespace ziv::pi::dclip
{

namespace
{

// Rows Is+, n+, Is-, n- of the four diode pairs.
constexpr double diode_param_arr[4][4] = {
    { 1e-16, 1.37931025, 1e-16, 1.37931025 }, // Sym-H
    { 1e-16, 1.37931025, 1e-7, 5.51724100 },  // Asym-H
    { 8e-6, 13.7931023, 8e-6, 13.7931023 },   // Sym-S
    { 5e-6, 13.7931023, 1e-5, 27.5862045 },   // Asym-S
};

// Turns a log2 into a natural logarithm; its inverse, 1.442695, does the reverse in exp_fast.
constexpr float ln2 = 0.693147181f;

inline float ln_fast (float z) noexcept { return fstb::Approx::log2a (z) * ln2; }
inline float exp_fast (float u) noexcept { return fstb::Approx::exp2a (u * 1.442695f); }

} // namespace

// ---- Pre-clipper ---------------------------------------------------------------------------

float DiodeClipper::PreClipper::process_sample (float x) noexcept
{
    // The output is the oldest of four clipped samples, three behind the input. The delay leaves
    // two samples on each side of a crossing still open to correction: x[n-3] and x[n-2] before
    // it, x[n-1] and x[n] after.
    const float l = _lvl;
    const float v = std::clamp (x, -l, l);
    _dly[3] = _dly[2];
    _dly[2] = _dly[1];
    _dly[1] = _dly[0];
    _dly[0] = v;

    // Parabola through x[n-2], x[n-1], x[n] at t = -1, 0, 1; its crossings of +/-L between
    // x[n-2] and x[n-1] get a 4-point polyBLAMP correction.
    const float a = (_x2 + x) * 0.5f - _x1;
    // The parabola is a t^2 + b t + x[n-1]. For samples 0.5, 1.5, 2 and L = 1, a = -0.25 and b =
    // 0.75; the roots are about -0.56 and 3.56, and only the first lies in the interval.
    const float b = (x - _x2) * 0.5f;
    // The roots divide by 2a, so zero must not reach them; three equal samples, as in silence,
    // stop here with nothing to correct.
    if (a != 0)
    {
        for (const float lev : { l, -l })
        {
            const float disc = b * b - 4 * a * (_x1 - lev);
            // A curve that only touches the level has no corner to smooth. Written as a negation,
            // the test also turns away NaN.
            if (! (disc > 0))
                continue;
            const float r = std::sqrt (disc);
            for (const float t : { (-b + r) / (2 * a), (-b - r) / (2 * a) })
            {
                // The interval is half open so that a crossing exactly on a sample counts once: it
                // is t = 0 in this call and t = -1 in the next.
                if (! (t >= -1 && t < 0))
                    continue;
                const float d  = t + 1;
                const float m  = 2 * a * t + b;
                // The correction takes the level's sign, not the slope's: entering or leaving the
                // clip at +L, the slope drops by |m|, so both corners are pulled down, and at -L
                // both are pulled up. The cap of 8 bounds the correction on very steep input.
                const float k  = std::copysign (std::min (std::fabs (m), 8.0f), lev);
                const float d2 = d * d;
                const float d3 = d2 * d;
                const float d4 = d2 * d2;
                const float d5 = d4 * d;
                // At d = 0 the corner sits on x[n-2] and the weights, newest sample first, are 0,
                // 1/120, 7/30, 1/120; at d = 1 they have moved one place, to 1/120, 7/30, 1/120,
                // 0.
                _dly[0] -= k * (d5 / 120);
                _dly[1] -= k * (-d5 / 40 + d4 / 24 + d3 / 12 + d2 / 12 + d / 24 + 1.0f / 120);
                _dly[2] -= k * (d5 / 40 - d4 / 12 + d2 / 3 - d / 2 + 7.0f / 30);
                _dly[3] -= k * (-d5 / 120 + d4 / 24 - d3 / 12 + d2 / 12 - d / 24 + 1.0f / 120);
            }
        }
    }
    // The history keeps unclipped input, since crossings cannot be found in samples already held
    // at the level.
    _x2 = _x1;
    _x1 = x;
    return _dly[3];
}

// ---- Diode stage ---------------------------------------------------------------------------

void DiodeClipper::DiodeStage::set_sample_freq (float fs) noexcept
{
    // fs is the base rate. The stage runs at 4 fs, so the trapezoidal rule's 2/T is 8 fs, and the
    // state update needs twice that.
    _k     = 8 * fs;
    _m16fs = -16 * fs;
    _dirty = true;
}

void DiodeClipper::DiodeStage::set_cutoff (float fc) noexcept
{
    _c     = float (1.0 / (double (_r) * 2 * std::numbers::pi * double (fc)));
    _dirty = true;
}

void DiodeClipper::DiodeStage::set_diodes (double is_p, double n_p, double is_n, double n_n) noexcept
{
    _is_p  = float (is_p);
    _n_p   = float (n_p);
    _is_n  = float (is_n);
    _n_n   = float (n_n);
    _dirty = true;
}

// Folds the trapezoidal step of the RC and diode equation into y = q - a exp (b y), which the
// Wright omega function solves with w = b q + ln (a b). On the negative side a and b are both
// negative, so their product stays positive for the logarithm.
void DiodeClipper::DiodeStage::update_constants () noexcept
{
    const float rc = _r * _c;
    const float g  = 1 / (_k * rc + 1);
    _inv_rc = 1 / rc;
    _rcg    = rc * g;
    _a_p    = g * _r * _is_p;
    _a_n    = -g * _r * _is_n;
    _b_p    = 1 / (_vt * _n_p);
    _b_n    = -1 / (_vt * _n_n);
    _c_p    = ln_fast (_a_p * _b_p);
    _c_n    = ln_fast (_a_n * _b_n);
    _v_p    = _vt * _n_p;
    _v_n    = -_vt * _n_n;
    _dirty  = false;
}

float DiodeClipper::DiodeStage::process_sample (float x) noexcept
{
    if (_dirty)
        update_constants ();
    // The sign of p picks the one diode solved for in this sample. The two branches meet at p = 0:
    // there q = a, omega is a b, and since v b = 1 the exact solution is y = 0.
    const float p   = x * _inv_rc - _s;
    const bool  neg = (p < 0);
    const float a   = neg ? _a_n : _a_p;
    const float b   = neg ? _b_n : _b_p;
    const float c   = neg ? _c_n : _c_p;
    const float v   = neg ? _v_n : _v_p;
    const float q   = _rcg * p + a;
    const float w   = b * q + c;

    // Wright omega of w: first guess, then one Newton step.
    float o;
    // The guesses join up: the cubic reaches 0 near w = -3.34 and about 5.92 at w = 8, where w -
    // ln (w) gives the same. From a guess of 0, the Newton step yields exp (w).
    if (w >= 8)
        o = w - ln_fast (w);
    else if (w > -3.3414595f)
        o = ((-0.0013142931f * w + 0.047759313f) * w + 0.36319527f) * w + 0.63131833f;
    else
        o = 0;
    const float om = o - (o - exp_fast (w - o)) / (o + 1);

    const float y = q - v * om;
    // Trapezoidal state for the next sample; it needs the solved y, so it comes last.
    _s = _m16fs * y - _s;
    return y;
}

// ---- Processor -----------------------------------------------------------------------------

DiodeClipper::DiodeClipper (piapi::HostInterface& host)
: _host (host)
, _param_proc (_state_set)
, _chn_arr (2)
, _buf (_max_sub)
, _buf_ovr (_max_sub * 4)
{
    dsp::mix::Align::setup ();
    auto& ds = _desc.use_desc_set ();
    _state_set.init (piapi::ParamCateg_GLOBAL, ds);
    _state_set.set_val_nat (ds, Param_GAIN, 1.0);
    _state_set.set_val_nat (ds, Param_CUTOFF, 20480);
    _state_set.set_val_nat (ds, Param_SHAPE, 0);
    _state_set.set_val_nat (ds, Param_PRECLIP, 100);
    for (int p = 0; p < Param_NBR_ELT; ++p)
        _state_set.state_at (p).change_flag.add_observer (_param_change_flag);
    _state_set.set_glide_time (Param_GAIN, 0.010);

    const auto& hb = use_coefs ();
    for (auto& c : _chn_arr)
    {
        c._us.set_coefs (hb._coef_42.data (), hb._coef_21.data ());
        c._ds.set_coefs (hb._coef_42.data (), hb._coef_21.data ());
    }
}

// The design runs once, on first use, and all instances share the result; the constructor's call
// keeps that work out of block processing.
const cdsp::HalfBand4x& DiodeClipper::use_coefs ()
{
    static const cdsp::HalfBand4x hb = cdsp::HalfBand4x::design (0.255, 0.01);
    return hb;
}

double DiodeClipper::do_get_param_val (piapi::ParamCateg /*categ*/, int index, int /*note_id*/) const
{
    return _state_set.get_val_tgt_nrm (index);
}

int DiodeClipper::do_reset (double sample_freq, int /*max_block_size*/, int& latency)
{
    _state_set.change_sample_rate (sample_freq);
    _state_set.settle_all ();

    const float fs = float (sample_freq);
    const float k  = fstb::Approx::prewarp_cot (5 / fs);
    for (auto& c : _chn_arr)
    {
        c._diode.set_sample_freq (fs);
        // A one-pole high-pass at 5 Hz: b0 and b1 cancel, so a constant offset is removed
        // entirely.
        c._dc._b[0] = k / (1 + k);
        c._dc._b[1] = -k / (1 + k);
        c._dc._a[1] = (1 - k) / (1 + k);
    }

    // The pre-clipper's 3 samples at 4x add 0.75 base-rate samples.
    const auto& hb = use_coefs ();
    const double gd = cdsp::HalfBand4x::compute_group_delay (hb._coef_42.data (), hb._coef_21.data (), sample_freq);
    latency = int (std::nearbyint (float (gd) + 0.75f));

    // This starts a glide towards the new gain, and clear_buffers below then jumps to the target
    // and cancels it, so the order matters.
    update_param (true);
    _param_change_flag.reset ();
    _param_proc.steady_pending = true;
    clear_buffers ();
    _state = State_ACTIVE;
    return 0;
}

void DiodeClipper::clear_buffers () noexcept
{
    for (auto& c : _chn_arr)
    {
        c._us.clear_buffers ();
        c._ds.clear_buffers ();
        c._diode.clear_buffers ();
        c._dc.clear_buffers ();
    }
    _gain_cur   = _gain_tgt;
    _gain_step  = 0;
    _glide_left = 0;
}

void DiodeClipper::update_param (bool force)
{
    if (_param_change_flag.get_state ())
        _param_change_flag.reset ();
    else if (! force)
        return;

    const float fc = float (_state_set.block_end_nat (Param_CUTOFF));
    const float g  = float (_state_set.block_end_nat (Param_GAIN));
    // Rounding and clamping keep the row inside the four-row table.
    const int   row = std::clamp (int (std::lrint (_state_set.target_nat (Param_SHAPE))), 0, 3);
    const float lvl = float (_state_set.block_end_nat (Param_PRECLIP));
    _gain_tgt   = g;
    // Uses the previous block's length; do_process_block rescales the step afterwards if the
    // length has changed.
    _gain_step  = (g - _gain_cur) * _inv_blk_len;
    _glide_left = _blk_len;
    const auto& d = diode_param_arr[row];
    for (auto& c : _chn_arr)
    {
        c._diode.set_cutoff (fc);
        c._diode.set_diodes (d[0], d[1], d[2], d[3]);
        c._pre.set_level (lvl);
    }
}

void DiodeClipper::do_process_block (piapi::ProcInfo& proc)
{
    const int nbr_spl = proc.nbr_spl;
    _param_proc.handle_msg (proc);
    _state_set.process_block (nbr_spl);
    update_param (false);
    if (_param_proc.clear_req)
        clear_buffers ();

    if (nbr_spl != _blk_len)
    {
        _blk_len     = nbr_spl;
        _inv_blk_len = 1.0f / float (std::max (nbr_spl, 1));
        if (_glide_left > 0 && _gain_step != 0)
        {
            _gain_step  = _inv_blk_len * (_gain_tgt - _gain_cur);
            _glide_left = _blk_len;
        }
    }

    // Drive below unity is undone at the output, and drive above it is kept as added level: g =
    // 0.5 gives 4 in and 0.25 out, net 1, while g = 4 gives 32 and 0.125, net 4.
    auto out_gain = [] (float g) { return (g < 1) ? 0.125f / g : 0.125f; };
    const int nbr_chn = std::min (std::min (proc.nbr_chn_in, proc.nbr_chn_out), 2);
    for (int pos = 0; pos < nbr_spl; pos += _max_sub)
    {
        const int len   = std::min (_max_sub, nbr_spl - pos);
        const float g_beg = _gain_cur;
        float g_end = g_beg;
        if (_glide_left > 0)
        {
            g_end = g_beg + float (len) * _gain_step;
            _glide_left -= len;
        }
        if (_glide_left <= 0)
        {
            _glide_left = 0;
            _gain_step  = 0;
            // Landing on the target itself drops the rounding error gathered over the steps.
            g_end       = _gain_tgt;
        }
        // Advanced before the channel loop, so both channels use the same g_beg to g_end ramp.
        _gain_cur = g_end;

        for (int ch = 0; ch < nbr_chn; ++ch)
        {
            Channel& c   = _chn_arr[size_t (ch)];
            float*   dst = proc.dst_arr[ch] + pos;
            float*   ovr = _buf_ovr.data ();
            dsp::mix::Fpu::copy_1_1_vlr (_buf.data (), proc.src_arr[ch] + pos, len, 8 * g_beg, 8 * g_end);
            c._us.process_block (ovr, _buf.data (), len);
            for (int i = 0; i < len * 4; ++i)
                ovr[i] = c._diode.process_sample (c._pre.process_sample (ovr[i]));
            c._ds.process_block (dst, ovr, len);
            dsp::mix::Fpu::scale_1_vlrauto (dst, len, out_gain (g_beg), out_gain (g_end));
            // The asymmetric diode pairs shift the signal's mean, so the offset is removed after
            // clipping, in place.
            c._dc.process_block (dst, dst, len);
        }
    }
    cdsp::copy_to_extra_outputs (proc, nbr_chn, nbr_spl);
}

} // namespace ziv::pi::dclip
