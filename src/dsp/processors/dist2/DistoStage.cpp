// One oversampled waveshaping stage of the two-stage distortion: filters, bias, drive, 30 shapes.
#include "dsp/processors/dist2/DistoStage.h"

#include "dsp/foundation/fstb/Approx.h"
#include "dsp/foundation/mix/Fpu.h"
#include "dsp/processors/cdsp/ProcBlock.h"
#include "dsp/processors/cdsp/ShapeFormulas.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace ziv::pi::dist2
{

namespace
{

using Bag = cdsp::ShaperBag;
namespace formula = cdsp::formula;

// Runs one waveshaping stage: high-pass, level-dependent bias, drive, 4x upsampling, shaping,
// downsampling, make-up gain and low-pass. The setters store targets, and process_block ramps
// drive, make-up and bias from the values of the previous block to these targets. reset must come
// first, since it sizes the work buffers and gives the filters and stateful shapes their rate;
// design_env_lpf must follow it. Filter and shape memories are kept per channel, while the type,
// the gains and the two work buffers are shared by both channels.
template <class T>
void apply_table (float* data, int n) noexcept
{
    T::process_block (data, data, n);
}

// Approximate reciprocal refined by one Newton step.
inline float rcp_nr (float x) noexcept { return fstb::Approx::rcp_nr1 (x); }

} // namespace

// Both channels take the same half-band coefficients, which do not depend on the sample rate, so
// they are set once here and not again in reset.
DistoStage::DistoStage ()
: _bag (&cdsp::ShaperBag::use ())
, _chn_arr (2)
{
    const auto& hb = use_coefs ();
    for (auto& c : _chn_arr)
    {
        c._us.set_coefs (hb._coef_42.data (), hb._coef_21.data ());
        c._ds.set_coefs (hb._coef_42.data (), hb._coef_21.data ());
    }
}

// The static local is designed on the first call and then shared by all stages; the language makes
// that initialisation thread-safe, and the reference stays valid until program exit.
const cdsp::HalfBand4x& DistoStage::use_coefs ()
{
    static const cdsp::HalfBand4x hb = cdsp::HalfBand4x::design (0.225513, 0.0159287);
    return hb;
}

// Second-order Butterworth low-pass by the bilinear transform, with k the prewarped cotangent. The
// numerator and denominator sums give unity gain at DC whatever k is. At a quarter of the sample
// rate k is 1, so r is about 0.293, a1 is 0 and a2 is about 0.172. f must lie above 0 and below
// half the rate.
void DistoStage::design_butter_lpf (dsp::iir::Biquad& bq, float f, float inv_fs) noexcept
{
    const float k  = fstb::Approx::prewarp_cot (f * inv_fs);
    const float k2 = k * k;
    const float r  = rcp_nr (k2 + 1.4142135f * k + 1);
    bq._b[0] = r;
    bq._b[1] = 2 * r;
    bq._b[2] = r;
    bq._a[0] = 1;
    bq._a[1] = 2 * (1 - k2) * r;
    bq._a[2] = (k2 - 1.4142135f * k + 1) * r;
}

// Keeps the poles of the low-pass and replaces its zeros: scaling by k2 and negating the middle
// term makes the numerator sum to 0 at DC and the gain 1 at Nyquist.
void DistoStage::design_butter_hpf (dsp::iir::Biquad& bq, float f, float inv_fs) noexcept
{
    design_butter_lpf (bq, f, inv_fs);
    const float k  = fstb::Approx::prewarp_cot (f * inv_fs);
    const float k2 = k * k;
    bq._b[0] *= k2;
    bq._b[1] *= -k2;
    bq._b[2] *= k2;
}

// Prepares buffers, rate-dependent constants and filters, then clears the signal memories. The
// returned latency covers the half-band resampling filters; the delay of the high-pass and
// low-pass is not counted.
void DistoStage::reset (double sample_freq, int max_block_size, double& latency)
{
    _sample_freq = float (sample_freq);
    _inv_fs      = float (1.0 / sample_freq);
    const size_t len = cdsp::work_buf_len (std::max (max_block_size, 1));
    _buf.resize (len);
    _buf_ovr.resize (len * 4);

    const float fs4 = 4 * _sample_freq;
    for (auto& c : _chn_arr)
    {
        // These processors run between the upsampler and the downsampler, so they are given four
        // times the base rate.
        c._lim.set_sample_freq (fs4);
        c._lim.set_time (0.001f);
        c._lim.set_level (1);
        c._lim.set_thresh (1);
        c._attract.set_sample_freq (fs4);
        c._randwalk.set_sample_freq (fs4);
        // Speeds are in level per sample and gravity in level per sample squared, hence one
        // division by the rate for the first and two for the second. At 44100 Hz, fs4 is 176400,
        // which gives a gravity of about 0.00008 and a top speed of about 0.0113.
        c._bounce._grav      = 2500000.0f / (fs4 * fs4);
        c._bounce._speed_max = 2000.0f / fs4;
        c._slew._step_r      = 628.31854f / fs4;
        c._slew._step_f      = 628.31854f / fs4;
    }
    // The filters follow the rate.
    set_hpf_freq (_hpf_freq);
    set_lpf_freq (_lpf_freq);
    clear_buffers ();

    const auto& hb = use_coefs ();
    latency = cdsp::HalfBand4x::compute_group_delay (hb._coef_42.data (), hb._coef_21.data (), sample_freq);
}

// Reads the _inv_fs computed by reset, which does not call this method itself, so it has to run
// after each reset.
void DistoStage::design_env_lpf () noexcept
{
    for (auto& c : _chn_arr)
        design_butter_lpf (c._env, _env_freq, _inv_fs);
}

void DistoStage::set_hpf_freq (float f) noexcept
{
    _hpf_freq = f;
    // Before the first reset _inv_fs is 0 and no filter can be designed; the frequency is just
    // stored, and reset applies it later.
    if (_inv_fs > 0)
        for (auto& c : _chn_arr)
            design_butter_hpf (c._hpf, f, _inv_fs);
}

void DistoStage::set_lpf_freq (float f) noexcept
{
    _lpf_freq = f;
    if (_inv_fs > 0)
        for (auto& c : _chn_arr)
            design_butter_lpf (c._lpf, f, _inv_fs);
}

// Rounds to the nearest integer. A value outside the enum is kept as it is and makes shape_block
// leave the signal unshaped.
void DistoStage::set_type (float t) noexcept
{
    _type = int (std::lrint (t));
}

void DistoStage::set_bias (float v) noexcept
{
    _bias = 2 * v;
}

// The product of drive and make-up is g from unity upwards, but 1 below it, so low gains reduce
// the drive into the shaper without lowering the level of small signals. For g = 0.5 the drive is
// 4 and the make-up 0.25; for g = 10 they are 80 and 0.125. g must be above 0.
void DistoStage::set_gain (float g) noexcept
{
    _drive  = 8 * g;
    _makeup = (g < 1) ? 0.125f / g : 0.125f;
}

void DistoStage::clear_buffers () noexcept
{
    for (auto& c : _chn_arr)
    {
        c._hpf.clear_buffers ();
        c._lpf.clear_buffers ();
        c._env.clear_buffers ();
        c._us.clear_buffers ();
        c._ds.clear_buffers ();
        c._lim.clear_buffers ();
        c._attract.clear_buffers ();
        c._randwalk.clear_buffers ();
        c._bounce._pos   = 0;
        c._bounce._speed = 0;
        c._bounce._prev  = 0;
        c._slew._last    = 0;
    }
    // Makes the next process_block start directly at the current targets instead of ramping from
    // values used before the clear.
    _first_block = true;
}

// Simulates a ball bouncing on the signal, its height being the output. Contact replaces the speed
// by that of the signal, d, plus a share _restit of the relative speed. On a flat signal, a ball
// falling at -0.01 with _restit 0.5 leaves at 0.005 minus gravity.
void DistoStage::Bounce::process_block (float* data, int nbr_spl) noexcept
{
    float p = _pos;
    float v = _speed;
    float xp = _prev;
    for (int i = 0; i < nbr_spl; ++i)
    {
        const float x = data[i];
        p += v;
        if (x > p || p > x + _ceil)
        {
            // The signal lifts the ball, or drags it down to the ceiling.
            p = (x > p) ? x : x + _ceil;
            const float d = x - xp;
            // The cap rises to d when the signal climbs faster than _speed_max, so the limit does
            // not hold the ball back on steep slopes.
            v = std::min (std::max (_speed_max, d), d + _restit * (d - v) - _grav);
        }
        else
            v = std::min (_speed_max, v - _grav);
        data[i] = p;
        xp = x;
    }
    _pos   = p;
    _speed = v;
    _prev  = xp;
}

// Follows the input by at most _step_r upwards and _step_f downwards per sample. From 0 towards a
// constant 1, with steps of 0.25, the output is 0.25, 0.5, 0.75, 1.
void DistoStage::Slew::process_block (float* data, int nbr_spl) noexcept
{
    float y = _last;
    for (int i = 0; i < nbr_spl; ++i)
    {
        y = std::min (std::max (data[i], y - _step_f), y + _step_r);
        data[i] = y;
    }
    _last = y;
}

// Works in place at the oversampled rate. The slew, limiter, attract, random walk and bounce
// shapes carry state from block to block, which is why chn must name the channel the data belongs
// to.
void DistoStage::shape_block (int chn, float* data, int n) noexcept
{
    Channel& c = _chn_arr[size_t (chn)];
    switch (_type)
    {
    case Type_ASINH:     apply_table<Bag::ShaperAsinh> (data, n); break;
    case Type_ASYM1:     formula::apply<formula::asym1> (data, n); break;
    case Type_PROG1:     apply_table<Bag::ShaperProg1> (data, n); break;
    case Type_PROG2:     apply_table<Bag::ShaperProg2> (data, n); break;
    case Type_PROG3:     formula::apply<formula::prog3> (data, n); break;
    case Type_SUDDEN:    formula::apply<formula::sudden> (data, n); break;
    case Type_HARDCLIP:  formula::apply<formula::hardclip> (data, n); break;
    case Type_PUNCHER1:  apply_table<Bag::ShaperPuncher1> (data, n); break;
    case Type_PUNCHER2:  apply_table<Bag::ShaperPuncher2> (data, n); break;
    case Type_PUNCHER3:  apply_table<Bag::ShaperPuncher3> (data, n); break;
    case Type_OVERSHOOT: apply_table<Bag::ShaperOvershoot> (data, n); break;
    case Type_BITCRUSH:  formula::apply<formula::bitcrush> (data, n); break;
    case Type_SLEWRATE:  c._slew.process_block (data, n); break;
    case Type_LOPSIDED:  apply_table<Bag::ShaperLopsided> (data, n); break;
    case Type_PORRIDGE:  c._lim.process_block (data, data, n); break;
    case Type_SMARTE1:   apply_table<Bag::ShaperSmartE1> (data, n); break;
    case Type_SMARTE2:   apply_table<Bag::ShaperSmartE2> (data, n); break;
    case Type_ATTRACT:   c._attract.process_block (data, data, n); break;
    case Type_RANDWALK:
        apply_table<Bag::ShaperAtan> (data, n);
        c._randwalk.process_block (data, data, n);
        break;
    case Type_SQRT:      formula::apply<formula::sq_root> (data, n); break;
    case Type_BELT:
        for (int i = 0; i < n; ++i)
            data[i] = formula::belt (data[i], false);
        break;
    case Type_BADMOOD:
        for (int i = 0; i < n; ++i)
            data[i] = formula::belt (data[i], true);
        break;
    case Type_BOUNCE:
        c._bounce.process_block (data, n);
        // The ball can sit up to _ceil above the signal, so its height goes through the tanh table
        // before it leaves the shaper.
        apply_table<Bag::ShaperTanh> (data, n);
        break;
    case Type_LIGHT1:    formula::apply<formula::light1> (data, n); break;
    case Type_LIGHT2:    formula::apply<formula::light2> (data, n); break;
    case Type_LIGHT3:    formula::apply<formula::light3> (data, n); break;
    case Type_TANH:      apply_table<Bag::ShaperTanh> (data, n); break;
    case Type_TANHLIN:   apply_table<Bag::ShaperTanhLin> (data, n); break;
    case Type_BREAK:     apply_table<Bag::ShaperBreak> (data, n); break;
    case Type_ASYM2:     apply_table<Bag::ShaperAsym2> (data, n); break;
    default:             break; // unknown types pass the signal through
    }
}

void DistoStage::process_block (float* const dst_arr[], const float* const src_arr[], int n, int nbr_chn) noexcept
{
    if (_first_block)
    {
        _drive_old   = _drive;
        _makeup_old  = _makeup;
        _bias_old    = _bias;
        _first_block = false;
    }
    using dsp::mix::Fpu;
    float* buf = _buf.data ();
    float* ovr = _buf_ovr.data ();
    for (int ch = 0; ch < nbr_chn; ++ch)
    {
        Channel& c   = _chn_arr[size_t (ch)];
        float*   dst = dst_arr[ch];
        // The high-passed signal goes to buf, leaving dst free to hold the rectified envelope
        // until the final low-pass overwrites it. Because dst is written before later channels are
        // read, no destination may overlap any source.
        c._hpf.process_block (buf, src_arr[ch], n);
        for (int i = 0; i < n; ++i)
            dst[i] = std::fabs (buf[i]);
        c._env.process_block (dst, dst, n);
        // The bias is multiplied by the envelope rather than added as a constant, so the offset
        // follows the signal level and vanishes in silence.
        Fpu::mix_1_1_vlrauto (buf, dst, n, _bias_old, _bias);
        Fpu::scale_1_vlrauto (buf, n, _drive_old, _drive);
        c._us.process_block (ovr, buf, n);
        shape_block (ch, ovr, n * 4);
        c._ds.process_block (buf, ovr, n);
        Fpu::scale_1_vlrauto (buf, n, _makeup_old, _makeup);
        c._lpf.process_block (dst, buf, n);
    }
    // Updated after the channel loop, so both channels go through identical ramps.
    _drive_old  = _drive;
    _makeup_old = _makeup;
    _bias_old   = _bias;
}

} // namespace ziv::pi::dist2
