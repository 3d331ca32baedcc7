// Bipolar saturating map from -R to R with 0 at normalised 0.5 (feedback amounts).
#pragma once

#include "dsp/foundation/pi/param/MapSat.h"

#include <cmath>
#include <ratio>
#include <stdexcept>

namespace ziv::pi::param
{

// R and K are std::ratio; the instance in use is R = 995/1000, K = 1/2. Each half is the
// unipolar MapSat over 0 .. R.
template <class R, class K>
class MapSatBipolar
{
    using Half = MapSat<R, K>;

public:
    static constexpr double _r = Half::_r;

    // The range must be exactly -R .. R.
    void config (double val_min, double val_max)
    {
        if (val_min != -val_max || val_max != _r)
            throw std::range_error ("ParamMapFdbk: invalid range");
    }

    double conv_norm_to_nat (double norm) const noexcept
    {
        const double x = norm - 0.5;
        const double y = Half::conv_norm_to_nat (2 * std::abs (x));
        return (x < 0) ? -y : ((x > 0) ? y : 0.0);
    }

    double conv_nat_to_norm (double nat) const noexcept
    {
        const double w = std::copysign (Half::conv_nat_to_norm (std::abs (nat)), nat);
        return 0.5 * w + 0.5;
    }
};

} // namespace ziv::pi::param
