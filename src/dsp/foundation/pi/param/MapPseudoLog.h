// Pseudo-logarithmic map from 0: natural = max (e^(c n) - 1) / (e^c - 1), curvature c = 8.
#pragma once

#include <cmath>

namespace ziv::pi::param
{

class MapPseudoLog
{
public:
    static constexpr double _curve = 8;

    // Natural range 0 .. max (max > 0); min is not used by the curve.
    void config (double /*val_min*/, double val_max) noexcept
    {
        _val_max = val_max;
        _val_max_inv = 1.0 / val_max;
    }

    double conv_norm_to_nat (double norm) const noexcept
    {
        return _val_max * std::expm1 (_curve * norm) / std::expm1 (_curve);
    }

    double conv_nat_to_norm (double nat) const noexcept
    {
        return std::log (nat * std::expm1 (_curve) * _val_max_inv + 1) / _curve;
    }

private:
    double _val_max = 1;
    double _val_max_inv = 1;
};

} // namespace ziv::pi::param
