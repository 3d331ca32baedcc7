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
    // The triangle curve (harmonics falling as 1/k^2) for every mode, the waveshaper also at
    // drive 3 on the identity curve (the fold), and the curve oscillator and the frequency
    // modulation also by that ramp, whose jump at the wrap no oversampling alone band-limits.
    // Frequencies that do not divide the rate, so that folded harmonics fall between the note's own.
    auto tri = triangle();
    auto drive3 = identity (3.0f);
    struct Case { int mode; NIRD_SHAPE_Store* shape; };
    auto ramp = identity();
    for (const auto& c : { Case { 0, tri.get() }, Case { 0, drive3.get() }, Case { 1, tri.get() }, Case { 2, tri.get() },
                           Case { 3, tri.get() }, Case { 3, ramp.get() }, Case { 4, tri.get() }, Case { 5, tri.get() },
                           Case { 5, ramp.get() } })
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

TEST (OversampledAliasing, FrequencyModulationAtRatioOneKeepsTheNoteOnItsPitch)
{
    // A modulator at the carrier's own rate makes a periodic wave: only the note's harmonics, none
    // of them moved. The ramp jumps once a cycle; the steps of the phase offset fall at a different
    // place around that jump every cycle, and unless the jump is integrated where it lies the
    // offset drifts with the beat between the modulator and the sample grid. Near every harmonic
    // (and near 0 Hz) that shows as a moved pitch or as sidebands a few hertz away. Both paths,
    // since the base rate's aliases land well away from the harmonics at these notes; 375 Hz
    // divides the rate, so there the steps repeat every cycle.
    auto ramp = identity();
    auto tri = triangle();
    const int l2 = 15;
    const double bin = kRate / (double) (1 << l2);
    for (auto* shape : { ramp.get(), tri.get() })
        for (double f : { 375.0, 1234.5, 3456.7, 4987.0 })
            for (bool os : { false, true })
            {
                Rig r (f);
                r.call.shape = shape;
                r.call.mode = 5;
                r.call.oversampled = os;
                const auto p = power_spectrum (r.render (40000), l2);
                size_t top = 1;
                double near = 1e-30;
                for (size_t k = 1; k < p.size(); ++k)
                {
                    top = p[k] > p[top] ? k : top;
                    const double away = std::abs ((double) k * bin - std::round ((double) k * bin / f) * f);
                    if (away > 5.0 * bin && away < 100.0)
                        near = std::max (near, p[k]);
                }
                const auto what = ::testing::Message() << (shape == ramp.get() ? "ramp" : "triangle") << " at " << f
                                                       << " Hz, oversampled " << os;
                EXPECT_NEAR ((double) top * bin, f, 2.0 * bin) << what;
                EXPECT_LT (10.0 * std::log10 (near / p[top]), -60.0) << what;
            }
}
