// The curve reads the oscillator engine takes from the Distortion module: phase curve, display
// curve, the strength-blended read and the wave bank's sampler callbacks.
#include "DistortionTestSupport.h"
#include "shapes/WarpSnapshot.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using namespace dist_test;

namespace
{
// Checks the functions that read a shape as a curve outside the distortion's own audio processing.
// Small hand-made shapes go through each reader, and the results are compared with values worked
// out by hand or with the shape store's and the tables' own evaluation. Unusable input is part of
// the contract, and the answer differs by reader: the phase and display curves return 0 for a NaN
// position, while the strength-blended read returns NaN. The bank callbacks take their tables
// through an untyped pointer that the test creates and hands back for deletion.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Each segment lists x1, y1, c1, c2, x2, y2. The curve starts at 0.1 and ends at 0.9, off the
// identity line, so a blend at either end can be told from a plain x; the middle segment has equal
// controls and is straight.
std::unique_ptr<NIRD_SHAPE_Store> curved()
{
    return store_of ({ { 0.0f, 0.1f, 0.8f, 0.3f, 0.4f, 0.6f }, { 0.4f, 0.6f, 0.5f, 0.5f, 0.7f, 0.2f },
                       { 0.7f, 0.2f, 0.1f, 0.9f, 1.0f, 0.9f } });
}
}

TEST (DistortionCurveReads, PhaseCurve)
{
    Vorlo_FX_Distortion d (44100.0f, 0.0f, &tables());
    auto half = line_to (0.5f);
    struct Case { NIRD_SHAPE_Store* shape; float x; bool bipolar; float y; };
    // Positions wrap into 0..1, so 1.6 reads at 0.6 and the half line gives 0.3. In bipolar mode
    // the distance from the centre is shaped and the sign kept: 0.75 becomes 0.5, the shape gives
    // 0.25, and the result is 0.5 + 0.125 = 0.625.
    for (const Case c : { Case { nullptr, 1.25f, false, 0.25f }, Case { nullptr, -0.25f, true, 0.75f },
                          Case { nullptr, kNaN, false, 0.0f }, Case { half.get(), kInf, false, 0.0f },
                          Case { half.get(), 1.6f, false, 0.3f }, Case { half.get(), 0.75f, true, 0.625f },
                          Case { half.get(), 0.25f, true, 0.375f } })
        EXPECT_NEAR (d.get_phase_curve_01 (c.x, c.bipolar, c.shape), c.y, 1e-3f) << c.x << " " << c.bipolar;

    // ST bends the phase below 0.5 only; ST 0 reads the shape as it is.
    auto bent = curved();
    bent->ST = 1.0f;
    auto plain = curved();
    for (float x : { 0.1f, 0.3f, 0.6f, 0.9f })
    {
        const float shape_value = plain->get_value_at_X_Position (x, &tables());
        EXPECT_NEAR (d.get_phase_curve_01 (x, false, plain.get()), shape_value, 2e-3f) << x;
        const float bent_value = d.get_phase_curve_01 (x, false, bent.get());
        // Compares two truths: above 0.5 the bent reading must match the plain shape, and below it
        // must differ by at least 2e-3, so a bend without effect fails as well.
        EXPECT_EQ (std::fabs (bent_value - shape_value) < 2e-3f, x > 0.5f) << x;
    }
}

TEST (DistortionCurveReads, DisplayCurve)
{
    Vorlo_FX_Distortion d (44100.0f, 0.0f, &tables());
    auto sp1 = identity (1.0f), sp2 = identity (2.0f);
    struct Case { NIRD_SHAPE_Store* shape; float x; bool folded; float y; };
    // Folding maps x to -1..1, multiplies by SP and reflects what passes the ends. With SP 2, x =
    // 1 becomes 2, folds back to 0 and shows as 0.5, while x = 0.75 lands exactly on 1. Without
    // folding SP has no effect, and with no shape x is clamped.
    for (const Case c : { Case { sp1.get(), 0.0f, true, 0.0f }, Case { sp1.get(), 0.5f, true, 0.5f },
                          Case { sp1.get(), 1.0f, true, 1.0f }, Case { sp1.get(), 0.25f, true, 0.25f },
                          Case { sp2.get(), 0.0f, true, 0.5f }, Case { sp2.get(), 0.25f, true, 0.0f },
                          Case { sp2.get(), 0.5f, true, 0.5f }, Case { sp2.get(), 0.75f, true, 1.0f },
                          Case { sp2.get(), 1.0f, true, 0.5f }, Case { sp2.get(), 0.3f, false, 0.3f },
                          Case { nullptr, 1.7f, true, 1.0f }, Case { nullptr, -0.2f, true, 0.0f },
                          Case { sp2.get(), kNaN, true, 0.0f } })
        EXPECT_NEAR (d.get_display_curve_01 (c.x, c.folded, c.shape), c.y, 1e-6f) << c.x;

    // The same curve as the folded display copy of the shape store, for a curved shape (apart from
    // x = 0.5, where this shape jumps and the two take different sides).
    for (float sp : { 1.0f, 2.0f, 3.0f })
    {
        auto shape = curved();
        shape->SP = sp;
        // The copy has the fold built into its segments, so it can be read at plain x while the
        // module folds at reading time.
        NIRD_SHAPE_Store copy (shape.get(), false, 64, 0.0f, 1.0f, &tables());
        for (int i = 0; i <= 200; ++i)
        {
            const float x = (float) i / 200.0f;
            if (i == 100)
                continue;
            EXPECT_NEAR (d.get_display_curve_01 (x, true, shape.get()), copy.get_value_at_X_Position (x, &tables()), 3e-3f)
                << "SP " << sp << " x " << x;
        }
    }
}

TEST (DistortionCurveReads, StrengthBlendedRead)
{
    auto shape = curved();
    for (float x : { -0.5f, 0.0f, 0.2f, 0.4f, 0.55f, 0.99f, 1.0f, 1.5f })
    {
        // Positions outside 0..1 read as the nearest end, for strength 0 as well as for strength
        // 1.
        const float X = std::clamp (x, 0.0f, 1.0f);
        EXPECT_NEAR (read_warp_curve_shape (shape.get(), x, 0.0f, &tables()), X, 1e-6f) << x;
        EXPECT_NEAR (read_warp_curve_shape (shape.get(), x, 1.0f, &tables()),
                     shape->get_value_at_X_Position (X, &tables()), 1e-6f) << x;
    }
    // Ends: the blended end points.
    EXPECT_NEAR (read_warp_curve_shape (shape.get(), 0.0f, 0.5f, &tables()), 0.05f, 1e-6f);
    // Half of x = 1 plus half of the shape's 0.9 gives 0.95; at the left end half of 0 and half of
    // 0.1 give 0.05.
    EXPECT_NEAR (read_warp_curve_shape (shape.get(), 1.0f, 0.5f, &tables()), 0.95f, 1e-6f);

    // No value: NaN.
    NIRD_SHAPE_Store empty;
    auto gap = store_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 0.4f, 0.4f }, { 0.6f, 0.6f, 0.5f, 0.5f, 1.0f, 1.0f } });
    struct Case { const NIRD_SHAPE_Store* shape; float x, strength; fast_Bezier* t; };
    // Each case spoils one ingredient: no shape, no tables, no segments, a position or strength
    // that is not finite, and a position in the gap between 0.4 and 0.6.
    for (const Case c : { Case { nullptr, 0.5f, 1, &tables() }, Case { shape.get(), 0.5f, 1, nullptr },
                          Case { &empty, 0.5f, 1, &tables() }, Case { shape.get(), kNaN, 1, &tables() },
                          Case { shape.get(), 0.5f, kInf, &tables() }, Case { gap.get(), 0.5f, 1, &tables() } })
        EXPECT_TRUE (std::isnan (read_warp_curve_shape (c.shape, c.x, c.strength, c.t))) << c.x;
}

TEST (DistortionCurveReads, BankSamplerCallback)
{
    // Allocated with new because delete_warp_bank_bezier takes it over at the end of the test.
    auto* copy = new fast_Bezier (tables());
    const auto read = [&] (float x, SORBEL_WarpSegment s) { return read_warp_bank_bezier (copy, x, s); };

    EXPECT_EQ (read (0.3f, { 0.5f, 0.1f, 0.2f, 0.7f, 0.5f, 0.9f }), 0.9f);          // vertical: y2
    EXPECT_EQ (read (0.37f, { 0.2f, 0.2f, 0.3f, 0.3f, 0.8f, 0.8f }), 0.37f);        // identity: x
    // Equal controls make a straight line: 0.5 lies halfway from 0.2 to 0.8, so y is 0.1 + 0.5 *
    // 0.6 = 0.4.
    EXPECT_NEAR (read (0.5f, { 0.2f, 0.1f, 0.4f, 0.4f, 0.8f, 0.7f }), 0.4f, 1e-6f); // straight line
    EXPECT_NEAR (read (-3.0f, { 0.2f, 0.1f, 0.4f, 0.4f, 0.8f, 0.7f }), 0.1f, 1e-6f); // clamped, not 0.5

    // c1 = 1, c2 = 0 reads table (15, 0) alone.
    const SORBEL_WarpSegment corner { 0.0f, 0.2f, 1.0f, 0.0f, 1.0f, 0.6f };
    for (float t : { 0.1f, 0.5f, 0.77f })
    {
        // The table is read between neighbouring entries: t = 0.5 gives 511.5, an even mix of
        // entries 511 and 512. As t stays below 1, k + 1 does not pass index 1023.
        const float u = t * 1023.0f;
        const int k = (int) u;
        const float* cell = tables().table (15, 0);
        const float J = (1 - (u - (float) k)) * cell[k] + (u - (float) k) * cell[k + 1];
        // J runs along the segment's height, from y1 = 0.2 over a rise of 0.4.
        EXPECT_NEAR (read (t, corner), 0.2f + 0.4f * J, 1e-6f) << t;
    }

    // Inside its segment it agrees with the shared tables' own evaluation.
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    for (int k = 0; k < 200; ++k)
    {
        const SORBEL_WarpSegment s { 0.1f, u (rng), u (rng), u (rng), 0.9f, u (rng) };
        const float x = 0.1f + 0.8f * u (rng);
        // The last two arguments are the segment's width, 0.9 - 0.1, and its rise, which this
        // function expects ready made.
        EXPECT_NEAR (read (x, s), tables().get_Y_01_from_X_01_DATA (x, s.x1, s.x2, s.y1, s.y2, s.c1, s.c2, 0.8f, s.y2 - s.y1), 1e-5f);
    }

    // The run form gives the single reads' values to the bit, for every kind of segment (vertical,
    // identity, straight, curved, controls not finite, no tables) and positions outside the
    // segment or not finite.
    const SORBEL_WarpSegment kinds[] = { { 0.5f, 0.1f, 0.2f, 0.7f, 0.5f, 0.9f }, { 0.2f, 0.2f, 0.3f, 0.3f, 0.8f, 0.8f },
                                         { 0.2f, 0.1f, 0.4f, 0.4f, 0.8f, 0.7f }, corner,
                                         { 0.1f, 0.3f, 0.15f, 0.85f, 0.9f, 0.8f }, { 0.0f, 0.9f, kNaN, 0.3f, 1.0f, 0.1f } };
    // A quarter of the range lies on either side of 0..1, so clamping is exercised along with
    // normal reads.
    std::uniform_real_distribution<float> around (-0.5f, 1.5f);
    std::vector<float> xs (70), run (70);
    for (auto& x : xs)
        x = around (rng);
    xs[4] = kNaN;
    xs[5] = kInf;
    for (void* user : { static_cast<void*> (copy), static_cast<void*> (nullptr) })
        for (const auto& s : kinds)
        {
            read_warp_bank_bezier_run (user, s, xs.data(), (int) xs.size(), run.data());
            // Comparing the bits lets two equal NaN results match, which a float comparison would
            // reject, and also tells -0 from +0.
            for (size_t k = 0; k < xs.size(); ++k)
                ASSERT_EQ (std::bit_cast<uint32_t> (run[k]), std::bit_cast<uint32_t> (read_warp_bank_bezier (user, xs[k], s)))
                    << "x " << xs[k] << " c1 " << s.c1 << " tables " << (user != nullptr);
        }

    // A null pointer must be accepted. The real tables go last, as the reads above still use them.
    delete_warp_bank_bezier (nullptr);
    delete_warp_bank_bezier (copy);
}
