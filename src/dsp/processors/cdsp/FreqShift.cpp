// Frequency shifter core: high-pass, 90-degree splitter and quadrature oscillator.
#include "dsp/processors/cdsp/FreqShift.h"

#include "dsp/foundation/fstb/Approx.h"
#include "dsp/foundation/hiir/PolyphaseIir2Designer.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace ziv::pi::cdsp
{

namespace
{
// Shifts the spectrum of up to two channels by a fixed number of hertz: each channel is
// high-passed, split into two signals 90 degrees apart, and the pair is multiplied by a cosine and
// a sine and summed. One oscillator, kept as four lanes for four successive samples, serves both
// channels and is rendered once per block into the shared work buffer. reset () must come before
// process_block (), and set_freq () must follow a reset () that changes the rate, since the
// oscillator step and the high-pass depend on it.
constexpr double pi = 3.14159265358979323846;
}

FreqShift::FreqShift ()
{
    hiir::PolyphaseIir2Designer::compute_coefs_spec_order_tbw (_coef_arr.data (), _nbr_coefs, 0.001);
    for (auto& chn : _aligned->_chn_arr)
        chn._split.set_coefs (_coef_arr.data ());
}

void FreqShift::reset (double sample_freq, int max_block_size, int& latency)
{
    assert (sample_freq > 0);
    assert (max_block_size > 0);
    _sample_freq = double (float (sample_freq));
    _inv_fs = float (1.0 / _sample_freq);
    // Rounded up to a multiple of 4 (5 gives 8), so each of the five sub-buffers keeps the 16-byte
    // alignment of the whole allocation.
    _buf_len = (max_block_size + 3) & ~3;
    _buf.assign (size_t (_buf_len) * 5, 0.0f);

    // Group delay of splitter output 0 at 1 kHz: its even sections plus the 2-sample pipeline.
    const float w_f = 1000.0f * _inv_fs;
    // The all-pass sections work on z^-2, hence the angle is doubled before the cosine is taken.
    const double w = 2.0 * (2.0 * pi * double (w_f));
    const double cw = std::cos (w);
    double gd = 2;
    for (int i = 0; i < _nbr_coefs; i += 2)
    {
        const double c = double (float (_coef_arr[size_t (i)]));
        gd += 2 * (1 - c * c) / (1 - 2 * c * cw + c * c);
    }
    const int lat = int (std::lround (gd));

    clear_buffers ();
    latency = lat;
}

void FreqShift::set_freq (float f)
{
    _freq = f;
    const double step = double (f) * 2 * pi / _sample_freq;
    _step = float (step);
    Aligned& a = *_aligned;
    const double st = double (_step);
    // Rotation by an angle F needs tan (F/2) and sin (F), and the sine comes from the tangent as
    // 2t / (t^2 + 1). At 1000 Hz and 48 kHz a sample is 7.5 degrees, so four samples are 30
    // degrees: t4 = tan (15 deg) = 0.268, s4 = 0.5. t4 diverges when the shift reaches rate / 8.
    const double t1 = std::tan (st * 0.5);
    const double t4 = std::tan (st * 2);
    a._t1 = float (t1);
    a._s1 = float (2 * t1 / (t1 * t1 + 1));
    const float t4f = float (t4);
    const float s4f = float (2 * t4 / (t4 * t4 + 1));
    for (int l = 0; l < 4; ++l)
    {
        a._t4[l] = t4f;
        a._s4[l] = s4f;
    }
    // Needs the new _t1 and _s1. Lane 0 is kept, so the phase stays continuous and only the
    // spacing of the other lanes changes.
    rebuild_lanes_from_0 ();

    // High-pass at max (20 Hz, -f) so a downward shift cannot fold low components across 0 Hz.
    const float fc = std::max (20.0f, -f);
    // A shift of -500 Hz gives a 500 Hz cutoff; an upward shift keeps 20 Hz.
    const float u = fc * _inv_fs;
    const float k = fstb::Approx::prewarp_cot (u);
    const float k2 = k * k;
    const float sq2 = 1.41421356f;
    const float d = k2 + sq2 * k + 1;
    const float r = fstb::Approx::rcp_nr1 (d);
    for (auto& chn : a._chn_arr)
    {
        dsp::iir::Biquad& h = chn._hpf;
        // Second-order Butterworth high-pass by the bilinear transform. Dividing by d makes the
        // leading denominator term 1, so _a[0] is not written.
        h._b[0] = k2 * r;
        h._b[1] = -2 * k2 * r;
        h._b[2] = k2 * r;
        h._a[1] = 2 * (1 - k2) * r;
        h._a[2] = (k2 - sq2 * k + 1) * r;
    }
}

// Lanes 1 to 3 follow lane 0 by one-sample shear rotations.
void FreqShift::rebuild_lanes_from_0 () noexcept
{
    Aligned& a = *_aligned;
    float x = a._osc_cos[0];
    float y = a._osc_sin[0];
    for (int l = 1; l < 4; ++l)
    {
        // Three shears make one rotation: from (1, 0), y becomes sin (F) and x becomes 1 - tan
        // (F/2) sin (F) = cos (F).
        const float xp = x - a._t1 * y;
        y = y + a._s1 * xp;
        x = xp - a._t1 * y;
        a._osc_cos[l] = x;
        a._osc_sin[l] = y;
    }
}

void FreqShift::clear_buffers ()
{
    Aligned& a = *_aligned;
    for (auto& chn : a._chn_arr)
    {
        chn._hpf.clear_buffers ();
        chn._split.clear_buffers ();
    }
    a._osc_cos[0] = 1;
    a._osc_sin[0] = 0;
    rebuild_lanes_from_0 ();
}

void FreqShift::gen_osc (int nbr_spl) noexcept
{
    Aligned& a = *_aligned;
    float* cos_ptr = _buf.data ();
    float* sin_ptr = cos_ptr + _buf_len;
    auto advance = [&a] (float xc[4], float ys[4]) {
        for (int l = 0; l < 4; ++l)
        {
            const float x1 = a._osc_cos[l] - a._t4[l] * a._osc_sin[l];
            const float y1 = a._osc_sin[l] + a._s4[l] * x1;
            xc[l] = x1 - a._t4[l] * y1;
            ys[l] = y1;
        }
    };
    const int n4 = nbr_spl & ~3;
    for (int p = 0; p < n4; p += 4)
    {
        float xc[4];
        float ys[4];
        for (int l = 0; l < 4; ++l)
        {
            // Lanes are written out before they advance, so lane 0 is the phase of the block's
            // first sample.
            cos_ptr[p + l] = a._osc_cos[l];
            sin_ptr[p + l] = a._osc_sin[l];
        }
        advance (xc, ys);
        for (int l = 0; l < 4; ++l)
        {
            a._osc_cos[l] = xc[l];
            a._osc_sin[l] = ys[l];
        }
    }
    const int r = nbr_spl - n4;
    if (r > 0)
    {
        float xc[4];
        float ys[4];
        for (int l = 0; l < r; ++l)
        {
            cos_ptr[n4 + l] = a._osc_cos[l];
            sin_ptr[n4 + l] = a._osc_sin[l];
        }
        advance (xc, ys);
        float nc[4];
        float ns[4];
        for (int l = 0; l < 4; ++l)
        {
            // Slides the lanes by the r samples used, so lane 0 is again the next sample. With r =
            // 1 the new lanes are old 1, old 2, old 3 and advanced 0.
            const bool old_flag = (l + r < 4);
            nc[l] = old_flag ? a._osc_cos[l + r] : xc[l + r - 4];
            ns[l] = old_flag ? a._osc_sin[l + r] : ys[l + r - 4];
        }
        for (int l = 0; l < 4; ++l)
        {
            a._osc_cos[l] = nc[l];
            a._osc_sin[l] = ns[l];
        }
    }
}

void FreqShift::process_block (float* const dst_arr[], const float* const src_arr[], int nbr_spl, int nbr_chn)
{
    assert (nbr_spl > 0 && nbr_spl <= _buf_len);
    assert (nbr_chn >= 0 && nbr_chn <= _max_nbr_chn);
    gen_osc (nbr_spl);

    const float* cos_ptr = _buf.data ();
    const float* sin_ptr = cos_ptr + _buf_len;
    float* flt_ptr = _buf.data () + 2 * _buf_len;
    float* sp1_ptr = _buf.data () + 3 * _buf_len;
    float* sp0_ptr = _buf.data () + 4 * _buf_len;
    for (int c = 0; c < nbr_chn; ++c)
    {
        Channel& chn = _aligned->_chn_arr[size_t (c)];
        // The source is read whole into the work buffer before the same channel's output is
        // written, which is what permits in-place use.
        chn._hpf.process_block (flt_ptr, src_arr[c], nbr_spl);
        chn._split.process_block (sp0_ptr, sp1_ptr, flt_ptr, nbr_spl);
        float* dst = dst_arr[c];
        for (int i = 0; i < nbr_spl; ++i)
            dst[i] = cos_ptr[i] * sp1_ptr[i] + sin_ptr[i] * sp0_ptr[i];
    }
}

} // namespace ziv::pi::cdsp
