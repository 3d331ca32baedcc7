// The state-variable two-pole: its peak and all-pass responses against the prewarped analog
// prototypes, and bounded output where a direct-form biquad with the same settings, switched
// between a low and a higher centre every block, grows without limit.
#include "dsp/foundation/fstb/Approx.h"
#include "dsp/foundation/iir/Biquad.h"
#include "dsp/foundation/iir/SvfBandMix.h"
#include "dsp/foundation/SineFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

using namespace ziv::dsp;
using namespace sorbel_test;

namespace
{
constexpr double kRate = 48000.0;

// g = tan (pi f / fs) through the same prewarp as the processors' designs.
float prewarp_g (double f) { return 1.0f / fstb::Approx::prewarp_cot (float (f / kRate)); }
}

TEST (SvfBandMix, PeakAndAllPassFollowTheirPrototypes)
{
    struct Case
    {
        double centre, e, m_in, m_band; // m_band as a multiple of e for the all-pass
        bool all_pass;
    };
    const Case cases[] = {
        { 200.0, 0.25, 0.5, 0.0, false },  // peak v = 0.5, D = 0.25: 2.0 at the centre
        { 3000.0, 0.7, 1.0, 0.0, false },
        { 60.0, 0.5, 1.0, -2.0, true },    // the band splitter's all-passes
        { 1500.0, 1.5, 1.0, -2.0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.centre);
        const float g = prewarp_g (c.centre);
        const float e = float (c.e);
        const float mBand = c.all_pass ? float (c.m_band * c.e) : float (c.m_in * (1.0 - c.e));
        for (double f : { c.centre / 4, c.centre, c.centre * 3 })
        {
            iir::SvfBandMix flt;
            flt.set (g, e, float (c.m_in), mBand);
            const int win = int (kRate); // whole cycles of every frequency here
            const auto x = make_sine (win * 3, f / kRate);
            std::vector<float> y (x.size ());
            flt.process_block (y.data (), x.data (), int (x.size ()));
            const auto h = sine_fit (y.data (), 2 * win, win, f / kRate) / sine_fit (x.data (), 2 * win, win, f / kRate);
            // The analog prototype at the frequency the bilinear transform maps f to.
            const std::complex<double> s (0.0, std::tan (pi * f / kRate) / double (g));
            const auto want = c.m_in + double (mBand) * s / (s * s + c.e * s + 1.0);
            EXPECT_NEAR (std::abs (h), std::abs (want), 2e-3 * std::abs (want)) << f;
            EXPECT_NEAR (std::arg (h / want), 0.0, 2e-3) << f;
        }
    }
}

TEST (SvfBandMix, CentreJumpingEveryBlockStaysBounded)
{
    struct Case
    {
        float e, low, high;
    };
    const Case cases[] = { { 0.5f, 5.0f, 300.0f }, { 0.5f, 20.0f, 15000.0f }, { 1.5f, 5.0f, 2000.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.low);
        const float g[2] = { prewarp_g (c.low), prewarp_g (c.high) };
        float bq_b[2][3], bq_a[2][3];
        for (int k = 0; k < 2; ++k)
        {
            const float n[3] = { 1, -c.e, 1 }, d[3] = { 1, c.e, 1 };
            fstb::Approx::bilinear_2p (bq_b[k], bq_a[k], n, d, 1 / g[k]);
        }
        iir::SvfBandMix svf;
        iir::Biquad biquad;
        std::mt19937 random (5);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        float svfPeak = 0;
        float biquadPeak = 0;
        for (long i = 0; i < 10 * long (kRate); ++i)
        {
            if (i % 64 == 0)
            {
                const int k = int (i / 64) & 1;
                svf.set (g[k], c.e, 1, -2 * c.e);
                biquad.set_z_eq (bq_b[k], bq_a[k]);
            }
            const float x = noise (random);
            svfPeak = std::max (svfPeak, std::abs (svf.process_sample (x)));
            const float yb = biquad.process_sample (x);
            biquadPeak = std::isfinite (yb) ? std::max (biquadPeak, std::abs (yb)) : INFINITY;
        }
        EXPECT_LT (svfPeak, 8.0f);
        EXPECT_GT (biquadPeak, 5 * svfPeak) << "the direct form no longer shows the fault";
    }
}
