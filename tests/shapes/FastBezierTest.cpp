// Curve tables: table contents, lookups, the cell and index caches, and copies.
#include "ShapeTestSupport.h"
#include "dsp/foundation/rsplold/KernelPath.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

using shape_test::tables;

TEST (FastBezier, TablesFollowTheExactCurveAtGridControls)
{
    const auto& fb = tables();
    double worst = 0.0;
    for (int i = 0; i < fast_Bezier::kCells; i += 3)
        for (int j = 0; j < fast_Bezier::kCells; j += 5)
            for (int k = 0; k < fast_Bezier::kPoints; k += 31)
            {
                const double t = k / 1023.0;
                const double expected = shape_test::exact_curve (i / 15.0, j / 15.0, t);
                worst = std::max (worst, std::fabs (fb.table (i, j)[k] - expected));
            }
    EXPECT_LT (worst, 2e-3);
}

// The tables are built by finding, once per first control, the steps where the curve's x passes
// each point; every table must equal a walk of its own curve, step by step, to the bit.
TEST (FastBezier, TablesEqualAWalkOfEachCurveToTheBit)
{
    const auto& fb = tables();
    std::vector<float> walked ((size_t) fast_Bezier::kPoints);
    for (int i = 0; i < fast_Bezier::kCells; ++i)
        for (int j = 0; j < fast_Bezier::kCells; ++j)
        {
            const float A = (static_cast<float> (i) / 15.0f) * 3.0f;
            const float B = (static_cast<float> (j) / 15.0f) * 3.0f;
            std::fill (walked.begin(), walked.end(), 1.0f);
            walked[0] = 0.0f;
            int n = 0;
            for (float u = 0.0f; n < fast_Bezier::kPoints - 1 && u < 2.0f; u += 6.10948191e-05f)
                if (std::floor (1023.0f * (A * (1.0f - u) * u + u * u * u)) > static_cast<float> (n))
                    walked[(size_t) ++n] = B * (1.0f - u) * u + u * u * u;
            walked[fast_Bezier::kPoints - 1] = 1.0f;
            ASSERT_EQ (0, std::memcmp (walked.data(), fb.table (i, j), walked.size() * sizeof (float)))
                << "cell " << i << ", " << j;
        }
}

TEST (FastBezier, EveryTableStartsAtZeroAndEndsAtOne)
{
    const auto& fb = tables();
    for (int i = 0; i < fast_Bezier::kCells; ++i)
        for (int j = 0; j < fast_Bezier::kCells; ++j)
        {
            EXPECT_EQ (fb.table (i, j)[0], 0.0f);
            EXPECT_EQ (fb.table (i, j)[fast_Bezier::kPoints - 1], 1.0f);
        }
}

TEST (FastBezier, DataLookupSpecialCases)
{
    fast_Bezier fb (tables());
    struct Case { const char* what; float x, x1, x2, y1, y2, c1, c2; float expected; };
    const Case cases[] = {
        { "vertical segment gives y2 anywhere", 0.7f, 0.3f, 0.3f, 0.1f, 0.9f, 0.2f, 0.8f, 0.9f },
        { "left of the segment", 0.1f, 0.2f, 0.6f, 0.0f, 1.0f, 0.5f, 0.5f, 0.5f },
        { "right of the segment", 0.7f, 0.2f, 0.6f, 0.0f, 1.0f, 0.5f, 0.5f, 0.5f },
        { "a stretch of the identity line returns x", 0.37f, 0.2f, 0.6f, 0.2f, 0.6f, 0.3f, 0.3f, 0.37f },
        { "equal controls: exact straight line", 0.5f, 0.0f, 1.0f, 0.2f, 0.6f, 0.5f, 0.5f, 0.4f },
        { "other equal controls: straight too", 0.25f, 0.0f, 0.5f, 1.0f, 0.0f, 0.9f, 0.9f, 0.5f },
        { "segment end reaches y2", 0.6f, 0.2f, 0.6f, 0.1f, 0.7f, 0.9f, 0.1f, 0.7f },
        { "NaN position", std::nanf (""), 0.0f, 1.0f, 0.0f, 1.0f, 0.9f, 0.1f, 0.5f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (fb.get_Y_01_from_X_01_DATA (c.x, c.x1, c.x2, c.y1, c.y2, c.c1, c.c2,
                                                      c.x2 - c.x1, c.y2 - c.y1), c.expected) << c.what;
}

TEST (FastBezier, BlendedLookupsStayNearTheExactCurve)
{
    fast_Bezier fb (tables());
    const float controls[][2] = { { 0.9f, 0.1f }, { 0.1f, 0.9f }, { 1.0f, 0.0f }, { 0.33f, 0.71f }, { 1.0f, 1.0f - 1e-3f } };
    for (const auto& c : controls)
    {
        double worst = 0.0;
        for (int k = 0; k <= 200; ++k)
        {
            const float x = 0.25f + 0.5f * k / 200.0f; // segment from (0.25, 0.2) to (0.75, 0.8)
            const float v = fb.get_Y_01_from_X_01_DATA (x, 0.25f, 0.75f, 0.2f, 0.8f, c[0], c[1], 0.5f, 0.6f);
            const double expected = 0.2 + 0.6 * shape_test::exact_curve (c[0], c[1], (x - 0.25) / 0.5);
            worst = std::max (worst, std::fabs (v - expected));
        }
        // Blending neighbouring curves costs up to about 2 % of the box between grid controls.
        EXPECT_LT (worst, 0.015) << c[0] << ", " << c[1];
    }
}

TEST (FastBezier, ControlOfOneUsesTheLastCell)
{
    fast_Bezier fb (tables());
    // c1 = 1, c2 = 0 is the corner cell (15, 0) read with a fraction just below 1.
    const float v = fb.get_Y_01_from_X_01_DATA (0.5f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_NEAR (v, tables().table (15, 0)[511] + 0.5f * (tables().table (15, 0)[512] - tables().table (15, 0)[511]), 1e-4f);
    EXPECT_NEAR (v, shape_test::exact_curve (1.0, 0.0, 0.5), 2e-3);
}

TEST (FastBezier, CachesDoNotLeakBetweenCurves)
{
    // Alternating controls, positions and the two lookup kinds must give what a fresh instance gives.
    fast_Bezier shared (tables());
    NIRD_SHAPE_SEGMENT a (0.0f, 0.0f, 0.9f, 0.1f, 1.0f, 1.0f);
    for (int k = 0; k < 300; ++k)
    {
        const float x = 0.0005f + (k % 7) * 0.0001f + 0.3f;
        const float c1 = (k % 3 == 0) ? 0.9f : 0.2f;
        float got = 0.0f;
        if (k % 5 == 0)
            got = shared.get_Y_01_from_X_01 (&a, x); // moves the cell to (0.9, 0.1)
        else
            got = shared.get_Y_01_from_X_01_DATA (x, 0.0f, 1.0f, 0.0f, 1.0f, c1, 0.1f, 1.0f, 1.0f);

        fast_Bezier fresh (tables());
        const float expected = (k % 5 == 0) ? fresh.get_Y_01_from_X_01 (&a, x)
                                            : fresh.get_Y_01_from_X_01_DATA (x, 0.0f, 1.0f, 0.0f, 1.0f, c1, 0.1f, 1.0f, 1.0f);
        ASSERT_FLOAT_EQ (got, expected) << "step " << k;
    }
}

TEST (FastBezier, EditorSegmentLookups)
{
    fast_Bezier fb (tables());
    NIRD_SHAPE_SEGMENT s (0.2f, 0.0f, 0.5f, 0.5f, 0.6f, 1.0f);
    EXPECT_FLOAT_EQ (fb.get_Y_01_from_X_01 (&s, 0.3f), 0.25f); // straight: the position itself

    s.c1 = std::nanf ("");
    s.c2 = 0.8f;
    const float v = fb.get_Y_01_from_X_01 (&s, 0.4f);
    EXPECT_EQ (s.c1, 0.5f); // repaired in place
    EXPECT_NEAR (v, shape_test::exact_curve (0.5, 0.8, 0.5), 2e-3);

    EXPECT_EQ (fb.get_Y_01_from_X_01_for_testing_mouse (&s, 0.6f), -1.0f);
    EXPECT_EQ (fb.get_Y_01_from_X_01_for_testing_mouse (&s, 0.1f), -1.0f);
    EXPECT_NEAR (fb.get_Y_01_from_X_01_for_testing_mouse (&s, 0.4f), v, 1e-6f);
}

TEST (FastBezier, CopySharesTheTablesAndHasItsOwnCache)
{
    fast_Bezier original (tables());
    original.get_Y_01_from_X_01_DATA (0.3f, 0.0f, 1.0f, 0.0f, 1.0f, 0.8f, 0.3f, 1.0f, 1.0f);
    fast_Bezier copy (original);
    for (int i = 0; i < fast_Bezier::kCells; i += 5)
        for (int j = 0; j < fast_Bezier::kCells; j += 5)
            EXPECT_EQ (0, std::memcmp (copy.table (i, j), original.table (i, j), sizeof (float) * fast_Bezier::kPoints));
    EXPECT_EQ (copy.table (0, 0), original.table (0, 0)); // one read-only set, never copied
    EXPECT_FLOAT_EQ (copy.get_Y_01_from_X_01_DATA (0.3f, 0.0f, 1.0f, 0.0f, 1.0f, 0.8f, 0.3f, 1.0f, 1.0f),
                     original.get_Y_01_from_X_01_DATA (0.3f, 0.0f, 1.0f, 0.0f, 1.0f, 0.8f, 0.3f, 1.0f, 1.0f));
}

// A straight segment read as a run (the line through its box, or the identity): eight positions a
// step where the 256-bit path runs, one a step elsewhere, and both the single lookup's value to
// the bit, over random boxes (NaN and reversed bounds, widths that are not the box's) and
// positions inside, at and outside the box, NaN, infinite and -0, at every length's tail.
TEST (FastBezier, StraightRunsGiveTheSingleLookupsValuesToTheBitEightAtATimeAsOneByOne)
{
    juce::Random random (0x5724);
    const auto pick = [&] (float lo, float hi) { return lo + (hi - lo) * random.nextFloat(); };
    const float specials[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), -0.0f, 0.0f, 1.0f };
    fast_Bezier fb (tables());
    const bool avx = rsplold::avx_path_runs();
    int compared = 0;
    for (int c = 0; c < 3000; ++c)
    {
        float x1 = pick (-0.2f, 0.9f), x2 = x1 + pick (0.0002f, 0.8f);
        float y1 = pick (0.0f, 1.0f), y2 = pick (0.0f, 1.0f);
        float width = x2 - x1;
        switch (c % 9)
        {
            case 0: y1 = x1; y2 = x2; break;           // the identity
            case 1: x1 = 0.0f; break;                  // -0 positions at the start
            case 2: std::swap (x1, x2); break;         // reversed: nothing inside
            case 3: x1 = std::numeric_limits<float>::quiet_NaN(); break;
            case 4: width = pick (-0.5f, 0.5f); break; // t leaves 0..1 either way
            case 5: width = 0.0f; break;
            default: break;
        }
        const int count = c % 71;
        std::vector<float> xs ((size_t) count), single ((size_t) count), one ((size_t) count), eight ((size_t) count),
            run ((size_t) count);
        for (auto& x : xs)
        {
            const int kind = random.nextInt (10);
            x = kind == 0 ? specials[random.nextInt (6)] : kind == 1 ? (random.nextBool() ? x1 : x2) : pick (-0.3f, 1.3f);
        }
        // Equal controls: the single lookup takes the identity or the line wherever the box is
        // wider than its least (not with a NaN or reversed bound: the run is then no straight one).
        const bool identity = x1 == y1 && x2 == y2;
        const bool straight = identity || x2 - x1 > 0.0001f;
        // Bit for bit (NaNs too); empty runs compare equal without handing memcmp a null pointer.
        const auto same_bits = [] (const std::vector<float>& p, const std::vector<float>& q)
        { return p.size() == q.size() && (p.empty() || std::memcmp (p.data(), q.data(), p.size() * sizeof (float)) == 0); };
        for (int i = 0; i < count; ++i)
            single[(size_t) i] = fb.get_Y_01_from_X_01_DATA (xs[(size_t) i], x1, x2, y1, y2, 0.4f, 0.4f, width, y2 - y1);
        fb.get_Y_01_run (xs.data(), run.data(), count, x1, x2, y1, y2, 0.4f, 0.4f, width, y2 - y1);
        ASSERT_TRUE (same_bits (single, run)) << "case " << c;
        sorbel::shapes::straight_run_scalar (xs.data(), one.data(), count, x1, x2, y1, y2, width, identity);
        if (straight)
        {
            ASSERT_TRUE (same_bits (single, one)) << "case " << c;
        }
        if (! avx)
            continue;
        sorbel::shapes::straight_run_avx (xs.data(), eight.data(), count, x1, x2, y1, y2, width, identity);
        ASSERT_TRUE (same_bits (one, eight)) << "case " << c;
        ++compared;
    }
    if (! avx)
        GTEST_SKIP() << "no 256-bit path on this processor: the one-by-one form alone was compared";
    EXPECT_EQ (compared, 3000);
}
