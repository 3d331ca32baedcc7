// The sub-effect notch bank: its measured response against the product of the 17 analytic
// peaking responses, the value-to-band mapping at its limits, retuning without filtering, the
// flush of tiny outputs, the rate change and the variants without bands.
#include "SubTestSupport.h"

#include <gtest/gtest.h>

using namespace sub_test;
using sorbel::ringmod::SubEqualiser;

namespace
{
// |H| of the bank at f: the cookbook peaking response of each band, in double precision.
double analytic_bank (double f, double rate, double centre, double q, double dB)
{
    const double A = std::pow (10.0, dB / 40.0);
    double product = 1.0;
    for (int k = 0; k < SubEqualiser::kBands; ++k)
    {
        const double w0 = 2.0 * M_PI * (centre + 3.7 * k) / rate;
        const double alpha = std::sin (w0) / (2.0 * q);
        const double c = std::cos (w0);
        const std::complex<double> z = std::polar (1.0, -2.0 * M_PI * f / rate);
        const auto num = (1.0 + alpha * A) - 2.0 * c * z + (1.0 - alpha * A) * z * z;
        const auto den = (1.0 + alpha / A) - 2.0 * c * z + (1.0 - alpha / A) * z * z;
        product *= std::abs (num / den);
    }
    return product;
}

// Steady-state gain of the bank for a sine at f.
double measured_bank (SubEqualiser& eq, double f, double rate, float gain, float position, float width)
{
    eq.set_Samplerate (rate); // clears the states between frequencies
    const size_t len = (size_t) rate;
    std::vector<float> l (len), r (len);
    for (size_t i = 0; i < len; ++i)
        l[i] = r[i] = (float) std::sin (2.0 * M_PI * f * (double) i / rate);
    for (size_t s = 0; s < len; s += 64)
        eq.filter (l.data() + s, r.data() + s, (int) std::min<size_t> (64, len - s), gain, position, width);
    return magnitude_at (l, len / 2, len, f, rate);
}
}

TEST (SubEqualiser, MeasuredResponseIsTheProductOfTheSeventeenPeaks)
{
    struct Case { double rate; float gain, position, width; };
    for (const auto& c : { Case { 48000.0, 0.1f, 0.4f, 0.5f }, Case { 44100.0, 0.75f, 0.2f, 1.0f },
                           Case { 96000.0, 0.25f, 0.9f, 0.0f } })
    {
        SubEqualiser eq (true);
        const double centre = 2490.0 * c.position + 10.0;
        const double q = 3.0 * c.width * c.width + 0.3;
        const double dB = std::clamp (-16.0 * c.gain, -12.0, 12.0);
        // At every centre, between neighbours and an octave either side of the cluster.
        std::vector<double> probes { centre * 0.5, centre * 2.0 };
        for (int k = 0; k < SubEqualiser::kBands; ++k)
            probes.insert (probes.end(), { centre + 3.7 * k, centre + 3.7 * k + 1.85 });
        for (double f : probes)
        {
            const double want = analytic_bank (f, c.rate, centre, q, dB);
            const double got = measured_bank (eq, f, c.rate, c.gain, c.position, c.width);
            // In dB down to -60 dB; the deepest cuts (to -200 dB) against the float noise floor.
            if (want > 1e-3)
                EXPECT_NEAR (20.0 * std::log10 (got), 20.0 * std::log10 (want), 0.05) << c.rate << " Hz, " << f;
            else
                EXPECT_NEAR (got, want, 2e-5) << c.rate << " Hz, " << f;
        }
    }
}

TEST (SubEqualiser, ValuesMapToCentreDepthAndWidth)
{
    struct Case { float gain, position, width; float dB, first, last, q; };
    for (const auto& c : { Case { 0.0f, 0.0f, 0.0f, 0.0f, 10.0f, 69.2f, 0.3f },
                           Case { 0.5f, 1.0f, 1.0f, -8.0f, 2500.0f, 2559.2f, 3.3f },
                           Case { 0.75f, 0.5f, 0.5f, -12.0f, 1255.0f, 1314.2f, 1.05f },
                           Case { 1.0f, 0.5f, 0.5f, -12.0f, 1255.0f, 1314.2f, 1.05f } })
    {
        SubEqualiser eq (true);
        float l = 0.0f, r = 0.0f;
        eq.filter (&l, &r, 0, c.gain, c.position, c.width);
        EXPECT_FLOAT_EQ (eq.band (0)->get_gain(), c.dB);
        EXPECT_NEAR (eq.band (0)->get_frequency(), c.first, 1e-3f);
        EXPECT_NEAR (eq.band (16)->get_frequency(), c.last, 1e-3f);
        EXPECT_FLOAT_EQ (eq.band (8)->get_Q(), c.q);
    }
}

TEST (SubEqualiser, ZeroDepthPassesTheSignalUnchanged)
{
    SubEqualiser eq (true);
    std::vector<float> l (256), r (256);
    for (size_t i = 0; i < l.size(); ++i)
    {
        l[i] = std::sin (0.05f * (float) i);
        r[i] = 0.5f * std::cos (0.21f * (float) i);
    }
    const auto l0 = l, r0 = r;
    for (size_t s = 0; s < l.size(); s += 64)
        eq.filter (l.data() + s, r.data() + s, 64, 0.0f, 0.3f, 0.7f);
    for (int k = 0; k < SubEqualiser::kBands; ++k)
    {
        const auto& c = eq.band (k)->coefficients();
        EXPECT_EQ (c.b0, 1.0f);
        EXPECT_EQ (c.b1, c.a1);
        EXPECT_EQ (c.b2, c.a2);
    }
    EXPECT_EQ (l, l0);
    EXPECT_EQ (r, r0);
}

TEST (SubEqualiser, RetunesWithoutFilteringFlushesTinyOutputsAndKeepsItsTuningAcrossRates)
{
    SubEqualiser eq (true);
    float l[4] = { 0.3f, -0.2f, 0.1f, 0.0f }, r[4] = { 0.3f, -0.2f, 0.1f, 0.0f };
    eq.filter (l, r, 0, 0.5f, 0.25f, 0.5f);
    EXPECT_NEAR (eq.band (0)->get_frequency(), 632.5f, 1e-3f);
    EXPECT_EQ (l[0], 0.3f); // n = 0: retuned, nothing filtered

    float tl[8], tr[8];
    std::fill (tl, tl + 8, 1e-9f);
    std::fill (tr, tr + 8, -1e-9f);
    eq.filter (tl, tr, 8, 0.5f, 0.25f, 0.5f);
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE (tl[i] == 0.0f && tr[i] == 0.0f) << i;

    // A rate change keeps the bands at their frequencies, recomputed for the new rate.
    const double at_48k = measured_bank (eq, 640.0, 48000.0, 0.1f, 0.25f, 0.5f);
    eq.set_Samplerate (96000.0);
    EXPECT_NEAR (eq.band (0)->get_frequency(), 632.5f, 1e-3f);
    const double at_96k = measured_bank (eq, 640.0, 96000.0, 0.1f, 0.25f, 0.5f);
    EXPECT_NEAR (20.0 * std::log10 (at_96k), 20.0 * std::log10 (at_48k), 0.05);
}

TEST (SubEqualiser, ModulesWithoutBandsLeaveTheAudio)
{
    for (int variant : { 3, 4 })
    {
        Vorlo_FX_RingMod m (48000.0, 64, nullptr, variant);
        m.set_Samplerate (48000.0);
        float l[64], r[64];
        for (int i = 0; i < 64; ++i)
            l[i] = r[i] = std::sin (0.3f * (float) i);
        const std::vector<float> before (l, l + 64);
        m.filter_SUB_FX_PEQ (l, r, 64, 1.0f, 0.3f, 0.2f);
        EXPECT_EQ (std::vector<float> (l, l + 64), before) << variant;
    }
    Vorlo_FX_RingMod m2 (48000.0, 64, nullptr, 2);
    EXPECT_TRUE (m2.sub_path->equaliser.has_bands());
}
