// Sagging power-supply model of the third distortion: two rails recharged by rectified mains.
#include "dsp/processors/dist3/Psu.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace ziv::pi::dist3
{

// Simulates a power supply whose two rails are charged by rectified mains and drained by the
// signal itself. For each sample, process_block () derives the mains voltage from a phase
// accumulator, then runs process_polarity () on the signal and on its negation, so that one
// routine serves both rails. A rail has a charge and a smoothed voltage, and that voltage clips
// the signal. update () turns the rate and the mains frequency into the factors used there.
void Psu::set_sample_freq (float fs) noexcept
{
    _rate = fs;
    const float c = float (std::min (1.0, 1.0 / (double (fs) * 0.00006 + 0.501)));
    _pos._coef = c;
    _neg._coef = c;
    update ();
}

void Psu::set_load (float load) noexcept
{
    _inv_load = 1 / load;
}

void Psu::set_mains_freq (float f) noexcept
{
    _freq = f;
}

void Psu::update () noexcept
{
    if (! (_rate > 0 && _decay > 0 && _freq > 0))
        return;
    // Halves a value over half a mains period.
    const double e = std::exp (std::log (double (_decay)) / (0.5 * double (_rate) / double (_freq)));
    _discharge = float (1 - e);
    // Inverse of _discharge: just after a recharge, charge * _discharge equals the rail voltage,
    // so the drain starts without a jump.
    _charge_f  = float (1 / (1 - e));
    _phase_inc = int32_t (int64_t (std::llrint (double (_freq) * 4294967296.0 / double (_rate))));
}

void Psu::clear_buffers () noexcept
{
    for (Smoother* s : { &_pos, &_neg })
    {
        s->_target = 0;
        s->_first  = 0;
        s->_output = 0;
    }
    _q_pos = 0;
    _q_neg = 0;
    _phase = 0;
}

float Psu::clip (float x, float v) noexcept
{
    if (x <= 0.75f * v)
        return x;
    if (x >= 1.25f * v)
        return v;
    // The knee has a slope of 1 at 0.75 v and 0 at 1.25 v. For x = v, t is 0.5 and the result
    // 0.9375 v.
    const float t = 1 - (x - 0.75f * v) / (0.5f * v);
    return 0.75f * v + 0.25f * v * (1 - t * t);
}

void Psu::process_polarity (Smoother& s, float& charge, float& x, float v) noexcept
{
    const float rail = s._output;
    if (v > rail)
    {
        // The mains recharges the rail.
        s._target  = v;
        s._first  += (v - s._first) * s._coef;
        s._output += (s._first - s._output) * s._coef;
        charge     = s._output * _charge_f;
        x          = clip (x, s._output);
    }
    else
    {
        x = clip (x, rail);
        if (x > 0)
        {
            // The load drains the rail.
            charge -= x;
            const float tgt = charge * _discharge;
            s._target = tgt;
            if (rail > tgt)
            {
                // Both stages drop together, so the next recharge climbs from the drained level
                // and not from an older one.
                s._first  = tgt;
                s._output = tgt;
            }
            else
            {
                s._first  += (tgt - s._first) * s._coef;
                s._output += (s._first - s._output) * s._coef;
            }
        }
    }
}

void Psu::process_block (float* data, int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        // Full-wave rectified mains from a parabolic sine of the phase.
        const float u = float (_phase) * (1.0f / 4294967296.0f);
        float s = 8 * u - 16 * u * std::fabs (u);
        s += 0.224008f * (s * std::fabs (s) - s);
        const float v = std::fabs (s * _inv_load);
        // Added as unsigned, so that the wrap at the end of a mains period is well defined.
        _phase = int32_t (uint32_t (_phase) + uint32_t (_phase_inc));

        float x = data[i];
        process_polarity (_pos, _q_pos, x, v);
        x = -x;
        process_polarity (_neg, _q_neg, x, v);
        data[i] = -x;
    }
}

} // namespace ziv::pi::dist3
