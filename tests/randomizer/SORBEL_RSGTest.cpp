// The random shape generator's output contract over every type, seeds and sizes, its determinism,
// and what its reference and library shapes hold.
#include "randomizer/SORBEL_RSG.h"
#include "shapes/FastBezier.h"
#include "shapes/ShapeStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
using Shapes = std::vector<std::unique_ptr<NIRD_SHAPE_Store>>;

// Takes ownership of the raw shapes the generator returns, so they are freed even when an
// assertion leaves the test early.
Shapes owned (std::vector<NIRD_SHAPE_Store*> raw)
{
    Shapes out;
    for (auto* s : raw)
        out.emplace_back (s);
    return out;
}

// A library of two waves: a sine and a ramp from -1 to 1.
struct TwoWaves
{
    static constexpr int n = 256;
    // Both waves lie back to back: samples 0 to 255 are the sine, 256 to 511 the ramp.
    std::vector<float> data = std::vector<float> (2 * n);
    // The wave pointer stays null until the constructor has filled data. It then points into this
    // object's own vector, so a copy of the struct would still refer to the original's samples.
    SORBEL_RSG::OSCILLATOR_LIBRARY library { nullptr, 2, n };
    TwoWaves()
    {
        for (int i = 0; i < n; ++i)
        {
            data[(size_t) i] = (float) std::sin (6.283185307179586 * i / n);
            // The ramp passes 0 at i = 128 and ends at 0.9921875 for i = 255; the value 1 would
            // belong to the start of the next cycle.
            data[(size_t) (n + i)] = -1.0f + 2.0f * (float) i / n;
        }
        library.waves = data.data();
    }
};

// Every shape: segments - 1 = points, laid end to end, x strictly rising from 0 to 1, values
// within the range, controls within 0 .. 1.
void expect_contract (const Shapes& shapes, int count, int points, float lo, float hi, const std::string& what)
{
    // A failed assertion leaves only this helper, and the calling test goes on. The size checks
    // come first because front(), back() and the indexing below rely on them.
    ASSERT_EQ ((int) shapes.size(), count) << what;
    for (const auto& s : shapes)
    {
        ASSERT_NE (s, nullptr) << what;
        const auto& segs = s->segments();
        // Neighbouring segments share a point, so 2 points make one segment and 4096 make 4095.
        ASSERT_EQ ((int) segs.size(), points - 1) << what;
        EXPECT_EQ (segs.front().x1, 0.0f) << what;
        EXPECT_EQ (segs.back().x2, 1.0f) << what;
        for (size_t i = 0; i < segs.size(); ++i)
        {
            const auto& g = segs[i];
            // Strictly less, so a segment of zero width fails, and so does a NaN position.
            ASSERT_LT (g.x1, g.x2) << what << " segment " << i;
            if (i > 0)
            {
                // Exact equality: the end of one segment and the start of the next must be the
                // same float, leaving no gap or jump between them.
                ASSERT_EQ (g.x1, segs[i - 1].x2) << what;
                ASSERT_EQ (g.y1, segs[i - 1].y2) << what;
            }
            for (float y : { g.y1, g.y2 })
            {
                ASSERT_TRUE (std::isfinite (y)) << what;
                ASSERT_GE (y, lo) << what;
                ASSERT_LE (y, hi) << what;
            }
            for (float c : { g.c1, g.c2 })
                ASSERT_TRUE (c >= 0.0f && c <= 1.0f) << what;
        }
    }
}

// True only when every coordinate and control of every segment is exactly equal. Sizes are
// compared before indexing, so sets of different shape give false instead of reading past the end.
bool same (const Shapes& a, const Shapes& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t k = 0; k < a.size(); ++k)
    {
        const auto& x = a[k]->segments();
        const auto& y = b[k]->segments();
        if (x.size() != y.size())
            return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (x[i].x1 != y[i].x1 || x[i].y1 != y[i].y1 || x[i].c1 != y[i].c1 || x[i].c2 != y[i].c2
                || x[i].x2 != y[i].x2 || x[i].y2 != y[i].y2)
                return false;
    }
    return true;
}
}

TEST (RandomShapeGenerator, EveryTypeKeepsTheContractAndRepeatsForItsSeed)
{
    const TwoWaves waves;
    // The rows cover the edges: the fewest points a shape can have, several shapes in one call, a
    // large point count, and a range of 0.5 to 0.5, where every value must be exactly 0.5.
    struct Size { int count, points; float lo, hi; bool curved, uneven, normalise; int symmetry; } sizes[] = {
        { 1, 2, 0.0f, 1.0f, false, false, true, 0 },
        { 1, 65, 0.2f, 0.7f, true, true, true, 1 },
        { 3, 33, 0.0f, 1.0f, true, false, false, 0 },
        { 2, 4096, 0.4f, 0.6f, true, true, false, 2 },
        { 1, 9, 0.5f, 0.5f, true, true, true, 0 },
    };
    // Negative types are included, so any number in this span must still give valid shapes. Each
    // type runs 34 cases: four small sizes by four seeds, with and without a library, plus the
    // large size with and without one.
    for (int type = -3; type <= 24; ++type)
        for (const auto& z : sizes)
            for (int64_t seed : { (int64_t) 0, (int64_t) 1, (int64_t) -99, (int64_t) 0x7FFFFFFFFFFFLL })
                for (bool withLibrary : { false, true })
                {
                    if (z.points == 4096 && seed != 1)
                        continue; // the large size once per type is enough
                    SORBEL_RSG::OPTIONS o;
                    o.type = type;
                    o.shape_count = z.count;
                    o.point_count = z.points;
                    o.range_low = z.lo;
                    o.range_high = z.hi;
                    o.curved = z.curved;
                    o.uneven = z.uneven;
                    o.normalise = z.normalise;
                    o.symmetry = z.symmetry;
                    o.vary = 1;
                    o.phase = 0.25f;
                    // Every type must also work with no library at all, including those that would
                    // fit a library wave.
                    const auto* library = withLibrary ? &waves.library : nullptr;
                    const std::string what = "type " + std::to_string (type) + " points " + std::to_string (z.points)
                                             + " seed " + std::to_string (seed) + (withLibrary ? " library" : "");
                    const auto a = owned (SORBEL_RSG::generate (o, seed, library));
                    expect_contract (a, z.count, z.points, z.lo, z.hi, what);
                    // The same options and seed again; a generator that kept state between calls
                    // would give a different second set.
                    const auto b = owned (SORBEL_RSG::generate (o, seed, library));
                    EXPECT_TRUE (same (a, b)) << what;
                }
}

TEST (RandomShapeGenerator, RandomTypesDifferBetweenSeeds)
{
    // Only types whose shapes must depend on the seed are listed; the test says nothing about the
    // others.
    for (int type : { 0, 2, 3, 16, 18 })
    {
        SORBEL_RSG::OPTIONS o;
        o.type = type;
        o.vary = 1;
        const auto a = owned (SORBEL_RSG::generate (o, 1, nullptr));
        const auto b = owned (SORBEL_RSG::generate (o, 2, nullptr));
        EXPECT_FALSE (same (a, b)) << type;
    }
}

TEST (RandomShapeGenerator, OptionsAreLimitedBeforeUse)
{
    SORBEL_RSG::OPTIONS o;
    o.shape_count = 0;
    o.point_count = 1;
    // The valid low end is kept at 0.9, while the NaN high end becomes 1. Zero shapes become one
    // and a single point becomes two, the least that makes a segment.
    o.range_low = 0.9f;
    o.range_high = std::numeric_limits<float>::quiet_NaN();
    o.phase = std::numeric_limits<float>::infinity();
    expect_contract (owned (SORBEL_RSG::generate (o, 5, nullptr)), 1, 2, 0.9f, 1.0f, "small");

    o.shape_count = 1000;
    o.point_count = 1 << 20;
    // Both ends are out of range and in the wrong order. Limiting each alone would give 1 and 0,
    // so the low and high ends must also come out in order.
    o.range_low = 2.0f;
    o.range_high = -1.0f;
    const auto n = SORBEL_RSG::normalised (o);
    EXPECT_EQ (n.shape_count, SORBEL_RSG::kMaxShapes);
    EXPECT_EQ (n.point_count, SORBEL_RSG::kMaxPoints);
    EXPECT_EQ (n.range_low, 0.0f);
    EXPECT_EQ (n.range_high, 1.0f);
}

TEST (RandomShapeGenerator, ReferenceSetsWalkThroughTheOscillators)
{
    // The tables are passed to get_value_at_X_Position, which evaluates the curves at the test
    // positions.
    fast_Bezier tables;
    SORBEL_RSG::OPTIONS o;
    o.type = 20;
    // One shape for each reference oscillator, so shape k can be compared with its own formula
    // below.
    o.shape_count = SORBEL_RSG::kReferenceCount;
    o.point_count = 129;
    o.normalise = false;
    o.curved = true;
    juce::Random random (0);
    const auto shapes = owned (SORBEL_RSG::generate_reference_oscillators (o, random, nullptr));
    ASSERT_EQ ((int) shapes.size(), SORBEL_RSG::kReferenceCount);
    for (int k = 0; k < SORBEL_RSG::kReferenceCount; ++k)
        for (float x : { 0.1f, 0.3f, 0.6f, 0.9f })
        {
            // Maps the oscillator's -1 to 1 onto the shape's 0 to 1, so 0 becomes 0.5. Reference
            // numbers start at 1, hence k + 1. The tolerance of 0.02 allows for 128 segments only
            // approximating the wave.
            const float expected = 0.5f + 0.5f * SORBEL_RSG::reference_value (k + 1, x);
            EXPECT_NEAR (shapes[(size_t) k]->get_value_at_X_Position (x, &tables), expected, 0.02f) << k << " " << x;
        }
}

TEST (RandomShapeGenerator, LibraryFitsFollowTheirWave)
{
    fast_Bezier tables;
    const TwoWaves waves;
    for (int type : { 6, 7, 8 })
        for (int wave : { 0, 1 })
        {
            SORBEL_RSG::OPTIONS o;
            o.type = type;
            o.library_wave = wave;
            o.point_count = 65;
            // With normalise on, the heights could be stretched and the fixed mapping below would
            // no longer be a fair comparison.
            o.normalise = false;
            o.curved = true;
            const auto shapes = owned (SORBEL_RSG::generate (o, 3, &waves.library));
            // Stops this test before shapes[0] is read if nothing came back.
            ASSERT_EQ (shapes.size(), 1u);
            for (float x : { 0.13f, 0.37f, 0.52f, 0.81f })
            {
                // The same formulas as in TwoWaves, with x in place of i / n. For the ramp the
                // expected height works out to x itself: at 0.37 the wave is -0.26, and 0.5 + 0.5
                // * -0.26 is 0.37.
                const float w = wave == 0 ? (float) std::sin (6.283185307179586 * x) : -1.0f + 2.0f * x;
                EXPECT_NEAR (shapes[0]->get_value_at_X_Position (x, &tables), 0.5f + 0.5f * w, 0.02f)
                    << type << " " << wave << " " << x;
            }
        }
}
