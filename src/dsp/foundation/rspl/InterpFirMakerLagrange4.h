// Four-point Lagrange fractional-delay FIR taps for a delay of 1 + d samples (0 <= d < 1).
#pragma once

namespace ziv::dsp::rspl
{

template <typename T>
class InterpFirMakerLagrange4
{
public:
    static constexpr int nbr_phases = 4;

    // Weights of the four points at fractional position 1 + d.
    static inline void make_interpolator (T fir[4], T d) noexcept
    {
        const T t = (d - T (1)) * (d * T (1.0 / 6));
        const T s = (d - T (2)) * ((d + T (1)) * T (0.5));
        fir[0] = -t * (d - T (2));
        fir[1] = s * (d - T (1));
        fir[2] = -s * d;
        fir[3] = t * (d + T (1));
    }
};

} // namespace ziv::dsp::rspl
