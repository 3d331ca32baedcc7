// Decimated random source smoothed by one (ORD = 1) or two (ORD = 2) one-pole low-pass stages.
#pragma once

#include "dsp/foundation/ctrl/lfo/OscInterface.h"
#include "dsp/foundation/ctrl/lfo/PhaseGen.h"
#include "dsp/foundation/ctrl/lfo/RndParkMiller.h"
#include "dsp/foundation/fstb/Approx.h"
#include "dsp/foundation/fstb/fnc.h"

#include <algorithm>
#include <cmath>

namespace ziv::dsp::ctrl::lfo
{

// Makes a wandering random signal by drawing a number once every `_ratio` samples and low-passing
// it with a cutoff tied to the period. The phase generator runs alongside to keep rate, period and
// a phase to report, but the noise does not follow that phase. Rate and period changes both end in
// update_filter, which reads them back from the generator.
template <int ORD>
class OscNoiseFlt final : public OscInterface
{
    static_assert (ORD == 1 || ORD == 2, "order 1 or 2");

public:
    OscNoiseFlt () { update_filter (); }
    int get_ratio () const noexcept { return _ratio; }

protected:
    void do_set_sample_freq (double fs) override
    {
        // Picks a power of two that puts the draw rate near 700 Hz: 44100 Hz gives 2^6 = 64, or
        // 689 draws per second. The lower limit of 0 keeps the ratio at 1 or more, which the loop
        // in do_tick needs.
        const int l2 = std::max (0, int (fstb::round_int_s (std::log2 (fs) - 9.5)));
        _ratio = 1 << l2;
        _phase_gen.set_sample_freq (fs);
        update_filter ();
    }
    void do_set_period (double per) override
    {
        _phase_gen.set_period (per);
        update_filter ();
    }
    void   do_set_phase (double phase) override { _phase_gen.set_phase (phase); }
    void   do_set_chaos (double) override {}
    void   do_set_phase_dist (double) override {}
    void   do_set_phase_dist_offset (double) override {}
    void   do_set_sign (bool) override {}
    void   do_set_polarity (bool) override {}
    void   do_set_variation (int, double) override {}
    bool   do_is_using_variation (int) const override { return false; }
    double do_get_phase () const override { return _phase_gen.get_phase (); }
    double do_get_val () const override { return _stage[ORD - 1]; }
    void   do_tick (int nbr_spl) override
    {
        _phase_gen.tick (nbr_spl);
        _counter += nbr_spl;
        // Leftover samples carry over, so block sizes do not alter the draw rate: 50 pending plus
        // 100 new at ratio 64 makes two draws and leaves 22.
        while (_counter >= _ratio)
        {
            _counter -= _ratio;
            _last = _rnd.draw_real (_lo, _hi) * _gain;
            _stage[0] += (_last - _stage[0]) * _coef;
            if (ORD == 2)
                _stage[ORD - 1] += (_stage[0] - _stage[ORD - 1]) * _coef;
        }
    }
    void do_clear_buffers () override
    {
        _last = 0;
        for (auto& s : _stage)
            s = 0;
        _counter = 0;
        _rnd.reset ();
    }

private:
    void update_filter () noexcept
    {
        const double fs    = _phase_gen.get_sample_freq ();
        const double fsub  = fs / _ratio;
        // The cap keeps the cutoff below half the draw rate when the period is very short.
        const double fc    = std::min (0.4375 * fsub, 1.0 / _phase_gen.get_period ());
        const float  c     = 2 - fstb::Approx::sin_2pi (0.25f - float (fc / fsub)); // 2 - cos
        // Exact one-pole coefficient for a 3 dB loss at fc.
        _coef = std::sqrt (c * c - 1) + 1 - c;
        // A lower cutoff removes more of the noise power, so the draws are scaled up: 689 Hz with
        // a 1 s period gives about 18.6.
        _gain = std::sqrt (fsub / (2 * fc));
    }

    PhaseGen      _phase_gen;
    RndParkMiller _rnd;
    double        _lo   = -1;
    double        _hi   = 1;
    double        _gain = 1;
    double        _last = 0;
    double        _stage[std::size_t (ORD)] = {};
    double        _coef = 0;
    int           _counter = 0;
    int           _ratio   = 64;
};

} // namespace ziv::dsp::ctrl::lfo
