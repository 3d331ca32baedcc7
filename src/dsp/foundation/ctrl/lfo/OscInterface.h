// Interface of the low-frequency oscillators driven by the LFO module.
#pragma once

namespace ziv::dsp::ctrl::lfo
{

// Gives the LFO module one set of calls for all its oscillators, whatever waveform or noise they
// make. Each public function forwards to a protected virtual of the same name with a `do_` prefix,
// so an implementation overrides the hooks and callers keep to the public side. Time moves through
// tick, while reading value or phase is const and can be repeated.
class OscInterface
{
public:
    OscInterface () = default;
    OscInterface (const OscInterface&) = default;
    // Virtual because the module destroys oscillators through this base type, both in its own
    // storage and through a smart pointer.
    virtual ~OscInterface () = default;
    // The base has no data, so there is nothing to copy here; a derived class looks after its own
    // members.
    OscInterface& operator= (const OscInterface&) { return *this; }
    OscInterface& operator= (OscInterface&&) { return *this; }

    void   set_sample_freq (double fs) { do_set_sample_freq (fs); }       // Hz, > 0
    void   set_period (double per) { do_set_period (per); }               // seconds, > 0
    void   set_phase (double phase) { do_set_phase (phase); }             // cycles, 0 .. 1
    void   set_chaos (double chaos) { do_set_chaos (chaos); }             // 0 .. 1
    void   set_phase_dist (double dist) { do_set_phase_dist (dist); }     // 0 .. 1, 0.5 = none
    void   set_phase_dist_offset (double ofs) { do_set_phase_dist_offset (ofs); } // cycles, 0 .. 1
    void   set_sign (bool inv_flag) { do_set_sign (inv_flag); }
    void   set_polarity (bool unipolar_flag) { do_set_polarity (unipolar_flag); }
    void   set_variation (int index, double val) { do_set_variation (index, val); } // index 0 or 1, 0 .. 1
    bool   is_using_variation (int index) const { return do_is_using_variation (index); }
    void   tick (int nbr_spl) { do_tick (nbr_spl); }
    double get_val () const { return do_get_val (); }
    double get_phase () const { return do_get_phase (); }
    void   clear_buffers () { do_clear_buffers (); }

protected:
    // Pure hooks: an oscillator has to define all of them, with an empty body for a setting it
    // does not use.
    virtual void   do_set_sample_freq (double fs) = 0;
    virtual void   do_set_period (double per) = 0;
    virtual void   do_set_phase (double phase) = 0;
    virtual void   do_set_chaos (double chaos) = 0;
    virtual void   do_set_phase_dist (double dist) = 0;
    virtual void   do_set_phase_dist_offset (double ofs) = 0;
    virtual void   do_set_sign (bool inv_flag) = 0;
    virtual void   do_set_polarity (bool unipolar_flag) = 0;
    virtual void   do_set_variation (int index, double val) = 0;
    virtual bool   do_is_using_variation (int index) const = 0;
    virtual void   do_tick (int nbr_spl) = 0;
    virtual double do_get_val () const = 0;
    virtual double do_get_phase () const = 0;
    virtual void   do_clear_buffers () = 0;
};

} // namespace ziv::dsp::ctrl::lfo
