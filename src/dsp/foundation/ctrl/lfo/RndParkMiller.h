// Park-Miller minimal standard generator (multiplier 48271), seeded with 1.
#pragma once

#include <cstdint>

namespace ziv::dsp::ctrl::lfo
{

class RndParkMiller
{
public:
    // Schrage's method: no 64-bit product needed.
    uint32_t draw () noexcept
    {
        const int32_t s  = int32_t (_state);
        const int32_t hi = s / 44488;
        const int32_t lo = s % 44488;
        int32_t t = 48271 * lo - 3399 * hi;
        if (t < 0)
            t += 2147483647;
        _state = uint32_t (t);
        return _state;
    }

    // Uniform real in [lo, hi) from two draws.
    double draw_real (double lo, double hi) noexcept
    {
        const double r1 = double (draw ());
        const double r2 = double (draw ());
        return lo + (hi - lo) * ((r1 - 1) + (r2 - 1) * 2147483646.0) / 4.6116860098374533e18;
    }

    void     reset () noexcept { _state = 1; }
    uint32_t get_state () const noexcept { return _state; }

private:
    uint32_t _state = 1;
};

} // namespace ziv::dsp::ctrl::lfo
