// Shape store: value lookup, fast read (and its refresh after edits), copies, conversions and the
// blended, summarised, folded and resampled constructors.
#include "ShapeTestSupport.h"
#include "shapes/ShapeShort.h"
#include "shapes/SegmentLookup.h"
#include "dsp/foundation/rsplold/KernelPath.h"

#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <bit>
#include <cmath>
#include <vector>

using shape_test::store_of;
using shape_test::tables;

namespace
{
// Two straight segments with a gap between 0.4 and 0.6.
std::unique_ptr<NIRD_SHAPE_Store> gapped()
{
    // Equal controls make both segments straight, so expected values can be worked out by hand: y
    // = 0.1 + 0.5x on the first and y = 0.4 + 0.5x on the second, which gives 0.2 at x = 0.2 and
    // 0.8 at x = 0.8.
    return store_of ({ { 0.0f, 0.1f, 0.5f, 0.5f, 0.4f, 0.3f }, { 0.6f, 0.7f, 0.5f, 0.5f, 1.0f, 0.9f } });
}
}

TEST (ShapeStore, ValueLookupCases)
{
    fast_Bezier fb (tables());
    auto empty = std::make_unique<NIRD_SHAPE_Store>();
    auto s = gapped();
    struct Case { NIRD_SHAPE_Store* store; float x; float expected; const char* what; };
    const Case cases[] = {
        { empty.get(), 0.3f, 0.5f, "no segments" },
        { s.get(), -2.0f, 0.1f, "below 0 reads as 0" },
        { s.get(), 0.0f, 0.1f, "x = 0 gives the first y1" },
        { s.get(), 0.2f, 0.2f, "inside the first segment" },
        { s.get(), 0.5f, 0.5f, "in the gap" },
        { s.get(), 0.8f, 0.8f, "inside the second segment" },
        { s.get(), 1.0f, 0.9f, "x = 1 gives the last y2" },
        { s.get(), 7.0f, 0.9f, "above 1 reads as 1" },
        { s.get(), std::nanf (""), 0.5f, "NaN" },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (c.store->get_value_at_X_Position (c.x, &fb), c.expected) << c.what;
}

// Each read that finds a segment leaves its index behind, and the next search starts there, so the
// order of these reads is part of the test. The ends set the index too: x = 1 picks the last
// segment and x = 0 the first.
TEST (ShapeStore, CachedSegmentFollowsTheLookups)
{
    fast_Bezier fb (tables());
    auto s = gapped();
    s->get_value_at_X_Position (0.8f, &fb);
    EXPECT_EQ (s->cached_segment, 1);
    s->get_value_at_X_Position (0.2f, &fb); // search wraps around from the cached segment
    EXPECT_EQ (s->cached_segment, 0);
    s->get_value_at_X_Position (1.0f, &fb);
    EXPECT_EQ (s->cached_segment, 1);
    s->get_value_at_X_Position (0.5f, &fb); // no segment holds x: cache unchanged
    EXPECT_EQ (s->cached_segment, 1);
    s->get_value_at_X_Position (0.0f, &fb);
    EXPECT_EQ (s->cached_segment, 0);
}

TEST (ShapeStore, BlockReadsEqualTheSingleReadsToTheBit)
{
    // Random shapes of curved, straight, vertical and gapped segments (controls also outside 0..1
    // and NaN), read at random runs: rising and falling, wrapping, with the ends, positions
    // outside 0..1 and NaN, at every length up to a sub-block's 65, from misaligned buffers.
    juce::Random random (36);
    const auto any = [&] { return random.nextFloat(); };
    for (int round = 0; round < 300; ++round)
    {
        NIRD_SHAPE_Store shape;
        const int count = 1 + random.nextInt (6);
        float x = 0.0f;
        for (int k = 0; k < count; ++k)
        {
            // Segments before the last take at most 60% of the room that is left, so the run
            // cannot reach 1 early: from x = 0.5 the next end lies below 0.8.
            const float x2 = k == count - 1 ? 1.0f : x + (1.0f - x) * any() * 0.6f;
            // A braced list is evaluated left to right, so the random draws reach the fields in a
            // fixed order. As function arguments their order would be open, and the shapes could
            // differ between compilers.
            NIRD_SHAPE_SEGMENT_Store seg { x, any(), any(), any(), x2, any() };
            switch (random.nextInt (6))
            {
                case 0: seg.c2 = seg.c1; break;                 // straight
                case 1: seg.x2 = seg.x1; break;                 // vertical
                case 2: seg.c1 = 1.0f + any(); seg.c2 = -any(); break;
                case 3: seg.c1 = std::nanf (""); break;
                default: break;
            }
            // The segment keeps 80% of its width while x still advances to the full x2, so no
            // segment covers the last 20%.
            if (random.nextInt (5) == 0 && k < count - 1)
                seg.x2 = x + 0.8f * (seg.x2 - x); // a gap up to the next segment
            shape.push_segment (seg);
            // Advances to the drawn end and not to seg.x2, so a vertical segment also leaves a
            // hole before the next one.
            x = std::max (x, x2);
        }

        // Lengths run from 1 to 65 and start over, so 300 rounds use each length at least four
        // times.
        const int length = 1 + round % 65;
        std::vector<float> xs (static_cast<size_t> (length) + 1), ys (xs.size()), expected (static_cast<size_t> (length));
        // Starting one float into the buffer shifts the address by four bytes, off the boundary a
        // vector load would like. The output is shifted the same way.
        float* at = xs.data() + 1;
        // The step lies between -0.024 and 0.056. Only the top wraps, so a falling run can go
        // below 0 and stay there.
        float phase = any(), step = (any() - 0.3f) * 0.08f;
        for (int i = 0; i < length; ++i)
        {
            at[i] = phase;
            phase += step;
            if (phase >= 1.0f)
                phase -= 1.0f;
            if (random.nextInt (40) == 0)
            {
                const float odd[] = { 0.0f, 1.0f, -0.3f, 1.7f, std::nanf ("") };
                at[i] = odd[random.nextInt (5)];
            }
        }

        NIRD_SHAPE_Store single (&shape);
        // Both stores must start from the same index, or their searches could differ. The draw
        // covers -1 to count, one beyond the valid indices at either end, so an unset or outdated
        // index is tried as well.
        single.cached_segment = shape.cached_segment = random.nextInt (count + 2) - 1;
        fast_Bezier one (tables()), block (tables());
        for (int i = 0; i < length; ++i)
            expected[static_cast<size_t> (i)] = single.get_value_at_X_Position (at[i], &one);
        shape.get_values_at_X_Positions (at, ys.data() + 1, length, &block);
        // Bits are compared because a float comparison would fail on two identical NaNs and would
        // accept 0 for -0.
        for (int i = 0; i < length; ++i)
            ASSERT_EQ (std::bit_cast<uint32_t> (ys[static_cast<size_t> (i) + 1]), std::bit_cast<uint32_t> (expected[static_cast<size_t> (i)]))
                << "round " << round << ", position " << i << " of " << length << " at " << at[i];
        // The block read must leave the same index as the last single read, so that a caller can
        // mix the two kinds.
        EXPECT_EQ (shape.cached_segment, single.cached_segment) << "round " << round;
    }
}

// Where a run of positions in one segment ends, eight positions a step against one a step: runs
// that leave the segment (or 0..1) at every position of a block, or never, with the ends, NaN,
// -0 and the segment's bounds themselves, NaN bounds too, from every start.
TEST (ShapeStore, SegmentRunsEndAtTheSamePositionEightAtATimeAsOneByOne)
{
    // The wide version needs instructions that not every processor has, and calling it without
    // them would end the test program.
    if (! rsplold::avx_path_runs())
        GTEST_SKIP() << "no 256-bit path on this processor";
    juce::Random random (0x7e2d);
    const float odd[] = { 0.0f, -0.0f, 1.0f, std::nanf (""), -0.2f, 1.4f };
    for (int round = 0; round < 4000; ++round)
    {
        // hi can come close to 1.2, so a position can lie within the segment's bounds and still be
        // outside 0..1.
        float lo = random.nextFloat() * 0.7f, hi = lo + random.nextFloat() * 0.5f;
        if (round % 11 == 0)
            (random.nextBool() ? lo : hi) = std::nanf ("");
        // Counts go from 0 to 69: nothing at all, fewer than eight, whole blocks, and blocks with
        // a remainder, such as 69 = 8 * 8 + 5.
        const int count = round % 70;
        std::vector<float> xs (static_cast<size_t> (count));
        // Mostly inside, so that runs reach far before one position leaves.
        for (auto& x : xs)
        {
            const int kind = random.nextInt (60);
            x = kind == 0 ? odd[random.nextInt (6)] : kind == 1 ? (random.nextBool() ? lo : hi)
                                                                 : lo + (hi - lo) * random.nextFloat();
        }
        // A start equal to count asks about an empty range. The stride of 1 to 5 moves the block
        // borders relative to the position that leaves the segment.
        for (int from = 0; from <= count; from += 1 + round % 5)
            ASSERT_EQ (sorbel::shapes::segment_run_end_avx (xs.data(), from, count, lo, hi),
                       sorbel::shapes::segment_run_end_scalar (xs.data(), from, count, lo, hi))
                << "round " << round << ", from " << from;
    }
}

TEST (ShapeStore, FastReadMatchesTheCurveAndFollowsEdits)
{
    fast_Bezier fb (tables());
    auto s = store_of ({ { 0.0f, 0.0f, 0.9f, 0.1f, 1.0f, 1.0f } });
    auto reference = store_of ({ { 0.0f, 0.0f, 0.9f, 0.1f, 1.0f, 1.0f } });
    // The fast read goes through a table of the curve, hence the tolerance here and the valid flag
    // afterwards. The reference is a separate store read by the ordinary lookup.
    for (float x : { 0.0f, 0.1234f, 0.5f, 0.77f, 1.0f })
        EXPECT_NEAR (s->get_value_at_X_Position_XC_Shift_LUT (x, 0.5f, &fb), reference->get_value_at_X_Position (x, &fb), 2e-3f);
    EXPECT_TRUE (s->is_table_valid());

    // Every way of changing the segments must drop the table, or the fast read returns the old curve.
    auto falling = store_of ({ { 0.0f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f } });
    s->copy_from_store (falling.get());
    EXPECT_NEAR (s->get_value_at_X_Position_XC_Shift_LUT (0.25f, 0.5f, &fb), 0.75f, 1e-6f);

    // The added segment is vertical at x = 1, and its upper end 0.3 becomes the value there. An
    // outdated table would still give 0.
    s->push_segment ({ 1.0f, 0.0f, 0.5f, 0.5f, 1.0f, 0.3f });
    EXPECT_NEAR (s->get_value_at_X_Position_XC_Shift_LUT (1.0f, 0.5f, &fb), 0.3f, 1e-6f);

    // Both ends of the first segment are now 0, so the middle reads 0 where the table from before
    // held 0.5.
    s->segments_for_edit()[0].y1 = 0.0f;
    EXPECT_NEAR (s->get_value_at_X_Position_XC_Shift_LUT (0.5f, 0.5f, &fb), 0.0f, 1e-6f);

    s->chop_on_grid (4, &fb);
    // The reversal moves the end value 0.3 from x = 1 to x = 0.
    s->function_FLIP_H();
    EXPECT_NEAR (s->get_value_at_X_Position_XC_Shift_LUT (0.0f, 0.5f, &fb), 0.3f, 1e-6f);
}

TEST (ShapeStore, FastReadPhaseBend)
{
    fast_Bezier fb (tables());
    auto diagonal = std::unique_ptr<NIRD_SHAPE_Store> (NIRD_SHAPE_Store::make_default());
    // Bend 0.5 leaves the phase alone; another bend moves only the first half.
    EXPECT_NEAR (diagonal->get_value_at_X_Position_XC_Shift_LUT (0.3f, 0.5f, &fb), 0.3f, 1e-6f);
    // On the diagonal the result is the bent phase itself. x = 0.25 is halfway through the first
    // half, so the bend curve with controls 1 - 0.9 = 0.1 and 0.9 is taken at 0.5 and scaled back
    // by 0.5.
    const float bent = diagonal->get_value_at_X_Position_XC_Shift_LUT (0.25f, 0.9f, &fb);
    EXPECT_NEAR (bent, 0.5 * shape_test::exact_curve (0.1, 0.9, 0.5), 3e-3);
    EXPECT_NEAR (diagonal->get_value_at_X_Position_XC_Shift_LUT (0.75f, 0.9f, &fb), 0.75f, 1e-6f);
}

TEST (ShapeStore, PointsAndTimeReversal)
{
    fast_Bezier fb (tables());
    EXPECT_TRUE (NIRD_SHAPE_Store().get_points_vector().empty());

    auto s = store_of ({ { 0.0f, 0.2f, 0.8f, 0.1f, 0.3f, 0.9f }, { 0.3f, 0.9f, 0.3f, 0.6f, 1.0f, 0.4f } });
    const auto points = s->get_points_vector();
    // Two joined segments give three points: the start of each and the end of the last.
    ASSERT_EQ (points.size(), 3u);
    EXPECT_EQ (points[2], std::make_pair (1.0f, 0.4f));

    NIRD_SHAPE_Store flipped (s.get());
    flipped.function_FLIP_H();
    for (float x : { 0.05f, 0.2f, 0.45f, 0.69f, 0.9f })
        EXPECT_NEAR (flipped.get_value_at_X_Position (1.0f - x, &fb), s->get_value_at_X_Position (x, &fb), 2e-4f) << x; // table rounding only
}

TEST (ShapeStore, CopiesAndBlends)
{
    auto s = store_of ({ { 0.0f, 0.2f, 0.8f, 0.1f, 0.5f, 0.9f }, { 0.5f, 0.9f, 0.5f, 0.5f, 1.0f, 0.4f } });
    s->SP = 3.0f;
    s->eS[4] = 11;

    NIRD_SHAPE_Store copy (s.get());
    EXPECT_EQ (copy.segment_count(), 2);
    EXPECT_EQ (copy.SP, 3.0f);
    EXPECT_EQ (copy.eS[4], 11);
    EXPECT_FALSE (copy.is_table_valid());

    // Amount 0 gives the line y = x cut at the source's x bounds, so the first segment runs from
    // (0, 0) to (0.5, 0.5) with centred controls.
    NIRD_SHAPE_Store identity (s.get(), 0.0f);
    EXPECT_FLOAT_EQ (identity.segments()[0].y1, 0.0f);
    EXPECT_FLOAT_EQ (identity.segments()[0].y2, 0.5f);
    EXPECT_FLOAT_EQ (identity.segments()[0].c1, 0.5f);

    // Halfway between line and source, y2 = 0.5 + 0.2 = 0.7 and c1 = 0.4 + 0.25 = 0.65.
    NIRD_SHAPE_Store half (s.get(), 0.5f);
    EXPECT_FLOAT_EQ (half.segments()[1].y2, 0.5f * 1.0f + 0.5f * 0.4f);
    EXPECT_FLOAT_EQ (half.segments()[0].c1, 0.5f * 0.8f + 0.25f);

    NIRD_SHAPE_Store summary (s.get(), true, 1.0f);
    ASSERT_EQ (summary.segment_count(), 1);
    const auto g = summary.segments()[0];
    EXPECT_EQ (g.y1, 0.2f); // lowest y1
    EXPECT_EQ (g.y2, 0.9f); // highest y2
    EXPECT_EQ (summary.eS[4], 11);

    // This copy leaves the target's eS array alone: index 4 stays 0 although the source holds 11
    // there, while SP is taken over.
    NIRD_SHAPE_Store keep;
    keep.eS[0] = 5;
    keep.copy_from_store_keep_ELS (s.get());
    EXPECT_EQ (keep.eS[0], 5);
    EXPECT_EQ (keep.eS[4], 0);
    EXPECT_EQ (keep.SP, 3.0f);
}

TEST (ShapeStore, FileUnitSegment)
{
    NIRD_SHAPE_Store s;
    // The arguments follow the field order x1, y1, c1, c2, x2, y2. x counts in 64ths, so 64 gives
    // 1, and the others in hundred-thousandths, so 50000 gives 0.5.
    s.add_segment_abcdef (0, 0, 50000, 50000, 64, 100000);
    ASSERT_EQ (s.segment_count(), 1);
    const auto g = s.segments()[0];
    EXPECT_EQ (g.x1, 0.0f);
    EXPECT_EQ (g.y1, 0.0f);
    EXPECT_EQ (g.c1, 0.5f);
    EXPECT_EQ (g.c2, 0.5f);
    EXPECT_EQ (g.x2, 1.0f);
    EXPECT_EQ (g.y2, 1.0f);
}

TEST (ShapeStore, ConversionsWithTheEditingAndShortForms)
{
    auto s = store_of ({ { 0.0f, 0.2f, 0.5f, 0.5f, 0.5f, 0.2f },    // flat
                         { 0.5f, 0.2f, 0.5f, 0.5f, 0.5f, 0.2f },    // a point
                         { 0.5f, 0.2f, 0.5f, 0.5f, 0.5f, 0.8f },    // vertical
                         { 0.9f, 1.4f, 1.2f, -0.1f, 0.6f, 0.8f } }); // out of range, reversed
    s->LI = true;
    s->ST = 0.25f;

    NIRD_SHAPE_Short shortForm;
    s->copy_to_short_remove_zero_points (&shortForm);
    ASSERT_EQ (shortForm.segments.size(), 3u); // the point is dropped, the vertical kept
    EXPECT_EQ (shortForm.segments[1].y2, 0.8f);
    EXPECT_EQ (shortForm.ST, 0.25f);

    shortForm.segments[0].display_value = 3.0f;
    shortForm.segments[0].display_work[1] = 7.0f;
    shortForm.flag = true;
    // The copy takes display_value and flag along, but its display_work starts at 0 instead of
    // holding the 7.
    NIRD_SHAPE_Short shortCopy (&shortForm);
    EXPECT_EQ (shortCopy.segments[0].display_value, 3.0f);
    EXPECT_EQ (shortCopy.segments[0].display_work[1], 0.0f);
    EXPECT_TRUE (shortCopy.flag);

    NIRD_SHAPE edit;
    // The editing form keeps all four segments, the point included, and brings values into range:
    // 1.4 and 1.2 become 1, -0.1 becomes 0. The reversed ends 0.9 and 0.6 trade places, while y1
    // stays at the start and does not move with its x.
    s->update_to_SHAPE (&edit);
    ASSERT_EQ (edit.segments.size(), 4u);
    const auto& last = edit.segments[3];
    EXPECT_EQ (last.x1, 0.6f);
    EXPECT_EQ (last.x2, 0.9f);
    EXPECT_EQ (last.y1, 1.0f);
    EXPECT_EQ (last.c1, 1.0f);
    EXPECT_EQ (last.c2, 0.0f);
    EXPECT_FLOAT_EQ (last.width, 0.3f);
    EXPECT_TRUE (edit.LI);

    NIRD_SHAPE_Store back (&edit);
    EXPECT_EQ (back.segment_count(), 4);
    EXPECT_EQ (back.eS[0], 0);
    EXPECT_TRUE (back.LI);
    // Replaces the four segments instead of adding to them, so 3 remain and not 7.
    back.copy_from_short (&shortForm);
    EXPECT_EQ (back.segment_count(), 3);
}

TEST (ShapeStore, FoldedCurve)
{
    auto ramp = std::unique_ptr<NIRD_SHAPE_Store> (NIRD_SHAPE_Store::make_default());
    fast_Bezier fb (tables());

    NIRD_SHAPE_Store once (ramp.get(), false, 64, 0.0f, 1.0f, &fb);
    // SP 1: the source squeezed into the upper right quarter and its point reflection.
    ASSERT_EQ (once.segment_count(), 2);
    EXPECT_FLOAT_EQ (once.get_value_at_X_Position (0.75f, &fb), 0.75f);
    EXPECT_FLOAT_EQ (once.get_value_at_X_Position (0.25f, &fb), 0.25f);

    // Each half holds 3.5 copies, so one is 0.5 / 3.5 = 1/7 wide. Rounding up gives four a half
    // and eight in all. The outermost two reach past 0 and 1 and are cut to 1/14.
    ramp->SP = 3.5f;
    NIRD_SHAPE_Store folded (ramp.get(), false, 64, 0.0f, 1.0f, &fb);
    ASSERT_EQ (folded.segment_count(), 8); // 2 * ceil(3.5) copies of width 1/7, outer ones cut
    const auto& segs = folded.segments();
    EXPECT_EQ (segs.front().x1, 0.0f);
    EXPECT_EQ (segs.back().x2, 1.0f);
    EXPECT_NEAR (segs[1].x2 - segs[1].x1, 1.0f / 7.0f, 1e-6f);
    EXPECT_NEAR (segs[0].x2, 1.0f / 14.0f, 1e-6f);
    for (float x : { 0.03f, 0.2f, 0.41f, 0.5f })
        EXPECT_NEAR (folded.get_value_at_X_Position (x, &fb) + folded.get_value_at_X_Position (1.0f - x, &fb), 1.0f, 1e-5f) << x;

    // Too many segments in the fold: one straight segment stands in for the source.
    auto busy = std::make_unique<NIRD_SHAPE_Store>();
    // Twenty segments in 2 * 64 copies would make 2560. With the single straight segment the count
    // is one per copy, 128.
    for (int i = 0; i < 20; ++i)
        busy->push_segment ({ i / 20.0f, 0.0f, 0.5f, 0.5f, (i + 1) / 20.0f, 1.0f });
    busy->SP = 64.0f;
    NIRD_SHAPE_Store limited (busy.get(), false, 64, 0.0f, 1.0f, &fb);
    EXPECT_EQ (limited.segment_count(), 128);

    // The temporary source lives until the end of this declaration, which is long enough for the
    // constructor to read it.
    NIRD_SHAPE_Store none (std::make_unique<NIRD_SHAPE_Store>().get(), false, 64, 0.0f, 1.0f, &fb);
    EXPECT_EQ (none.segment_count(), 0);
}

// The fold made again in a store that held another one: the same segments as a fresh fold, to
// the bit, for each way the fold is made (plain, blended toward the line, summarised, reversed
// copies), and nothing allocated while the store has the room.
TEST (ShapeStore, AFoldMadeAgainInPlaceEqualsAFreshOneAndAllocatesNothing)
{
    auto curved = store_of ({ { 0.0f, 0.1f, 0.8f, 0.3f, 0.4f, 0.7f }, { 0.4f, 0.7f, 0.2f, 0.9f, 1.0f, 0.95f } });
    auto busy = std::make_unique<NIRD_SHAPE_Store>();
    for (int i = 0; i < 20; ++i)
        busy->push_segment ({ i / 20.0f, 0.05f * (float) i, 0.3f, 0.6f, (i + 1) / 20.0f, 0.05f * (float) (i + 1) });
    struct Case
    {
        NIRD_SHAPE_Store* source;
        float sp, amount;
    };
    // One store goes through these cases without being cleared in between, so a small fold after a
    // large one, as in the last two, would show leftover segments.
    const Case cases[] = { { curved.get(), 1.0f, 1.0f }, { curved.get(), 3.5f, 0.4f }, { curved.get(), 64.0f, 1.0f },
                           { busy.get(), 2.2f, 1.0f }, { busy.get(), 40.0f, 0.7f }, { curved.get(), 0.3f, 0.0f } };
    NIRD_SHAPE_Store reused;
    // Room for the largest fold is taken before counting starts. Without it, growing the list
    // would show up as an allocation.
    reused.reserve_segments (NIRD_SHAPE_Store::kMaxFoldSegments);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "SP " << c.sp << " amount " << c.amount);
        // The fold takes its number of copies from the source's SP, so this comes before both
        // folds. The fresh one is built outside the counted scope because it allocates.
        c.source->SP = c.sp;
        NIRD_SHAPE_Store fresh (c.source, false, 64, 0.0f, c.amount, nullptr);
        long allocations = -1;
        {
            // The count is read while the counter is alive, and the scope closes before the
            // checks, which may allocate for their own messages.
            sorbel_test::AllocationCounter counter;
            reused.assign_folded (*c.source, c.amount);
            allocations = counter.count();
        }
        EXPECT_EQ (allocations, 0);
        ASSERT_EQ (reused.segment_count(), fresh.segment_count());
        EXPECT_EQ (reused.SP, fresh.SP);
        for (size_t i = 0; i < fresh.segments().size(); ++i)
        {
            const auto& a = reused.segments()[i];
            const auto& b = fresh.segments()[i];
            ASSERT_TRUE (a.x1 == b.x1 && a.y1 == b.y1 && a.c1 == b.c1 && a.c2 == b.c2 && a.x2 == b.x2 && a.y2 == b.y2) << i;
        }
    }
}

TEST (ShapeStore, JitteredResamplingIsSeeded)
{
    auto source = store_of ({ { 0.0f, 0.0f, 0.8f, 0.3f, 1.0f, 1.0f } });
    // 512 segments are on average 1/512, about 0.00195, wide. The jitter moves the breaks only a
    // little off the even grid: the 256th segment ends at 0.49983, close to 256/512.
    NIRD_SHAPE_Store a (nullptr, source.get(), 0);
    ASSERT_EQ (a.segment_count(), 512);
    const auto& s = a.segments();
    // Break points of the generator seeded with 350743.
    EXPECT_FLOAT_EQ (s[0].x2, 0.0018125454662367702f);
    EXPECT_FLOAT_EQ (s[1].x2, 0.004493191372603178f);
    EXPECT_FLOAT_EQ (s[2].x2, 0.005914653651416302f);
    EXPECT_FLOAT_EQ (s[3].x2, 0.00844516884535551f);
    EXPECT_FLOAT_EQ (s[255].x2, 0.4998321533203125f);
    EXPECT_FLOAT_EQ (s[510].x2, 0.9988911151885986f);
    EXPECT_EQ (s[511].x2, 1.0f);
    for (size_t i = 1; i < s.size(); ++i)
    {
        ASSERT_EQ (s[i].x1, s[i - 1].x2);
        ASSERT_EQ (s[i].y1, s[i - 1].y2);
        ASSERT_EQ (s[i].c1, 0.5f);
    }
    // The values follow the folded curve of the source (point-symmetric about the middle).
    EXPECT_FLOAT_EQ (s[0].y1, 0.0f);
    EXPECT_FLOAT_EQ (s[511].y2, 1.0f);

    // An infinite SP leaves no finite width for a copy, yet two builds must agree. Since NaN never
    // equals itself, the comparison also rejects NaN values. The first break is the same as
    // before, as it does not depend on SP.
    source->SP = std::numeric_limits<float>::infinity();
    NIRD_SHAPE_Store b (nullptr, source.get(), 0);
    NIRD_SHAPE_Store c (nullptr, source.get(), 0);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (b.segments()[static_cast<size_t> (i)].y2, c.segments()[static_cast<size_t> (i)].y2);
    EXPECT_EQ (b.segments()[0].x2, s[0].x2);
}

TEST (ShapeStore, SegmentListValueIsTheQuadraticCurve)
{
    auto s = store_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f }, { 0.5f, 0.5f, 0.9f, 0.2f, 1.0f, 1.0f } });
    EXPECT_FLOAT_EQ (s->segment_list_value (0.25f), 0.25f);
    // Quadratic with control (0.9, 0.2) at the box's middle in u: x = u^2 + 1.8u(1-u).
    const float u = 0.3f;
    // The factors 1.8 and 0.4 are twice the controls 0.9 and 0.2. At u = 0.3 this gives x = 0.5 +
    // 0.5 * 0.468 = 0.734 and y = 0.5 + 0.5 * 0.174 = 0.587. The call gets only x, so it has to
    // find the matching u itself.
    const float x = 0.5f + 0.5f * (u * u + 1.8f * u * (1.0f - u));
    const float expected = 0.5f + 0.5f * (u * u + 0.4f * u * (1.0f - u));
    EXPECT_NEAR (s->segment_list_value (x), expected, 1e-5f);
    // Positions outside 0..1 read as the nearer end of the curve.
    EXPECT_FLOAT_EQ (s->segment_list_value (-1.0f), 0.0f);
    EXPECT_FLOAT_EQ (s->segment_list_value (2.0f), 1.0f);
}
