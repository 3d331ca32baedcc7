// The six waveform oscillators that share the chaotic phase and the phase distortion:
// OscSine, OscTri, OscSquare, OscSaw, OscParabola and OscVariSlope.
#pragma once

#include "dsp/foundation/ctrl/lfo/OscInterface.h"
#include "dsp/foundation/ctrl/lfo/PhaseDist.h"
#include "dsp/foundation/ctrl/lfo/PhaseGenChaos.h"
#include "dsp/foundation/fstb/Approx.h"

#include <algorithm>
#include <cmath>

namespace ziv::dsp::ctrl::lfo
{

// W gives the bipolar waveform y (p) and any state of its own.
template <class W>
class OscChaos final : public OscInterface
{
public:
    W& use_wave () noexcept { return _wave; }

protected:
    void   do_set_sample_freq (double fs) override { _phase_gen.set_sample_freq (fs); }
    void   do_set_period (double per) override     { _phase_gen.set_period (per); }
    void   do_set_phase (double phase) override    { _phase_gen.set_phase (phase); }
    void   do_set_chaos (double chaos) override    { _phase_gen.set_chaos (chaos); }
    void   do_set_phase_dist (double dist) override { _dist.set_amount (dist); }
    void   do_set_phase_dist_offset (double ofs) override { _dist.set_offset (ofs); }
    // The wave gets both flags on either change, since a square level depends on the pair.
    void   do_set_sign (bool inv_flag) override    { _sign = inv_flag; _wave.update_levels (_sign, _polarity); }
    void   do_set_polarity (bool uni_flag) override { _polarity = uni_flag; _wave.update_levels (_sign, _polarity); }
    void   do_set_variation (int index, double val) override { _wave.set_variation (index, val); }
    bool   do_is_using_variation (int index) const override { return W::uses_variation (index); }
    void   do_tick (int nbr_spl) override { _phase_gen.tick (nbr_spl); }
    double do_get_phase () const override { return _phase_gen.get_phase (); }
    void   do_clear_buffers () override { _phase_gen.clear_buffers (); }
    double do_get_val () const override
    {
        // Ticking moves the undistorted phase alone; distortion and waveform are worked out on
        // each read, so their settings act without a tick.
        const double p = _dist.apply (_phase_gen.get_phase ());
        // Such a wave has sign and polarity in its levels already, and applying them again below
        // would undo the inversion.
        if constexpr (W::own_sign_rule)
            return _wave.eval (p);
        const double s = _sign ? -1.0 : 1.0;
        const double y = s * _wave.eval (p);
        // Inversion precedes the shift to 0 .. 1, so the result stays in that range: y = 0.5
        // inverted is -0.5, which maps to 0.25.
        return _polarity ? (y + 1) * 0.5 : y;
    }

private:
    PhaseGenChaos _phase_gen;
    PhaseDist     _dist;
    bool          _sign     = false;
    bool          _polarity = false;
    W             _wave;
};

namespace wave
{

// Defaults for waves without settings. Nothing here is virtual: a wave replaces a member by hiding
// it, and OscChaos finds it through the type W.
struct Plain
{
    static constexpr bool own_sign_rule = false;
    static bool uses_variation (int) noexcept { return false; }
    void set_variation (int, double) noexcept {}
    void update_levels (bool, bool) noexcept {}
};

struct Sine : Plain
{
    // sin(pi - x) equals sin(x), so this is a sine rising from p = 0, with its argument kept
    // within half a cycle of zero. At p = 0.25 it gives 1.
    double eval (double p) const noexcept { return fstb::Approx::sin_2pi (float (0.5 - p)); }
};

struct Tri : Plain
{
    // Goes from -1 at p = 0 up to 1 at 0.5 and back to -1 at 1, so the wrap is continuous.
    double eval (double p) const noexcept { return 1 - 4 * std::fabs (p - 0.5); }
};

struct Saw : Plain
{
    // Rises from -1 to 1 over the cycle and drops back at the wrap.
    double eval (double p) const noexcept { return 2 * p - 1; }
};

struct Parabola : Plain
{
    double eval (double p) const noexcept
    {
        // Centres the phase on 0, which puts the peak of 1 at p = 0.5 and -1 at both ends; p =
        // 0.25 gives a = -0.5 and a value of 0.5.
        const float a = 2 * float (p) - 1;
        return 1 - 2 * a * a;
    }
};

// Levels already hold the sign and polarity: (lo, 1), or (1, lo) inverted; lo = 0 unipolar.
struct Square : Plain
{
    static constexpr bool own_sign_rule = true;
    // Index 0 serves the first half of the cycle, index 1 the second; the defaults match a
    // bipolar, non-inverted square.
    float _lvl[2] = { -1, 1 };
    void update_levels (bool sign, bool polarity) noexcept
    {
        const float lo = polarity ? 0.0f : -1.0f;
        _lvl[0] = sign ? 1.0f : lo;
        _lvl[1] = sign ? lo : 1.0f;
    }
    double eval (double p) const noexcept { return _lvl[p < 0.5 ? 0 : 1]; }
};

// Variation 0 is the split point S, variation 1 the flattening F (1 gives a square of duty S).
struct VariSlope : Plain
{
    double _var[2]   = { 0, 0 };
    double _fall     = 0;
    double _rise     = 2;
    double _rise_add = -1;
    static bool uses_variation (int index) noexcept { return index == 0 || index == 1; }
    void set_variation (int index, double val) noexcept
    {
        if (index == 0 || index == 1)
            _var[index] = val;
        // Either variation changes both slopes. S = 0.25 and F = 0 give k = 2, a fall of 8 and a
        // rise of 2.667: the wave drops from 1 to -1 at p = 0.25, then climbs to 1 at p = 1.
        const double s = _var[0];
        const double k = 2 * (1 - _var[1]);
        // The floor of 1e-9 prevents a division by zero when S is 0 or 1.
        _fall     = k / std::max (s, 1e-9);
        _rise     = k / std::max (1 - s, 1e-9);
        // Chosen so that the rising part starts at -1 exactly where p equals S.
        _rise_add = -1 - _rise * s;
    }
    double eval (double p) const noexcept { return (p < _var[0]) ? 1 - p * _fall : p * _rise + _rise_add; }
};

} // namespace wave

using OscSine      = OscChaos<wave::Sine>;
using OscTri       = OscChaos<wave::Tri>;
using OscSquare    = OscChaos<wave::Square>;
using OscSaw       = OscChaos<wave::Saw>;
using OscParabola  = OscChaos<wave::Parabola>;
using OscVariSlope = OscChaos<wave::VariSlope>;

} // namespace ziv::dsp::ctrl::lfo
