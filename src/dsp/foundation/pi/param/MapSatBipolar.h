// Bipolar saturating map from -R to R with 0 at normalised 0.5 (feedback amounts).
#pragma once

#include <cmath>
#include <ratio>
#include <stdexcept>

namespace ziv::pi::param
{

// R and K are std::ratio; the instance in use is R = 995/1000, K = 1/2.
template <class R, class K>
class MapSatBipolar
{
public:
    static constexpr double _r = double (R::num) / double (R::den);
    static constexpr double _k = double (K::num) / double (K::den);
    static constexpr double _b = _r * _k * (1 + _k);
    static constexpr double _a = _b / _k;

    // The range must be exactly -R .. R.
    void config (double val_min, double val_max)
    {
        if (val_min != -val_max || val_max != _r)
            throw std::range_error ("ParamMapFdbk: invalid range");
    }

    double conv_norm_to_nat (double norm) const noexcept
    {
        const double x = norm - 0.5;
        const double y = _a - _b / (2 * std::abs (x) + _k);
        return (x < 0) ? -y : ((x > 0) ? y : 0.0);
    }

    double conv_nat_to_norm (double nat) const noexcept
    {
        const double w = std::copysign (_b / (_a - std::abs (nat)) - _k, nat);
        return 0.5 * w + 0.5;
    }
};

} // namespace ziv::pi::param
