// Low-frequency oscillator for control signals: one oscillator of a chosen type, plus
// sample-and-hold, a three-stage smoothing filter and block ticking.
#include "dsp/foundation/ctrl/lfo/LfoModule.h"

#include "dsp/foundation/fstb/Approx.h"
#include "dsp/foundation/fstb/fnc.h"

#include <cassert>
#include <cmath>
#include <new>

namespace ziv::dsp::ctrl::lfo
{

// Produces a slow control signal by advancing one oscillator in blocks and passing its value
// through an optional hold and an optional smoother. Built-in oscillators live in the object's own
// storage, an external one belongs to a smart pointer, and `_osc` points at the one in use.
// Setters keep a copy of what they receive so that a change of type can hand it to the next
// oscillator. They also call `_osc` directly, so an oscillator has to be built before any of them
// runs.
LfoModule::LfoModule ()
{
    construct_osc (int (Type::sine));
    _type = int (Type::sine);
    set_sample_freq (44100);
    set_period (1);
    pass_shape_to_osc ();
    update_snh ();
    update_smooth ();
    _osc->set_phase (0);
    _snh_pos = 0;
    _snh_val = _osc->get_val ();
}

LfoModule::~LfoModule ()
{
    // An external oscillator is freed by its smart pointer; one built in `_storage` needs an
    // explicit destructor call.
    if (_type >= 0 && _type != int (Type::external))
        destroy_osc ();
}

void LfoModule::construct_osc (int type)
{
    // Placement new reuses the same bytes for each type, so the previous built-in oscillator must
    // already be destroyed.
    void* p = _storage;
    switch (type)
    {
    case int (Type::sine):       _osc = new (p) OscSine ();        break;
    case int (Type::triangle):   _osc = new (p) OscTri ();         break;
    case int (Type::square):     _osc = new (p) OscSquare ();      break;
    case int (Type::saw):        _osc = new (p) OscSaw ();         break;
    case int (Type::parabola):   _osc = new (p) OscParabola ();    break;
    case int (Type::n_phase):    _osc = new (p) OscNPhase (false); break;
    case int (Type::biphase):    _osc = new (p) OscNPhase (true);  break;
    case int (Type::varislope):  _osc = new (p) OscVariSlope ();   break;
    case int (Type::noise_flt1): _osc = new (p) OscNoiseFlt<1> (); break;
    case int (Type::noise_flt2): _osc = new (p) OscNoiseFlt<2> (); break;
    default:              assert (false); break;
    }
}

void LfoModule::destroy_osc () noexcept
{
    _osc->~OscInterface ();
    _osc = nullptr;
}

void LfoModule::set_type (Type type)
{
    const int t = int (type);
    if (t == _type)
        return;
    // Nothing can be selected that does not exist: an external type needs an external oscillator.
    if (t < 0 || t > int (Type::external) || (t == int (Type::external) && _ext_osc == nullptr))
        return;

    // The phase is read before the old oscillator goes, so that the new one continues from the
    // same point of the cycle.
    const double phase = _osc->get_phase ();
    if (_type != int (Type::external))
        destroy_osc ();
    // -1 marks the gap in which no oscillator exists, and the destructor then has nothing to
    // destroy.
    _type = -1;
    if (t == int (Type::external))
        _osc = _ext_osc.get ();
    else
        construct_osc (t);
    _type = t;
    apply_settings (phase);
}

void LfoModule::set_external_osc (std::unique_ptr<OscInterface> osc)
{
    if (_type == int (Type::external))
    {
        // Replacing the oscillator in use: fall back to a sine first when none is given.
        const double phase = _osc->get_phase ();
        // This assignment deletes the oscillator that `_osc` still points to, so the phase is read
        // before it and `_osc` is replaced right after.
        _ext_osc = std::move (osc);
        if (_ext_osc == nullptr)
        {
            construct_osc (int (Type::sine));
            _type = int (Type::sine);
        }
        else
            _osc = _ext_osc.get ();
        apply_settings (phase);
        return;
    }
    _ext_osc = std::move (osc);
}

void LfoModule::pass_shape_to_osc ()
{
    _osc->set_chaos (_chaos);
    _osc->set_phase_dist (_phase_dist);
    _osc->set_phase_dist_offset (_phase_dist_ofs);
    _osc->set_sign (_sign);
    _osc->set_polarity (_polarity);
    _osc->set_variation (0, _var[0]);
    _osc->set_variation (1, _var[1]);
}

void LfoModule::apply_settings (double phase)
{
    _osc->set_sample_freq (_sample_freq);
    set_period (_period);
    pass_shape_to_osc ();
    // Phase comes last because OscNPhase derives its copy index from the phase count and speed,
    // which the variations set.
    _osc->set_phase (phase);
    _snh_pos = phase;
    _snh_val = _osc->get_val ();
}

void LfoModule::set_sample_freq (double fs)
{
    _sample_freq = fs;
    _osc->set_sample_freq (fs);
    // Hold step and smoothing coefficient are both counted in samples, so a new rate changes them
    // even if the ratios stay the same.
    update_snh ();
    update_smooth ();
}

void LfoModule::set_period (double per)
{
    _period = per;
    _osc->set_period (per);
    update_smooth ();
    update_snh ();
}

void LfoModule::set_phase (double phase)
{
    _osc->set_phase (phase);
    _snh_pos = phase;
    // Taking the held value again makes the jump show at once instead of at the next hold
    // boundary; the smoother keeps its state and glides there.
    _snh_val = _osc->get_val ();
}

void LfoModule::set_chaos (double chaos)           { _chaos = chaos; _osc->set_chaos (chaos); }
void LfoModule::set_phase_dist (double dist)       { _phase_dist = dist; _osc->set_phase_dist (dist); }
void LfoModule::set_phase_dist_offset (double ofs) { _phase_dist_ofs = ofs; _osc->set_phase_dist_offset (ofs); }
void LfoModule::set_sign (bool inv_flag)           { _sign = inv_flag; _osc->set_sign (inv_flag); }
void LfoModule::set_polarity (bool uni_flag)       { _polarity = uni_flag; _osc->set_polarity (uni_flag); }

void LfoModule::set_variation (int index, double val)
{
    if (index == 0 || index == 1)
        _var[index] = val;
    _osc->set_variation (index, val);
}

void LfoModule::set_snh (double ratio)
{
    _snh_ratio = ratio;
    update_snh ();
}

void LfoModule::set_smooth (double ratio)
{
    _smooth_ratio = ratio;
    update_smooth ();
}

void LfoModule::update_snh ()
{
    if (_snh_ratio <= 1e-6)
    {
        _snh_step = 0;
        _snh_flag = false;
        return;
    }
    // Switching the hold on captures the present value, while a change of ratio during a hold
    // leaves the held value alone.
    if (! _snh_flag)
        _snh_val = _osc->get_val ();
    // Holds per sample: ratio 0.25 with a 1 s period at 44100 Hz gives 1/11025, so `_snh_pos`
    // gains 1 every 11025 samples.
    _snh_step = 1.0 / (_snh_ratio * _period * _sample_freq);
    _snh_flag = true;
}

void LfoModule::update_smooth ()
{
    if (_smooth_ratio <= 0)
    {
        _smooth_coef = 0;
        _smooth_flag = false;
        return;
    }
    if (! _smooth_flag)
    {
        // Filling all three stages with the present output lets the smoother start without a jump
        // from old state.
        const double v = _snh_flag ? _snh_val : _osc->get_val ();
        for (auto& s : _smooth_state)
            s = v;
    }
    const float len = float (_smooth_ratio * _period * _sample_freq);
    // Per-sample decay factor; the 0.1 keeps the divisor above zero for tiny lengths. A length of
    // 4410 samples gives about 2^(-5.75/1890.1), or 0.998.
    _smooth_coef = fstb::Approx::exp2a (-5.75f / (len * 0.42857143f + 0.1f));
    _smooth_flag = true;
}

void LfoModule::tick (int nbr_spl)
{
    int first = nbr_spl;
    if (_snh_flag)
    {
        // Split at the last hold boundary crossed in the block.
        const int t = int (fstb::round_int_s (2.0f * float (nbr_spl * _snh_step + _snh_pos) - 0.5f));
        if (t >= 2)
        {
            const int k = t >> 1;
            // First sample at or past boundary k: (2 - 0.9) / 0.25 = 4.4, so the first piece has 5
            // samples and the rest 3. The new value is thus captured near its boundary, not at the
            // block end.
            first = int (fstb::Approx::ceil_d ((k - _snh_pos) / _snh_step));
        }
    }
    tick_piece (first);
    const int rest = nbr_spl - first;
    if (rest > 0)
        tick_piece (rest);
}

void LfoModule::tick_piece (int nbr_spl)
{
    _osc->tick (nbr_spl);
    if (_smooth_flag)
    {
        // The target counts as constant over the piece, which lets one update stand for nbr_spl
        // steps of the first stage. A zero-length piece gives g = 1 and changes nothing.
        const double target = _snh_flag ? _snh_val : _osc->get_val ();
        // coef^n by repeated squaring.
        double g = 1;
        double c = _smooth_coef;
        for (int n = nbr_spl; n > 0; n >>= 1)
        {
            if ((n & 1) != 0)
                g *= c;
            c *= c;
        }
        const double a = 1 - g;
        // Each stage follows the one before it, already updated, so this order matters.
        _smooth_state[0] += (target - _smooth_state[0]) * a;
        _smooth_state[1] += (_smooth_state[0] - _smooth_state[1]) * a;
        _smooth_state[2] += (_smooth_state[1] - _smooth_state[2]) * a;
    }
    // The hold moves after the smoother, so a value captured here becomes the smoother's target
    // from the next piece on.
    if (_snh_flag)
    {
        _snh_pos += nbr_spl * _snh_step;
        if (_snh_pos >= 1)
        {
            _snh_pos = PhaseGen::wrap (_snh_pos);
            _snh_val = _osc->get_val ();
        }
    }
}

double LfoModule::get_val () const
{
    // The smoother is asked first because its input already includes the hold.
    if (_smooth_flag)
        return _smooth_state[2];
    if (_snh_flag)
        return _snh_val;
    return _osc->get_val ();
}

double LfoModule::get_phase () const
{
    return _osc->get_phase ();
}

void LfoModule::clear_buffers ()
{
    _osc->clear_buffers ();
    // Read after the oscillator is cleared, so that hold and smoother restart from its new value
    // and not from the old one.
    const double v = _osc->get_val ();
    _snh_pos = 0;
    _snh_val = v;
    for (auto& s : _smooth_state)
        s = v;
}

} // namespace ziv::dsp::ctrl::lfo
