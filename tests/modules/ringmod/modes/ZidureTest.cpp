// "ZIDURE": the distribution of waves over the voices, that the voices' readers play the waves
// the voice map draws from the same table, and that the switch crossfades in the engine.
#include "../RingModDriver.h"
#include "modules/ringmod/WaveLanes.h"
#include "modules/ringmod/ZidureDistribution.h"

#include <gtest/gtest.h>

#include <set>

using sorbel::ringmod::WaveLanes;
using sorbel::ringmod::WaveTableSet;

TEST (Zidure, EveryRowStaysInItsFamilyStartsAtItsWaveAndRepeatsNone)
{
    for (int r = 0; r < kZidureWaves; ++r)
    {
        const auto& row = OSC_ZIDURE_DISTRIBUTION[(size_t) r];
        EXPECT_EQ (row[0], r);
        std::set<int> seen;
        for (int j = 0; j < kZidurePlaces; ++j)
        {
            ASSERT_LT (row[(size_t) j], kZidureWaves) << r << " " << j;
            EXPECT_EQ (row[(size_t) j] / kZidureFamily, r / kZidureFamily) << r << " " << j;
            seen.insert (row[(size_t) j]);
        }
        EXPECT_EQ ((int) seen.size(), kZidurePlaces) << r;
    }
    // The walk alternates around r and wraps inside the family: the first wave of a family has
    // the last one as its -1 neighbour.
    EXPECT_EQ (OSC_ZIDURE_DISTRIBUTION[39][1], 40);
    EXPECT_EQ (OSC_ZIDURE_DISTRIBUTION[39][2], 77);
    EXPECT_EQ (OSC_ZIDURE_DISTRIBUTION[77][1], 39);
}

TEST (Zidure, VoicePlacesMirrorFromTheOuterVoices)
{
    struct Case { int r, v, count, wave; };
    for (const auto& c : { Case { 100, 0, 7, 100 }, Case { 100, 6, 7, 100 }, Case { 100, 1, 7, 101 },
                           Case { 100, 5, 7, 101 }, Case { 100, 3, 7, 102 }, Case { 100, 2, 7, 99 },
                           Case { 100, 30, 55, OSC_ZIDURE_DISTRIBUTION[100][24] },
                           Case { 100, 27, 55, OSC_ZIDURE_DISTRIBUTION[100][25] }, Case { 100, 3, 0, 100 },
                           Case { 100, -4, 3, 100 } })
        EXPECT_EQ (SORBEL_zidure_wave (c.r, c.v, c.count), c.wave) << c.v << " of " << c.count;
}

TEST (Zidure, EachVoiceReadsTheWaveTheMapDraws)
{
    // The spread lane's reader of each voice slot plays, sample for sample, what a plain lane
    // bound to the map's wave for that voice plays.
    const auto& set = WaveTableSet::builtin (true);
    ASSERT_EQ (set.count(), kZidureWaves);
    const int r = 200, voices = 7;
    auto spread = std::make_unique<WaveLanes> (set, set.count(), true);
    const int lane = spread->select (r, true, voices);
    for (int slot = 0; slot < 2 * voices; ++slot)
    {
        const int expected = SORBEL_zidure_wave (r, slot % voices, voices);
        auto plain = std::make_unique<WaveLanes> (set, set.count(), true);
        const int plain_lane = plain->select (expected);
        std::vector<float> a (256), b (256);
        auto& ra = spread->reader (0, slot, lane);
        auto& rb = plain->reader (0, slot, plain_lane);
        ra.set_pitch (-3 * 65536);
        rb.set_pitch (-3 * 65536);
        ra.interpolate_block (a.data(), 256);
        rb.interpolate_block (b.data(), 256);
        EXPECT_EQ (a, b) << "slot " << slot;
        EXPECT_EQ (spread->wave_of (lane, slot), expected);
    }
}

TEST (Zidure, TheSwitchCrossfadesAndChangesTheSound)
{
    // Seven voices spread over neighbouring waves sound unlike seven of one wave; switching the
    // spread on and off mid-note fades like a wave change, without a step.
    auto play = [] (bool first, bool second) {
        ringmod_test::Driver d;
        d.args.unison_count = 7;
        d.args.wave_index = 120;
        d.args.zidure = first;
        d.press (57);
        d.run (0.25);
        d.args.zidure = second;
        d.run (0.25);
        return d.left;
    };
    const auto off = play (false, false), on = play (true, true), toggled = play (false, true);
    const size_t half = off.size() / 2;
    double differ = 0.0, after = 0.0;
    for (size_t i = half / 2; i < half; ++i)
        differ = std::max (differ, (double) std::abs (on[i] - off[i]));
    for (size_t i = half + 4800; i < off.size(); ++i)
        after = std::max (after, (double) std::abs (toggled[i] - on[i]));
    EXPECT_GT (differ, 0.05);
    EXPECT_LT (after, 1e-4);
    EXPECT_LT (ringmod_test::largest_step (toggled, half - 64, half + 4800),
               1.5f * std::max (ringmod_test::largest_step (off, half - 64, half + 4800),
                                ringmod_test::largest_step (on, half - 64, half + 4800)));
}
