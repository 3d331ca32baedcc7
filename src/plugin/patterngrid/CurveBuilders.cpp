// The curve builders: pattern numbers to composer settings (style, variation record, variation
// type), and one composer record to a shape of rise-hold-fall figures.
#include "plugin/patterngrid/MOTIFLOOM_Shape_Create_Thread.h"

#include "shapes/EditShape.h"
#include "shapes/ShapeStore.h"

#include <algorithm>
#include <cmath>
#include <vector>

using P = ZEPH_COMPOSER_SG_DATA;

namespace
{
// A pattern number's cell is its remainder by 1075, which is 25 rows of 43. C++ remainders keep
// the sign, so a negative number gives a negative cell, which the code below has to allow for.
constexpr int kCells = 1075;
constexpr double kHalfPi = 1.57079632679489661923;

// Wrapping addition: pattern numbers come from files and may sit at the ends of the int range.
int add_wrapping (int a, int b) noexcept { return (int) (uint32_t) ((uint32_t) a + (uint32_t) b); }

// The seed of a figure generator: s (s + k) m + VAVU, in wrapping 64-bit arithmetic (only the low
// 48 bits reach the generator's state).
int64_t figure_seed (int64_t s, int k, int m, int32_t vavu) noexcept
{
    // The work is unsigned because signed overflow is undefined in C++. VAVU is widened with its
    // sign first, so a VAVU of -1 takes one off the product.
    const uint64_t u = (uint64_t) s;
    return (int64_t) (u * (u + (uint64_t) k) * (uint64_t) m + (uint64_t) (int64_t) vavu);
}

// The fixed settings of a style on a record (every value named is locked).
void style_one (P& r, int x2, int x3) noexcept
{
    r.lock (P::DEPTH, 255);
    r.lock (P::SMOOTH, 0);
    r.lock (P::RISE, 0);
    r.lock (P::GATE, 255);
    r.lock (P::FALL, 0);
    if (x2 == 1)
        r.lock (P::SMOOTH, x3);
}

// What a third number's cell asks of the output range: 42 full, 1032 half, 1074 zero.
int flat_level_of (int cell) noexcept
{
    // -1 means that the cell asks for no flat level; both users test for 0 or more, since 0 is
    // itself a valid level.
    switch (cell)
    {
        case 42: return 255;
        case 1032: return 128;
        case 1074: return 0;
        default: return -1;
    }
}

struct Point
{
    // Level 0..1 before the output range is applied. The last point's controls are not read, as no
    // segment starts there.
    double x, y;
    float c1, c2; // controls of the segment that starts here
};
}

// Turns up to three pattern numbers into a plan: the record to build from, its seed, the chop and
// shift counts, and the variation to apply afterwards. It writes locks into main and, when given,
// into variation. The order of the random draws is part of the result: one draw added, left out or
// moved changes the curves that existing numbers give.
ZEPH_CurvePlan MOTIFLOOM_Shape_Create_Thread::plan_curve (P* main, int a, P* variation, int b, int c, bool star, int last)
{
    ZEPH_CurvePlan plan;
    if (main == nullptr)
        return plan;

    juce::Random style_gen (0);
    zeph::seed_warm (style_gen, a);
    const int S = a % kCells;
    const int d = style_of (a);

    // "EXPERIMENTAL" is a variation of itself: its second number is the first one plus 17.
    if (d == 5 && ! star)
    {
        // The inner call has star set, so it can't come back here. With a = 100, b = 7 and c = 0
        // it gets 100, 117 and 100, with 7 as `last`; a non-zero c stays the third number and is
        // `last` too.
        const int b2 = add_wrapping (a, 17);
        if (variation != nullptr)
            return c != 0 ? plan_curve (main, a, variation, b2, c, true, c) : plan_curve (main, a, variation, b2, a, true, b);
        auto temporary = std::make_unique<P> (b2);
        auto inner = plan_curve (main, a, temporary.get(), b2, a, true, a);
        // The plan's record points into the temporary, so the plan has to own it. Moving the
        // unique_ptr leaves the object where it is, and the pointer stays valid.
        inner.temporary = std::move (temporary);
        return inner;
    }

    // All six are drawn whatever the style, so each setting comes from the same place in the
    // sequence even when a style uses only one of them.
    const int x1 = zeph::top_bit (style_gen.nextInt());
    const int x2 = zeph::top_two_bits (style_gen.nextInt());
    const int x3 = zeph::top_ten_bits (style_gen.nextInt());
    const int x4 = style_gen.nextInt();
    const int x5 = style_gen.nextInt();
    const int x6 = style_gen.nextInt();

    plan.style = d;
    plan.star = star;
    // Comes before the switch, so that a style's own locks have the last word.
    main->lock_defaults();
    switch (d)
    {
        // Only the value modulo 256 counts in the builder: 550 gives 2 smoothing passes there and
        // 850 gives 5.
        case 0: main->lock (P::SMOOTH, x1 == 1 ? 550 : 850); break;
        case 1:
            style_one (*main, x2, x3);
            // A draw of two hits or fewer is raised to 3; a greater one is not locked here.
            if (std::min (main->RANDOM_VALUE[P::HITS], 32) <= 2)
                main->lock (P::HITS, 3);
            break;
        case 2:
            // 4 to 20 chop steps and 0 to 39 shifts. A chop count above zero is what switches on
            // the chopping stage of the builder.
            plan.chop_steps = zeph::below (x4, 17) + 4;
            plan.shifts = zeph::below (x5, 40);
            break;
        case 3:
            plan.chop_steps = zeph::top_bit (x6) + 3;
            plan.shifts = zeph::below (x5, 40);
            break;
        case 4: case 5: main->lock (P::SMOOTH, 0); break;
        case 6:
        {
            main->lock (P::SMOOTH, 0);
            const int h = std::clamp (main->RANDOM_VALUE[P::HITS], 1, 32);
            // For example 7 hits leave remainder 1 and lock STEPS to 12. The clamp above keeps the
            // remainder from being negative.
            main->lock (P::STEPS, h % 3 == 0 ? 16 : h % 3 == 1 ? 12 : 8);
            break;
        }
        default: // 7 and 8: sparse late gates on 16 steps
        {
            main->lock (P::SMOOTH, 0);
            main->lock (P::STEPS, 16);
            main->lock (P::RISE, 0);
            main->lock (P::GATE, 0);
            main->lock (P::FALL, 165);
            // The low four bits later choose how the bends behave. For a = 300 the value is 44:
            // the two lowest bits are clear, so both bends are fixed for the whole curve, and bits
            // 4 and 8 are set.
            main->lock (P::BEND_MODE, a % 256);
            main->lock (P::DEPTH, 255);
            const int h = std::min (main->RANDOM_VALUE[P::HITS], 32);
            // Small draws are replaced by larger counts: 0 and 1 become 15, 2 becomes 14, 3
            // becomes 8 and 4 becomes 9. Draws of 5 to 32 stay.
            main->lock (P::HITS, h < 2 ? 15 : h == 2 ? 14 : h == 3 ? 8 : h == 4 ? 9 : h);
            break;
        }
    }

    if (variation == nullptr)
    {
        // Without a variation record the main one is built as it stands, and b and c play no part.
        // The call follows the locks so that it works from the settled values.
        main->init_Slot_Step_Value_ONE (a);
        plan.record = main;
        plan.seed_base = a;
        return plan;
    }

    // The variation record starts as a copy of the main record's values, then lets chosen
    // parameters go back to its own draws.
    P& v = *variation;
    for (int k = 0; k < P::kParams; ++k)
    {
        const int32_t m = main->value (k);
        // Brings each copied value into its parameter's range. The mask turns a SMOOTH of 550 into
        // 38, which gives the same number of passes, and a negative BEND_MODE into 0..255 with its
        // low bits kept.
        const int32_t copy = k == P::STEPS ? zeph::index_mod (m, 30)
                           : k == P::HITS ? std::clamp (m, 1, 32)
                           : k == P::ROTATE ? zeph::index_mod (m, 65)
                                            : (m & 255);
        v.lock (k, copy);
    }
    if (c > 0)
    {
        juce::Random lock_gen (0);
        zeph::seed_warm (lock_gen, c);
        // One coin per parameter, in this order. Only the lock flag changes: true keeps the value
        // copied from the main record. Without a positive c all seven stay copied.
        for (int k : { P::RISE, P::GATE, P::FALL, P::BEND, P::BEND_MODE, P::GATE_SPREAD, P::GATE_SEED })
            v.LOCK[k] = lock_gen.nextBool();
    }
    // This first call still has HITS, DEPTH and ROTATE locked to the main record's values. The
    // call after HITS is settled is the one whose steps the builder reads.
    v.init_Slot_Step_Value_ONE (b);

    juce::Random shift_gen (0);
    // The cast comes first so that the sum and the product are worked out in 64 bits. With cells 5
    // and 10 and both VAVU at 0 the seed is 15 * 17 + 884 = 1139.
    zeph::seed_warm (shift_gen, ((int64_t) (b % kCells) + S + v.VAVU + main->VAVU) * 17 + 884);

    v.LOCK[P::DEPTH] = v.LOCK[P::HITS] = v.LOCK[P::ROTATE] = false;
    // Locks the style's settings again. Style 1 needs it most: DEPTH has just been released, and
    // the coins may have released RISE, GATE and FALL.
    if (d == 0)
        v.lock (P::SMOOTH, x1 == 1 ? 550 : 850);
    else if (d == 1)
        style_one (v, x2, x3);

    if (d != 1)
    {
        // The second number's row on the grid sets how many steps sound.
        const int64_t q = (int64_t) ((star ? last : b) % kCells) / 43;
        const int64_t steps = v.step_count();
        // Row 11 on 16 steps gives 176 / 25 + 1 = 8 hits, and the last row, 24, gives all 16.
        // Negative rows end at 1: below -24 by the test, and otherwise because the division
        // truncates to 0.
        v.lock (P::HITS, q * steps < -24 ? 1 : (int) std::min (q * steps / 25 + 1, steps));
    }
    // Matters for style 1, which skips the block above: it puts back the lock on HITS released
    // earlier.
    v.LOCK[P::HITS] = true;
    v.init_Slot_Step_Value_ONE (b);

    plan.record = &v;
    plan.seed_base = b;
    plan.normalise = d == 2 || d == 3;
    // No variation is chosen for a third number that is zero, negative or a multiple of 1075, so
    // the caller hands the built curve back unchanged.
    if (c <= 0 || c % kCells == 0)
        return plan;

    plan.flat_level = flat_level_of (c % kCells);
    if (plan.flat_level >= 0)
    {
        // With LOW and HIGH equal the builder gives every point that one level.
        v.lock (P::LOW, plan.flat_level);
        v.lock (P::HIGH, plan.flat_level);
    }

    // The same generator goes on into apply_variation, so the draws made here shift those made
    // there.
    zeph::seed_warm (plan.variation_gen, c);
    auto& g = plan.variation_gen;
    if (star)
    {
        // With star the type is repeatable and lies in 34..55, the window variations.
        zeph::seed_warm (plan.pick_gen, last);
        plan.variation = g.nextInt (22) + 34;
    }
    else
    {
        // Only the type is left to chance: the same three numbers can get another variation on the
        // next call, while the details of a given type still follow from c.
        plan.pick_gen.setSeedRandomly();
        plan.variation = plan.pick_gen.nextInt (56);
    }

    // Types 0 to 6 change the record and so must be settled before the build. The higher ones work
    // on the finished shape and are left to apply_variation.
    switch (plan.variation)
    {
        case 0:
        {
            const int u = g.nextInt (255), w = g.nextInt (255);
            // The two draws are sorted so that LOW doesn't end up above HIGH.
            v.lock (P::LOW, std::min (u, w));
            v.lock (P::HIGH, std::max (u, w));
            break;
        }
        case 1: v.lock (P::RISE, g.nextInt (255)); break;
        case 2: v.lock (P::GATE, g.nextInt (223)); break;
        case 3:
            v.lock (P::GATE_SPREAD, g.nextInt (255));
            v.lock (P::GATE_SEED, g.nextInt (255));
            break;
        case 4: v.lock (P::FALL, g.nextInt (127)); break;
        case 5: v.lock (P::DEPTH, g.nextInt (255)); break;
        case 6:
            v.lock (P::BEND, g.nextInt (255));
            v.lock (P::BEND_MODE, g.nextInt (255));
            break;
        default: break;
    }
    // Replaces the shift count drawn from the first number; the chop count stays.
    if (d == 2 || d == 3)
        plan.shifts = shift_gen.nextInt (40);
    return plan;
}

// Plans, builds, then varies. The caller owns the returned store; null means that there was no
// main record or that no step sounded. The plan stays alive throughout, and with it any temporary
// record it owns.
NIRD_SHAPE_Store* MOTIFLOOM_Shape_Create_Thread::ZEPH_create_curve_ORIG_and_STAR (P* main, int a, P* variation, int b,
                                                                                   int c, bool star, int last)
{
    auto plan = plan_curve (main, a, variation, b, c, star, last);
    if (plan.record == nullptr)
        return nullptr;
    auto* store = ZEPH_create_curve_LOCKED_STAR (plan.record, plan.seed_base, plan.chop_steps, plan.shifts, plan.style,
                                                 plan.normalise);
    if (store == nullptr || plan.variation < 0)
        return store;

    NIRD_SHAPE shape;
    store->update_to_SHAPE (&shape);
    apply_variation (shape, plan);
    if (plan.flat_level >= 0)
    {
        // The flat endings hold whatever the variation did to the figures.
        const float level = zeph::byte_level (plan.flat_level);
        // Locking LOW and HIGH isn't enough for this: variation 0 draws new limits, styles 2 and 3
        // are normalised to 0..1, and the window types can write new levels.
        for (auto& s : shape.segments)
        {
            s.y1 = s.y2 = level;
            s.update_derived();
        }
    }
    store->update_from_SHAPE (&shape);
    return store;
}

// Builds one record into a new store that the caller owns, or returns null without a record or a
// sounding step. It walks the steps into a list of points, cleans and closes the list, scales it
// to LOW..HIGH, then smooths, chops and normalises the shape. The record's two generators are
// seeded anew on each call, so a repeat with the same values gives the same curve.
NIRD_SHAPE_Store* MOTIFLOOM_Shape_Create_Thread::ZEPH_create_curve_LOCKED_STAR (P* rec, int seedBase, int chopSteps,
                                                                                int shifts, int style, bool normalise, int)
{
    if (rec == nullptr)
        return nullptr;
    P& r = *rec;

    // Set-up: step count, the longest run of a hit and its rests, unit, range and bends.
    const int O = r.step_count();
    const float* step = r.STEP_VALUE;
    // A hit's run: itself and the rests after it (at most O - 1, around the end) before the next
    // hit, whose level goes to `nextRaw` (left as it is when no other step sounds).
    const auto run_after = [&] (int at, float& nextRaw) {
        // With 8 steps and hits at 0 and 3, the run from 0 is 3 and the run from 3 is 5, around
        // the end. A lone hit gets all 8.
        int run = 1;
        for (int j = 1; j < O; ++j, ++run)
            if (const float v = step[(at + j) % O]; v != 0.0f)
            {
                nextRaw = v;
                break;
            }
        return run;
    };
    // Rotation is left out here because it moves the runs without changing their lengths.
    int longest = 1;
    for (int i = 0; i < O;)
    {
        float unused = 0.0f;
        const int run = step[i] > 0.0f ? run_after (i, unused) : 1;
        longest = std::max (longest, run);
        i += run;
    }
    // The unit is the width, in steps, that slopes and gate lengths are measured against. From
    // style 7 on it is 1 or 2 only: a longest run of 5 gives 2, and one of 6 gives 1.
    const int U = style < 7 ? longest : (longest % 3 != 0 ? longest % 3 : 1);

    const float lo = zeph::byte_level (r.value (P::LOW));
    const float hi = zeph::byte_level (r.value (P::HIGH));
    const double depth = zeph::byte_level (r.value (P::DEPTH));
    const double bend = 2.0 * zeph::byte_level (r.value (P::BEND)) - 1.0;
    // The two steps are not the same as one: with 8 steps a ROTATE of 70 becomes 5 and stays 5,
    // while 70 modulo 8 would be 6.
    const int rot = zeph::index_mod (zeph::index_mod (r.value (P::ROTATE), 65), O);

    // Bit 2 clear holds the fall bend for the whole curve, bit 1 clear the rise bend; bits 8 and 4
    // squeeze one control of each. A value of 6 gives a fall bend that varies, and a fixed,
    // squeezed rise bend.
    const int32_t bendMode = r.value (P::BEND_MODE);
    const bool fixedU = (bendMode & 3) <= 1;
    const bool fixedT = (bendMode & 3) == 0 || (bendMode & 3) == 2;
    const bool shrinkU = (bendMode & 8) != 0;
    const bool shrinkT = (bendMode & 4) != 0;

    int64_t s = (int64_t) (bendMode % 256) + seedBase;
    // A locked mode with an offset of 0 or more takes its seed from that offset in place of the
    // pattern number.
    if (r.LOCK[P::BEND_MODE] && r.CURVE_SEED_OFFSET >= 0)
        s = (int64_t) r.CURVE_SEED_OFFSET + r.LOCKED_VALUE[P::BEND_MODE];
    // With s = 10 and VAVU = 4 the seed is 10 * 65 * 23 + 4 = 14954.
    zeph::seed_warm (r.RANDOM_CURVE, figure_seed (s, 55, 23, r.VAVU));
    int64_t gs = (int64_t) (r.value (P::GATE_SEED) % 256) + seedBase;
    if (r.LOCK[P::GATE_SEED] && r.GATE_SEED_OFFSET >= 0)
        gs = (int64_t) r.GATE_SEED_OFFSET + r.LOCKED_VALUE[P::GATE_SEED];
    zeph::seed_warm (r.RANDOM_GATE, figure_seed (gs, 86, 77, r.VAVU));
    auto& curve = r.RANDOM_CURVE;
    const float Ufix = curve.nextFloat();
    const float Tfix = curve.nextFloat();

    const float gateLevel = zeph::byte_level (r.value (P::GATE));
    const float spread = zeph::byte_level (r.value (P::GATE_SPREAD));

    // One figure per sounding step: fall from the step's level after the gate, rise into the
    // next sounding step's level at the end of the run.
    std::vector<Point> points;
    // A figure adds five points at most, so the list doesn't grow in the loop.
    points.reserve ((size_t) O * 6);
    for (int X = 0; X < O;)
    {
        // Drawn before the test for silence, so a skipped step uses up four draws as well.
        float flip[4];
        for (auto& f : flip)
            f = curve.nextFloat();
        // A step of 0.5 at depth 0.4 gives 0.2 + 0.6 = 0.8. Below full depth a rest has the level
        // 1 - depth, so a curve that begins on a rest gets a figure for it too.
        const double L = step[(X + rot) % O] * depth + (1.0 - depth);
        if (L <= 0.0)
        {
            ++X;
            continue;
        }
        float nextRaw = step[rot % O];
        const int run = run_after ((X + rot) % O, nextRaw);

        double g = gateLevel;
        // A gate of 0.5 with spread 0.2 and a draw of 0.75 becomes 0.6. The separate generator
        // keeps these draws from moving the bends.
        if (spread > 0.0f)
            g = std::clamp (g + ((double) r.RANDOM_GATE.nextFloat() - 0.5) * 2.0 * spread, 0.0, 1.0);
        double w = zeph::byte_level (r.value (P::FALL));
        double v = zeph::byte_level (r.value (P::RISE));
        if (style == 4)
        {
            w = std::clamp (w + (double) curve.nextFloat() - 0.5, 0.0, 0.999);
            v = std::clamp (v + (double) curve.nextFloat() - 0.5, 0.0, 0.999);
        }
        // Drawn even when a fixed value replaces them, which keeps the later draws in place.
        double u = curve.nextFloat();
        double t = curve.nextFloat();
        if (fixedU)
            u = Ufix;
        if (fixedT)
            t = Tfix;

        float fall[2], rise[2];
        double N;
        double span, unit;
        if (style == 7)
        {
            // Draws of 0.1 and 0.9 both give the controls 0.1 and 0.9. With the next level at 0
            // and a span of 1, a figure of this style lasts one step, however long its run.
            fall[0] = (float) (u > 0.26 ? 1.0 - u : u);
            fall[1] = (float) (1.0 - u < 0.26 ? u : 1.0 - u);
            rise[0] = 0.05f;
            rise[1] = 0.95f;
            N = 0.0;
            span = unit = 1.0;
        }
        else
        {
            double lane[4] = { shrinkU ? 0.05 * u : u, 1.0 - u, shrinkT ? 0.05 * t : t, 1.0 - t };
            for (int i = 0; i < 4; ++i)
            {
                if (flip[i] > 0.5f)
                    lane[i] = 1.0 - lane[i];
                // A bend of 0 puts every control at 0.5, and a negative one mirrors it: 0.9 at
                // -0.5 becomes 0.3.
                lane[i] = std::clamp ((lane[i] - 0.5) * bend + 0.5, 0.0, 1.0);
            }
            fall[0] = (float) lane[0];
            fall[1] = (float) lane[1];
            rise[0] = (float) lane[2];
            rise[1] = (float) lane[3];
            N = nextRaw * depth + (1.0 - depth);
            span = run;
            unit = U;
        }

        // The figure in the span's own x 0..1: a fall line from the gate end and a rise line
        // into the next level, meeting at a corner or resting on the floor between them.
        const double m = std::clamp (g * g * g * g * unit / span, 0.0, 1.0);
        // A FALL of 0 is almost vertical and larger values are flatter; the 0.999 keeps the
        // tangent finite. Multiplying by span / unit gives figures of different lengths the same
        // slope per step.
        const double sF = std::tan (-std::min (0.999, 1.0 - w * w) * kHalfPi) * span / unit;
        const double bF = L - m * sF;
        const double sR = std::tan (std::min (0.999, 1.0 - v * v) * kHalfPi) * span / unit;
        // The fall line passes through (m, L) and the rise line through (1, N). With m = 0, L = N
        // = 1 and slopes -4 and 4 they cross at Z = 0.5 at level -1, so the floor is used from
        // 0.25 to 0.75. Parallel lines get -1, which fails the range test below.
        double Z = sF != sR ? (N - sR - bF) / (sF - sR) : -1.0;
        double cornerY = 0.0, z1 = 0.0, z2 = 0.0;
        bool floor = false;
        if (Z > 0.0 && Z < 1.0)
        {
            cornerY = sF * Z + bF;
            if (cornerY < 0.0)
            {
                floor = true;
                // With N at 0 both ends come to 1 for style 7, so the fall is stretched over the
                // whole rest of the step.
                z1 = style == 7 ? (sR - N) / sR : -bF / sF;
                z2 = (sR - N) / sR;
            }
        }
        else
        {
            // Without a crossing inside the span the corner goes halfway between the gate end and
            // the run end, and halfway between the two levels.
            Z = (m + 1.0) / 2.0;
            cornerY = (L + N) / 2.0;
        }

        const double xs = (double) X / O, W = span / O;
        // Otherwise the figure carries on from the last point of the one before.
        if (X == 0 || m == 1.0)
            points.push_back ({ xs, L, 0.5f, 0.5f });
        // Style 7 rests on the floor between figures; two points at one x make the upright jump to
        // the new level.
        if (style == 7 && X != 0)
            points.push_back ({ xs + W * m, 0.0, 0.5f, 0.5f });
        points.push_back ({ xs + W * m, L, fall[0], fall[1] });
        if (m < 1.0)
        {
            if (floor)
            {
                points.push_back ({ xs + W * z1, 0.0, 0.5f, 0.5f });
                points.push_back ({ xs + W * z2, 0.0, rise[0], rise[1] });
            }
            else
            {
                points.push_back ({ xs + W * Z, cornerY, rise[0], rise[1] });
            }
            points.push_back ({ xs + W, N, 0.5f, 0.5f });
        }
        else
        {
            points.push_back ({ xs + W, L, 0.5f, 0.5f });
        }
        X += run;
    }

    if (points.empty())
        return nullptr;

    // Finishing: pin the ends, drop near-duplicate points, close the loop.
    points.front().x = 0.0;
    // A last run that goes around the end overshoots: with 8 steps, a hit at 6 whose next is at 2
    // ends at 10 / 8 = 1.25 and is pulled back to 1.
    points.back().x = 1.0;
    if (style == 7)
        points.back().y = 0.0;
    for (bool removed = true; removed;)
    {
        removed = false;
        std::vector<bool> drop (points.size(), false);
        // Only neighbours of exactly equal level are merged, so upright jumps survive. The earlier
        // point goes, and with it the controls of the tiny segment. The loop repeats because a
        // removal makes new neighbours.
        for (size_t i = 0; i + 1 < points.size(); ++i)
            if (std::fabs (points[i].x - points[i + 1].x) < 0.0017 && points[i].y == points[i + 1].y)
                drop[i] = removed = true;
        size_t k = 0;
        for (size_t i = 0; i < points.size(); ++i)
            if (! drop[i])
                points[k++] = points[i];
        points.resize (k);
    }
    points.front().x = 0.0;
    // A single point left over becomes a flat line, since a segment needs two.
    if (points.size() == 1)
        points.push_back ({ 1.0, points.front().y, 0.5f, 0.5f });
    points.back().x = 1.0;
    // The curve ends on the level it starts from, except in styles 1 and 7, which keep their own
    // ending.
    if (style != 1 && style != 7)
        points.back().y = points.front().y;

    // With LOW above HIGH the factor is negative and the curve is turned over.
    const auto out = [lo, hi] (double y) { return lo != hi ? (float) y * (hi - lo) + lo : lo; };
    NIRD_SHAPE_Store figures;
    for (size_t i = 0; i + 1 < points.size(); ++i)
        figures.push_segment ({ (float) points[i].x, out (points[i].y), points[i].c1, points[i].c2,
                                (float) points[i + 1].x, out (points[i + 1].y) });
    NIRD_SHAPE shape;
    figures.update_to_SHAPE (&shape);
    shape.Repare_in_case_lot_of_point_mess (false);

    if (style != 1)
    {
        // 550 gives 38 * 17 / 256 = 2 passes and 850 gives 82 * 17 / 256 = 5. The count also picks
        // the grid, so more passes are coarser ones too: 192 steps for 2, 112 for 5.
        const int passes = (r.value (P::SMOOTH) % 256) * 17 / 256;
        for (int i = 0; i < passes; ++i)
            ZEPH_COMPOSER_Global_Functions_ONLY_01 (&shape, 1, passes);
    }

    if (chopSteps > 0)
    {
        // The first segment starts from the level the last one ends on.
        const auto close = [&shape] {
            if (shape.segments.empty())
                return;
            const auto& e = shape.segments.back();
            // If the last segment is upright, the level before its jump counts.
            const float level = std::clamp (e.x2 - e.x1 == 0.0f ? e.y1 : e.y2, 0.0f, 1.0f);
            auto& f = shape.segments.front();
            f.x1 = 0.0f;
            f.y1 = level;
            f.update_derived();
        };
        close();
        ZEPH_COMPOSER_Global_Functions_ONLY_01 (&shape, 14, chopSteps);
        // Needed again because the chop has rebuilt the segments.
        close();
        for (int i = 0; i < shifts; ++i)
        {
            shape.Repare_in_case_lot_of_point_mess (false);
            shape.do_Shift (false);
        }
        // One pass per full seven shifts, on ever coarser grids: 20 shifts give two passes, with
        // 256 and 224 steps.
        if (shifts > 6)
            for (int k = 0; k < shifts / 7; ++k)
                ZEPH_COMPOSER_Global_Functions_ONLY_01 (&shape, 1, k);
        // Thirteen more passes, from 256 steps down to 32.
        if (style == 3)
            for (int k = 0; k <= 12; ++k)
                ZEPH_COMPOSER_Global_Functions_ONLY_01 (&shape, 1, k);
        shape.Repare_in_case_lot_of_point_mess (false);
        shape.function_Normalize (0.0f, 1.0f);
    }
    if (normalise)
    {
        shape.Repare_in_case_lot_of_point_mess (false);
        shape.function_Normalize (0.0f, 1.0f);
    }

    auto* result = new NIRD_SHAPE_Store();
    result->update_from_SHAPE (&shape);
    // Set after the copy from the shape, so the result starts from these two values whatever the
    // shape held.
    result->ST = 0.0f;
    result->SP = 1.0f;
    return result;
}
