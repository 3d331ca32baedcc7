// Phase accumulator with chaos: random events that bend the phase by a bump or by a whole cycle.
#include "dsp/foundation/ctrl/lfo/PhaseGenChaos.h"

#include "dsp/foundation/fstb/fnc.h"

#include <algorithm>

namespace ziv::dsp::ctrl::lfo
{

// Runs a plain accumulator and lays random bends over its phase. While the chaos amount is above
// zero, tick waits out the interval, draws an event's length, kind and sign, then moves a ramp
// from -1 to 1 that shapes the bend. The bend is added only when the phase is read, so the plain
// phase stays undisturbed.
void PhaseGenChaos::set_sample_freq (double fs) noexcept
{
    _phase_gen.set_sample_freq (fs);
    update_interval ();
}

void PhaseGenChaos::set_period (double per) noexcept
{
    _phase_gen.set_period (per);
    update_interval ();
}

void PhaseGenChaos::update_interval () noexcept
{
    // Two thirds of a period, in samples.
    const float per = float (_phase_gen.get_period ());
    _interval = int (fstb::round_int_s (double (per) * _phase_gen.get_sample_freq () * 0.6666667));
    _counter  = 0;
}

void PhaseGenChaos::set_chaos (double chaos) noexcept
{
    // Rounding 2x - 0.5 and halving takes the floor of x: chaos 0.3 gives x = 76.8, t = 153 and an
    // amount of 76.
    const int t = int (fstb::round_int_s (2.0f * float (256 * chaos) - 0.5f));
    _amount = t >> 1;
    if (t <= 1)
    {
        _active   = false;
        _ramp_pos = 0;
        _bend     = 0;
    }
}

void PhaseGenChaos::clear_buffers () noexcept
{
    _active    = false;
    _counter   = 0;
    _ramp_pos  = 0;
    _ramp_step = 0;
    _bend      = 0;
    _rnd.reset ();
}

double PhaseGenChaos::get_phase () const noexcept
{
    double p = _phase_gen.get_phase ();
    if (_amount > 0)
    {
        // The bend lies in -1 .. 1, so the extra cycle keeps the sum from going negative before
        // the loop wraps it.
        p += _bend + 1;
        while (p >= 1)
            p -= 1;
    }
    return p;
}

void PhaseGenChaos::tick (int nbr_spl) noexcept
{
    _phase_gen.tick (nbr_spl);
    if (_amount <= 0)
        return;

    bool running = _active;
    if (! _active && nbr_spl > 0)
    {
        _counter += std::min (_interval - _counter, nbr_spl);
        if (_counter >= _interval)
        {
            _counter = 0;
            _active  = true;
            running  = true;
            const float u = float (_rnd.draw ()) * (1.0f / 2147483648.0f);
            // Event length in periods: 0.25 at u = 0, about 0.99 at u = 0.5 and 4 at u = 1.
            const float w = ((2.1875f * u + 1.25f) * u + 0.3125f) * u + 0.25f;
            const float per_spl = float (_phase_gen.get_period () * _phase_gen.get_sample_freq ());
            _ramp_step = 2.0 / (double (per_spl) * double (w));
            _ramp_pos  = -1;
            const uint32_t r2 = _rnd.draw ();
            _kind = (int32_t (r2 & 0xFF) < _amount) ? 1 : 0;
            // A backward shift takes away one cycle over w periods, so with w below 1 the phase
            // would run backwards overall; such short shifts go forward.
            if (_kind == 1)
                _negate = (w < 1) ? 0 : int32_t (_rnd.draw () & 1);
            else
            {
                const float a = float (_rnd.draw ()) * (1.0f / 2147483648.0f);
                _bump_amp = a * a;
                _negate   = int32_t (_rnd.draw () & 1);
            }
        }
    }
    if (! running)
        return;

    _ramp_pos += nbr_spl * _ramp_step;
    // A finished shift amounts to a whole cycle and a finished bump to zero, so dropping the bend
    // does not displace the phase.
    if (_ramp_pos > 1)
    {
        _active    = false;
        _counter   = 0;
        _ramp_pos  = 0;
        _ramp_step = 0;
        _bend      = 0;
        return;
    }
    const double x  = _ramp_pos;
    const double x2 = float (x * x);
    if (_kind == 1)
        _bend = x * 0.25 * (3 - x2) + 0.5;
    else
        _bend = (1 - x2) * (1 - x2) * _bump_amp;
    if (_negate != 0)
        _bend = -_bend;
}

} // namespace ziv::dsp::ctrl::lfo
