// Interpolation impulses of the table resamplers: peak, symmetry, gains, check points and the
// response limits they are designed to.
#include "dsp/foundation/rsplold/InterpPack.h"
#include "dsp/foundation/rsplold/InterpPackPhaseWarp.h"
#include "dsp/foundation/SineFit.h"

#include <gtest/gtest.h>

#include <complex>

using namespace rsplold;
using sorbel_test::pi;

namespace
{

// Response in dB, f in cycles per table sample (64 impulse points per table sample).
double response_db (const double* h, int len, double f)
{
    std::complex<double> acc = 0;
    for (int k = 0; k < len; ++k)
        acc += h[k] * std::polar (1.0, -2 * pi * f * k / 64);
    return 20 * std::log10 (std::abs (acc) / 64);
}

struct Limits
{
    const double* h;
    int    len;
    double peak;
    std::vector<std::pair<int, double>> checks; // offset from the centre, value
    double check_tol;
    double dc_lo, dc_hi;     // per-phase DC gains
    double flat_to, flat;    // relative flatness up to flat_to
    std::vector<std::tuple<double, double, double>> points; // f, dB, tolerance
    double stop_from, stop_db;
};

void check (const Limits& l)
{
    const int c = l.len / 2;
    EXPECT_EQ (l.h[0], 0.0);
    EXPECT_DOUBLE_EQ (l.h[c], l.peak);
    for (int k = 1; k < c; ++k)
        ASSERT_DOUBLE_EQ (l.h[c - k], l.h[c + k]) << k;
    for (int k = 0; k < l.len; ++k)
        ASSERT_LE (l.h[k], l.peak) << k;
    for (auto [ofs, v] : l.checks)
        EXPECT_NEAR (l.h[c + ofs], v, l.check_tol) << ofs;
    const int taps = l.len / 64;
    for (int p = 0; p < 64; ++p)
    {
        double g = 0;
        for (int t = 0; t < taps; ++t)
            g += l.h[t * 64 + p];
        EXPECT_GE (g, l.dc_lo) << p;
        EXPECT_LE (g, l.dc_hi) << p;
    }
    const double dc = std::pow (10.0, response_db (l.h, l.len, 0) / 20);
    for (double f = 0; f <= l.flat_to; f += 0.01)
        EXPECT_NEAR (std::pow (10.0, response_db (l.h, l.len, f) / 20) / dc, 1.0, l.flat) << f;
    for (auto [f, db, tol] : l.points)
        EXPECT_NEAR (response_db (l.h, l.len, f), db, tol) << f;
    double worst = -1000;
    for (double f = l.stop_from; f <= 32; f += (f < 2 ? 0.001 : 0.005))
        worst = std::max (worst, response_db (l.h, l.len, f));
    EXPECT_LT (worst, l.stop_db);
}

} // namespace

TEST (InterpFirTables, TwelveTapImpulse)
{
    // The original kernel: per-phase DC 0.99535 .. 0.99709, flat within 0.5 % and -86 dB from
    // 0.8; this design trades 0.15 % of DC gain, is flat within 0.9 % and reaches -77 dB there
    // (-88 dB at 0.8 itself).
    check ({ InterpPack::_fir_2x_coef_arr, 768, 1.159896529,
             { { 8, 1.118897291 }, { 16, 1.001316998 }, { 32, 0.6053374807 }, { 48, 0.162030763 },
               { 64, -0.1417554206 }, { 128, 0.09813949524 }, { 192, -0.05202737026 },
               { 256, 0.02047409904 }, { 320, -0.007102792819 }, { -383, 0.001742279734 } }, 0.006,
             0.9935, 0.9945, 0.45, 0.009,
             { { 0.5, -0.9, 0.1 }, { 0.55, -3.5, 0.2 }, { 0.6, -8.7, 0.5 }, { 0.7, -31, 1.5 },
               { 0.75, -55, 1.0 }, { 0.8, -86, 3.0 } },
             0.8, -76.5 });
    for (int k = 0; k < 768; ++k)
        ASSERT_EQ (InterpPack::_fir_2x_coef_arr[k], InterpPackPhaseWarp::_fir_2x_coef_arr[k]);
}

TEST (InterpFirTables, TwentyFourTapImpulse)
{
    // The original kernel: per-phase DC 0.99368 .. 0.99452, -11.3 dB at 0.5 and -41 dB at 0.55;
    // this design is 0.2 % hotter and its transition softer (-10.1 and -33.7 dB).
    check ({ InterpPackPhaseWarp::_fir_1x_coef_arr, 1536, 0.96494,
             { { 8, 0.94178 }, { 16, 0.87432 }, { 32, 0.63314 }, { 48, 0.32099 }, { 64, 0.034469 },
               { 128, -0.032899 }, { 256, -0.027078 }, { 512, -0.01181 }, { -767, 0.00084549 } }, 0.006,
             0.9960, 0.9965, 0.4, 0.006,
             { { 0.45, -1.3, 0.2 }, { 0.5, -11.3, 1.5 }, { 0.55, -41, 8.0 } },
             0.6, -80 });
}

TEST (InterpFlt, UnitImpulseReproducesTheSamplesAndPairsAgree)
{
    std::vector<double> imp (InterpFlt<1>::imp_len, 0.0);
    imp[32 * 12] = 1;
    InterpFlt<1> k;
    k.set_impulse (imp.data ());
    float src[32];
    for (int i = 0; i < 32; ++i)
        src[i] = float (std::sin (i * 0.7) + 0.1 * i);
    for (int i = 8; i < 20; ++i)
    {
        EXPECT_EQ (k.interpolate (src + i, 0), src[i]);
        EXPECT_EQ (k.interpolate (src + i, 0x80000000u), 0.0f); // phase 32, q = 0
    }
    InterpPack pack;
    float a, b;
    pack._interp_2x.interpolate_pair (src + 12, src + 12, 0x12345678u, a, b);
    EXPECT_EQ (a, b);
    EXPECT_NEAR (a, pack._interp_2x.interpolate (src + 12, 0x12345678u), 1e-6f);
}
