// The all-pass designs of the sweeping kinds against the library tangent: the tangent within a
// few units in the last place over the whole range, and the single-precision coefficients the
// same but for a rare last-place step (or a few 1e-16 where they pass through 0).
#include "modules/multifx/AllPassDesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

TEST (AllPassDesign, TangentAndCoefficientsMatchTheLibraryTangent)
{
    std::mt19937 rng (21);
    int differing = 0, total = 0;
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        std::uniform_real_distribution<double> freq (10.0, 0.45 * rate);
        for (int round = 0; round < 4000; ++round)
        {
            double f[12];
            float ours[12];
            for (double& v : f)
                v = round == 0 ? 10.0 : (round == 1 ? 0.45 * rate : freq (rng));
            sorbel::multifx::allpass_coefficients (f, rate, ours, 12);
            for (int k = 0; k < 12; ++k)
            {
                const double x = M_PI * f[k] / rate;
                const double t = std::tan (x);
                ASSERT_NEAR (sorbel::multifx::allpass_tan (x), t, 6.7e-16 * std::abs (t)) << f[k];
                // Near t = 1 both forms lose the same relative precision to cancellation; what
                // stays is an absolute error of a few 1e-16.
                const float expected = (float) ((1.0 - t) / (1.0 + t));
                const float ulp = std::nextafter (std::abs (expected), 2.0f) - std::abs (expected);
                ASSERT_LE (std::abs (ours[k] - expected), std::max (ulp, 1.0e-15f)) << f[k];
                differing += ours[k] != expected ? 1 : 0;
                ++total;
            }
        }
    }
    EXPECT_LT (differing * 10000, total) << differing << " of " << total;
}
