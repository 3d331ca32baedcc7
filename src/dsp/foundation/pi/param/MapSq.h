// Square map: natural = min + n^2 (max - min).
#pragma once

#include <cmath>

namespace ziv::pi::param
{

// INV_FLAG = true swaps the curve and its inverse (a square root); the system uses false.
template <bool INV_FLAG>
class MapSq
{
public:
    void config (double val_min, double val_max) noexcept
    {
        _span = val_max - val_min;
        _val_min = val_min;
        _span_inv = 1.0 / _span;
    }

    double conv_norm_to_nat (double norm) const noexcept
    {
        const double s = INV_FLAG ? std::sqrt (norm) : norm * norm;
        return _val_min + s * _span;
    }

    double conv_nat_to_norm (double nat) const noexcept
    {
        const double t = (nat - _val_min) * _span_inv;
        return INV_FLAG ? t * t : std::sqrt (t);
    }

private:
    double _span = 1;
    double _val_min = 0;
    double _span_inv = 1;
};

} // namespace ziv::pi::param
