// Ratio map around 1: normalised 0.5 is 1, 0 is max and 1 is min (1/16 to 4 in use), with a
// curve that spreads the values near 1.
#pragma once

#include <cmath>

namespace ziv::pi::param
{

class MapRatio
{
public:
    // Natural range with min < 1 < max; the exponents are log2 (max) below 0.5, log2 (min) above.
    void config (double val_min, double val_max) noexcept
    {
        _exp_lo = std::log2 (val_max);
        _exp_hi = std::log2 (val_min);
    }

    double conv_norm_to_nat (double norm) const noexcept
    {
        const double t = 0.375 / (0.75 - std::abs (norm - 0.5)) - 0.5;
        const double k = (norm < 0.5) ? _exp_lo : _exp_hi;
        return std::exp2 (k * t);
    }

    double conv_nat_to_norm (double nat) const noexcept
    {
        const double l = std::log (nat);
        const double k = (l >= 0) ? _exp_lo : _exp_hi;
        const double t = l / (k * std::log (2.0));
        const double u = 0.75 - 0.375 / (t + 0.5);
        return (l >= 0) ? 0.5 - u : 0.5 + u;
    }

private:
    double _exp_hi = -4; // exponent used from normalised 0.5 up
    double _exp_lo = 2;  // exponent used below normalised 0.5
};

} // namespace ziv::pi::param
