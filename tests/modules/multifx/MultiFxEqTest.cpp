// "BELL" and "MIX EQ": measured gains of the bell, and the morph table of the equaliser chain.
#include "modules/multifx/MultiFxHarness.h"
#include "modules/multifx/SORBEL_ZIV_MIX_EQ.h"
#include "modules/multifx/SORBEL_ZIV_ParametricEQ.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>

using namespace multifx_test;

namespace
{
// Plays steady sines through a Runner to measure the bell and the inverted pass filter, and reads
// the equaliser chain's recipes and coefficient table directly, without audio. gain_db compares
// output with input after the whole multi-effect, while response_db evaluates one biquad from its
// five numbers. The recipe gives the expected kind, gain and frequency of a band, and the table
// must match it at chosen steps. The last test drives the parametric band beside a reference
// biquad that is redesigned at each step.
constexpr double kRate = 48000.0;

// Linear map from "FREQ" to Hz: 0 gives 10, 1 gives 2500, and 0.5 gives 2490 x 0.5 + 10 = 1255,
// the sine used in the sweep test.
double bell_centre (float x) { return (2500.0 - 10.0) * x + 10.0; }

// Gain in dB of a steady sine at probe Hz through the kind, per channel.
std::pair<double, double> gain_db (Runner& run, double probe)
{
    // Half a second is played but only its second half measured, so the on fade and the filter's
    // settling stay out of the result.
    const size_t len = 24000;
    Signal l = sine (probe, 0.1f, len, kRate), r = l;
    run.run (l, r);
    // The input is measured over the same window as the output, so the window's own error largely
    // cancels in the ratio.
    const double in = tone (sine (probe, 0.1f, len, kRate), 12000, 12000, probe, kRate);
    return { db (tone (l, 12000, 12000, probe, kRate) / in), db (tone (r, 12000, 12000, probe, kRate) / in) };
}

// Magnitude in dB of one biquad (b0, b1, b2, a1, a2) at f Hz.
double response_db (const float* c, double f)
{
    // z1 is one sample of delay at f: 1 at DC and -1 at half the rate, which is how the shelves
    // are read at both ends. The leading denominator coefficient is taken as 1, so the five values
    // must already be normalised.
    const std::complex<double> z1 = std::polar (1.0, -2.0 * M_PI * f / kRate);
    const std::complex<double> z2 = z1 * z1;
    const double b0 = c[0], b1 = c[1], b2 = c[2], a1 = c[3], a2 = c[4];
    return db (std::abs ((b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2)));
}
}

TEST (MultiFxBell, MeasuredGainsAroundTheCentre)
{
    // Gains in dB that the left and right channel must fall within.
    struct Case { const char* name; int selector; bool var, stereo, inv; double probeRatio; double lLow, lHigh, rLow, rHigh; };
    // The ranges bracket the nominal gain times 1.18: 12 x 1.18 = 14.16 lies in 14.0 to 14.3. With
    // STEREO the centres sit at 0.91 and 1.09 of 1255 Hz, about 1142 and 1368 Hz, so a probe on
    // one side's centre must read lower on the other side.
    const Case cases[] {
        { "+1 dB x 1.18 at f", 6, false, false, false, 1.0, 1.15, 1.21, 1.15, 1.21 },
        { "INV of +12 dB cuts", 11, false, false, true, 1.0, -14.3, -14.0, -14.3, -14.0 },
        { "-12 dB x 1.18", 0, false, false, false, 1.0, -14.3, -14.0, -14.3, -14.0 },
        { "far below f: flat", 11, false, false, false, 0.05, -0.3, 0.3, -0.3, 0.3 },
        { "VAR comb boosts at 0.56 f", 11, true, false, false, 0.56, 5.0, 10.0, 5.0, 10.0 },
        { "VAR comb cuts at 0.82 f", 11, true, false, false, 0.82, -9.0, -3.0, -9.0, -3.0 },
        { "STEREO: left centre at 0.91 f", 11, false, true, false, 0.91, 13.9, 14.3, 10.0, 13.5 },
        { "STEREO: right centre at 1.09 f", 11, false, true, false, 1.09, 10.0, 13.5, 13.9, 14.3 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        Runner run (kRate);
        run.c = setting (SORBEL_MultiFX::BELL, 0.5f, c.selector, c.var, c.stereo, c.inv);
        // The probe stays below the limiter's knee even at +14 dB.
        const auto [l, r] = gain_db (run, bell_centre (0.5f) * c.probeRatio);
        EXPECT_GE (l, c.lLow);
        EXPECT_LE (l, c.lHigh);
        EXPECT_GE (r, c.rLow);
        EXPECT_LE (r, c.rHigh);
    }
}

TEST (MultiFxBell, PerSampleFreqMatchesConstantAndFollowsASweep)
{
    const Signal in = noise (4096, 0.3f);
    Runner constant (kRate), perSample (kRate);
    for (auto* r : { &constant, &perSample })
        r->c = setting (SORBEL_MultiFX::BELL, 0.37f, 9, true, true, false);
    // The same value now arrives with stride 1 instead of 0, so the two runs differ only in how
    // "FREQ" is passed.
    perSample.c.freqCurve = [] (size_t) { return 0.37f; };
    const Signal a = constant.run_mono (in), b = perSample.run_mono (in);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR (a[i], b[i], 1e-6f) << i;

    // A sweep of "FREQ" over one second: a 1255 Hz sine is boosted most when the centre passes it.
    Runner sweep (kRate);
    sweep.c = setting (SORBEL_MultiFX::BELL, 0.0f, 11, false, false, false);
    // The curve replaces the 0.0 set above and reaches 0.5, the 1255 Hz centre, at sample 24000.
    sweep.c.freqCurve = [] (size_t i) { return (float) i / 48000.0f; };
    const Signal out = sweep.run_mono (sine (1255.0, 0.1f, 48000, kRate));
    size_t loudest = 0;
    // Blocks of 960 samples last 20 ms and hold about 25 cycles of the sine. The start of the
    // loudest one is compared, so the 0.04 s tolerance allows two blocks either way.
    for (size_t block = 0; block + 960 <= out.size(); block += 960)
        if (tone (out, block, 960, 1255.0, kRate) > tone (out, loudest, 960, 1255.0, kRate))
            loudest = block;
    EXPECT_NEAR ((double) loudest / 48000.0, 0.5, 0.04);
}

TEST (MultiFxMixEq, TransparentAtFreqZeroBitForBit)
{
    const Signal in = noise (2048, 0.8f);
    // Bit 0 of variant is VAR and bit 1 is INV, the same numbering that the coefficient table uses
    // below.
    for (int variant = 0; variant < 4; ++variant)
        for (int selector : { 0, 6, 11 })
        {
            Runner run (kRate);
            run.c = setting (SORBEL_MultiFX::MIX_EQ, 0.0f, selector, (variant & 1) != 0, false, (variant & 2) != 0);
            const Signal out = run.run_mono (in);
            for (size_t i = 256; i < in.size(); ++i) // past the on fade
                ASSERT_EQ (out[i], in[i]) << variant << " " << selector << " " << i;
        }
}

TEST (MultiFxMixEq, MirroredRecipes)
{
    using K = SORBEL_ZIV_MIX_EQ::BandKind;
    // All four slots are compared, including unused ones, which must be none with gain 0. Order
    // matters, because bands are matched by index.
    struct Case { int selector; bool var; std::array<K, 4> kinds; std::array<float, 4> gains; };
    const Case cases[] {
        { 0, false, { K::low_pass, K::none, K::none, K::none }, { 0, 0, 0, 0 } },         // lone pass filter turns
        { 11, false, { K::high_pass, K::peak, K::high_shelf, K::low_pass }, { 0, 3, 4, 0 } }, // two pass filters stay
        { 6, false, { K::high_pass, K::low_pass, K::peak, K::none }, { 0, 0, -1.5f, 0 } },
        { 7, true, { K::low_pass, K::low_shelf, K::peak, K::none }, { 0, 3, 2.5f, 0 } },
        { 8, false, { K::peak, K::peak, K::high_shelf, K::none }, { 3.5f, 2, 1, 0 } },
    };
    for (const Case& c : cases)
    {
        const auto r = SORBEL_ZIV_MIX_EQ::recipe (c.selector, c.var, true);
        for (size_t b = 0; b < 4; ++b)
        {
            EXPECT_EQ (r[b].kind, c.kinds[b]) << c.selector << " band " << b;
            EXPECT_FLOAT_EQ (r[b].gain, c.gains[b]) << c.selector << " band " << b;
        }
    }
}

TEST (MultiFxMixEq, TableGainsGrowFromFlatToTwiceTheRecipe)
{
    // Every band of every curve, measured where its gain shows: a peak at its centre, a low shelf
    // at DC, a high shelf near Nyquist; pass filters at their -3 dB cutoff.
    using K = SORBEL_ZIV_MIX_EQ::BandKind;
    SORBEL_ZIV_MIX_EQ eq (kRate);
    for (int variant = 0; variant < 4; ++variant)
        for (int sel = 0; sel < 12; ++sel)
        {
            const auto recipe = SORBEL_ZIV_MIX_EQ::recipe (sel, variant & 1, variant & 2);
            for (int b = 0; b < 4; ++b)
            {
                SCOPED_TRACE (testing::Message() << variant << "/" << sel << "/" << b);
                const auto& band = recipe[(size_t) b];
                const float* c0 = eq.coefficients (variant, sel, 0, b);
                // The bottom step must be exactly the identity, b0 = 1 and the rest 0. An almost
                // flat filter would round samples and break the bit-for-bit transparency at "FREQ"
                // 0.
                EXPECT_EQ (std::vector<float> (c0, c0 + 5), std::vector<float> ({ 1, 0, 0, 0, 0 }));
                const float* mid = eq.coefficients (variant, sel, 128, b);
                const float* top = eq.coefficients (variant, sel, 256, b);
                const double F = band.freq;
                switch (band.kind)
                {
                    case K::peak:
                        EXPECT_NEAR (response_db (mid, F), band.gain, 0.01);
                        // Gain in dB doubles from step 128 to step 256: a +3 dB peak reads 3 dB at
                        // the middle and 6 dB at the top.
                        EXPECT_NEAR (response_db (top, F), 2.0 * band.gain, 0.01);
                        break;
                    case K::low_shelf:
                        EXPECT_NEAR (response_db (mid, 0.0), band.gain, 0.01);
                        EXPECT_NEAR (response_db (top, 0.0), 2.0 * band.gain, 0.01);
                        break;
                    case K::high_shelf:
                        EXPECT_NEAR (response_db (top, kRate / 2.0), 2.0 * band.gain, 0.05);
                        break;
                    case K::high_pass:
                        EXPECT_NEAR (response_db (mid, F), -3.01, 0.05);
                        // A high-pass moves up with the step, an 80 Hz cutoff reaching 160 Hz at
                        // the top, while a low-pass moves down to half its cutoff. -3.01 dB is
                        // half power.
                        EXPECT_NEAR (response_db (top, 2.0 * F), -3.01, 0.05);
                        break;
                    case K::low_pass:
                    {
                        EXPECT_NEAR (response_db (mid, F), -3.01, 0.05);
                        EXPECT_NEAR (response_db (top, F / 2.0), -3.01, 0.05);
                        // Just above the bottom the cutoff sits just under 20 kHz (0.45 x rate at most).
                        const double N = std::min (20000.0, 0.45 * kRate);
                        const float* first = eq.coefficients (variant, sel, 1, b);
                        // At 48 kHz, 0.45 x rate is 21600, so N is 20000. The two checks together
                        // pin the cutoff of step 1 between 18000 and 20000 Hz.
                        EXPECT_GT (response_db (first, 0.9 * N), -3.01);
                        EXPECT_LT (response_db (first, N), -3.01);
                        break;
                    }
                    case K::none:
                        EXPECT_EQ (std::vector<float> (top, top + 5), std::vector<float> ({ 1, 0, 0, 0, 0 }));
                        break;
                }
            }
        }
}

TEST (MultiFxMixEq, InvertedHighPassBecomesALowPassThatFallsWithFreq)
{
    // Selector 0 with INV: the 80 Hz high-pass is a low-pass at 80 Hz at "FREQ" 0.5, 40 Hz at 1.
    struct Case { float freq; double cutoff; };
    for (const Case c : { Case { 0.5f, 80.0 }, Case { 1.0f, 40.0 } })
    {
        Runner run (kRate);
        run.c = setting (SORBEL_MultiFX::MIX_EQ, c.freq, 0, false, false, true);
        EXPECT_NEAR (gain_db (run, c.cutoff).first, -3.01, 0.1) << c.freq;
        Runner high (kRate);
        high.c = run.c;
        // 16 times the cutoff is four octaves up, where a second-order low-pass is down by about
        // 48 dB; a high-pass left unturned would pass this tone at nearly full level.
        EXPECT_LT (gain_db (high, 16.0 * c.cutoff).first, -40.0) << c.freq;
    }
}

TEST (MultiFxBell, PeakingBandsEqualEachSideDesignedOnItsOwnToTheBit)
{
    // The band keeps its gain's amplitude between designs and lets equal sides share one
    // design: its output must be that of each side designed from scratch every time, through
    // gains that change, stay, cross -0/+0 and sides that meet and part.
    struct Reference
    {
        // c holds b0, b1, b2, a1, a2; s is the filter's memory, which design leaves alone so that
        // it carries over each change of coefficients.
        float c[5] {}, s[2] {};
        void design (double rate, float freq, float q, float gain)
        {
            const double f = std::clamp ((double) freq, 10.0, 0.45 * rate);
            const double qq = std::clamp ((double) q, 0.05, 24.0);
            // Dividing by 40 gives the square root of the linear gain, since A acts once in the
            // numerator and once in the denominator: +12 dB gives A of about 2 and a peak of about
            // 4.
            const double A = std::pow (10.0, (double) gain / 40.0);
            const double w = 2.0 * M_PI * f / rate;
            const double alpha = std::sin (w) / (2.0 * qq);
            const double d = 1.0 + alpha / A;
            // The arithmetic stays in double and is rounded to float once, after the division.
            // Rounding earlier could change the last bit and fail the comparison.
            c[0] = (float) ((1.0 + alpha * A) / d);
            c[1] = (float) (-2.0 * std::cos (w) / d);
            c[2] = (float) ((1.0 - alpha * A) / d);
            c[3] = c[1];
            c[4] = (float) ((1.0 - alpha / A) / d);
        }
        float tick (float x)
        {
            const float y = c[0] * x + s[0];
            // Uses the previous s[1], so it must run before the next line overwrites it.
            s[0] = c[1] * x - c[3] * y + s[1];
            s[1] = c[2] * x - c[4] * y;
            return y;
        }
    };
    SORBEL_ZIV_ParametricEQ eq;
    eq.set_Samplerate (kRate);
    Reference left, right;
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    // Each entry lasts seven steps, so the repeated 3.0 stays for fourteen. -0.0 and 0.0 compare
    // equal yet differ in their bits, which tests a gain kept by comparison.
    const float gains[] = { 3.0f, 3.0f, -0.0f, 0.0f, -7.5f, -7.5f, 12.0f };
    for (int step = 0; step < 400; ++step)
    {
        const float fl = 20.0f + 4000.0f * unit (rng);
        // Every third step gives both sides one frequency, so they meet at step 0, part at 1 and
        // meet again at 3.
        const float fr = step % 3 == 0 ? fl : fl * 1.09f;
        const float q = step % 50 < 25 ? 1.0f : 3.0f;
        const float gain = gains[(step / 7) % 7];
        eq.set_frequencies (fl, fr);
        eq.set_quality (q);
        eq.set_gain (gain);
        eq.updateCoefficients();
        left.design (kRate, fl, q, gain);
        right.design (kRate, fr, q, gain);
        for (int i = 0; i < 4; ++i)
        {
            const float x = unit (rng) - 0.5f;
            // Comparing bits also tells -0 from +0, which a float comparison would accept. The
            // right side gets the negated sample, so swapped channels or shared filter memory
            // would show.
            ASSERT_EQ (std::bit_cast<uint32_t> (left.tick (x)), std::bit_cast<uint32_t> (eq.process_left (x))) << "step " << step;
            ASSERT_EQ (std::bit_cast<uint32_t> (right.tick (-x)), std::bit_cast<uint32_t> (eq.process_right (-x))) << "step " << step;
        }
    }
}
