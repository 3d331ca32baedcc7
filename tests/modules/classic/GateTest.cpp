// Ravev Evoraz through its slot: the mix shortcut and the side pair, band solos, the gate amount
// and the display band export.
#include "ClassicTestSupport.h"

#include "modules/classic/Vorlo_FX_Ravev_Evoraz.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Indices 0 to 15 hold a level and a solo switch for each of the eight bands, interleaved: band 3
// has its level at 6 and its solo at 7. The indices without a name here stay at 0 in all the
// tests.
constexpr int kLink = 16, kGeneral = 20, kDryWet = 32, kOn = 33;
int sub (int band) { return 2 * band; }
int solo (int band) { return 2 * band + 1; }

struct GateRig : classic_test::SlotRig
{
    GateRig() : SlotRig (12, 44100.0)
    {
        // The bound is kOn + 1, so all controls start from 0: band levels at the bottom and no
        // solo. The three set afterwards give a full gate amount, a fully wet mix and a module
        // that is on.
        for (int p = 0; p < 34; ++p)
            set (p, 0.0f);
        set (kGeneral, 1.0f);
        set (kDryWet, 1.0f);
        set (kOn, 1.0f);
    }
};

// Sines at 60 Hz (band 0), 700 Hz (band 3) and 12 kHz (band 7).
std::vector<float> three_tones (size_t length)
{
    // Three tones of amplitude 0.2 have a combined RMS of sqrt(3 * 0.02), about 0.245, which is
    // what the level limits in the gate amount test are measured against.
    auto s = classic_test::sine (60.0, 44100.0, length, 0.2f);
    const auto b = classic_test::sine (700.0, 44100.0, length, 0.2f);
    const auto c = classic_test::sine (12000.0, 44100.0, length, 0.2f);
    for (size_t i = 0; i < length; ++i)
        s[i] += b[i] + c[i];
    return s;
}
}

TEST (ClassicGate, ConstantDryMixLeavesTheBlockWhileTheSidePairFades)
{
    GateRig rig;
    rig.set (kDryWet, 0.0f);
    auto l = classic_test::noise (64, 1), r = classic_test::noise (64, 2);
    const auto l0 = l, r0 = r;
    // The side buffers are filled with ones before each run, so what comes back is the side gain
    // itself, sample by sample.
    std::vector<float> sl (64, 1.0f), sr (64, 1.0f);
    rig.run (l.data(), r.data(), 64, sl.data(), sr.data());
    EXPECT_EQ (l, l0);
    EXPECT_EQ (r, r0);
    EXPECT_FALSE (rig.fx->get_is_active());
    EXPECT_EQ (sl, std::vector<float> (64, 0.0f)); // the side gain starts at 0

    // The side gain follows the mix at 0.001 per sample, up and then down again.
    rig.set (kDryWet, 1.0f);
    // 20 blocks are 1280 samples, more than the 1000 that a ramp of 0.001 per sample needs from 0
    // to 1. The exact 1 afterwards shows that the gain stops there.
    for (int b = 0; b < 20; ++b)
    {
        std::fill (sl.begin(), sl.end(), 1.0f);
        std::fill (sr.begin(), sr.end(), 1.0f);
        rig.run (l.data(), r.data(), 64, sl.data(), sr.data());
    }
    EXPECT_EQ (sl[63], 1.0f);
    rig.set (kDryWet, 0.0f);
    auto quiet_l = classic_test::noise (64, 3), quiet_r = quiet_l;
    const auto q0 = quiet_l;
    std::fill (sl.begin(), sl.end(), 1.0f);
    std::fill (sr.begin(), sr.end(), 1.0f);
    rig.run (quiet_l.data(), quiet_r.data(), 64, sl.data(), sr.data());
    // The main pair is untouched from the first dry block on, while the side gain is still on its
    // way down: sample 0 is at 1 and sample 63 at 1 - 63 * 0.001 = 0.937.
    EXPECT_EQ (quiet_l, q0);
    EXPECT_FLOAT_EQ (sl[0], 1.0f);
    EXPECT_NEAR (sl[63], 1.0f - 0.063f, 1e-4);
    // With the block above this makes 1088 samples of fading. The gain reaches 0 after about 1000,
    // before the last block starts at 1024, so that block is zero throughout.
    for (int b = 0; b < 16; ++b)
    {
        std::fill (sl.begin(), sl.end(), 1.0f);
        std::fill (sr.begin(), sr.end(), 1.0f);
        rig.run (quiet_l.data(), quiet_r.data(), 64, sl.data(), sr.data());
    }
    EXPECT_EQ (sl, std::vector<float> (64, 0.0f));
    EXPECT_EQ (sr, std::vector<float> (64, 0.0f));

    // With only one side buffer there is no side pair: it is left alone.
    std::fill (sl.begin(), sl.end(), 1.0f);
    rig.run (quiet_l.data(), quiet_r.data(), 64, sl.data(), nullptr);
    EXPECT_EQ (sl, std::vector<float> (64, 1.0f));
}

TEST (ClassicGate, ASoloLeavesOnlyItsBand)
{
    struct Case { int solo_band; double a60, a700, a12k; };
    // A solo_band of -1 sets no solo, and all three tones must come through at their input
    // amplitude of 0.2. The other cases expect only the tone in the soloed band.
    for (const auto c : { Case { -1, 0.2, 0.2, 0.2 }, Case { 3, 0.0, 0.2, 0.0 }, Case { 0, 0.2, 0.0, 0.0 } })
    {
        GateRig rig;
        if (c.solo_band >= 0)
            rig.set (solo (c.solo_band), 1.0f);
        auto l = three_tones (44100), r = l;
        rig.run_signal (l, r);
        // Passing tones get the wider tolerance, since the band filters may change their level a
        // little; blocked tones must stay under 0.01, a twentieth of the input.
        const auto tol = [] (double expected) { return expected > 0.0 ? 0.03 : 0.01; };
        EXPECT_NEAR (classic_test::amplitude_at (l, 60.0, 44100.0, 22050, 22050), c.a60, tol (c.a60)) << c.solo_band;
        EXPECT_NEAR (classic_test::amplitude_at (l, 700.0, 44100.0, 22050, 22050), c.a700, tol (c.a700)) << c.solo_band;
        EXPECT_NEAR (classic_test::amplitude_at (r, 12000.0, 44100.0, 22050, 22050), c.a12k, tol (c.a12k)) << c.solo_band;
    }
}

TEST (ClassicGate, GeneralIsTheGateAmount)
{
    // Band levels at the top gate everything; an amount of 0 lets it all through.
    struct Case { float general; bool passes; };
    // Both cases have the same input and the same band levels, so only the amount can explain the
    // difference between near silence and a level above 0.15.
    for (const auto c : { Case { 1.0f, false }, Case { 0.0f, true } })
    {
        GateRig rig;
        for (int b = 0; b < 8; ++b)
            rig.set (sub (b), 1.0f);
        rig.set (kLink, 1.0f); // has no effect of its own
        rig.set (kGeneral, c.general);
        auto l = three_tones (22050), r = l;
        rig.run_signal (l, r);
        const double level = classic_test::rms (l, 11025, 11025);
        if (c.passes)
            EXPECT_GT (level, 0.15) << c.general;
        else
            EXPECT_LT (level, 0.01) << c.general;
    }
}

TEST (ClassicGate, DisplayExportsOneBandPerBlock)
{
    Vorlo_FX_Ravev_Evoraz gate (44100.0);
    // The control streams point at these two, so they must stay alive for all the filter calls
    // below.
    const float zero = 0.0f, one = 1.0f;
    Vorlo_FX_Ravev_Evoraz::Controls c;
    for (auto& s : c.band_level)
        s = { &zero, 0 };
    c.dry_wet = { &one, 0 };
    c.on = true;
    auto l = classic_test::sine (700.0, 44100.0, 64 * 11), r = l;
    // Eight bands shown in turn from band 0 give 11 mod 8 = 3 after eleven blocks. The assertion
    // that follows stops the test if that is not so, as the sums below would then look at the
    // wrong band.
    for (int b = 0; b < 11; ++b) // leaves the display at band 3 for the next block
        gate.filter (l.data() + 64 * b, r.data() + 64 * b, nullptr, nullptr, 64, true, c);
    ASSERT_EQ (gate.get_display_band(), 3);
    auto tone = classic_test::sine (700.0, 44100.0, 64), tone_r = tone;
    // This block exports band 3, the one that holds the 700 Hz tone, and then moves the display on
    // to band 4.
    gate.filter (tone.data(), tone_r.data(), nullptr, nullptr, 64, true, c);
    double band3 = 0.0, band0 = 0.0;
    for (int i = 0; i < 64; ++i)
    {
        band3 += std::fabs (gate.get_band_output (3, 0)[i]);
        band0 += std::fabs (gate.get_band_output (0, 0)[i]);
    }
    EXPECT_GT (band3, 1.0);
    // Even a weak remainder of the tone in band 0 would give a sum above 0, so an exact 0 means
    // that band was not exported in this block.
    EXPECT_EQ (band0, 0.0);
    EXPECT_EQ (gate.get_display_band(), 4);
}
