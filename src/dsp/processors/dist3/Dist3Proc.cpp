// Engine of the third distortion: filters, bias, slew limiters, oversampled shaping and supply.
#include "dsp/processors/dist3/Dist3Proc.h"

#include "dsp/foundation/fstb/Approx.h"
#include "dsp/foundation/mix/Fpu.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace ziv::pi::dist3
{

// ---- Slew limiter --------------------------------------------------------------------------

void Dist3Proc::Slew::set_sample_freq (float fs) noexcept
{
    _rate     = fs;
    _inv_rate = 1 / fs;
    set_rates (_rate_rise);
}

// Turns a speed in units per second into the largest change per sample: at 176400 Hz, 250 gives
// steps of about 0.0014. A speed of 0 freezes the output at its last value.
void Dist3Proc::Slew::set_rates (float r) noexcept
{
    _rate_rise = r;
    _rate_fall = r;
    _step_rise = r * _inv_rate;
    _step_fall = r * _inv_rate;
}

void Dist3Proc::Slew::process_block (float* data, int n) noexcept
{
    float s = _state;
    for (int i = 0; i < n; ++i)
    {
        // The bounds are relative to the previous output, not to the previous input, so a jump
        // becomes a straight slope that goes on until it catches up with the signal.
        s = std::clamp (data[i], s - _step_fall, s + _step_rise);
        data[i] = s;
    }
    _state = s;
}

// ---- Filter designs ------------------------------------------------------------------------

float Dist3Proc::prewarp (float f, float inv_fs) noexcept
{
    // Polynomial over x, close to cot (pi * x) up to x = 0.5. A quarter of the rate gives about 1,
    // and half the rate gives about 0. As x is a divisor, f must not be 0.
    const float x = f * inv_fs;
    return (0.318309873f - 1.04719758f * x * x - 0.86128545f * x * x * x * x) * fstb::Approx::rcp_est (x);
}

// Substitutes s = k (1 - z^-1) / (1 + z^-1) in 1 / (s + 1), with k from prewarp (). The gain is 1
// at DC and 0 at Nyquist.
void Dist3Proc::design_lpf1 (float b[2], float a[2], float k) noexcept
{
    const float r = 1 / (1 + k);
    b[0] = r;
    b[1] = r;
    a[0] = 1;
    a[1] = (1 - k) * r;
}

void Dist3Proc::design_hpf1 (float b[2], float a[2], float k) noexcept
{
    const float r = 1 / (1 + k);
    b[0] = k * r;
    b[1] = -k * r;
    a[0] = 1;
    a[1] = (1 - k) * r;
}

// Multiplies two first-order sections, so that one biquad does the work of both. a1[0] and a2[0]
// are taken as 1 and not read.
void Dist3Proc::merge_1p (dsp::iir::Biquad& bq, const float b1[2], const float a1[2], const float b2[2],
                          const float a2[2]) noexcept
{
    bq._b[0] = b1[0] * b2[0];
    bq._b[1] = b1[0] * b2[1] + b1[1] * b2[0];
    bq._b[2] = b1[1] * b2[1];
    bq._a[0] = 1;
    bq._a[1] = a1[1] + a2[1];
    bq._a[2] = a1[1] * a2[1];
}

void Dist3Proc::design_butter (dsp::iir::Biquad& bq, float k, bool hpf_flag) noexcept
{
    const float k2 = k * k;
    const float r  = 1 / (k2 + 1.41421354f * k + 1);
    const float g  = hpf_flag ? k2 : 1.0f;
    bq._b[0] = g * r;
    bq._b[1] = (hpf_flag ? -2 : 2) * g * r;
    bq._b[2] = g * r;
    bq._a[0] = 1;
    bq._a[1] = 2 * (1 - k2) * r;
    bq._a[2] = (k2 - 1.41421354f * k + 1) * r;
}

// ---- Engine --------------------------------------------------------------------------------

Dist3Proc::Dist3Proc ()
{
    const auto& hb = cdsp::HalfBand4x::use_std ();
    for (auto& c : _chn_arr)
    {
        c._us.set_coefs (hb._coef_42.data (), hb._coef_21.data ());
        c._ds.set_coefs (hb._coef_42.data (), hb._coef_21.data ());
    }
}

int Dist3Proc::reset (double sample_freq, int max_block_size)
{
    _sample_freq = float (sample_freq);
    _inv_fs      = float (1.0 / sample_freq);
    const int len = (std::max (max_block_size, 1) + 3) & ~3;
    _t1.resize (size_t (len));
    _t2.resize (size_t (len));
    _t3.resize (size_t (len) * 4);
    _t4.resize (size_t (len) * 4);

    // Has to come before set_lpf_freq (), which merges this 5 Hz DC blocker into the output
    // filter.
    design_hpf1 (_dc_b, _dc_a, prewarp (5, _inv_fs));
    const float f4 = 4 * _sample_freq;
    int fdbk_len = 1;
    // Finds the smallest power of two that holds a block plus 16 samples, so that a mask can wrap
    // the positions. A block of 64 needs 80 samples and gets 128.
    while (fdbk_len <= max_block_size + 15)
        fdbk_len *= 2;
    for (auto& c : _chn_arr)
    {
        design_butter (c._hpf, prewarp (10, _inv_fs), true);
        c._slew_in.set_sample_freq (f4);
        c._slew_out.set_sample_freq (f4);
        c._shaper_a.set_sample_freq (f4);
        c._shaper_b.set_sample_freq (f4);
        c._psu.set_sample_freq (f4);
        c._fdbk.assign (size_t (fdbk_len), 0.0f);
        c._fdbk_mask = fdbk_len - 1;
    }
    // The filters that depend on the rate.
    set_lpf_freq (_lpf_freq);
    set_bias_lpf_freq (_bias_lpf_freq);
    _in_filter_dirty = true;

    const auto& hb = cdsp::HalfBand4x::use_std ();
    return cdsp::HalfBand4x::compute_latency (hb._coef_42.data (), hb._coef_21.data (), sample_freq);
}

void Dist3Proc::clear_buffers () noexcept
{
    for (auto& c : _chn_arr)
    {
        for (auto* bq : { &c._in_filter, &c._bias_lpf, &c._hpf, &c._out_filter })
            bq->clear_buffers ();
        c._slew_in._state  = 0;
        c._slew_out._state = 0;
        c._bias_last = 0;
        c._us.clear_buffers ();
        c._ds.clear_buffers ();
        c._shaper_a.clear_buffers ();
        c._shaper_b.clear_buffers ();
        c._psu.clear_buffers ();
        // Only the 16 samples between the two positions need zeros. What lies beyond is written
        // before it is read, provided that a piece with feedback has at most 16 samples.
        std::fill (c._fdbk.begin (), c._fdbk.begin () + std::min<long> (16, long (c._fdbk.size ())), 0.0f);
        c._fdbk_r = 0;
        c._fdbk_w = 16 & c._fdbk_mask;
    }
    for (Ramp* r : { &_r_drive, &_r_out, &_r_bias_s, &_r_bias_d })
        r->jump ();
    _in_filter_dirty = true;
}

void Dist3Proc::set_hpf_freq (float f) noexcept
{
    _hpf_freq = f;
    // Only marked here: the design also depends on the gain, and process_sub_block () does it once
    // for both changes.
    _in_filter_dirty = true;
}

void Dist3Proc::set_slew_in (float r) noexcept
{
    for (auto& c : _chn_arr)
        c._slew_in.set_rates (r);
}

void Dist3Proc::set_slew_out (float r) noexcept
{
    for (auto& c : _chn_arr)
        c._slew_out.set_rates (r);
}

void Dist3Proc::set_lpf_freq (float f) noexcept
{
    _lpf_freq = f;
    float b[2], a[2];
    design_lpf1 (b, a, prewarp (f, _inv_fs));
    for (auto& c : _chn_arr)
        merge_1p (c._out_filter, b, a, _dc_b, _dc_a);
}

void Dist3Proc::set_bias_lpf_freq (float f) noexcept
{
    _bias_lpf_freq = f;
    const float k = prewarp (f, _inv_fs);
    for (auto& c : _chn_arr)
        design_butter (c._bias_lpf, k, false);
}

void Dist3Proc::set_psu (bool ovrld, float load, float freq) noexcept
{
    _psu_ovrld = ovrld;
    for (auto& c : _chn_arr)
    {
        c._psu.set_load (load);
        c._psu.set_mains_freq (freq);
        c._psu.update ();
    }
}

void Dist3Proc::set_gain (float g) noexcept
{
    // At a gain of 16, the drive is 128 and the output gain 0.125, which makes 16 in total. At
    // 0.5, they are 4 and 0.25, which makes 1: below unity, the control changes how hard the
    // shaper is driven but not the overall small-signal gain.
    _r_drive._tgt = 8 * g;
    _r_out._tgt   = (g < 1) ? 0.125f / g : 0.125f;
    _in_filter_dirty = true;
}

void Dist3Proc::set_type (int t) noexcept
{
    for (auto& c : _chn_arr)
    {
        c._shaper_a.set_type (t);
        c._shaper_b.set_type (t);
    }
}

void Dist3Proc::update_in_filter () noexcept
{
    // Shelf (s + 1/g) / (s + 1): the drive is lowered by g below the corner; then the DC blocker.
    const float k  = prewarp (_hpf_freq, _inv_fs);
    // The lower bound of 1 makes the shelf flat for small drives. Above it, the drive cancels the
    // cut in the lows: a gain of 4 means a drive of 32 and an ig of 1/32.
    const float ig = 1 / std::max (1.0f, _r_drive._tgt);
    const float r  = 1 / (1 + k);
    const float b[2] = { (k + ig) * r, (ig - k) * r };
    const float a[2] = { 1, (1 - k) * r };
    for (auto& c : _chn_arr)
        merge_1p (c._in_filter, b, a, _dc_b, _dc_a);
    _in_filter_dirty = false;
}

// Accepts at most the block size given to reset () and two channels. The ramps are shared by the
// channels, so they advance here, before the channel loop.
void Dist3Proc::process_sub_block (float* const dst_arr[], const float* const src_arr[], int n, int nbr_chn) noexcept
{
    using dsp::mix::Fpu;
    for (Ramp* r : { &_r_drive, &_r_out, &_r_bias_s, &_r_bias_d })
        r->tick ();
    if (_in_filter_dirty)
        update_in_filter ();

    const float inv_n = 1.0f / float (n);
    // Factor of the dynamic bias.
    auto kfac = [this] (float drive) { return _class_b ? drive : (_bias_fdbk ? 16.0f : 4 * drive); };
    // The minus sign makes a louder signal lower the bias. In class A with the direct source, a
    // dynamic bias of 0.5 and a gain of 1 give 0.5 * 4 * 8, hence a slope of -16.
    const float m_beg = -_r_bias_d._beg * kfac (_r_drive._beg);
    const float m_end = -_r_bias_d._end * kfac (_r_drive._end);

    float* t1 = _t1.data ();
    float* t2 = _t2.data ();
    float* t3 = _t3.data ();
    float* t4 = _t4.data ();
    const int n4 = n * 4;
    for (int ch = 0; ch < nbr_chn; ++ch)
    {
        Channel& c = _chn_arr[size_t (ch)];
        float*   y = dst_arr[ch];
        c._in_filter.process_block (t1, src_arr[ch], n);

        if (_bias_fdbk)
        {
            for (int i = 0; i < n; ++i)
            {
                // The output buffer is just scratch space at this point. The input of this channel
                // has already been read into t1, so both may be the same buffer.
                y[i]  = c._fdbk[size_t (c._fdbk_r)];
                t2[i] = std::fabs (y[i]);
                c._fdbk_r = (c._fdbk_r + 1) & c._fdbk_mask;
            }
        }
        else
            for (int i = 0; i < n; ++i)
                t2[i] = std::fabs (t1[i]);
        c._bias_lpf.process_block (t2, t2, n);
        for (int i = 0; i < n; ++i)
        {
            const float a = float (i) * inv_n;
            const float bs = _r_bias_s._beg + (_r_bias_s._end - _r_bias_s._beg) * a;
            const float m  = m_beg + (m_end - m_beg) * a;
            t2[i] = bs + m * t2[i];
        }
        Fpu::scale_1_vlrauto (t1, n, _r_drive._beg, _r_drive._end);

        c._us.process_block (t3, t1, n);
        c._slew_in.process_block (t3, n4);
        c._hpf.process_block (t3, t3, n4);

        float p = c._bias_last;
        for (int i = 0; i < n; ++i)
        {
            const float b = t2[i];
            // Linear interpolation from the last bias of the previous piece, so there is no step
            // between pieces. Going from 0 to 1 gives 0.25, 0.5, 0.75 and 1.
            t4[i * 4 + 0] = p + (b - p) * 0.25f;
            t4[i * 4 + 1] = p + (b - p) * 0.5f;
            t4[i * 4 + 2] = p + (b - p) * 0.75f;
            t4[i * 4 + 3] = b;
            p = b;
        }
        c._bias_last = p;

        if (! _class_b)
        {
            Fpu::mix_2_1 (t3, t3, t4, n4);
            c._shaper_a.process_block (t3, t3, n4);
        }
        else
        {
            // u = bias + x (into t4), w = bias - x (into t3), each half-wave softly rectified.
            auto rect = [] (float v) {
                if (v < -0.0625f)
                    return 0.0f;
                if (v < 0.0625f)
                {
                    // This parabola leaves 0 at -1/16 and meets the straight line at 1/16 with the
                    // same slope: there d = 1/8 and the result is 4/64 = 1/16. An input of 0 gives
                    // 1/64.
                    const float d = v + 0.0625f;
                    return d * d * 4;
                }
                return v;
            };
            // Without bias, x = 0.5 gives 0.5 and 0, whose sum restores x. A bias of -0.1 with x =
            // 0.05 gives 0 on both sides, hence a dead zone around the zero crossing.
            for (int i = 0; i < n4; ++i)
            {
                const float x = t3[i];
                const float b = t4[i];
                t4[i] = rect (b + x);
                t3[i] = -rect (b - x);
            }
            // The halves use separate shapers because some types carry state from one sample to
            // the next.
            c._shaper_a.process_block (t3, t3, n4);
            c._shaper_b.process_block (t4, t4, n4);
            Fpu::mix_2_1 (t3, t3, t4, n4);
        }

        c._slew_out.process_block (t3, n4);
        if (_psu_ovrld)
            c._psu.process_block (t3, n4);
        for (int pos = 0; pos < n; pos += 64)
            c._ds.process_block (t1 + pos, t3 + pos * 4, std::min (64, n - pos));
        Fpu::scale_1_vlrauto (t1, n, _r_out._beg, _r_out._end);
        if (_bias_fdbk)
        {
            for (int i = 0; i < n; ++i)
            {
                // Tapped after the output gain and ahead of the output filter, then read back 16
                // samples later as the source of the dynamic bias.
                c._fdbk[size_t (c._fdbk_w)] = t1[i];
                c._fdbk_w = (c._fdbk_w + 1) & c._fdbk_mask;
            }
        }
        c._out_filter.process_block (y, t1, n);
    }
}

} // namespace ziv::pi::dist3
