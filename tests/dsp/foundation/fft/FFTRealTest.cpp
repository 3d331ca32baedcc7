// Real FFT against a direct DFT, in the packed layout, and the unnormalised round trip.
#include "dsp/foundation/fft/FFTReal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

using ziv::dsp::fft::FFTReal;

// Transforms random real data and compares the spectrum with a directly summed DFT, then feeds
// that spectrum to the inverse and expects the input times n, as neither direction divides. The n
// floats of the spectrum hold the real parts of bins 0 to n/2 first, then the imaginary parts of
// bins 1 to n/2 - 1. A second case uses a pure cosine, whose spectrum is known without a reference
// transform.
TEST (FFTReal, MatchesADirectDftAndRoundTrips)
{
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> u (-1, 1);
    for (int l2 : { 1, 2, 3, 6, 10, 12 })
    {
        const int n = 1 << l2;
        const int h = n / 2;
        FFTReal fft (l2);
        ASSERT_EQ (fft.get_len (), n);
        std::vector<float> x (static_cast<size_t> (n)), f (static_cast<size_t> (n)), y (static_cast<size_t> (n));
        for (auto& v : x)
            v = u (rng);
        fft.do_fft (f.data (), x.data ());
        // Direct DFT on a few bins (all of them for short lengths).
        const int step = (n <= 64) ? 1 : 37;
        for (int k = 0; k <= h; k += step)
        {
            double re = 0, im = 0;
            for (int t = 0; t < n; ++t)
            {
                const double a = -2 * std::numbers::pi * double (k) * t / n;
                re += x[size_t (t)] * std::cos (a);
                im += x[size_t (t)] * std::sin (a);
            }
            const double tol = 1e-4 * std::sqrt (double (n));
            EXPECT_NEAR (f[size_t (k)], re, tol) << n << " re " << k;
            // Bins 0 and h have no stored imaginary part, since it is zero for real input. For n =
            // 8, f[4] is the real part of bin 4 and the imaginary parts start at f[5].
            if (k > 0 && k < h)
            {
                EXPECT_NEAR (f[size_t (h + k)], im, tol) << n << " im " << k;
            }
        }
        fft.do_ifft (f.data (), y.data ());
        for (int t = 0; t < n; ++t)
            ASSERT_NEAR (y[size_t (t)], x[size_t (t)] * n, 1e-3 * n) << n << " " << t;
    }
}

TEST (FFTReal, PureToneLandsInItsBin)
{
    const int n = 4096;
    FFTReal fft (12);
    std::vector<float> x (n), f (n);
    for (int t = 0; t < n; ++t)
        x[size_t (t)] = float (std::cos (2 * std::numbers::pi * 100 * t / n));
    fft.do_fft (f.data (), x.data ());
    // 100 whole periods at amplitude 1 sum to n / 2 = 2048 in bin 100, with nothing in its
    // imaginary part at f[2148] and no leakage into bin 101.
    EXPECT_NEAR (f[100], n / 2, 1e-2);
    EXPECT_NEAR (f[n / 2 + 100], 0, 1e-2);
    EXPECT_NEAR (f[101], 0, 1e-2);
}
