// Half-band designer: coefficients, measured stop-band attenuation and transition width.
#include "dsp/foundation/hiir/PolyphaseIir2Designer.h"
#include "dsp/foundation/SineFit.h"

#include <gtest/gtest.h>

#include <complex>

using sorbel_test::pi;

namespace
{

// Response of the two-path half-band filter 0.5 (A0 (z^2) + z^-1 A1 (z^2)) at f cycles per sample.
double halfband_mag (const double* c, int n, double f)
{
    using C = std::complex<double>;
    const C z1 = std::polar (1.0, -2 * pi * f);
    const C z2 = z1 * z1;
    C a0 = 1, a1 = 1;
    for (int i = 0; i < n; ++i)
        (i % 2 == 0 ? a0 : a1) *= (c[i] + z2) / (1.0 + c[i] * z2);
    return std::abs (0.5 * (a0 + z1 * a1));
}

struct Band
{
    double stop_db;   // worst stop-band level from 0.25 + tbw/2 up
    double pass_dev;  // worst |1 - gain| up to 0.25 - tbw/2
    double mid;       // gain at 0.25
};

Band measure (const double* c, int n, double tbw)
{
    Band b { -1000, 0, halfband_mag (c, n, 0.25) };
    const int steps = 20000;
    for (int k = 0; k <= steps; ++k)
    {
        const double fs = 0.25 + tbw / 2 + (0.25 - tbw / 2) * k / steps;
        b.stop_db = std::max (b.stop_db, sorbel_test::to_db (halfband_mag (c, n, fs)));
        const double fp = (0.25 - tbw / 2) * k / steps;
        b.pass_dev = std::max (b.pass_dev, std::fabs (1 - halfband_mag (c, n, fp)));
    }
    return b;
}

} // namespace

TEST (PolyphaseIir2Designer, KnownDesignsOfTheDistortionStages)
{
    double c3[3], c8[8];
    hiir::PolyphaseIir2Designer::compute_coefs_spec_order_tbw (c3, 3, 0.225513);
    hiir::PolyphaseIir2Designer::compute_coefs_spec_order_tbw (c8, 8, 0.0159287);
    const double e3[3] = { 0.0751, 0.2987, 0.6960 };
    const double e8[8] = { 0.0637, 0.2253, 0.4222, 0.6024, 0.7436, 0.8455, 0.9182, 0.9743 };
    for (int i = 0; i < 3; ++i) EXPECT_NEAR (c3[i], e3[i], 1e-4);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR (c8[i], e8[i], 1e-4);

    double one;
    hiir::PolyphaseIir2Designer::compute_coefs_spec_order_tbw (&one, 1, 0.1);
    EXPECT_GT (one, 0.0);
    EXPECT_LT (one, 1.0);
}

TEST (PolyphaseIir2Designer, StopBandAttenuationAndTransitionWidth)
{
    struct Case { int n; double tbw; double min_atten_db; };
    // The attenuation an elliptic half-band of that order reaches at that transition width.
    const Case cases[] = {
        { 1, 0.1, 19 }, { 3, 0.225513, 82 }, { 4, 0.01, 33 }, { 8, 0.0159287, 77 },
        { 8, 0.001, 44 }, { 12, 0.02, 122 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message () << c.n << " coefs, tbw " << c.tbw);
        double coef[16];
        hiir::PolyphaseIir2Designer::compute_coefs_spec_order_tbw (coef, c.n, c.tbw);
        for (int i = 1; i < c.n; ++i)
            EXPECT_GT (coef[i], coef[i - 1]);
        const Band b = measure (coef, c.n, c.tbw);
        EXPECT_LT (b.stop_db, -c.min_atten_db);
        // Power complementary: -3 dB at a quarter of the rate; the pass band mirrors the stop band.
        EXPECT_NEAR (b.mid, std::sqrt (0.5), 1e-9);
        EXPECT_LT (b.pass_dev, 2 * std::pow (10.0, -c.min_atten_db / 10));
        // Outside the transition band the band edge is reached: half a width further in, the
        // response is already at the stop-band level.
        const double edge = halfband_mag (coef, c.n, 0.25 + c.tbw / 2);
        EXPECT_LT (sorbel_test::to_db (edge), -c.min_atten_db);
        EXPECT_GT (sorbel_test::to_db (halfband_mag (coef, c.n, 0.25 + c.tbw / 4)), -c.min_atten_db);
    }
}

TEST (PolyphaseIir2Designer, MoreCoefficientsAttenuateMoreAtTheSameWidth)
{
    double prev = 0;
    for (int n = 2; n <= 12; n += 2)
    {
        double coef[12];
        hiir::PolyphaseIir2Designer::compute_coefs_spec_order_tbw (coef, n, 0.05);
        const double atten = -measure (coef, n, 0.05).stop_db;
        EXPECT_GT (atten, prev + 5) << n;
        prev = atten;
    }
}
