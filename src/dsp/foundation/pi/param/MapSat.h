// Saturating map from 0 to R: natural = a - b / (n + K), b = R K (1 + K), a = b / K.
#pragma once

#include <ratio>
#include <stdexcept>

namespace ziv::pi::param
{

// R and K are std::ratio. Instances in use: R = 995/1000 and R = 1, both with K = 1/2.
template <class R, class K>
class MapSat
{
public:
    static constexpr double _r = double (R::num) / double (R::den);
    static constexpr double _k = double (K::num) / double (K::den);
    static constexpr double _b = _r * _k * (1 + _k);
    static constexpr double _a = _b / _k;

    // The range must be exactly 0 .. R.
    void config (double val_min, double val_max)
    {
        if (val_min != 0 || val_max != _r)
            throw std::range_error ("MapSat: invalid range");
    }

    // Static: the bipolar map applies them to each half of its range.
    static double conv_norm_to_nat (double norm) noexcept { return _a - _b / (norm + _k); }
    static double conv_nat_to_norm (double nat) noexcept { return _b / (_a - nat) - _k; }
};

} // namespace ziv::pi::param
