// The composer record: the generator arithmetic it rests on, the spread of hits, the step levels
// and what a pattern number always gives.
#include "shapes/ComposerData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace
{
using Record = ZEPH_COMPOSER_SG_DATA;

// The buffer has 32 entries, so steps must not exceed 32. Only the first steps entries are
// returned, which lets callers compare whole lists.
std::vector<int> hits (int steps, int count)
{
    uint8_t out[32] {};
    Record::spread_hits (steps, count, out);
    return std::vector<int> (out, out + steps);
}
}

TEST (ComposerData, DrawsFollowTheFortyEightBitGenerator)
{
    // state' = state * 0x5DEECE66D + 11 mod 2^48; a byte is bits 40..47 of the new state.
    juce::Random r (0);
    // The 17 model steps below show what the warm-up must do: start from the given number and
    // throw away 17 draws. One draw more or less would put every later comparison out of step.
    zeph::seed_warm (r, -7);
    // The negative seed is sign-extended to 64 bits. The extra high bits do no harm, because the
    // low 48 bits of the product depend only on the low 48 bits of the state.
    uint64_t state = (uint64_t) (int64_t) -7;
    for (int i = 0; i < 17; ++i)
        state = (state * 0x5DEECE66DULL + 11) & 0xFFFFFFFFFFFFULL;
    for (int i = 0; i < 50; ++i)
    {
        state = (state * 0x5DEECE66DULL + 11) & 0xFFFFFFFFFFFFULL;
        ASSERT_EQ (zeph::byte_draw (r), (int) (state >> 40));
    }
    // These helpers have to treat the int as unsigned. An arithmetic shift of -1 would stay -1
    // instead of giving 1023.
    EXPECT_EQ (zeph::top_bit ((int) 0x80000000u), 1);
    EXPECT_EQ (zeph::top_two_bits ((int) 0xC0000000u), 3);
    EXPECT_EQ (zeph::top_ten_bits (-1), 1023);
    // As unsigned, -1 is 4294967295. Multiplied by 17 and shifted down 32 bits it gives 16,
    // whereas its unsigned remainder by 17 would be 0, so the two ways of limiting a draw cannot
    // be swapped.
    EXPECT_EQ (zeph::below (-1, 17), 16);
    EXPECT_EQ (zeph::below (0, 17), 0);
}

TEST (ComposerData, HitsSpreadEvenly)
{
    // Gaps between hits, counted round to the start, differ by at most one: 16 steps with 6 hits
    // give 3, 2, 3, 2, 3, 3, and with 5 hits 4, 3, 3, 3, 3.
    struct Case { int steps, hits; std::vector<int> list; } cases[] = {
        { 16, 6, { 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0 } },
        { 16, 5, { 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0 } },
        { 8, 8, { 1, 1, 1, 1, 1, 1, 1, 1 } },
        { 6, 1, { 1, 0, 0, 0, 0, 0 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (hits (c.steps, c.hits), c.list) << c.steps << "/" << c.hits;

    // Every count on every table size: exactly `hits` ones over exactly `steps` entries.
    for (int steps : { 6, 8, 10, 12, 16, 24, 28, 32 })
        for (int h = 1; h <= steps; ++h)
        {
            const auto list = hits (steps, h);
            EXPECT_EQ ((int) std::count (list.begin(), list.end(), 1), h) << steps << "/" << h;
            EXPECT_EQ (list.front(), 1);
        }
}

TEST (ComposerData, OneSeedOneRecord)
{
    // The last seed is 2147483424, just inside the int range, and INT_MIN and INT_MAX are the ends
    // themselves. Two records built separately must agree value for value, so nothing may depend
    // on earlier draws or on uninitialised memory.
    for (int seed : { 0, 1, 1075 * 31 + 7, -99999, INT_MIN, INT_MAX, 1997658 * 1075 + 1074 })
    {
        const Record a (seed), b (seed);
        EXPECT_TRUE (std::equal (a.RANDOM_VALUE, a.RANDOM_VALUE + Record::kParams, b.RANDOM_VALUE)) << seed;
        EXPECT_TRUE (std::equal (a.STEP_VALUE, a.STEP_VALUE + Record::kMaxSteps, b.STEP_VALUE)) << seed;
        EXPECT_EQ (a.VAVU, seed);
    }
}

TEST (ComposerData, DrawnParametersStayInTheirRangesAndTheLoudestHitIsFull)
{
    for (int seed = -3000; seed < 3000; seed += 7)
    {
        const Record r (seed * 1075 + seed);
        const auto* v = r.RANDOM_VALUE;
        ASSERT_TRUE (v[Record::STEPS] >= 0 && v[Record::STEPS] <= 29) << seed;
        ASSERT_TRUE (v[Record::HITS] >= 1 && v[Record::HITS] <= 31) << seed;
        ASSERT_TRUE (v[Record::ROTATE] >= 0 && v[Record::ROTATE] <= 64) << seed;
        ASSERT_TRUE (v[Record::SMOOTH] == 0 || (v[Record::SMOOTH] >= 58 && v[Record::SMOOTH] <= 85)) << seed;
        ASSERT_TRUE (v[Record::RISE] >= 0 && v[Record::RISE] <= 222) << seed;
        // The lower bound is the integer result of 37 * 3 / 4, which is 27.
        ASSERT_TRUE (v[Record::GATE] >= 27 && v[Record::GATE] <= 197) << seed; // 37.. before a 3/4 balance
        ASSERT_TRUE (v[Record::GATE_SPREAD] >= 0 && v[Record::GATE_SPREAD] <= 63) << seed;

        const int steps = r.step_count();
        float loudest = 0.0f;
        for (int i = 0; i < Record::kMaxSteps; ++i)
        {
            ASSERT_TRUE (r.STEP_VALUE[i] >= 0.0f && r.STEP_VALUE[i] <= 1.0f);
            if (i >= steps)
            {
                ASSERT_EQ (r.STEP_VALUE[i], 0.0f) << "tail past " << steps;
            }
            loudest = std::max (loudest, r.STEP_VALUE[i]);
        }
        // The comparison is exact, so bringing the loudest hit to full level may leave no rounding
        // error.
        ASSERT_EQ (loudest, 1.0f) << seed;
        ASSERT_GT (r.STEP_VALUE[0], 0.0f) << "the first step always sounds";
    }
}

TEST (ComposerData, LockedStepsAndHitsAreClamped)
{
    // One record serves all cases, so each pass also checks that new locks replace the previous
    // ones.
    Record r (12345);
    struct Case { int steps, hits, wantSteps, wantHits; } cases[] = {
        { 0, 0, 6, 1 },     // table value 3 - 3: the fewest steps; no hits counts as one
        { 29, 40, 32, 32 }, // table value 32 - 3: all 32 steps, hits limited to 32
        { 3, 20, 8, 8 },    // more hits than steps: every step sounds
        { -1, -5, 16, 1 },  // read unsigned: 4294967295 mod 30 = 15 -> 16 steps
    };
    for (const auto& c : cases)
    {
        r.lock (Record::STEPS, c.steps);
        r.lock (Record::HITS, c.hits);
        // The levels are rebuilt only after both locks are set, since the assertions below read
        // the result of this call.
        r.init_Slot_Step_Value_ONE (0);
        const int steps = r.step_count();
        EXPECT_EQ (steps, c.wantSteps) << c.steps;
        EXPECT_EQ (r.hit_count(), std::min (c.wantHits, steps)) << c.hits;
        // The count covers the whole array, not just the current steps. Going from 32 hits to 8,
        // any level left over from the previous case would show up here.
        const int sounding = (int) std::count_if (r.STEP_VALUE, r.STEP_VALUE + Record::kMaxSteps, [] (float v) { return v > 0.0f; });
        EXPECT_EQ (sounding, r.hit_count());
    }
}

TEST (ComposerData, TheStepSeedOffsetReplacesTheOffsetOnlyWhileDepthIsLocked)
{
    Record a (777), b (777);
    // Both records share seed, offset and locked depth, so the argument of the rebuild is the only
    // thing that differs between them.
    a.STEP_SEED_OFFSET = b.STEP_SEED_OFFSET = 5;
    a.lock (Record::DEPTH, 200);
    a.init_Slot_Step_Value_ONE (1);
    b.lock (Record::DEPTH, 200);
    b.init_Slot_Step_Value_ONE (99); // the offset argument no longer counts
    EXPECT_TRUE (std::equal (a.STEP_VALUE, a.STEP_VALUE + 32, b.STEP_VALUE));

    Record c (777);
    c.STEP_SEED_OFFSET = 5;
    c.init_Slot_Step_Value_ONE (99); // DEPTH unlocked: 99 counts
    EXPECT_FALSE (std::equal (a.STEP_VALUE, a.STEP_VALUE + 32, c.STEP_VALUE));
}
