// Generated and ready-made shape sets: random envelopes (1023), wobbles (1024), the math cascade
// (1029), the pulse-width morph (1031), a built-in wave as a shape (1030), the basic morphs and
// grooves (1032, 1033) and the wave-shape sets of the product folder (1028).
#include "CommandTestSupport.h"
#include "platform/UserFolders.h"
#include "resources/BuiltinWaves.h"

#include <cmath>

using sorbel_test::CommandFixture;
using sorbel_test::line_shape;

namespace
{
using ShapeSetCommands = CommandFixture;

// Segments laid end to end with x strictly rising from 0 to 1.
void expect_strictly_rising (const NIRD_SHAPE_Store& s)
{
    // The ASSERT checks below leave only this helper on failure, so the calling test runs on with
    // its later checks. The empty case has to stop here, because front() and back() on an empty
    // list are undefined.
    const auto& g = s.segments();
    ASSERT_FALSE (g.empty());
    EXPECT_EQ (g.front().x1, 0.0f);
    EXPECT_EQ (g.back().x2, 1.0f);
    for (size_t i = 0; i < g.size(); ++i)
    {
        // A segment of zero width fails as well as one that runs backwards.
        ASSERT_LT (g[i].x1, g[i].x2) << i;
        if (i > 0)
        {
            // Exact on purpose: two neighbours must hold the very same float for their common
            // point, so even a rounding-sized gap or overlap fails.
            ASSERT_EQ (g[i].x1, g[i - 1].x2) << i;
        }
    }
}

// Returns a copy, so the caller's list stays valid after a later command has replaced the node's
// shapes.
std::vector<NIRD_SHAPE_SEGMENT_Store> segments_of (const NIRD_SHAPE_Store& s) { return s.segments(); }

// Compares bit-for-bit equal curves without tolerance; headers such as SMM or SP play no part.
bool same_segments (const NIRD_SHAPE_Store& a, const NIRD_SHAPE_Store& b)
{
    const auto& x = a.segments();
    const auto& y = b.segments();
    // Unequal lengths end the comparison here, which keeps y[i] in range in the loop.
    if (x.size() != y.size())
        return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i].x1 != y[i].x1 || x[i].y1 != y[i].y1 || x[i].c1 != y[i].c1 || x[i].c2 != y[i].c2
            || x[i].x2 != y[i].x2 || x[i].y2 != y[i].y2)
            return false;
    return true;
}

TEST_F (ShapeSetCommands, EnvelopeSetRewritesEveryShapeIntoThreeSegments)
{
    // An empty list gains its first shape, a single shape gets a second beside it, and five shapes
    // stay five, so the list grows by at most one here.
    struct Case { int before, after; } cases[] = { { 0, 1 }, { 1, 2 }, { 5, 5 } };
    for (const auto& c : cases)
    {
        give_shapes (node, c.before);
        send (record (1023, node));
        ASSERT_EQ ((int) node->shapes.size(), c.after) << c.before;
        const auto& first = node->shapes[0]->segments();
        ASSERT_EQ (first.size(), 3u);
        EXPECT_EQ (first[0].y1, 1.0f);
        EXPECT_EQ (first[0].y2, 0.5f);
        EXPECT_EQ (first[2].y2, 0.5f);
        // The level is not known in advance, so it is read from shape 1 and the other shapes are
        // held to it. With one shape there is none to read; the 0 is never used because the loop
        // starts at k = 1.
        const float R = c.after > 1 ? node->shapes[1]->segments()[0].y2 : 0.0f;
        for (size_t k = 1; k < node->shapes.size(); ++k)
        {
            const auto& s = *node->shapes[k];
            ASSERT_EQ (s.segment_count(), 3);
            EXPECT_EQ (s.segments()[0].y2, R); // the shared level
            EXPECT_EQ (s.segments()[2].y2, R);
            EXPECT_GE (s.SP, 1.0f);
            EXPECT_LE (s.SP, 8.0f);
            EXPECT_EQ (s.ST, 0.0f);
            expect_strictly_rising (s);
        }
    }
}

TEST_F (ShapeSetCommands, WobbleSetStartsWithThePlainDoubleSine)
{
    give_shapes (node, 1);
    send (record (1024, node));
    ASSERT_EQ (node->shapes.size(), 4u);
    const auto& plain = node->shapes[0]->segments();
    ASSERT_EQ (plain.size(), 64u);
    EXPECT_NEAR (plain[8].y1, 1.0f, 1e-6f);  // 4 pi * 8 / 64 = pi / 2
    // 4 pi * 24 / 64 = 3 pi / 2, where the sine is -1, the bottom of the 0 .. 1 range.
    EXPECT_NEAR (plain[24].y1, 0.0f, 1e-6f);
    for (size_t k = 1; k < 4; ++k)
    {
        const auto& s = *node->shapes[k];
        ASSERT_EQ (s.segment_count(), 64);
        EXPECT_TRUE (s.SP == 1.0f || s.SP == 2.0f);
        // A scaled copy of the double sine: its peaks stay where the plain one's are.
        EXPECT_GE (s.segments()[8].y1, s.segments()[24].y1);
    }
}

TEST_F (ShapeSetCommands, MathCascadeKeepsTheLeadingShapesAndReplacesItsOwn)
{
    // The node is refilled only at runs 0, 10, 20 and 30. The nine runs after each refill start
    // from the previous cascade's result, which is what shows that the command replaces its own
    // shapes instead of adding to them.
    for (int run = 0; run < 40; ++run)
    {
        if (run % 10 == 0)
            give_shapes (node, 1 + run / 10); // 1 .. 4 leading shapes, SMM 1 .. 4 ...
        if (run % 10 == 0)
            for (auto& s : node->shapes)
                s->SMM = 0; // ... all leading
        // Runs 0 to 9 have one leading shape, runs 30 to 39 have four.
        const int leading = 1 + run / 10;
        // Addresses, not values: the leading stores themselves must survive the command, and an
        // equal copy in their place would fail.
        std::vector<const NIRD_SHAPE_Store*> kept;
        for (int i = 0; i < leading; ++i)
            kept.push_back (node->shapes[(size_t) i].get());

        send (record (1029, node));
        // At least one generated shape must follow, otherwise the index `leading` used at the end
        // of the run would be out of range.
        ASSERT_GT ((int) node->shapes.size(), leading) << run;
        ASSERT_LE (node->shapes.size(), 10u);
        EXPECT_EQ (node->rec->SG_SHAPE_MORPH_MODE, 2);
        for (int i = 0; i < leading; ++i)
            EXPECT_EQ (node->shapes[(size_t) i].get(), kept[(size_t) i]);
        for (size_t i = (size_t) leading; i < node->shapes.size(); ++i)
        {
            const auto& s = *node->shapes[i];
            // Own shapes carry an SMM of 1 or more, which tells them from the leading ones with 0
            // on the next run.
            EXPECT_GE (s.SMM, 1);
            EXPECT_LE (s.SMM, 313);
            EXPECT_TRUE ((s.SMP & 2048) != 0);
            expect_strictly_rising (s);
        }
        EXPECT_TRUE ((node->shapes[(size_t) leading]->SMP & 32768) != 0); // the first opens a group
    }
}

TEST_F (ShapeSetCommands, MathCascadeLeavesAFullListOfLeadingShapes)
{
    give_shapes (node, 10);
    for (auto& s : node->shapes)
        s->SMM = 0;
    send (record (1029, node));
    // The round brackets matter: they make ten zeros, where braces would make the two elements 10
    // and 0.
    EXPECT_EQ (tags (node), std::vector<int> (10, 0));
}

TEST_F (ShapeSetCommands, PulseWidthMorphMovesTheSamePointsSideways)
{
    give_shapes (node, 3);
    // The count is one past the last wave index, so this request must leave the node as it was. It
    // comes first, while the three tagged shapes are still there to prove it.
    send (record (1031, node, sorbel::resources::kBuiltinWaveCount));
    EXPECT_EQ (tags (node), (std::vector<int> { 1, 2, 3 }));

    for (int e = 0; e < sorbel::resources::kBuiltinWaveCount; ++e)
    {
        send (record (1031, node, e));
        ASSERT_EQ (node->shapes.size(), 2u) << e;
        const auto a = segments_of (*node->shapes[0]);
        const auto b = segments_of (*node->shapes[1]);
        ASSERT_EQ (a.size(), 64u);
        ASSERT_EQ (b.size(), 64u);
        expect_strictly_rising (*node->shapes[0]);
        expect_strictly_rising (*node->shapes[1]);
        for (size_t j = 0; j < 64; ++j)
        {
            // Levels must match point by point; only x may differ between the two shapes.
            EXPECT_EQ (a[j].y1, b[j].y1);
            EXPECT_EQ (a[j].y2, b[j].y2);
            EXPECT_EQ (a[j].c1, 0.5f);
            EXPECT_EQ (b[j].c2, 0.5f);
        }
        if (e % 50 == 0)
        {
            // The same wave twice gives the same two shapes.
            NIRD_SHAPE_Store first (node->shapes[0].get()), second (node->shapes[1].get());
            // The copies above were taken before this send because it rewrites the node's list.
            send (record (1031, node, e));
            EXPECT_TRUE (same_segments (first, *node->shapes[0]));
            EXPECT_TRUE (same_segments (second, *node->shapes[1]));
        }
    }
}

TEST_F (ShapeSetCommands, BuiltinWaveBecomesALinkedShapeOfDoubledSamples)
{
    using namespace sorbel::resources;
    give_shapes (node, 2);
    send (record (1030, node, kBuiltinWaveCount));
    EXPECT_EQ (tags (node), (std::vector<int> { 1, 2 }));

    // The first wave, one in between and the last one the table holds.
    for (int e : { 0, 100, kBuiltinWaveCount - 1 })
    {
        send (record (1030, node, e));
        ASSERT_EQ (node->shapes.size(), 1u);
        const auto& s = *node->shapes[0];
        EXPECT_TRUE (s.LI);
        // Two segments for each sample: one starts at the sample, the next at the midpoint to its
        // neighbour.
        ASSERT_EQ (s.segment_count(), 2048);
        expect_strictly_rising (s);
        // The waves lie one after another in a single array, so wave e starts e wave lengths in.
        const float* wave = builtin_wave_data + (size_t) e * kBuiltinWaveLength;
        for (int i : { 0, 1, 517, 1023 })
        {
            // Maps a sample from -1 .. 1 to the shape's 0 .. 1: -1 gives 0, 0 gives 0.5 and 1
            // gives 1.
            EXPECT_FLOAT_EQ (s.segments()[(size_t) (2 * i)].y1, 0.5f * wave[i] + 0.5f);
            EXPECT_FLOAT_EQ (s.segments()[(size_t) (2 * i + 1)].y1,
                             0.5f * (0.5f * (wave[i] + wave[(i + 1) % kBuiltinWaveLength])) + 0.5f);
        }
        EXPECT_EQ (s.segments().back().y2, s.segments().front().y1); // the last midpoint wraps
    }
}

TEST_F (ShapeSetCommands, BasicMorphsAndGroovesAreTwoShapesBlendedLinearly)
{
    fast_Bezier& tables = *p.bezier;
    // Each row gives the expected levels of both shapes at x = 0.25 and x = 0.75. A -1 means that
    // shape B is not checked here; those are the two bent grooves, compared with each other after
    // the loop.
    struct Case { int id, e; float a25, a75, b25, b75; } cases[] = {
        { 1032, 0, 0.0f, 0.0f, 1.0f, 1.0f },
        { 1032, 1, 0.0f, 0.0f, 1.0f, 0.0f },
        { 1032, 2, 0.0f, 0.0f, 0.5f, 0.5f },
        { 1032, 3, 0.0f, 0.0f, 0.0f, 1.0f },
        { 1032, 4, 0.5f, 0.5f, 1.0f, 0.0f },
        { 1032, 5, 0.5f, 0.5f, 0.5f, 0.5f },
        { 1032, 6, 0.5f, 0.5f, 0.0f, 1.0f },
        { 1033, 0, 0.25f, 0.75f, -1.0f, -1.0f },
        { 1033, 1, 0.25f, 0.75f, -1.0f, -1.0f },
        { 1033, 2, 0.25f, 0.75f, 0.75f, 0.25f },
        { 1033, 3, 0.5f, 0.5f, 0.5f, 0.5f },
    };
    for (const auto& c : cases)
    {
        give_shapes (node, 3);
        // Cleared for each case, so that the 2 expected below must come from this command and not
        // from the one before.
        node->rec->SG_SHAPE_MORPH_MODE = 0;
        send (record (c.id, node, c.e));
        ASSERT_EQ (node->shapes.size(), 2u) << c.id << " " << c.e;
        EXPECT_EQ (node->rec->SG_SHAPE_MORPH_MODE, 2);
        auto& A = *node->shapes[0];
        auto& B = *node->shapes[1];
        EXPECT_NEAR (A.get_value_at_X_Position (0.25f, &tables), c.a25, 2e-3f) << c.id << " " << c.e;
        EXPECT_NEAR (A.get_value_at_X_Position (0.75f, &tables), c.a75, 2e-3f) << c.id << " " << c.e;
        if (c.b25 >= 0.0f)
        {
            EXPECT_NEAR (B.get_value_at_X_Position (0.25f, &tables), c.b25, 2e-3f) << c.id << " " << c.e;
            EXPECT_NEAR (B.get_value_at_X_Position (0.75f, &tables), c.b75, 2e-3f) << c.id << " " << c.e;
        }
    }

    // Groove 1 bends the ramp the other way from groove 0.
    send (record (1033, node, 0));
    // Kept as a plain number, since the next command replaces the shape it was read from.
    const float bent0 = node->shapes[1]->get_value_at_X_Position (0.5f, &tables);
    send (record (1033, node, 1));
    const float bent1 = node->shapes[1]->get_value_at_X_Position (0.5f, &tables);
    // The product is negative only when the two curves pass the middle on opposite sides of 0.5:
    // 0.6 and 0.4 would give 0.1 * -0.1 = -0.01. A straight ramp in either place gives 0 and
    // fails.
    EXPECT_LT ((bent0 - 0.5f) * (bent1 - 0.5f), 0.0f);

    // A choice the menu does not offer leaves the node alone.
    give_shapes (node, 3);
    // The table above ends at 6 for this command, so 7 is just past the end, and -1 below is just
    // before the start.
    send (record (1032, node, 7));
    send (record (1033, node, -1));
    EXPECT_EQ (tags (node), (std::vector<int> { 1, 2, 3 }));
}

TEST_F (ShapeSetCommands, WaveShapeSetsLoadUpToTheFirstGapAndAtMostTen)
{
    juce::String product;
    _get_path_TOVEK_CURRENT_PLUGIN (product);
    const juce::File folder (product + sorbel::kWaveShapeFolderName);
    ASSERT_TRUE (folder.createDirectory());

    // Shape files of sets far above the built-in ones, each shape tagged by its number.
    SG writer;
    // One writer serves every file. It is emptied first, so the shape saved from index 0 is the
    // one just made for k.
    auto write = [&] (int set, int k)
    {
        writer.shapes.clear();
        writer.shapes.push_back (line_shape (0.0f, 1.0f, 500 + k));
        juce::String path = folder.getChildFile ("DP_" + juce::String (set) + "_" + juce::String (k) + ".xml").getFullPathName();
        writer.Save_Shape_to_Path (path, 0);
    };
    // Number 2 is left out, so the file for 3 exists but must not be reached.
    for (int k : { 0, 1, 3 })
        write (9007, k);
    // Two files more than a node's list takes; 510 and 511 must not show up.
    for (int k = 0; k < 12; ++k)
        write (9008, k);
    // The name is taken by a directory, so a check for mere existence would not be enough to pass.
    folder.getChildFile ("DP_9009_0.xml").createDirectory();

    struct Case { int set; std::vector<int> after; } cases[] = {
        { 9007, { 500, 501 } },
        { 9008, { 500, 501, 502, 503, 504, 505, 506, 507, 508, 509 } },
        { 9009, { 1, 2 } },  // its first file is a folder
        { 9010, { 1, 2 } },  // no such set
    };
    for (const auto& c : cases)
    {
        // Fresh tags 1 and 2 show whether a set replaced the list or left it untouched.
        give_shapes (node, 2);
        // The command counts sets from 0 and the file names from 1: e = 9006 loads the DP_9007
        // files.
        send (record (1028, node, c.set - 1));
        EXPECT_EQ (tags (node), c.after) << c.set;
    }
}
} // namespace
