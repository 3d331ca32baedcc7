// Plain phase accumulator in cycles, with its rate and period.
#pragma once

#include "dsp/foundation/fstb/Approx.h"

namespace ziv::dsp::ctrl::lfo
{

// Advances a cyclic phase by a per-sample step derived from period and rate; both setters refresh
// that step, so their order is free and a new speed applies from the next tick without moving the
// phase.
class PhaseGen
{
public:
    virtual ~PhaseGen () = default;

    void   set_sample_freq (double fs) noexcept { _sample_freq = fs; update_step (); } // Hz
    void   set_period (double per) noexcept     { _period = per; update_step (); }     // seconds
    void   set_phase (double phase) noexcept    { _phase = phase; }                    // cycles
    double get_phase () const noexcept          { return _phase; }
    double get_period () const noexcept         { return _period; }
    double get_sample_freq () const noexcept    { return _sample_freq; }

    void   tick (int nbr_spl) noexcept
    {
        _phase += nbr_spl * _step;
        _phase = wrap (_phase);
    }

    static double wrap (double p) noexcept
    {
        // Takes off all whole cycles at once, since a long tick may cross several: 2.25 gives
        // 0.25. Negative values pass unchanged.
        if (p >= 1)
            p -= fstb::Approx::floor_s (float (p));
        return p;
    }

private:
    // Neither factor may be 0; 0.5 s at 48000 Hz gives 1/24000.
    void   update_step () noexcept { _step = 1.0 / (_period * _sample_freq); }

    double _phase       = 0;
    double _step        = 1.0 / 44100;
    double _sample_freq = 44100;
    double _period      = 1;
};

} // namespace ziv::dsp::ctrl::lfo
