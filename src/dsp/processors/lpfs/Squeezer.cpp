// Squeezer: a 4x-oversampled four-pole resonant low-pass with saturated, quantized feedback.
#include "dsp/processors/lpfs/Squeezer.h"

#include "dsp/foundation/mix/Align.h"
#include "dsp/foundation/mix/Fpu.h"
#include "dsp/processors/cdsp/HalfBand4x.h"
#include "dsp/processors/cdsp/ProcBlock.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <utility>

namespace ziv::pi::lpfs
{

// ---- Filter variant ------------------------------------------------------------------------

void Squeezer::Variant::set_freq_reso (float f, float r, bool fold_flag) noexcept
{
    _freq = f;
    _reso = r;
    // Kept below the Nyquist frequency, where the tangent would diverge (very low sample rates).
    const float v  = std::min (f / _rate, 0.45f);
    // Feedback gain, proportional to resonance and divided by a cubic in v so that it falls as the
    // cutoff rises. With r = 1 it is 5.5 at v = 0 and about 2.79 at v = 0.25.
    _k = 11 * r / (((8 * v + 5) * v + 6) * v + 2);
    const float w  = std::tan (std::numbers::pi_v<float> * v);
    const float iw = 1 / w;
    // One-pole low-pass coefficients from the bilinear transform, shared by the four stages. At v
    // = 0.25 the tangent is 1, giving _a = 0.5 and _b = 0. The DC gain 2a / (1 + b) is 1 at any
    // cutoff.
    _a = 1 / (iw + 1);
    _b = _a * (1 - iw);
    const float d = v - 0.25f;
    // Output gain blended by resonance: exactly 1 at r = 0. At r = 1 it follows a parabola, 2 at v
    // = 0 and 0.5 at v = 0.25. process_block glides towards it.
    _gain_tgt = r * (24 * d * d + 0.5f) + (1 - r);
    if (fold_flag)
        update_thresh ();
}

void Squeezer::Variant::set_color (float c, bool fold_flag) noexcept
{
    _color    = c;
    // The floor keeps the inverse step finite when the color is 0.
    _step     = std::max (c, 1.0f / 1024);
    _step_inv = 1 / _step;
    const float u = 1 - c;
    // Runs from 0 at c = 0 to 1.5 at c = 1. Above 1 the correction goes past the quantized value:
    // c = 0.75 gives about 1.477.
    _amount   = 1.5f * (1 - u * u * u);
    if (fold_flag)
        update_thresh ();
}

void Squeezer::Variant::update_thresh () noexcept
{
    // Depends on color and resonance, so both setters call this. With both within 0 to 1 the
    // threshold stays between 0.125 and 1.25, and the division below is defined.
    _thr     = 1.25f - _color - 0.125f * _reso;
    _thr_inv = 1 / _thr;
    _thr_2   = 2 * _thr;
}

template <int FOLD>
void Squeezer::Variant::process_block (float* data, int n) noexcept
{
    float s0 = _s[0], s1 = _s[1], s2 = _s[2], s3 = _s[3];
    float x1 = _x1;
    float g  = _gain_cur;
    for (int i = 0; i < n; ++i)
    {
        g += (_gain_tgt - g) * _gain_coef;

        // Offset soft saturator in the feedback, 0 when s3 is 0.
        const float f  = std::clamp (s3 + 0.125f, -1.0f, 1.0f);
        // The curve reaches 1 at f = 1 with zero slope, so it joins the clamp without a corner.
        const float p  = f + f * (std::fabs (f) - f * f);
        // The constant is the curve's value at rest: f = 0.125 gives 0.125 + 0.125 x (0.125 -
        // 0.015625) = 0.138671875. It must be recomputed if the 0.125 offset changes, or a silent
        // filter would feed back a constant.
        float       fb = _k * (p - 0.138671875f);
        // Truncation goes towards zero: with a step of 0.75, 0.8 becomes 0.75 and 0.5 becomes 0.
        const float q  = std::trunc (fb * _step_inv) * _step;
        fb += (q - fb) * _amount;
        const float u = data[i] - fb;

        if constexpr (FOLD == Fold_HARD)
        {
            if (std::fabs (s2) > _thr)
                s2 = -s2;
        }
        else if constexpr (FOLD == Fold_SOFT)
        {
            if (std::fabs (s2) > _thr)
                s2 = -s2;
            else
            {
                // Equals s2 x (1 - 2h^8): nearly unchanged for small h, and -s2 at h = 1, where it
                // meets the flipped branch without a jump.
                const float h  = s2 * _thr_inv;
                const float h2 = h * h;
                const float h4 = h2 * h2;
                s2 = (1 - h4 * h4) * _thr_2 * h - s2;
            }
        }

        auto lim = [] (float s) {
            // Leaves values within -1 to 1 alone and bends larger ones back: 2 becomes 1.5 and 3
            // becomes 1.
            const float d = std::clamp (s, -1.0f, 1.0f) - s;
            return s + 0.5f * d * std::fabs (d);
        };
        // All four limited copies are taken before any state is overwritten. Each one serves as
        // its stage's previous output and as the next stage's previous input.
        const float b0 = lim (s0), b1 = lim (s1), b2 = lim (s2), b3 = lim (s3);
        s0 = _a * (x1 + u) - _b * b0;
        s1 = _a * (s0 + b0) - _b * b1;
        s2 = _a * (s1 + b1) - _b * b2;
        s3 = _a * (s2 + b2) - _b * b3;
        x1 = u;
        data[i] = s3 * g;
    }
    _s[0] = s0; _s[1] = s1; _s[2] = s2; _s[3] = s3;
    _x1 = x1;
    _gain_cur = g;
}

// ---- Processor -----------------------------------------------------------------------------

Squeezer::Squeezer (piapi::HostInterface& host)
: _host (host)
, _param_proc (_state_set)
, _chn_arr (2)
{
    dsp::mix::Align::setup ();
    auto& ds = _desc.use_desc_set ();
    _state_set.init (piapi::ParamCateg_GLOBAL, ds);
    _state_set.set_val_nat (ds, Param_FREQ, 5120);
    _state_set.set_val_nat (ds, Param_RESO, 0.25);
    _state_set.set_val_nat (ds, Param_COLOR, 0.75);
    _state_set.set_val_nat (ds, Param_DRIVE, 4);
    _state_set.set_val_nat (ds, Param_FOLD, 0);
    _state_set.set_glide_time (Param_FREQ, 0.010);
    _state_set.set_glide_time (Param_DRIVE, 0.010);

    for (auto* f : { &_flag_freq, &_flag_color, &_flag_drive, &_flag_fold })
        f->add_observer (_flag_main);
    _state_set.state_at (Param_FREQ).change_flag.add_observer (_flag_freq);
    // Resonance shares the frequency flag because the feedback and output gains are computed from
    // both.
    _state_set.state_at (Param_RESO).change_flag.add_observer (_flag_freq);
    _state_set.state_at (Param_COLOR).change_flag.add_observer (_flag_color);
    _state_set.state_at (Param_DRIVE).change_flag.add_observer (_flag_drive);
    _state_set.state_at (Param_FOLD).change_flag.add_observer (_flag_fold);

    // Gives each variant working pole coefficients before the first reset. Thresholds keep their
    // initial values.
    for (auto& c : _chn_arr)
        for (auto& v : c._var)
            v.set_freq_reso (1000, 0, false);
}

double Squeezer::do_get_param_val (piapi::ParamCateg /*categ*/, int index, int /*note_id*/) const
{
    return _state_set.get_val_tgt_nrm (index);
}

int Squeezer::do_reset (double sample_freq, int max_block_size, int& latency)
{
    latency = 0;
    _sample_freq = float (sample_freq);
    _state_set.change_sample_rate (sample_freq);
    _state_set.settle_all ();

    const auto& hb = cdsp::HalfBand4x::use_std ();
    const float rate4 = 4 * _sample_freq;
    for (auto& c : _chn_arr)
    {
        c._us.set_coefs (hb._coef_42.data (), hb._coef_21.data ());
        c._ds.set_coefs (hb._coef_42.data (), hb._coef_21.data ());
        for (auto& v : c._var)
        {
            v._rate      = rate4;
            // Dividing by the oversampled rate keeps the glide time constant across sample rates:
            // at 44.1 kHz this is 1378.125 / 176400 = 1/128.
            v._gain_coef = 1378.125f / rate4;
        }
    }
    const size_t len = cdsp::work_buf_len (std::max (max_block_size, 1));
    _buf.resize (len);
    _buf_ovr.resize (len * 4);

    // Needs the rates set above, since set_freq_reso divides by them. It also has to precede
    // clear_buffers, which copies the new gains as starting points.
    update_param (true);
    clear_buffers ();
    _param_proc.steady_pending = true;
    _state  = State_ACTIVE;
    latency = cdsp::HalfBand4x::compute_latency (hb._coef_42.data (), hb._coef_21.data (), sample_freq);
    return 0;
}

void Squeezer::clear_buffers () noexcept
{
    for (auto& c : _chn_arr)
    {
        c._us.clear_buffers ();
        c._ds.clear_buffers ();
        for (auto& v : c._var)
        {
            std::fill (std::begin (v._s), std::end (v._s), 0.0f);
            v._x1       = 0;
            v._gain_cur = v._gain_tgt;
        }
    }
    _gain_in_old  = _gain_in;
    _gain_out_old = _gain_out;
}

void Squeezer::update_param (bool force)
{
    if (_flag_main.get_state ())
        _flag_main.reset ();
    else if (! force)
        return;

    auto end = [this] (int p) { return float (_state_set.block_end_nat (p)); };
    bool freq_flag  = _flag_freq.get_state () || force;
    bool color_flag = _flag_color.get_state () || force;
    _flag_freq.reset ();
    _flag_color.reset ();

    if (_flag_fold.get_state () || force)
    {
        _flag_fold.reset ();
        // The clamped result indexes _var, so it must stay within the enumeration's three
        // variants.
        _fold = std::clamp (int (std::lrint (end (Param_FOLD))), 0, 2);
        // The newly selected variant gets fresh coefficients.
        freq_flag  = true;
        color_flag = true;
    }
    const bool fold_flag = (_fold != Fold_NONE);
    if (freq_flag)
    {
        const float f = end (Param_FREQ);
        const float r = end (Param_RESO);
        // Only the selected variant is updated. The others keep their old coefficients, which is
        // why a fold change forces both refreshes.
        for (auto& c : _chn_arr)
            c._var[size_t (_fold)].set_freq_reso (f, r, fold_flag);
    }
    if (color_flag)
    {
        const float col = end (Param_COLOR);
        // Comes after the frequency step, so when both are due the final threshold uses the new
        // resonance and the new color.
        for (auto& c : _chn_arr)
            c._var[size_t (_fold)].set_color (col, fold_flag);
    }
    if (_flag_drive.get_state () || force)
    {
        _flag_drive.reset ();
        const float d = end (Param_DRIVE);
        _gain_in  = d;
        // Compensates the drive within limits: a drive of 2 gives 0.5, 4 or more gives 0.25, and 1
        // or less gives 1.
        _gain_out = std::clamp (1 / d, 0.25f, 1.0f);
    }
}

void Squeezer::do_process_block (piapi::ProcInfo& proc)
{
    using dsp::mix::Fpu;
    _param_proc.handle_msg (proc);
    const bool steady = _param_proc.steady_req;
    const bool clear  = _param_proc.clear_req;
    if (steady)
    {
        _gain_in_old  = _gain_in;
        _gain_out_old = _gain_out;
    }

    const int nbr_spl = proc.nbr_spl;
    const int nbr_chn = std::min (std::min (proc.nbr_chn_in, proc.nbr_chn_out), 2);
    float* buf = _buf.data ();
    float* ovr = _buf_ovr.data ();
    for (int pos = 0; pos < nbr_spl; pos += 64)
    {
        const int n = std::min (64, nbr_spl - pos);
        // Advances the parameters by this piece first, so that update_param reads their values at
        // its end.
        _state_set.process_block (n);
        update_param (false);
        if (clear)
            clear_buffers ();
        // Skips the gain ramps in the first piece only. Later pieces ramp as usual.
        if (steady && pos == 0)
        {
            _gain_in_old  = _gain_in;
            _gain_out_old = _gain_out;
        }

        for (int ch = 0; ch < nbr_chn; ++ch)
        {
            Channel& c = _chn_arr[size_t (ch)];
            Fpu::copy_1_1_vlrauto (buf, proc.src_arr[ch] + pos, n, _gain_in_old, _gain_in);
            for (int i = 0; i < n; ++i)
                buf[i] = std::clamp (buf[i], -2.0f, 2.0f);
            c._us.process_block (ovr, buf, n);
            Variant& v = c._var[size_t (_fold)];
            // The fold type is chosen once per piece, which keeps the test out of the sample loop.
            switch (_fold)
            {
            case Fold_HARD: v.process_block<Fold_HARD> (ovr, n * 4); break;
            case Fold_SOFT: v.process_block<Fold_SOFT> (ovr, n * 4); break;
            default:        v.process_block<Fold_NONE> (ovr, n * 4); break;
            }
            c._ds.process_block (buf, ovr, n);
            Fpu::copy_1_1_vlrauto (proc.dst_arr[ch] + pos, buf, n, _gain_out_old, _gain_out);
        }
        // Moved on only after the channel loop, so both channels ramp between the same two gains.
        _gain_in_old  = _gain_in;
        _gain_out_old = _gain_out;
    }
    cdsp::copy_to_extra_outputs (proc, nbr_chn, nbr_spl);
}

} // namespace ziv::pi::lpfs
