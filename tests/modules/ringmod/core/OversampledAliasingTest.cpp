// Aliasing of modes 0 to 5 through the voice shaper's oversampler, up to 5 kHz fundamentals: with a
// continuous curve every mode keeps whatever is not a harmonic of the note at least 60 dB under
// the tone in the audible band. (Folded components between 20 kHz and the base-rate Nyquist sit
// in the decimator's transition band and are left out.)
#include "CoreRig.h"

#include <gtest/gtest.h>

using namespace core_test;

namespace
{
// The strongest component below `top` Hz that is not within `guard` bins of a multiple of
// `base`, in dB against the strongest component overall.
double audible_stray_db (const std::vector<float>& x, double base, double top, int l2 = 14, int guard = 6)
{
    const auto p = power_spectrum (x, l2);
    const double bin = kRate / (double) (1 << l2);
    double peak = 0.0, stray = 1e-30;
    for (size_t k = 1; k < p.size(); ++k)
    {
        peak = std::max (peak, p[k]);
        const double f = (double) k * bin;
        if (f <= top && std::abs (f - std::round (f / base) * base) > guard * bin)
            stray = std::max (stray, p[k]);
    }
    return 10.0 * std::log10 (stray / peak);
}
}

TEST (OversampledAliasing, EveryModeStaysSixtyDecibelsUnderTheToneUpToFiveKilohertz)
{
    // The triangle curve (harmonics falling as 1/k^2) for every mode, and the waveshaper also at
    // drive 3 on the identity curve (the fold). Frequencies that do not divide the rate, so that
    // folded harmonics fall between the note's own.
    auto tri = triangle();
    auto drive3 = identity (3.0f);
    struct Case { int mode; NIRD_SHAPE_Store* shape; };
    for (const auto& c : { Case { 0, tri.get() }, Case { 0, drive3.get() }, Case { 1, tri.get() }, Case { 2, tri.get() },
                           Case { 3, tri.get() }, Case { 4, tri.get() }, Case { 5, tri.get() } })
        for (double f : { 1234.5, 3456.7, 4987.0 })
        {
            double db[2];
            for (int os = 0; os < 2; ++os)
            {
                Rig r (f);
                r.call.shape = c.shape;
                r.call.mode = c.mode;
                r.call.oversampled = os == 1;
                db[os] = audible_stray_db (r.render (20000), f, 20000.0);
            }
            EXPECT_LT (db[1], -60.0) << "mode " << c.mode << " at " << f << " Hz";
            // And the oversampler is what keeps it there: at the base rate the same sound folds
            // more (by little for the phase warp, whose triangle map is smooth).
            EXPECT_LT (db[1], db[0] - 5.0) << "mode " << c.mode << " at " << f << " Hz";
        }
}
