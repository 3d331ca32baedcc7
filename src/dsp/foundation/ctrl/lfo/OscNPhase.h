// Sine that steps between N phase-shifted copies of itself (N-phase), or between two copies a
// set offset apart (biphase).
#pragma once

#include "dsp/foundation/ctrl/lfo/OscInterface.h"
#include "dsp/foundation/ctrl/lfo/PhaseDist.h"

namespace ziv::dsp::ctrl::lfo
{

// Holds the state of a stepped sine: a base phase, a position among the copies, and the steps
// derived from rate, period and variations. Setters that affect the steps call update at once, so
// a tick just adds them; distortion, sign and polarity wait until the value is read.
class OscNPhase final : public OscInterface
{
public:
    explicit OscNPhase (bool biphase_flag = false);
    int get_nbr_phases () const noexcept { return _nbr_phases; }

protected:
    void   do_set_sample_freq (double fs) override { _sample_freq = fs; update (); }
    void   do_set_period (double per) override     { _period = per; update (); }
    void   do_set_phase (double phase) override;
    void   do_set_chaos (double) override {}
    void   do_set_phase_dist (double dist) override { _dist.set_amount (dist); }
    void   do_set_phase_dist_offset (double ofs) override { _dist.set_offset (ofs); }
    void   do_set_sign (bool inv_flag) override { _sign = inv_flag; }
    void   do_set_polarity (bool uni_flag) override { _polarity = uni_flag; }
    void   do_set_variation (int index, double val) override;
    bool   do_is_using_variation (int index) const override { return index == 0 || index == 1; }
    void   do_tick (int nbr_spl) override;
    double do_get_val () const override;
    // Base phase alone, without the offset of the current copy or the distortion.
    double do_get_phase () const override { return _phase; }
    // Keeps phase and index, as there is no filter memory to empty.
    void   do_clear_buffers () override {}

private:
    void   update () noexcept;

    double _sample_freq = 44100;
    double _phase       = 0;
    double _phase_step  = 0;
    // Position among the copies; its whole part picks the copy and a tick folds it back below
    // `_nbr_phases`.
    double _idx_pos     = 0;
    double _idx_step    = 0;
    double _var[2]      = { 0, 0 };
    double _period      = 1;
    // Distance between neighbouring copies, in cycles.
    double _ofs_per_idx = 0.5;
    float  _speed       = 1;
    int    _nbr_phases  = 2;
    PhaseDist _dist;
    bool   _sign        = false;
    bool   _polarity    = false;
    bool   _biphase     = false;
};

} // namespace ziv::dsp::ctrl::lfo
