// How segments become a wave: the phase bend and mirror of a reading, the sampled curve of the
// curve operations, the four tables and their refusals.
#include "WarpBankTestSupport.h"
#include "modules/wavebank/WarpBankError.h"

#include <gtest/gtest.h>

#include <functional>

using namespace wavebank_test;
using sorbel::wavebank::BuildError;

namespace
{
// Runs f and returns the text of the BuildError it throws. A call that is not refused gives the
// empty string, so a missing refusal fails the comparison with the expected message; an exception
// of another type passes through to the test framework.
std::string message_of (const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const BuildError& e)
    {
        return e.what();
    }
    return "";
}

// Answers NaN at every position, so a well-formed segment list gets past the geometry checks and
// fails on its sampled values instead.
float nan_sample (void*, float, const Segment&) { return std::nanf (""); }

// Built on the first call and kept to the end of the program, so the impulse handed to each Maker
// outlives the Maker.
const Impl::ReaderKit& kit()
{
    static const Impl::ReaderKit k;
    return k;
}
}

TEST (WaveMaking, PhaseBendFromMinusOneToOne)
{
    // With the test sampler the lower half of a bent reading is (2q)^e / 2, e = 4^(1 - 2k),
    // k = (bend + 1) / 2 clamped to 0..1; the upper half uses equal controls and stays straight.
    const auto s = plain_sampler();
    const Segment up = line (0, 0, 1, 1);
    // At x = 0.25, 2q is 0.5 and only the exponent changes. Bend 0 gives k = 0.5, e = 1 and 0.25;
    // bend -1 gives e = 4 and 0.03125; bend 1 gives e = 0.25 and about 0.42; bend -0.5 gives k =
    // 0.25, e = 2 and 0.125. Bend 3 must read exactly as bend 1, which shows the clamp.
    const struct
    {
        float bend;
        double lower; // reading at x = 0.25
    } cases[] = { { 0.0f, 0.25 }, { -1.0f, 0.5 * std::pow (0.5, 4.0) }, { 1.0f, 0.5 * std::pow (0.5, 0.25) },
                  { 3.0f, 0.5 * std::pow (0.5, 0.25) }, { -0.5f, 0.5 * std::pow (0.5, 2.0) } };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (Impl::mapped (s, &up, 1, 0.25f, c.bend, false), c.lower, 1e-6) << c.bend;
        // The same 0.75 is expected for each bend, because the upper half is left straight.
        EXPECT_NEAR (Impl::mapped (s, &up, 1, 0.75f, c.bend, false), 0.75, 1e-6) << c.bend;
    }
}

TEST (WaveMaking, StraightRampGivesRampTablesAndFlatDetrendedTables)
{
    const auto s = plain_sampler();
    const Segment up = line (0, 0, 1, 1);
    const Impl::Maker maker { &s, nullptr, kit().mip_impulse };
    const Impl::Wave w = Impl::make_wave (maker, &up, 1, 0.0f, 1.0f);

    ASSERT_EQ (w.curve.size(), 2048u);
    for (int j = 0; j < 2048; j += 31)
        EXPECT_FLOAT_EQ (w.curve[size_t (j)], float (j) / 2048.0f);
    // The mirror of a straight line through the middle is the same line.
    for (int j = 0; j < 2048; j += 31)
    {
        EXPECT_NEAR (w.table_sample (0, 0, j), float (j) / 2048.0f, 1e-6f);
        EXPECT_NEAR (w.table_sample (1, 0, j), float (j) / 2048.0f, 1e-6f);
        // The detrended tables have x times the rise of the shape taken off. The ramp rises by 1,
        // so x - x * 1 leaves nothing.
        EXPECT_NEAR (w.table_sample (2, 0, j), 0.0f, 1e-6f);
        EXPECT_NEAR (w.table_sample (3, 0, j), 0.0f, 1e-6f);
    }
    // The offset is the rise less 1, for the plain reading and then the mirrored one; both rise
    // from 0 to 1 here.
    EXPECT_FLOAT_EQ (w.slope_offset[0], 0.0f);
    EXPECT_FLOAT_EQ (w.slope_offset[1], 0.0f);
    // Twelve levels down to one sample per cycle; the guards repeat the cycle.
    for (int t = 0; t < 4; ++t)
    {
        // Level 11 holds 2048 >> 11 = 1 sample, the mean of the cycle. For the ramp that is 2047 /
        // 4096, just under 0.5, hence the wider tolerance; the detrended tables average 0.
        EXPECT_NEAR (w.table_sample (t, 11, 0), t < 2 ? 0.5f : 0.0f, 1e-3f) << t;
        EXPECT_EQ (w.table_sample (t, 11, -1), w.table_sample (t, 11, 0)) << t;
        // Guard index -5 wraps to 2048 - 5 = 2043, and 2054 wraps to 6. The copies must be exact,
        // so these compare without a tolerance.
        EXPECT_EQ (w.table_sample (t, 0, -5), w.table_sample (t, 0, 2043)) << t;
        EXPECT_EQ (w.table_sample (t, 0, 2048 + 6), w.table_sample (t, 0, 6)) << t;
    }
}

TEST (WaveMaking, SampledGeometrySnapsTheChainAndRepeats)
{
    const auto s = plain_sampler();
    // Starting at 1e-7 is snapped to 0 for the curve operations but refused as a key frame.
    const std::vector<Segment> near_zero = { line (1e-7f, 0, 0.5f, 0.5f), line (0.5f, 0.5f, 1, 1) };
    const auto c = Impl::math_sample_geometry (s, near_zero, 0.0f, 1.0f, false);
    EXPECT_NEAR (c[0], 0.0f, 1e-6f);
    EXPECT_NEAR (c[1024], 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ (c[2048], 1.0f) << "point 2048 is the value at x = 1";
    const Impl::Maker maker { &s, nullptr, kit().mip_impulse };
    EXPECT_EQ (message_of ([&] { Impl::make_wave (maker, near_zero.data(), 2, 0.0f, 1.0f); }), "WARP forme incomplete");

    const std::vector<Segment> up = { line (0, 0, 1, 1) };
    const auto twice_and_half = Impl::math_sample_geometry (s, up, 0.0f, 2.5f, true);
    EXPECT_NEAR (twice_and_half[1024], 0.25f, 1e-6f); // x = 0.5 reads 1.25 of the shape
    EXPECT_NEAR (twice_and_half[2048], 0.5f, 1e-6f);
    const auto once = Impl::math_sample_geometry (s, up, 0.0f, 2.5f, false);
    EXPECT_NEAR (once[1024], 0.5f, 1e-6f) << "without the repeat flag the shape is read once";
    // Point 1 lies at x = 1/2048, so a repeat of 1000 reads about 0.488. An uncapped 5000 would
    // read 2.441, which wraps to 0.441, far outside the tolerance.
    const auto capped = Impl::math_sample_geometry (s, up, 0.0f, 5000.0f, true);
    EXPECT_NEAR (capped[1], 1000.0f / 2048.0f - std::floor (1000.0f / 2048.0f), 1e-5f) << "repeat 5000 reads as 1000";
}

TEST (WaveMaking, RefusalsCarryTheirMessages)
{
    const auto s = plain_sampler();
    // Keeps the user pointer of the plain sampler, so the two differ only in the values they
    // return.
    const Bank::Sampler nan_sampler { s.user, nan_sample, release_nothing };
    const Impl::Maker maker { &s, nullptr, kit().mip_impulse };
    const Impl::Maker nan_maker { &nan_sampler, nullptr, kit().mip_impulse };
    // Set before the build starts, so make_wave finds the stop request already there.
    std::atomic<bool> stop { true };
    const Impl::Maker stopped { &s, &stop, kit().mip_impulse };

    using Segs = std::vector<Segment>;
    // Both ends still reach 0 and 1, so only the hole between 0.4 and 0.5 can cause the refusal.
    const Segs gap = { line (0, 0, 0.4f, 0.4f), line (0.5f, 0.5f, 1, 1) };
    const Segs short_end = { line (0, 0, 0.9f, 1) };
    const Segs late_start = { line (0.1f, 0, 1, 1) };
    const Segs up = { line (0, 0, 1, 1) };
    Segs not_finite = up;
    not_finite[0].y2 = std::nanf ("");

    // Each case has one defect, so the message identifies the check that refused it. An empty list
    // counts as an invalid source for the curve operations but as an incomplete shape for
    // make_wave, and a NaN height is reported as a break in the chain.
    const struct
    {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        { [&] { Impl::math_sample_geometry (s, {}, 0, 1, false); }, "MATH source invalide" },
        { [&] { Impl::math_sample_geometry (s, up, std::nanf (""), 1, false); }, "MATH source invalide" },
        { [&] { Impl::math_sample_geometry (s, up, 0, INFINITY, false); }, "MATH source invalide" },
        { [&] { Impl::math_sample_geometry (s, gap, 0, 1, false); }, "MATH segments non contigus" },
        { [&] { Impl::math_sample_geometry (s, not_finite, 0, 1, false); }, "MATH segments non contigus" },
        { [&] { Impl::math_sample_geometry (s, short_end, 0, 1, false); }, "MATH forme incomplete" },
        { [&] { Impl::make_wave (maker, late_start.data(), 1, 0, 1); }, "WARP forme incomplete" },
        { [&] { Impl::make_wave (maker, short_end.data(), 1, 0, 1); }, "WARP forme incomplete" },
        { [&] { Impl::make_wave (maker, up.data(), 0, 0, 1); }, "WARP forme incomplete" },
        { [&] { Impl::make_wave (maker, gap.data(), 2, 0, 1); }, "WARP segments non contigus" },
        { [&] { Impl::make_wave (nan_maker, up.data(), 1, 0, 1); }, "WARP valeur non finie" },
        { [&] { Impl::make_wave (stopped, up.data(), 1, 0, 1); }, "WARP arrete" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (message_of (c.call), c.message);
}

TEST (WaveMaking, MorphSourceBlendsTwoCleanShapesOnly)
{
    const auto s = plain_sampler();
    SORBEL_WarpSnapshot snap;
    fill_snapshot (snap, { ramp_up(), ramp_down(), drawn (sine01, 4) });
    std::vector<float> out;
    // Later lines index out, so the test stops here if the blend is refused.
    ASSERT_TRUE (Impl::math_morph_instruction (s, snap, snap.warp_shapes[0], snap.warp_shapes[1], 0.25f, out, false));
    EXPECT_NEAR (out[0], 0.25f, 1e-6f);     // (0, 0) and (0, 1) a quarter of the way
    EXPECT_NEAR (out[2048], 0.75f, 1e-6f);  // (1, 1) and (1, 0)
    EXPECT_FALSE (Impl::math_morph_instruction (s, snap, snap.warp_shapes[0], snap.warp_shapes[2], 0.5f, out, false))
        << "different segment counts";

    // Edits the pool in place; the shape refers to its segments by index, so it sees the change at
    // once.
    snap.segment_pool[size_t (snap.warp_shapes[1].first_segment)].x2 = 0.9f; // no longer reaches 1
    EXPECT_FALSE (Impl::math_shape_passes (snap, snap.warp_shapes[1]));
    EXPECT_TRUE (Impl::math_shape_passes (snap, snap.warp_shapes[2]));
    SORBEL_WarpShape outside = snap.warp_shapes[2];
    // The three shapes use 1 + 1 + 4 = 6 segments, so this copy starts at index 6, past the filled
    // part though still inside the allocated pool.
    outside.first_segment = snap.segments_used;
    EXPECT_FALSE (Impl::math_shape_passes (snap, outside));
}
