// The curve surface's shape functions on authored shapes, with the four generators' seeds injected:
// smoothing a block keeps the levels at its edges, re-ordering keeps every segment, a synced
// sequence starts from the tempo grid, step randomization in the decay pencil, and undo.
#include "CurveFixture.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{
using sorbel_test::onGrid;
using sorbel_test::Surface;

const std::initializer_list<shape_test::Seg> kPeaks = { { 0.0f, 0.2f, 0.5f, 0.5f, 0.3f, 0.8f },
                                                        { 0.3f, 0.8f, 0.5f, 0.5f, 0.6f, 0.1f },
                                                        { 0.6f, 0.1f, 0.5f, 0.5f, 1.0f, 0.6f } };
}

TEST (ShapeFunctions, SmoothingABlockKeepsTheLevelsAtItsEdgesAndTheRestOfTheShape)
{
    Surface s (kPeaks);
    const float atStart = s.at (0.25f), atEnd = s.at (0.5f - 0.00001f), before = s.at (0.1f), after = s.at (0.8f);
    auto& c = *s.curve;
    c.Block_Mode = true;
    c.Block_Start = 0.25f;
    c.Block_End = 0.5f;
    c.Function_Level = 0;
    c.Global_Functions (c.Edit_Shape.get(), 1);
    EXPECT_NEAR (s.at (0.25f), atStart, 0.01f);
    EXPECT_NEAR (s.at (0.5f - 0.00001f), atEnd, 0.02f);
    EXPECT_NEAR (s.at (0.1f), before, 1e-4f);
    EXPECT_NEAR (s.at (0.8f), after, 1e-4f);
    // The block gained points (the smoothing's resampling) and only those inside it flash.
    EXPECT_GT (s.shape().segments.size(), 4u);
    for (const auto& seg : s.shape().segments)
        if (seg.x1 < 0.2f || seg.x1 > 0.55f)
        {
            EXPECT_EQ (seg.start_glow, 0.0f) << seg.x1;
        }
}

TEST (ShapeFunctions, ReorderKeepsEveryWidthAndLevelAndUndoRestoresThePressState)
{
    Surface s ({ { 0.0f, 0.1f, 0.5f, 0.5f, 0.1f, 0.9f },
                 { 0.1f, 0.9f, 0.5f, 0.5f, 0.4f, 0.3f },
                 { 0.4f, 0.3f, 0.5f, 0.5f, 0.45f, 0.6f },
                 { 0.45f, 0.6f, 0.5f, 0.5f, 1.0f, 0.0f } });
    const auto signature = [] (const NIRD_SHAPE& shape)
    {
        // Ends follow the next start, so a segment is its width and its start level.
        std::vector<std::array<float, 2>> out;
        for (const auto& seg : shape.segments)
            out.push_back ({ std::round ((seg.x2 - seg.x1) * 1000.0f), seg.y1 });
        std::sort (out.begin(), out.end());
        return out;
    };
    const auto before = signature (s.shape());
    const auto points = s.shape().get_points_vector();
    auto& c = *s.curve;
    bool moved = false;
    for (int i = 0; i < 4 && ! moved; ++i)
    {
        c.Global_Functions (c.Edit_Shape.get(), 8);
        EXPECT_EQ (signature (s.shape()), before);
        EXPECT_FLOAT_EQ (s.shape().segments.front().x1, 0.0f);
        EXPECT_FLOAT_EQ (s.shape().segments.back().x2, 1.0f);
        moved = s.shape().get_points_vector() != points;
    }
    EXPECT_TRUE (moved);

    // Undo walks back to the shape as it was before the first press.
    while (! c.History.undo.empty())
    {
        auto* current = c.Edit_Shape.release();
        c.History.Undo (current);
        c.Edit_Shape.reset (current);
    }
    EXPECT_EQ (s.shape().get_points_vector(), points);
}

TEST (ShapeFunctions, ASyncedSequenceStartsFromTheTempoGridAndLeavesGridXAsItWas)
{
    struct Case
    {
        float sync, rate;
        int grid;
    };
    const Case cases[] = { { 2.0f / 9.0f, 0.375f, 6 }, { 3.0f / 9.0f, 0.0f, 64 }, { 2.0f / 9.0f, 1.0f, 2 },
                           { 2.0f / 9.0f, 0.5f, 4 },   { 4.0f / 9.0f, 0.375f, 16 }, { 0.0f, 0.375f, 16 },
                           { 2.0f / 9.0f, 2.0f / 24.0f, 48 } };
    for (const auto& c : cases)
        EXPECT_EQ (NIRD_SG_EDITOR_CURVE_GL::synced_grid (c.sync, c.rate, 16), c.grid) << c.sync << " " << c.rate;

    // Seeds for which the grid is not doubled and the plain style (0) is drawn: one stamp per cell.
    juce::int64 a = 1, b = 1;
    while (juce::Random (a).nextInt (10) >= 8)
        ++a;
    for (;; ++b)
        if (const float f = juce::Random (b).nextFloat(); f > 0.5f && f <= 0.67f)
            break;
    Surface s (kPeaks);
    s.node.rec->SGC_GUI_CURRENT_IN[SG_ROLE_SYNC] = 2.0f / 9.0f;
    s.node.rec->SGC_GUI_CURRENT_IN[SG_ROLE_RATE] = 0.375f;
    s.curve->seed_randomizers ({ a, 5, b, 7 });
    s.curve->Randomize (s.curve->Edit_Shape.get(), 2);
    EXPECT_EQ (s.curve->Grid_X, 16);
    EXPECT_GE (s.shape().segments.size(), 2u);
    EXPECT_TRUE (onGrid (s.shape(), 6));
    EXPECT_FALSE (onGrid (s.shape(), 16));
}

TEST (ShapeFunctions, AGridOfSixtyFourDoubledStaysWithinSixtyFourSteps)
{
    // A seed whose first draw doubles the grid.
    juce::int64 seed = 1;
    while (juce::Random (seed).nextInt (10) < 8)
        ++seed;
    Surface s (kPeaks);
    s.curve->Grid_X = 64;
    s.curve->seed_randomizers ({ seed, 1, 2, 3 });
    s.curve->Randomize (s.curve->Edit_Shape.get(), 1);
    EXPECT_EQ (s.curve->Grid_X, 64);
    EXPECT_FALSE (s.shape().segments.empty());
    for (const auto& seg : s.shape().segments)
        EXPECT_LE (seg.x2, 1.0f);
}

TEST (ShapeFunctions, StepRandomInTheDecayPencilStampsOneFallingStepPerCell)
{
    Surface s (kPeaks);
    auto& c = *s.curve;
    c.Mode = 2;
    c.Grid_X = 8;
    c.Global_Functions (c.Edit_Shape.get(), 8);
    EXPECT_TRUE (onGrid (s.shape(), 8 * 64));
    // Each cell starts at its peak and falls: the value just after a cell start exceeds the one before its end.
    for (int i = 0; i < 8; ++i)
    {
        const float start = s.at ((float) i / 8.0f + 0.001f), end = s.at ((float) (i + 1) / 8.0f - 0.001f);
        EXPECT_GE (start + 1e-4f, end) << i;
    }
    EXPECT_EQ (c.History.undo.size(), 1u);
}

namespace
{
// FNV-1a over the exact bits of every segment's geometry: equal only for the same shape, bit for bit.
std::uint64_t fingerprint (const NIRD_SHAPE& s)
{
    std::uint64_t h = 1469598103934665603ull;
    for (const auto& seg : s.segments)
        for (float v : { seg.x1, seg.y1, seg.c1, seg.c2, seg.x2, seg.y2 })
        {
            std::uint32_t bits;
            std::memcpy (&bits, &v, sizeof bits);
            for (int b = 0; b < 4; ++b)
                h = (h ^ ((bits >> (8 * b)) & 0xffu)) * 1099511628211ull;
        }
    return h;
}
}

TEST (ShapeFunctions, SeededResultsOnALongShapeStayExactlyTheSame)
{
    // Pinned results of the smoothing-heavy functions on a 300-segment shape: the curve one gets
    // must not drift when the work behind them is made faster.
    struct Case
    {
        int id, level;
        float lo, hi; // the block, or the whole shape when equal
        std::array<juce::int64, 4> seeds;
        size_t segments;
        std::uint64_t print;
    };
    const Case cases[] = {
        { 9, 0, 0.0f, 0.0f, { 1, 2, 3, 4 }, 82, 0x53f0f9eca145d550ull },
        { 9, 0, 0.0f, 0.0f, { 5, 6, 7, 8 }, 81, 0x62e47e185a337fe1ull },
        { 9, 0, 0.0f, 0.0f, { 19, 3, 27, 8 }, 73, 0x4b065ad30ce56567ull },
        { 9, 0, 0.25f, 0.5f, { 1, 2, 3, 4 }, 247, 0x8cf3a2927e42231cull },
        { 1, 0, 0.0f, 0.0f, { 1, 2, 3, 4 }, 154, 0x41199ca68cc229f4ull },
        { 1, 4, 0.3f, 0.7f, { 1, 2, 3, 4 }, 263, 0x3f38aa56ad952819ull },
    };
    for (const auto& k : cases)
    {
        Surface s ({ { 0.0f, 0.5f, 0.5f, 0.5f, 1.0f, 0.5f } });
        auto& shape = s.shape();
        shape.segments.clear();
        constexpr int kSegments = 300;
        const auto v = [] (float x) { return 0.5f + 0.4f * std::sin (x * 23.0f) * std::cos (x * 5.0f); };
        for (int i = 0; i < kSegments; ++i)
        {
            const float x1 = (float) i / kSegments, x2 = (float) (i + 1) / kSegments;
            shape.segments.emplace_back (x1, v (x1), 0.3f, 0.7f, x2, v (x2));
        }
        auto& c = *s.curve;
        c.seed_randomizers (k.seeds);
        c.Function_Level = k.level;
        c.Block_Mode = k.lo != k.hi;
        c.Block_Start = k.lo;
        c.Block_End = k.hi;
        c.Global_Functions (c.Edit_Shape.get(), k.id);
        EXPECT_EQ (shape.segments.size(), k.segments) << k.id << " " << k.seeds[0];
        EXPECT_EQ (fingerprint (shape), k.print) << k.id << " " << k.seeds[0];
    }
}
