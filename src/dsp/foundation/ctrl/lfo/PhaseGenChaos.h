// Phase accumulator with chaos: random events that bend the phase by a bump or by a whole cycle.
#pragma once

#include "dsp/foundation/ctrl/lfo/PhaseGen.h"
#include "dsp/foundation/ctrl/lfo/RndParkMiller.h"

namespace ziv::dsp::ctrl::lfo
{

class PhaseGenChaos
{
public:
    void   set_sample_freq (double fs) noexcept;  // Hz
    void   set_period (double per) noexcept;      // seconds
    void   set_phase (double phase) noexcept { _phase_gen.set_phase (phase); }
    void   set_chaos (double chaos) noexcept;     // 0 .. 1
    void   tick (int nbr_spl) noexcept;
    void   clear_buffers () noexcept;

    // Phase with the current bend, in [0, 1).
    double get_phase () const noexcept;
    double get_plain_phase () const noexcept { return _phase_gen.get_phase (); }
    int    get_interval () const noexcept { return _interval; }
    bool   is_event_active () const noexcept { return _active; }
    double get_bend () const noexcept { return _bend; }

private:
    void   update_interval () noexcept;

    int32_t  _interval  = 256;
    int32_t  _counter   = 0;
    double   _ramp_pos  = 0;
    double   _ramp_step = 0;
    double   _bend      = 0;
    double   _bump_amp  = 1;
    int32_t  _amount    = 0;  // 1/256 steps
    PhaseGen _phase_gen;
    RndParkMiller _rnd;
    int32_t  _kind      = 0;  // 0 bump, 1 cycle shift
    int32_t  _negate    = 0;
    bool     _active    = false;
};

} // namespace ziv::dsp::ctrl::lfo
