// Waveshaper of the third distortion: 29 types on a block of the oversampled signal.
#include "dsp/processors/dist3/Shaper.h"

#include "dsp/foundation/mix/Align.h"
#include "dsp/processors/cdsp/ShapeFormulas.h"

#include <algorithm>
#include <cstring>

namespace ziv::pi::dist3
{

namespace
{
using Bag = cdsp::ShaperBag;
namespace formula = cdsp::formula;
} // namespace

// Copies the input to the destination if needed, then applies in place the waveshaper selected by
// _type. The limiter, attract, random walk and bounce types keep a state between blocks, which
// clear_buffers () resets. set_sample_freq () has to receive the rate of the signal really
// processed, because these types depend on it.
Shaper::Shaper ()
: _bag (&cdsp::ShaperBag::use ())
{
    _limiter.set_time (0.001f);
    dsp::mix::Align::setup ();
}

void Shaper::set_sample_freq (float fs) noexcept
{
    _sample_freq = fs;
    _inv_fs      = 1 / fs;
    _limiter.set_sample_freq (fs);
    _attract.set_sample_freq (fs);
    _randwalk.set_sample_freq (fs);
    // Gravity is a distance per sample squared and the speed limit a distance per sample, hence
    // the different powers of fs. At 176400 Hz they are about 0.00008 and 0.0113, and the motion
    // keeps the same timing at other rates.
    _b_grav      = 2.5e6f / (fs * fs);
    _b_speed_lim = 2000.0f / fs;
}

void Shaper::clear_buffers () noexcept
{
    _limiter.clear_buffers ();
    _attract.clear_buffers ();
    _randwalk.clear_buffers ();
    _b_pos   = 0;
    _b_speed = 0;
    _b_prev  = 0;
}

// Follows a ball falling on a floor made by the signal, under a ceiling that moves along at
// _b_ceil above it. The output is the height of the ball, kept between x and x + _b_ceil.
void Shaper::process_bounce (float* data, int n) noexcept
{
    float p = _b_pos;
    float v = _b_speed;
    float xp = _b_prev;
    for (int i = 0; i < n; ++i)
    {
        const float x = data[i];
        p += v;
        float lim = _b_speed_lim;
        if (x > p || p > x + _b_ceil)
        {
            // The floor lifts the ball, or the ceiling pulls it down.
            p = (x > p) ? x : x + _b_ceil;
            const float d = x - xp;
            // The speed relative to the floor is reversed and scaled by _b_restit, then the
            // floor's own speed is added back. With a still floor, d = 0 and v = -0.01 gives 0.01
            // * _b_restit.
            v   = (d - v) * _b_restit + d;
            // A floor rising faster than the usual limit may carry the ball at its own speed.
            lim = std::max (_b_speed_lim, d);
        }
        // The cap applies to the upward speed; the fall is not limited.
        v  = std::min (lim, v - _b_grav);
        xp = x;
        data[i] = p;
    }
    _b_pos   = p;
    _b_speed = v;
    _b_prev  = xp;
}

void Shaper::process_block (float* dst, const float* src, int n) noexcept
{
    // memmove accepts overlapping buffers, and the types below then work on dst alone.
    if (dst != src)
        std::memmove (dst, src, size_t (n) * sizeof (float));
    float* d = dst;
    switch (_type)
    {
    case Type_ASINH:     Bag::ShaperAsinhS::process_block (d, d, n); break;
    case Type_ASYM1:     formula::apply<formula::asym1> (d, n); break;
    case Type_PROG1:     Bag::ShaperProg1::process_block (d, d, n); break;
    case Type_PROG2:     Bag::ShaperProg2::process_block (d, d, n); break;
    case Type_PROG3:     formula::apply<formula::prog3> (d, n); break;
    case Type_SUDDEN:    formula::apply<formula::sudden> (d, n); break;
    case Type_HARDCLIP:  formula::apply<formula::hardclip> (d, n); break;
    case Type_PUNCHER1:  Bag::ShaperPuncher1::process_block (d, d, n); break;
    case Type_PUNCHER2:  Bag::ShaperPuncher2::process_block (d, d, n); break;
    case Type_PUNCHER3:  Bag::ShaperPuncher3::process_block (d, d, n); break;
    case Type_OVERSHOOT: Bag::ShaperOvershoot::process_block (d, d, n); break;
    case Type_BITCRUSH:  formula::apply<formula::bitcrush> (d, n); break;
    case Type_LOPSIDED:  Bag::ShaperLopsided::process_block (d, d, n); break;
    case Type_PORRIDGE:  _limiter.process_block (d, d, n); break;
    case Type_SMARTE1:   Bag::ShaperSmartE1::process_block (d, d, n); break;
    case Type_SMARTE2:   Bag::ShaperSmartE2::process_block (d, d, n); break;
    case Type_ATTRACT:   _attract.process_block (d, d, n); break;
    case Type_RANDWALK:
        Bag::ShaperAtan::process_block (d, d, n);
        _randwalk.process_block (d, d, n);
        break;
    case Type_SQRT:      formula::apply<formula::sq_root> (d, n); break;
    case Type_BELT:
        // The flag given to belt () is the sole difference between this type and Type_BADMOOD.
        for (int i = 0; i < n; ++i)
            d[i] = formula::belt (d[i], false);
        break;
    case Type_BADMOOD:
        for (int i = 0; i < n; ++i)
            d[i] = formula::belt (d[i], true);
        break;
    case Type_BOUNCE:
        process_bounce (d, n);
        // The ball can sit up to _b_ceil above the signal, so its height goes through the tanh
        // shaper last.
        Bag::ShaperTanh::process_block (d, d, n);
        break;
    case Type_LIGHT1:    formula::apply<formula::light1> (d, n); break;
    case Type_LIGHT2:    formula::apply<formula::light2> (d, n); break;
    case Type_LIGHT3:    formula::apply<formula::light3> (d, n); break;
    case Type_TANH:      Bag::ShaperTanh::process_block (d, d, n); break;
    case Type_TANHLIN:   Bag::ShaperTanhLin::process_block (d, d, n); break;
    case Type_BREAK:     Bag::ShaperBreak::process_block (d, d, n); break;
    case Type_ASYM2:     Bag::ShaperAsym2::process_block (d, d, n); break;
    default:             break; // copied unchanged
    }
}

} // namespace ziv::pi::dist3
