// Saturating map from 0 to R: natural = a - b / (n + K), b = R K (1 + K), a = b / K.
#pragma once

#include <stdexcept>

namespace ziv::pi::param
{

// R = RN / RD, K = KN / KD. Instances in use: R = 995/1000 and R = 1, both with K = 1/2.
template <int RN, int RD, int KN, int KD>
class MapSat
{
public:
    static constexpr double _r = double (RN) / double (RD);
    static constexpr double _k = double (KN) / double (KD);
    static constexpr double _b = _r * _k * (1 + _k);
    static constexpr double _a = _b / _k;

    // The range must be exactly 0 .. R.
    void config (double val_min, double val_max)
    {
        if (val_min != 0 || val_max != _r)
            throw std::range_error ("MapSat: invalid range");
    }

    double conv_norm_to_nat (double norm) const noexcept { return _a - _b / (norm + _k); }
    double conv_nat_to_norm (double nat) const noexcept { return _b / (_a - nat) - _k; }
};

} // namespace ziv::pi::param
