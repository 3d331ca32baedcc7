// Half-band coefficient sets of the 4x oversamplers of the distortions, and their latency.
#include "dsp/processors/cdsp/HalfBand4x.h"

#include "dsp/foundation/hiir/PolyphaseIir2Designer.h"

#include <cmath>
#include <numbers>

namespace ziv::pi::cdsp
{

HalfBand4x HalfBand4x::design (double tbw_42, double tbw_21)
{
    HalfBand4x hb;
    hiir::PolyphaseIir2Designer::compute_coefs_spec_order_tbw (hb._coef_42.data (), 3, tbw_42);
    hiir::PolyphaseIir2Designer::compute_coefs_spec_order_tbw (hb._coef_21.data (), 8, tbw_21);
    return hb;
}

const HalfBand4x& HalfBand4x::use_std ()
{
    static const HalfBand4x hb = design (0.225513, 0.0159287);
    return hb;
}

double HalfBand4x::compute_group_delay (const double coef_42[3], const double coef_21[8], double fs)
{
    // Group delay of one z^-2 all-pass section with coefficient a at the pulsation w.
    auto gd = [] (double a, double w) {
        return 2 * (1 - a * a) / (1 + 2 * a * std::cos (2 * w) + a * a);
    };
    const double w4  = 2 * std::numbers::pi * 1000 / (4 * fs);
    const double w2  = 2 * std::numbers::pi * 1000 / (2 * fs);
    const double t42 = gd (coef_42[0], w4) + gd (coef_42[2], w4);
    const double t21 = gd (coef_21[0], w2) + gd (coef_21[2], w2) + gd (coef_21[4], w2) + gd (coef_21[6], w2);
    return 2 * (t42 / 4 + t21 / 2);
}

int HalfBand4x::compute_latency (const double coef_42[3], const double coef_21[8], double fs)
{
    return int (std::nearbyint (float (compute_group_delay (coef_42, coef_21, fs))));
}

} // namespace ziv::pi::cdsp
