// How a snapshot of a node's shapes becomes a bank: the wave count, key frames and pair morphs,
// the curve path with its operations, sources and post-processes, and hostile snapshots.
#include "WarpBankTestSupport.h"
#include "modules/wavebank/WarpBankError.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace wavebank_test;
using sorbel::wavebank::BuildError;

namespace
{
// Builds banks from hand-made shape snapshots and checks the resulting waves sample by sample
// against curves worked out independently. Shapes are drafted with small helpers, packed by
// fill_snapshot or build_now, and passed to Impl::build_bank; the tests then read waves by index,
// where key frame k sits at wave 64 k and the 63 waves after it lead to the next shape. Some tests
// stop earlier and only ask takes_curve_path which route a snapshot would take. Snapshots that
// cannot be built are expected to throw a BuildError, whose text is compared.
ShapeDraft flat (float y, int operation = 0, int flags = 0)
{
    ShapeDraft s { { line (0, y, 1, y) } };
    s.operation = operation;
    s.flags = flags;
    return s;
}

// Evaluates the segments directly, without building a wave, so that key frames have an independent
// reference. The 2048 positions run from 0 to 2047/2048, leaving out x = 1. The bend is applied,
// but the repeat is not: a wave carries it as a separate number.
std::vector<float> sampled (const ShapeDraft& s)
{
    std::vector<float> c (2048);
    for (int j = 0; j < 2048; ++j)
        c[size_t (j)] = Impl::mapped (plain_sampler(), s.segments.data(), int (s.segments.size()), float (j) / 2048.0f,
                                      s.bend, false);
    return c;
}

// Checks every 17th sample, 121 of the 2048, the last at index 2040. A failing ASSERT_NEAR returns
// from this helper only, so the calling test goes on to its next check.
void expect_curve (const Impl::Wave& w, const std::function<float (int)>& expected, const char* what)
{
    for (int j = 0; j < 2048; j += 17)
        ASSERT_NEAR (w.curve[size_t (j)], expected (j), 2e-6f) << what << " at " << j;
}

// Returns the BuildError text, or an empty string when the build succeeds, so comparing with a
// message also fails for a snapshot that was wrongly accepted. Any other exception type passes
// through to the test.
std::string build_message (const SORBEL_WarpSnapshot& snap)
{
    static const Impl::ReaderKit kit;
    const auto s = plain_sampler();
    try
    {
        Impl::build_bank (snap, { &s, nullptr, kit.mip_impulse });
    }
    catch (const BuildError& e)
    {
        return e.what();
    }
    return "";
}

// Separate bits of a shape's flags, so they can be combined with a bitwise or.
constexpr int kClose = 0x4000, kOwnSource = 0x8000, kNormalize = 0x10000;
}

// n shapes give 64 (n - 1) + 1 waves: 1 for a single shape, and 64 * 63 + 1 = 4033 for 64 shapes.
TEST (WarpBankBuild, WaveCountIsSixtyFourPerShapeStepLessSixtyThree)
{
    const auto one = build_now ({ drawn (sine01, 8) }, plain_sampler());
    EXPECT_EQ (one->waves.size(), 1u);
    EXPECT_EQ (one->shape_count, 1);

    std::vector<ShapeDraft> shapes;
    for (int k = 0; k < 64; ++k)
        shapes.push_back (flat (float (k) / 63.0f));
    const auto full = build_now (shapes, plain_sampler());
    ASSERT_EQ (full->waves.size(), 4033u);
    EXPECT_FALSE (full->curve_path);
    // Key frames at 64 k, pair morphs between: flat k/63 moving toward (k + 1)/63.
    for (int w : { 0, 64, 100, 2048, 4031, 4032 })
    {
        // The heights rise evenly from shape to shape, so one formula covers key frames and morphs
        // alike. Wave 100 is 36/64 of the way from shape 1 to shape 2: 1.5625 / 63, about 0.0248.
        const float expected = (float (w) / 64.0f) / 63.0f;
        EXPECT_NEAR (full->waves[size_t (w)].curve[500], expected, 1e-5f) << "wave " << w;
    }
}

TEST (WarpBankBuild, WithoutOperationsKeyFramesAreTheShapesAndPairsMorphSegmentBySegment)
{
    ShapeDraft bent = drawn ([] (float x) { return 0.1f + 0.8f * x * x; }, 4);
    bent.bend = -0.6f;
    bent.repeat = 3.0f;
    const std::vector<ShapeDraft> shapes = { bent, drawn (sine01, 4), ramp_up(), ramp_down() };
    // The node aligns its pairs to equal segment counts; these pairs use the shapes as drawn,
    // the last one with the diagonals.
    SORBEL_WarpSnapshot snap;
    // Both sides of a pair need equal segment counts, so the rising diagonal is redrawn in 4
    // pieces to match the sine's 4.
    const std::vector<std::pair<ShapeDraft, ShapeDraft>> pairs = { { shapes[0], shapes[1] }, { shapes[1], drawn ([] (float x) { return x; }, 4) },
                                                                 { shapes[2], shapes[3] } };
    fill_snapshot (snap, shapes, &pairs);
    static const Impl::ReaderKit kit;
    const auto s = plain_sampler();
    const auto bank = Impl::build_bank (snap, { &s, nullptr, kit.mip_impulse });
    ASSERT_EQ (bank->waves.size(), 193u);

    for (int k = 0; k < 4; ++k)
    {
        // The bend is already in these expected samples, yet the wave must also keep bend and
        // repeat as values of its own.
        const auto expected = sampled (shapes[size_t (k)]);
        expect_curve (bank->waves[size_t (64 * k)], [&] (int j) { return expected[size_t (j)]; }, "key frame");
        EXPECT_FLOAT_EQ (bank->waves[size_t (64 * k)].repeat, shapes[size_t (k)].repeat);
        EXPECT_FLOAT_EQ (bank->waves[size_t (64 * k)].bend, shapes[size_t (k)].bend);
    }
    // Halfway from the rising to the falling diagonal: flat at 0.5.
    expect_curve (bank->waves[160], [] (int) { return 0.5f; }, "pair morph");
    // A quarter of the way from the bent shape: bend and repeat blended too.
    EXPECT_FLOAT_EQ (bank->waves[16].bend, 0.75f * -0.6f);
    // Wave 16 is 16/64 of the way to the sine, whose repeat is 1: 0.75 * 3 + 0.25 * 1 = 2.5.
    EXPECT_FLOAT_EQ (bank->waves[16].repeat, 0.75f * 3.0f + 0.25f);
}

TEST (WarpBankBuild, CurvePathDecision)
{
    // The rows bracket each limit. An operation counts on shapes 1 to 9, close and normalize on
    // shapes 0 to 9, and the own-source flag does not count by itself. Operation ids 314 and -7
    // are treated as no operation.
    const struct
    {
        const char* what;
        int shape;
        int operation;
        int flags;
        bool curve_path;
    } cases[] = {
        { "nothing", 0, 0, 0, false },
        { "operation on shape 0 (never applied)", 0, 270, 0, false },
        { "operation on shape 1", 1, 270, 0, true },
        { "operation on shape 9", 9, 4, 0, true },
        { "operation on shape 10", 10, 270, 0, false },
        { "close on shape 0", 0, 0, kClose, true },
        { "normalize on shape 9", 9, 0, kNormalize, true },
        { "normalize on shape 10", 10, 0, kNormalize, false },
        { "own-source flag alone", 3, 0, kOwnSource, false },
        { "operation id 314", 2, 314, 0, false },
        { "negative operation id", 2, -7, 0, false },
    };
    for (const auto& c : cases)
    {
        // Twelve fresh shapes per case, so that index 10 exists and the changed shape is the only
        // one that can sway the decision.
        std::vector<ShapeDraft> shapes (12, ramp_up());
        shapes[size_t (c.shape)].operation = c.operation;
        shapes[size_t (c.shape)].flags = c.flags;
        SORBEL_WarpSnapshot snap;
        fill_snapshot (snap, shapes);
        EXPECT_EQ (Impl::takes_curve_path (snap), c.curve_path) << c.what;
    }
}

TEST (WarpBankBuild, OperationsApplyToTheSharedSourceAndMorphThroughBlendedGeometry)
{
    // Shape 0 is the source; shapes 1 and 2 add a constant to it. With a shared source both add
    // to shape 0; with the own-source flag shape 2 adds to shape 1's result.
    const ShapeDraft base = drawn ([] (float x) { return 0.3f + 0.2f * x; }, 4);
    const auto base_curve = sampled (base);
    auto base_at = [&base_curve] (int j) { return base_curve[size_t (j)]; };
    for (const bool own_source : { false, true })
    {
        const auto bank = build_now ({ base, flat (0.2f, 272), flat (0.1f, 272, own_source ? kOwnSource : 0) }, plain_sampler());
        ASSERT_TRUE (bank->curve_path);
        ASSERT_EQ (bank->waves.size(), 129u);
        expect_curve (bank->waves[0], base_at, "shape 0 as drawn");
        expect_curve (bank->waves[64], [&] (int j) { return base_at (j) + 0.2f; }, "shape 1");
        // With its own source, shape 2 adds 0.1 to a curve already raised by 0.2; with the shared
        // one it adds 0.1 to shape 0 alone.
        const float third = own_source ? 0.3f : 0.1f;
        expect_curve (bank->waves[128], [&] (int j) { return base_at (j) + third; }, "shape 2");
        // Wave 96 lies halfway between shapes 1 and 2. Shared source: the added constants blend to
        // (0.2 + 0.1) / 2 = 0.15. Own source: the finished curves average to (0.2 + 0.3) / 2 =
        // 0.25 above the base.
        if (! own_source)
            // Operation morph: the operation applied to the blend of the two flat shapes.
            expect_curve (bank->waves[96], [&] (int j) { return base_at (j) + 0.15f; }, "operation morph");
        else
            // Curve crossfade between the two processed curves.
            expect_curve (bank->waves[96], [&] (int j) { return base_at (j) + 0.25f; }, "crossfade");
        // Between shape 0 (no operation) and shape 1: a crossfade of the curves.
        expect_curve (bank->waves[16], [&] (int j) { return base_at (j) + 0.25f * 0.2f; }, "into shape 1");
    }

    // The operation of shape 0 is never applied: the same waves as without it.
    ShapeDraft with_op = base;
    with_op.operation = 270;
    // The second shape has as many pieces as the first, so the pair can morph segment by segment
    // on the plain path.
    const auto ignored = build_now ({ with_op, drawn ([] (float x) { return 1.0f - x; }, 4) }, plain_sampler());
    EXPECT_FALSE (ignored->curve_path);
    expect_curve (ignored->waves[0], base_at, "shape 0's operation");
}

TEST (WarpBankBuild, CloseAndNormalizeProcessTheFirstTenShapesOnly)
{
    const ShapeDraft slope = drawn ([] (float x) { return 0.4f + 0.2f * x; }, 4);
    ShapeDraft normalized = slope;
    normalized.flags = kNormalize;
    ShapeDraft closed = slope;
    closed.flags = kClose;

    // Normalize sits on shape 0 on purpose: that shape's operation is ignored, but its
    // post-processes are not.
    const auto bank = build_now ({ normalized, closed }, plain_sampler());
    ASSERT_TRUE (bank->curve_path);
    // Normalized: the range 0.4..0.6 stretched to 0..1.
    EXPECT_NEAR (bank->waves[0].curve[0], 0.0f, 1e-5f);
    // Sample 1024 is x = 0.5, the middle of the slope. The last sample stops just short of x = 1,
    // so the stretched middle need not be exactly 0.5, hence the wider tolerance.
    EXPECT_NEAR (bank->waves[0].curve[1024], 0.5f, 1e-3f);
    // Closed: tilted so that the cycle ends where it starts.
    EXPECT_NEAR (bank->waves[64].curve[0], 0.4f, 1e-6f);
    EXPECT_NEAR (bank->waves[64].curve[2047], 0.4f, 1e-6f);
    // Tilting a straight slope until its ends meet leaves it flat, so the middle drops from 0.5 to
    // 0.4 as well.
    EXPECT_NEAR (bank->waves[64].curve[1024], 0.4f, 1e-4f);

    std::vector<ShapeDraft> eleven (11, slope);
    // Index 10 is the first shape past the ten that are processed; even both flags together must
    // not select the curve path.
    eleven[10].flags = kNormalize | kClose;
    SORBEL_WarpSnapshot snap;
    fill_snapshot (snap, eleven);
    EXPECT_FALSE (Impl::takes_curve_path (snap));
}

TEST (WarpBankBuild, BadSnapshotsFailWithTheirMessages)
{
    SORBEL_WarpSnapshot unequal;
    const std::vector<std::pair<ShapeDraft, ShapeDraft>> pairs = { { ramp_up(), drawn (sine01, 3) } };
    fill_snapshot (unequal, { ramp_up(), ramp_down() }, &pairs);
    EXPECT_EQ (build_message (unequal), "WARP paire incompatible");

    SORBEL_WarpSnapshot empty_pair;
    fill_snapshot (empty_pair, { ramp_up(), ramp_down() });
    // The counts still match here, so equality alone is not enough: a pair without segments is
    // refused too.
    empty_pair.warp_morph_a[0].segment_count = empty_pair.warp_morph_b[0].segment_count = 0;
    EXPECT_EQ (build_message (empty_pair), "WARP paire incompatible");

    SORBEL_WarpSnapshot outside;
    fill_snapshot (outside, { ramp_up(), ramp_down() });
    // The run would reach up to segment 262240. The values are set after filling, since
    // fill_snapshot lays out the segments itself.
    outside.warp_shapes[1].first_segment = 262140;
    outside.warp_shapes[1].segment_count = 100;
    EXPECT_EQ (build_message (outside), "MATH source invalide");

    SORBEL_WarpSnapshot nan_repeat;
    ShapeDraft s = ramp_up();
    s.repeat = std::numeric_limits<float>::quiet_NaN();
    fill_snapshot (nan_repeat, { s });
    EXPECT_EQ (build_message (nan_repeat), "MATH source invalide");

    SORBEL_WarpSnapshot none;
    // No shapes at all is an error, not an empty bank.
    fill_snapshot (none, {});
    EXPECT_EQ (build_message (none), "MATH source invalide");
}

// Random damaged shapes may be refused, but only with a known message prefix; a bank that does get
// built must hold finite values throughout. The fixed seed starts the generator alike on every
// run.
TEST (WarpBankBuild, HostileSnapshotsBuildCleanBanksOrFail)
{
    std::mt19937 rng (99);
    static const Impl::ReaderKit kit;
    const auto sampler = plain_sampler();
    int built = 0;
    for (int round = 0; round < 80; ++round)
    {
        const auto shapes = hostile_shapes (rng, 2);
        SORBEL_WarpSnapshot snap;
        fill_snapshot (snap, shapes);
        std::unique_ptr<Impl::Bank> bank;
        try
        {
            bank = Impl::build_bank (snap, { &sampler, nullptr, kit.mip_impulse });
        }
        catch (const BuildError& e)
        {
            const std::string m = e.what();
            // rfind with position 0 can match only at the start, so this tests the prefix.
            EXPECT_TRUE (m.rfind ("MATH ", 0) == 0 || m.rfind ("WARP ", 0) == 0) << m;
            continue;
        }
        ++built;
        for (const auto& w : bank->waves)
        {
            for (float v : w.curve)
                ASSERT_TRUE (std::isfinite (v));
            // Each level has 2048 >> level samples, from 2048 down to 1. The index runs from 5
            // before the start to 6 past the last sample's successor, so reads beyond both ends
            // must be finite too.
            for (int t = 0; t < 4; ++t)
                for (int level = 0; level < 12; ++level)
                    for (int j = -5; j < (2048 >> level) + 7; ++j)
                        ASSERT_TRUE (std::isfinite (w.table_sample (t, level, j)));
        }
    }
    // Without this floor the test would pass even if every round were refused and no wave were
    // ever checked.
    EXPECT_GT (built, 5) << "some hostile snapshots still make a bank";
}
