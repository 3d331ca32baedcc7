// The curve builders' properties: one request one curve, styles from cells, the flat endings, the
// open ends of styles 1 and 7, the level range of re-grid smoothing, the halvings, every variation
// type on a real curve, and requests made of any ints.
#include "plugin/patterngrid/MOTIFLOOM_Shape_Create_Thread.h"
#include "shapes/EditShape.h"
#include "shapes/ShapeStore.h"
#include "shapes/ShapeTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <set>

namespace
{
using Record = ZEPH_COMPOSER_SG_DATA;
using Store = std::unique_ptr<NIRD_SHAPE_Store>;
// Cells per hive: a number divides into a hive (number / H) and a cell (number % H). Styles are
// 129 cells wide, so cells 0 to 1031 give styles 0 to 7 and style 8 gets the short rest, 1032 to
// 1074.
constexpr int H = 1075;

class CurveBuilders : public ::testing::Test
{
protected:
    // Has to be declared before the builder, which is constructed from it; members are initialised
    // in declaration order.
    fast_Bezier tables;
    MOTIFLOOM_Shape_Create_Thread builder { tables };

    // The caller owns what the builder returns, so the raw pointer goes straight into a Store. It
    // may be null for requests that make no curve.
    Store build (int A, int B, int C, int D, int E = 0) { return Store (builder.build ({ A, B, C, D, E })); }

    // Makes fresh records for each call, because planning writes settings into the record it is
    // given and a reused one would start from changed values. The third number is passed twice, as
    // the number itself and as the last argument, as in the star cases of the golden files.
    Store star (int a, int b, int c)
    {
        Record main (a), variation (b);
        return Store (builder.ZEPH_create_curve_ORIG_and_STAR (&main, a, &variation, b, c, true, c));
    }

    // Joined segments over 0..1 with values in 0..1.
    static ::testing::AssertionResult well_formed (const NIRD_SHAPE_Store* s)
    {
        if (s == nullptr || s->segment_count() == 0)
            return ::testing::AssertionFailure() << "no segments";
        const auto& g = s->segments();
        if (g.front().x1 != 0.0f || g.back().x2 != 1.0f)
            return ::testing::AssertionFailure() << "ends at " << g.front().x1 << " and " << g.back().x2;
        for (size_t i = 0; i < g.size(); ++i)
        {
            // Written as a negated range test so that a NaN, for which both comparisons are false,
            // is rejected too.
            for (float v : { g[i].x1, g[i].y1, g[i].c1, g[i].c2, g[i].x2, g[i].y2 })
                if (! (v >= 0.0f && v <= 1.0f))
                    return ::testing::AssertionFailure() << "segment " << i << " holds " << v;
            // Neighbours must share exactly the same x, without tolerance. A segment of zero width
            // passes, and y is not compared across the joint, so a curve may jump.
            if (g[i].x1 > g[i].x2 || (i > 0 && g[i].x1 != g[i - 1].x2))
                return ::testing::AssertionFailure() << "segment " << i << " is out of order";
        }
        return ::testing::AssertionSuccess();
    }

    static bool same (const NIRD_SHAPE_Store& a, const NIRD_SHAPE_Store& b)
    {
        return a.ST == b.ST && a.SP == b.SP && shape_test::same_segments (a, b);
    }

    static std::pair<float, float> range (const NIRD_SHAPE_Store& s)
    {
        // Starts inverted so that the first segment sets both limits. Only segment ends count; the
        // bend values c1 and c2 are left out.
        float lo = 1.0f, hi = 0.0f;
        for (const auto& g : s.segments())
        {
            lo = std::min ({ lo, g.y1, g.y2 });
            hi = std::max ({ hi, g.y1, g.y2 });
        }
        return { lo, hi };
    }
};

// A pattern number of the style, in hive k.
int number (int style, int k) { return (1000 + 7919 * k) * H + std::min (style * 129 + 11 + k % 40, 1074); }

TEST_F (CurveBuilders, OneRequestOneCurve)
{
    for (int style = 0; style <= 8; ++style)
        for (int k = 0; k < 4; ++k)
        {
            // The second number takes another style and hive than the first: style 7 with k = 0 is
            // paired with style 1 of hive 8919. The third number 7 * H has cell 0, which keeps a
            // plain request repeatable; other third numbers draw a new variation type each time.
            const int A = number (style, k), B = number ((style + 3) % 9, k + 1);
            for (const auto& q : { ZEPH_CurveRequest { A, 0, 0, 0, 0 }, ZEPH_CurveRequest { A, B, 0, 1, 1 },
                                   ZEPH_CurveRequest { A, B, 7 * H, 2, 0 } })
            {
                const Store first (builder.build (q)), second (builder.build (q));
                ASSERT_TRUE (well_formed (first.get())) << A << " D " << q.D;
                ASSERT_TRUE (same (*first, *second)) << A << " D " << q.D;
            }
            // A third number outside cell 0 can be compared here because a star call derives its
            // variation type from the numbers.
            ASSERT_TRUE (same (*star (A, B, number (2, k)), *star (A, B, number (2, k)))) << A;
        }

    // Level 1 with a second number of cell 0 builds the first number alone.
    EXPECT_TRUE (same (*build (number (4, 1), 55 * H, 0, 1), *build (number (4, 1), 0, 0, 0)));
}

TEST_F (CurveBuilders, StylesComeFromTheCell)
{
    // Pairs on both sides of a boundary, such as 128 and 129 or 1031 and 1032, pin the width of
    // 129. Negative numbers give style 0 whatever their remainder. INT_MAX is 1997659 * H + 222,
    // and 222 / 129 gives style 1.
    struct Case { int number, style; } cases[] = {
        { 0, 0 }, { 128, 0 }, { 129, 1 }, { 5 * H + 645, 5 }, { 9 * H + 1031, 7 }, { 9 * H + 1032, 8 },
        { 1997658 * H + 1074, 8 }, { -1, 0 }, { -5 * H - 1000, 0 }, { -129, 0 }, { INT_MIN, 0 }, { INT_MAX, 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (MOTIFLOOM_Shape_Create_Thread::style_of (c.number), c.style) << c.number;
}

TEST_F (CurveBuilders, StyleSettingsOfTheHitCount)
{
    // Style 6: hit counts 3, 4, 5 choose the step-count index 16, 12, 8 (16, 16, 12 steps).
    // Style 7: hit counts 1, 2, 3, 4 become 15, 14, 8, 9.
    struct Case { int style, hits, stepsIndex, lockedHits; } cases[] = {
        { 6, 3, 16, -1 }, { 6, 4, 12, -1 }, { 6, 5, 8, -1 },
        { 7, 1, 16, 15 }, { 7, 2, 16, 14 }, { 7, 3, 16, 8 }, { 7, 4, 16, 9 }, { 7, 6, 16, 6 },
    };
    for (const auto& c : cases)
    {
        const int a = number (c.style, 3);
        Record main (a);
        // Replaces the drawn hit count before planning, so each row tests a chosen count instead
        // of whatever the number happens to draw.
        main.RANDOM_VALUE[Record::HITS] = c.hits;
        const auto plan = builder.plan_curve (&main, a, nullptr, 0, 0, false, 0);
        ASSERT_EQ (plan.style, c.style);
        EXPECT_EQ (main.value (Record::STEPS), c.stepsIndex) << c.style << "/" << c.hits;
        // A lockedHits of -1 marks the style 6 rows, where only the step index is checked.
        if (c.lockedHits >= 0)
        {
            EXPECT_EQ (main.value (Record::HITS), c.lockedHits) << c.hits;
        }
    }
}

TEST_F (CurveBuilders, ThirdNumberEndingsAreFlat)
{
    // Three cells of the third number stand for a constant level, whatever the first two numbers
    // are: 42 is full, 1032 is 128/255 (about 0.502) and 1074 is zero.
    struct Case { int cell; float level; } cases[] = { { 42, 1.0f }, { 1032, 128.0f / 255.0f }, { 1074, 0.0f } };
    for (const auto& c : cases)
        for (int k = 0; k < 6; ++k)
        {
            const int A = number (k, k), B = number (k + 2, k), C = (3000 + k) * H + c.cell;
            // A star call and plain requests, whose variation type is drawn afresh every time.
            for (const auto& s : { star (A, B, C), build (A, B, C, 2), build (A, B, C, 2), build (A, B, C, 3) })
            {
                ASSERT_TRUE (well_formed (s.get())) << c.cell;
                // Lowest and highest segment end must both equal the level, which together means
                // that no end departs from it.
                const auto [lo, hi] = range (*s);
                EXPECT_NEAR (lo, c.level, 1e-6) << c.cell << " style " << k;
                EXPECT_NEAR (hi, c.level, 1e-6) << c.cell << " style " << k;
            }
        }
}

TEST_F (CurveBuilders, PlainThirdNumbersVaryAndStarCallsRepeat)
{
    const int A = number (0, 2), B = number (4, 2), C = number (3, 5);
    Record m1 (A), v1 (B), m2 (A), v2 (B);
    // Each plan gets its own pair of records, since the first call changes the ones it is handed.
    EXPECT_EQ (builder.plan_curve (&m1, A, &v1, B, C, true, C).variation,
               builder.plan_curve (&m2, A, &v2, B, C, true, C).variation);

    std::set<int> types;
    for (int i = 0; i < 40; ++i)
    {
        Record m (A), v (B);
        const int T = builder.plan_curve (&m, A, &v, B, C, false, 0).variation;
        // There are 56 variation types, 0 to 55; EveryVariationTypeKeepsTheShapeWellFormed runs
        // through the same range.
        ASSERT_TRUE (T >= 0 && T <= 55);
        types.insert (T);
    }
    EXPECT_GT (types.size(), 1u); // 40 draws of 56 types all alike: odds below 1e-68
}

TEST_F (CurveBuilders, StylesOneAndSevenLeaveTheLoopOpen)
{
    int openEnds = 0;
    for (int k = 0; k < 30; ++k)
    {
        const auto one = build (number (1, k), 0, 0, 0);
        ASSERT_TRUE (well_formed (one.get()));
        // Counted rather than asserted for each curve, because a style 1 figure may happen to end
        // where it began. One open curve among the 30 is enough.
        openEnds += one->segments().front().y1 != one->segments().back().y2 ? 1 : 0;

        // The level alternates with k, so even rounds build the first number alone and odd rounds
        // add the second; the curve has to end at exactly 0 either way.
        const auto seven = build (number (7, k), number (7, k + 1), 0, k % 2);
        ASSERT_TRUE (well_formed (seven.get()));
        EXPECT_EQ (seven->segments().back().y2, 0.0f) << number (7, k);

        // Styles whose figures are not reshaped afterwards close the loop.
        for (int style : { 4, 6 })
        {
            const auto closed = build (number (style, k), 0, 0, 0);
            EXPECT_EQ (closed->segments().front().y1, closed->segments().back().y2) << number (style, k);
        }
    }
    EXPECT_GT (openEnds, 0);
}

TEST_F (CurveBuilders, RegridSmoothingKeepsTheLevelRange)
{
    NIRD_SHAPE shape;
    // Points and bends alternate: five points at x 0, 0.3, 0.55, 0.8 and 1, with a bend pair
    // between neighbours. The lowest point is 0.2 and the highest 0.8, the two limits tested
    // below.
    shape.set_points_vector_with_XYC ({ { 0.0f, 0.2f }, { 0.5f, 0.5f }, { 0.3f, 0.8f }, { 0.5f, 0.5f }, { 0.55f, 0.25f },
                                        { 0.2f, 0.9f }, { 0.8f, 0.7f }, { 0.5f, 0.5f }, { 1.0f, 0.2f } });
    for (int index : { 0, 4, 9, 16 })
    {
        // Smoothing works in place, so each index starts from a new copy; otherwise the later ones
        // would smooth an already smoothed shape.
        NIRD_SHAPE s (&shape);
        builder.ZEPH_COMPOSER_Global_Functions_ONLY_01 (&s, 1, index);
        const NIRD_SHAPE_Store store (&s);
        const auto [lo, hi] = range (store);
        EXPECT_NEAR (lo, 0.2f, 1e-5) << index;
        EXPECT_NEAR (hi, 0.8f, 1e-5) << index;
    }
}

TEST_F (CurveBuilders, HalvingsStretchTheFirstPartOverTheWidth)
{
    fast_Bezier reader (tables);
    for (int style : { 0, 1, 4, 6 })
    {
        const int A = number (style, 9);
        auto whole = build (A, 0, 0, 0, 0);
        // Three halvings leave the first 1/8 of the curve, stretched over the full width. At x =
        // 0.51 the result must match the whole curve at 0.06375.
        auto eighth = build (A, 0, 0, 0, 3);
        ASSERT_TRUE (well_formed (eighth.get()));
        // Starting at 0.01 keeps the 16 samples off the multiples of 1/16, where a stepped curve
        // could jump and the two readings could fall on different sides.
        for (float x = 0.01f; x < 1.0f; x += 0.0625f)
            EXPECT_NEAR (eighth->get_value_at_X_Position (x, &reader), whole->get_value_at_X_Position (x / 8.0f, &reader), 2e-3)
                << "style " << style << " at " << x;
    }
}

TEST_F (CurveBuilders, EveryVariationTypeKeepsTheShapeWellFormed)
{
    const auto base = build (number (0, 4), 0, 0, 0);
    for (int T = 0; T <= 55; ++T)
        for (bool starCall : { false, true })
            for (int seed : { 3, 1075 * 17 + 500, -41 })
            {
                // Filled by hand instead of by plan_curve, so that each type can be forced. Both
                // generators are seeded here, which makes a failing combination of type, star and
                // seed repeatable.
                ZEPH_CurvePlan plan;
                plan.variation = T;
                plan.star = starCall;
                zeph::seed_warm (plan.variation_gen, seed);
                zeph::seed_warm (plan.pick_gen, seed + 1);
                NIRD_SHAPE shape;
                // Copies the base into an empty shape each time, so variations do not pile up on
                // one another.
                base->update_to_SHAPE (&shape);
                builder.apply_variation (shape, plan);
                NIRD_SHAPE_Store out (&shape);
                ASSERT_TRUE (well_formed (&out)) << "type " << T << " star " << starCall << " seed " << seed;
                if (T == 7)
                {
                    EXPECT_TRUE (out.ST >= -0.8f && out.ST <= 0.9f);
                }
                if (T == 8)
                {
                    EXPECT_TRUE (out.SP >= 1.0f && out.SP <= 4.0f);
                }
            }
}

TEST_F (CurveBuilders, RequestsOfAnyIntsMakeWellFormedCurvesOrNone)
{
    // Holds both int limits, the last cell of the last whole hive (2147483424) with its negative,
    // and the flat cells 42, 1032 and 1074.
    const int values[] = { INT_MIN, INT_MIN + 1, -1997658 * H - 1074, -129, -1, 0, 42, 1032, 1074, 2147483424, INT_MAX };
    for (int A : values)
        for (int B : values)
        {
            // Mixes the bits of both numbers to get a third one: 0 when A equals B, and B itself
            // when A is 0.
            const int C = B ^ A;
            for (const auto& [D, E] : { std::pair { INT_MIN, INT_MAX }, { -1, 0 }, { 1, -5 }, { 2, 2 }, { INT_MAX, INT_MIN } })
            {
                const Store s (builder.build ({ A, B, C, D, E }));
                // A plain request may return no curve, but one that is returned must be well
                // formed. The star call below has to return one, since well_formed rejects null.
                if (s != nullptr)
                {
                    ASSERT_TRUE (well_formed (s.get())) << A << " " << B << " " << C << " " << D << " " << E;
                }
            }
            ASSERT_TRUE (well_formed (star (A, B, B).get())) << A << " " << B;
        }
}
}
