// S-shaped map: two parabolas meeting at the middle (flat at both ends).
#pragma once

#include <cmath>

namespace ziv::pi::param
{

// INV_FLAG = true swaps the curve and its inverse (steep at both ends); the system uses false.
template <bool INV_FLAG>
class MapS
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
        return _val_min + (INV_FLAG ? shape_inv (norm) : shape (norm)) * _span;
    }

    double conv_nat_to_norm (double nat) const noexcept
    {
        const double t = (nat - _val_min) * _span_inv;
        return INV_FLAG ? shape (t) : shape_inv (t);
    }

private:
    static double shape (double x) noexcept
    {
        return (x < 0.5) ? 2 * x * x : 1 - 2 * (1 - x) * (1 - x);
    }

    static double shape_inv (double t) noexcept
    {
        return (t < 0.5) ? std::sqrt (t * 0.5) : 1 - std::sqrt ((1 - t) * 0.5);
    }

    double _span = 1; // max - min
    double _val_min = 0;
    double _span_inv = 1;
};

} // namespace ziv::pi::param
