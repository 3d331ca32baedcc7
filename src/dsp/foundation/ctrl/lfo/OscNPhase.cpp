// Sine that steps between N phase-shifted copies of itself (N-phase), or between two copies a
// set offset apart (biphase).
#include "dsp/foundation/ctrl/lfo/OscNPhase.h"

#include "dsp/foundation/ctrl/lfo/PhaseGen.h"
#include "dsp/foundation/fstb/Approx.h"
#include "dsp/foundation/fstb/fnc.h"

#include <cmath>

namespace ziv::dsp::ctrl::lfo
{

// Computes a sine whose phase jumps from one shifted copy to the next at a set speed. A slow base
// phase and a copy index advance together in each tick, and the value is derived from both when
// read.
OscNPhase::OscNPhase (bool biphase_flag)
: _biphase (biphase_flag)
{
    update ();
}

void OscNPhase::update () noexcept
{
    // Copy steps per period, from 1 at variation 0 to 256 at variation 1.
    _speed = fstb::Approx::exp2a (float (8 * _var[0]));
    if (_biphase)
    {
        _nbr_phases  = 2;
        _ofs_per_idx = _var[1];
    }
    else
    {
        // Gives 2 to 8 copies, spread evenly over the cycle; 0.5 gives 5 copies set 0.2 apart.
        _nbr_phases  = int (fstb::round_int_s (6 * _var[1] + 2));
        _ofs_per_idx = 1.0f / float (_nbr_phases);
    }
    const double p = _sample_freq * _period;
    // With N copies the base phase takes N periods per cycle; biphase cancels the factor 2 below
    // and takes one period.
    _phase_step = 1.0 / (_nbr_phases * p);
    if (_biphase)
        _phase_step *= 2;
    _idx_step = _speed / p;
}

void OscNPhase::do_set_phase (double phase)
{
    _phase   = phase;
    _idx_pos = _nbr_phases * double (_speed) * phase;
}

void OscNPhase::do_set_variation (int index, double val)
{
    if (index == 0 || index == 1)
    {
        _var[index] = val;
        update ();
    }
}

void OscNPhase::do_tick (int nbr_spl)
{
    _phase = PhaseGen::wrap (_phase + nbr_spl * _phase_step);
    _idx_pos += nbr_spl * _idx_step;
    if (_idx_pos >= _nbr_phases)
        _idx_pos = std::fmod (_idx_pos, double (_nbr_phases));
}

double OscNPhase::do_get_val () const
{
    const int k = fstb::Approx::floor_s (float (_idx_pos));
    double    p = k * _ofs_per_idx + _phase;
    // The index can exceed the copy count until the next tick, after a phase change for example,
    // so several turns may need removing.
    while (p >= 1)
        p -= 1;
    p = _dist.apply (p);
    float y = fstb::Approx::sin_2pi (float (0.5 - p));
    if (_sign)
        y = -y;
    if (_polarity)
        y = (y + 1) * 0.5f;
    return y;
}

} // namespace ziv::dsp::ctrl::lfo
