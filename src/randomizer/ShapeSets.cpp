// Shape sets of the shape menu.
#include "randomizer/ShapeSets.h"
#include "randomizer/SORBEL_RSG.h"
#include "resources/BuiltinWaves.h"
#include "shapes/FactoryShapes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace sorbel::shapesets
{
namespace
{
// Picks of the cascade: 24 favourite family numbers and the procedures a generated shape uses.
constexpr int32_t kFavourites[24] = { 271, 270, 272, 273, 3, 7, 72, 9, 278, 19, 20, 21,
                                      127, 155, 160, 159, 4, 5, 26, 208, 212, 47, 25, 42 };
// Procedures 1, 6, 7, 8 and 20 are left out here; the cascade sets 20 itself in a branch of its
// own. The index is drawn with nextInt (16), so the draw and the length must change together.
constexpr int32_t kCascadeTypes[16] = { 0, 2, 3, 4, 5, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 };

// N segments need N + 1 points, hence the + 1 in the point count and in the arrays of the
// pulse-width morph.
constexpr int kPwmSegments = 64;

void set_segments (NIRD_SHAPE_Store& store, std::initializer_list<NIRD_SHAPE_SEGMENT_Store> segments)
{
    // Replaces the segments only; SP, ST and the other fields keep their values until the caller
    // sets them.
    store.clear_segments();
    for (const auto& s : segments)
        store.push_segment (s);
}

// The options of the pulse-width morph; also the base of the cascade's generated shapes and of
// the reference sine.
SORBEL_RSG::OPTIONS pwm_options (int32_t wave)
{
    // Callers without a wave library pass -1 as the wave and override just the fields they need,
    // so a changed default here also reaches the cascade and the reference sine.
    SORBEL_RSG::OPTIONS o;
    o.shape_count = 1; o.point_count = kPwmSegments + 1; o.type = 6; o.single_cycle = 0; o.vary = 0;
    o.symmetry = 0; o.carried7 = 1;
    o.range_low = 0.0f; o.range_high = 1.0f;
    o.carried10 = 0.65f; o.carried11 = 1.0f; o.carried12 = 0.65f; o.carried13 = 0.65f; o.carried14 = 0.55f;
    o.carried15 = 1.0f; o.carried16 = 0.0f; o.carried17 = 0.65f; o.carried18 = 1.0f; o.carried19 = 0.0f;
    o.carried20 = 0;
    o.curved = false; o.carried22 = false; o.carried23 = false; o.normalise = true;
    o.phase = 0.0f; o.reference_wave = 1; o.library_wave = wave; o.carried28 = -1;
    o.carried29 = 0.35f; o.carried30 = 1.0f;
    o.uneven = false;
    o.carried32 = 11; o.carried33 = 11;
    o.carried34 = 0.0f; o.carried35 = 1.0f;
    o.carried36 = false;
    o.carried37 = 1.0f; o.carried38 = 1.0f;
    o.carried39 = true; o.carried40 = true;
    return o;
}

void free_all (std::vector<NIRD_SHAPE_Store*>& shapes)
{
    // The generator hands out raw pointers the receiver must delete; clearing afterwards leaves no
    // dangling ones in the vector.
    for (auto* s : shapes)
        delete s;
    shapes.clear();
}

// One shape of the cascade, or null when the generator gave no usable shape.
std::unique_ptr<NIRD_SHAPE_Store> cascade_shape (juce::Random& random)
{
    // One roll splits the cases: 0 .. 11 a flat line, 12 .. 23 a sloped line, 24 .. 91 a generated
    // shape from the procedure table, 92 .. 99 a shape of procedure 20.
    const int K = random.nextInt (100);
    if (K <= 23)
    {
        const float a = 0.05f + 0.9f * random.nextFloat();
        float b = a;
        if (K >= 12)
        {
            const bool down = random.nextInt (100) <= 49;
            // The end level falls between 0 and a, or rises between a and 1, so it never leaves
            // the range. With a = 0.4 and a draw of 0.5, down gives 0.2 and up gives 0.7.
            b = down ? a * random.nextFloat() : a + (1.0f - a) * random.nextFloat();
        }
        auto store = std::make_unique<NIRD_SHAPE_Store>();
        store->push_segment ({ 0.0f, a, 0.5f, 0.5f, 1.0f, b });
        return store;
    }

    const int r1 = random.nextInt (100);
    // Three times in four the shape is coarse with 3 .. 24 points, otherwise fine with 25 .. 128.
    const int s = r1 < 75 ? random.nextInt (22) : random.nextInt (104);
    int points = r1 < 75 ? 3 + s : 25 + s;
    const int r3 = random.nextInt (100);
    const int t = random.nextInt (16);

    auto o = pwm_options (-1);
    o.uneven = true;
    if (K < 92)
    {
        o.type = kCascadeTypes[t];
        o.vary = 1;
        o.symmetry = r3 < 20 ? 1 : 0;
        // Of the procedures in the table, this makes 2, 3, 4 and 5 curved; the rest are not.
        o.curved = (o.type >= 1 && o.type <= 8) || o.type == 20;
        o.normalise = true;
        o.phase = 0.0f;
        o.reference_wave = 1;
    }
    else
    {
        // h = 0 .. 4 gives 9, 17, 25, 33 or 41 points, replacing the count drawn above, and
        // reference waves 1, 2, 3, 3, 3.
        const int h = random.nextInt (5);
        const float phase = random.nextInt (100) < 50 ? 0.0f : 0.5f;
        points = 8 * h + 9;
        o.type = 20;
        o.vary = 0;
        o.symmetry = 2;
        o.curved = true;
        o.normalise = false;
        o.phase = phase;
        o.reference_wave = std::min (h + 1, 3);
    }
    o.point_count = points;
    o.library_wave = -1;

    const int64_t seed = random.nextInt64();
    auto result = SORBEL_RSG::generate (o, seed, nullptr);
    // One shape was asked for, so another count or a null is a failure, and whatever did come back
    // must be freed here.
    if (result.size() != 1 || result.front() == nullptr)
    {
        free_all (result);
        return nullptr;
    }
    // Ownership moves from the raw pointer to the caller; the vector is not freed on this path.
    return std::unique_ptr<NIRD_SHAPE_Store> (result.front());
}

using Segments = std::initializer_list<NIRD_SHAPE_SEGMENT_Store>;

std::unique_ptr<NIRD_SHAPE_Store> shape_of (Segments segments)
{
    auto store = std::make_unique<NIRD_SHAPE_Store>();
    for (const auto& s : segments)
        store->push_segment (s);
    return store;
}

std::unique_ptr<NIRD_SHAPE_Store> sine_shape (float amplitude, float centre)
{
    auto store = std::make_unique<NIRD_SHAPE_Store>();
    _fill_shape_with_RSG_sine (store.get(), 0, amplitude, centre, 0.0f);
    return store;
}

std::unique_ptr<NIRD_SHAPE_Store> factory_flat (bool midLevel)
{
    auto store = std::make_unique<NIRD_SHAPE_Store>();
    _fill_factory_shape (store.get(), 0, true, midLevel);
    return store;
}

std::unique_ptr<NIRD_SHAPE_Store> triangle (float level = -1.0f)
{
    // A level of 0 or more flattens both segments but keeps their break at 0.5, so the flat shape
    // has the same segment layout as the triangle it is paired with. The default of -1 means the
    // full triangle.
    auto store = shape_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f }, { 0.5f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f } });
    if (level >= 0.0f)
        for (auto& s : store->segments_for_edit())
            s.y1 = s.y2 = level;
    return store;
}

std::unique_ptr<NIRD_SHAPE_Store> square()
{
    // Two of the four segments are vertical, with equal x at 0.5 and at 1.0: they are the jump up
    // and the drop back to the starting level.
    return shape_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.0f }, { 0.5f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f },
                       { 0.5f, 1.0f, 0.5f, 0.5f, 1.0f, 1.0f }, { 1.0f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f } });
}

// Shape A or B of basic morph e (0 .. 6).
std::unique_ptr<NIRD_SHAPE_Store> basic_morph_shape (int e, bool second)
{
    // Each pair runs from a level line to a full shape. Cases 1 and 2 start at 0, cases 4 and 5
    // start at 0.5 with the same second shape. A sine of amplitude 0 has its range collapsed onto
    // its centre, which makes the line.
    switch (e)
    {
        case 0: return second ? shape_of ({ { 0.0f, 1.0f, 0.5f, 0.5f, 1.0f, 1.0f } })
                              : shape_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 0.0f } });
        case 1: return second ? sine_shape (0.5f, 0.5f) : sine_shape (0.0f, 0.0f);
        case 2: return second ? triangle() : triangle (0.0f);
        case 3: return second ? square() : factory_flat (false);
        case 4: return second ? sine_shape (0.5f, 0.5f) : sine_shape (0.0f, 0.5f);
        case 5: return second ? triangle() : triangle (0.5f);
        default: return second ? square() : factory_flat (true);
    }
}

std::unique_ptr<NIRD_SHAPE_Store> basic_groove_shape (int e, bool second)
{
    // The array behind this list lives as long as `ramp` itself, so it can be passed to shape_of
    // here but could not be returned or stored.
    const Segments ramp = { { 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f } };
    switch (e)
    {
        // Cases 0 and 1 keep the ramp's end points and change only c1 and c2, with mirrored
        // values; case 2 reverses the direction and the default pairs a V with its inversion.
        case 0: return second ? shape_of ({ { 0.0f, 0.0f, 0.8f, 0.2f, 1.0f, 1.0f } }) : shape_of (ramp);
        case 1: return second ? shape_of ({ { 0.0f, 0.0f, 0.2f, 0.8f, 1.0f, 1.0f } }) : shape_of (ramp);
        case 2: return second ? shape_of ({ { 0.0f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f } }) : shape_of (ramp);
        default:
            return second ? shape_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f }, { 0.5f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f } })
                          : shape_of ({ { 0.0f, 1.0f, 0.5f, 0.5f, 0.5f, 0.0f }, { 0.5f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f } });
    }
}

// The list becomes the two shapes of `choice`, when the menu offers it.
bool two_shape_set (SG_SHAPE_LIST& shapes, int choice, int choices, std::unique_ptr<NIRD_SHAPE_Store> (*make) (int, bool))
{
    // A choice the menu does not offer leaves the node as it is rather than without shapes.
    if (choice < 0 || choice >= choices)
        return false;
    // Cleared only after the choice has passed. The order of the two pushes matters: the starting
    // shape comes first, its target second.
    shapes.clear();
    shapes.push_back (make (choice, false));
    shapes.push_back (make (choice, true));
    return true;
}
}

void random_envelope_set (SG_SHAPE_LIST& shapes)
{
    juce::Random random;
    random.setSeedRandomly();
    // P, Q, R, X and Y are drawn once for the whole family. All shapes therefore share the handles
    // of the first segment, and the later ones also share their break points.
    const float P = random.nextFloat(), Q = random.nextFloat(), R = random.nextFloat();
    const float X = 0.64f + 0.23f * random.nextFloat();
    // The level lands near an extreme, in 0 .. 0.25 or 0.75 .. 1, never in the middle.
    const float Y = std::min (1.0f, 0.25f * random.nextFloat() + (random.nextBool() ? 0.75f : 0.0f));

    if (shapes.size() <= 1)
        shapes.push_back (std::make_unique<NIRD_SHAPE_Store>());

    for (size_t k = 0; k < shapes.size(); ++k)
    {
        auto& shape = *shapes[k];
        if (k == 0)
        {
            // The first shape falls from 1 to 0.5 by the halfway point and then holds 0.5 to the
            // end.
            set_segments (shape, { { 0.0f, 1.0f, P * 0.5f, 0.4f + 0.6f * Q, 0.5f, 0.5f },
                                   { 0.5f, 0.5f, 0.5f, 0.5f, 0.75f, 0.5f },
                                   { 0.75f, 0.5f, 0.5f, 0.5f, 1.0f, 0.5f } });
            shape.SP = 1.0f;
        }
        else
        {
            // Drawn per shape, so the later shapes differ in the bends of their last two segments
            // and in SP.
            const float u1 = random.nextFloat(), u2 = random.nextFloat();
            const float u3 = random.nextFloat(), u4 = random.nextFloat();
            // Falls to R at 0.5, moves to (X, Y) and returns to R at the end. X stays within 0.64
            // .. 0.87, which keeps the three segments in order along x.
            set_segments (shape, { { 0.0f, 1.0f, P * 0.5f, 0.4f + 0.6f * Q, 0.5f, R },
                                   { 0.5f, R, u1, u2, X, Y },
                                   { X, Y, u3, u4, 1.0f, R } });
            shape.SP = (float) (random.nextInt (8) + 1);
        }
        shape.ST = 0.0f;
    }
}

void random_wobble_set (SG_SHAPE_LIST& shapes)
{
    juce::Random random;
    random.setSeedRandomly();
    float w[65];
    // 65 points of two full cycles, scaled from -1 .. 1 to 0 .. 1: i = 8 gives 1, i = 24 gives 0.
    for (int i = 0; i <= 64; ++i)
        w[i] = 0.5f * std::sin (4.0f * juce::MathConstants<float>::pi * (float) i / 64.0f) + 0.5f;

    if (shapes.size() < 2)
        for (int i = 0; i < 3; ++i)
            shapes.push_back (std::make_unique<NIRD_SHAPE_Store>());

    for (size_t k = 0; k < shapes.size(); ++k)
    {
        auto& shape = *shapes[k];
        float y[65];
        if (k == 0)
            std::copy (std::begin (w), std::end (w), y);
        else
        {
            // A scales the swing to 0.2 .. 1 of full depth and O lifts it by at most the headroom
            // this frees. With A = 0.6 the swing is 0.3 either way and O stays below 0.2, so the
            // peak stays within 1; the clamp only catches rounding.
            const float A = 0.2f + 0.8f * random.nextFloat();
            const float O = 0.5f * (1.0f - A) * random.nextFloat();
            for (int i = 0; i <= 64; ++i)
                y[i] = std::clamp ((w[i] - 0.5f) * A + O + 0.5f, 0.0f, 1.0f);
            shape.SP = (float) (random.nextInt (2) + 1);
        }
        // Existing shapes are reused, so their old segments must go before the 64 new ones are
        // appended.
        shape.clear_segments();
        for (int i = 0; i < 64; ++i)
            shape.push_segment ({ (float) i / 64.0f, y[i], 0.5f, 0.5f, (float) (i + 1) / 64.0f, y[i + 1] });
    }
}

bool random_math_cascade (SG_SHAPE_LIST& shapes)
{
    if (shapes.empty())
        return false;

    // Leading shapes are kept; the trailing shapes an earlier cascade added (SMM set) are replaced.
    int m = (int) shapes.size();
    // Stops at one, so the first shape is kept even when its SMM is set. Six shapes with SMM set
    // on the last four give m = 2.
    while (m >= 2 && shapes[(size_t) m - 1]->SMM != 0)
        --m;
    // At least one free place is needed; this also keeps the argument of nextInt below positive.
    if (m > kMaxShapes - 1)
        return false;
    for (int i = 0; i < m; ++i)
        if (shapes[(size_t) i]->segment_count() == 0)
            return false;

    juce::Random random;
    random.setSeedRandomly();
    // A quarter of the time all free places are filled, otherwise 1 .. N of them. With two kept
    // shapes that is 8, or a draw from 1 .. 8.
    int N = kMaxShapes - m;
    if (random.nextInt (100) >= 25)
        N = random.nextInt (N) + 1;

    // New shapes collect here and reach the list only once all of them have succeeded.
    SG_SHAPE_LIST made;
    int leftInGroup = 0, pick = 0;
    for (int i = 0; i < N; ++i)
    {
        // Shapes come in groups sharing one pick; a new group opens when the previous one has used
        // up its count.
        const bool opensGroup = leftInGroup == 0;
        if (opensGroup)
        {
            const int rr = random.nextInt (100);
            // Both sources give numbers of at least 1. That matters because a non-zero SMM is how
            // the next cascade recognises these shapes as replaceable.
            pick = rr <= 44 ? kFavourites[random.nextInt (24)] : random.nextInt (313) + 1;
            // L counts the places left, this one included, and no group may exceed it. With L = 5
            // the long case draws 3 .. 5; otherwise the group is a pair or a single shape.
            const int L = N - i;
            if (L >= 3 && random.nextInt (100) <= 49)
                leftInGroup = random.nextInt (L - 2) + 3;
            else if (L >= 2)
                leftInGroup = random.nextInt (100) < 55 ? 2 : 1;
            else
                leftInGroup = 1;
        }

        auto shape = cascade_shape (random);
        if (shape == nullptr || shape->segment_count() == 0)
            return false; // `made` frees what was made so far; the list stays as it was

        shape->SMM = pick;
        // The values are separate bits, so adding combines them without overlap. The 32768 bit
        // marks the first shape of each group, while the other two are set by chance, 22 and 12
        // times in a hundred.
        int32_t smp = 2048;
        if (opensGroup)
            smp += 32768;
        if (random.nextInt (100) <= 21)
            smp += 65536;
        if (random.nextInt (100) <= 11)
            smp += 16384;
        shape->SMP = smp;

        // SP is 1 in 55 of 100 cases, 2 .. 8 in 30, 9 .. 24 in 11, and 50 or 100 in the remaining
        // 4.
        const int rs = random.nextInt (100);
        if (rs < 55)
            shape->SP = 1.0f;
        else if (rs <= 84)
            shape->SP = (float) (random.nextInt (7) + 2);
        else if (rs <= 95)
            shape->SP = (float) (random.nextInt (16) + 9);
        else
            shape->SP = random.nextInt (100) < 50 ? 50.0f : 100.0f;

        // One shape in four gets an ST between -0.8 and 0.8.
        shape->ST = random.nextInt (100) <= 24 ? 1.6f * random.nextFloat() - 0.8f : 0.0f;
        made.push_back (std::move (shape));
        --leftInGroup;
    }

    // Drops the shapes of the earlier cascade. Done this late so that every failure above leaves
    // them in place.
    shapes.resize ((size_t) m);
    for (auto& shape : made)
        shapes.push_back (std::move (shape));
    return true;
}

bool pulse_width_morph (SG_SHAPE_LIST& shapes, int wave)
{
    // The cast turns a negative wave into a huge number, so one comparison covers both ends.
    if ((unsigned) wave >= (unsigned) sorbel::resources::kBuiltinWaveCount)
        return false;

    // Derived from the wave alone, so the warps below repeat for the same wave: wave 0 gives
    // 104729, wave 1 gives 209458.
    const int64_t seed = ((int64_t) wave + 1) * 104729;
    const SORBEL_RSG::OSCILLATOR_LIBRARY library { sorbel::resources::builtin_wave_data,
                                                   sorbel::resources::kBuiltinWaveCount,
                                                   sorbel::resources::kBuiltinWaveLength };
    auto result = SORBEL_RSG::generate (pwm_options (wave), seed, &library);
    // The exact segment count matters: the loops below index 64 segments and fill arrays of 65
    // points.
    if (result.size() != 1 || result.front() == nullptr || result.front()->segment_count() != kPwmSegments)
    {
        free_all (result);
        return false;
    }

    std::unique_ptr<NIRD_SHAPE_Store> first (result.front());
    float X[kPwmSegments + 1], Y[kPwmSegments + 1];
    {
        auto& segs = first->segments_for_edit();
        // Neutral handles, the same as the second shape gets, so the two shapes differ only in the
        // x of their points.
        for (auto& s : segs)
            s.c1 = s.c2 = 0.5f;
        // 64 joined segments become 65 points: the start of the first segment, then the end of
        // each.
        X[0] = segs[0].x1;
        Y[0] = segs[0].y1;
        for (int j = 1; j <= kPwmSegments; ++j)
        {
            X[j] = segs[(size_t) j - 1].x2;
            Y[j] = segs[(size_t) j - 1].y2;
        }
    }
    first->ST = 0.0f;
    first->SP = 1.0f;

    // The second shape moves the same points sideways: one or two power-law warps around pivots.
    juce::Random warp (seed ^ (int64_t) 0x4250574D4F44454CLL);
    float W[kPwmSegments + 1];
    // Warps accumulate in W, the second pass working on the result of the first, while X keeps the
    // original positions.
    std::copy (std::begin (X), std::end (X), W);
    const int passes = warp.nextInt (2) + 1;
    float firstPivot = 0.0f;
    for (int pass = 0; pass < passes; ++pass)
    {
        float pivot = 0.1f + 0.79999995f * warp.nextFloat();
        // A second pivot closer than 0.22 to the first is replaced by one 0.3 away on the roomier
        // side: after 0.4 it becomes 0.7, after 0.6 it becomes 0.3.
        if (pass == 0)
            firstPivot = pivot;
        else if (std::abs (pivot - firstPivot) < 0.22f)
            pivot = firstPivot < 0.5f ? std::min (firstPivot + 0.3f, 0.9f) : std::max (firstPivot - 0.3f, 0.1f);

        auto exponent = [&warp]
        {
            // Exponents are either 0.08 .. 0.28, which draw points towards the pivot, or 4 .. 12,
            // which push them towards the ends; values near 1, which would barely move anything,
            // do not occur.
            const bool gentle = warp.nextInt (100) < 50;
            return warp.nextFloat() * (gentle ? 0.2f : 8.0f) + (gentle ? 0.08f : 4.0f);
        };
        // Separate statements fix the order of the draws, and with it the result for a given wave.
        const float e1 = exponent();
        const float e2 = exponent();
        for (int j = 1; j < kPwmSegments; ++j)
        {
            // Each side of the pivot is warped on its own and both meet at the pivot, so the order
            // of the points survives. With pivot 0.5, e1 = 4 and v = 0.25 the point moves to 0.5 *
            // 0.5^4 = 0.03125. The pivot stays clear of 0 and 1, so neither division is by zero.
            const float v = std::clamp (W[j], 0.0f, 1.0f);
            W[j] = pivot > v ? pivot * std::pow (v / pivot, e1)
                             : 1.0f - (1.0f - pivot) * std::pow ((1.0f - v) / (1.0f - pivot), e2);
        }
    }
    // The ends are pinned so that the second shape spans the full width.
    W[0] = 0.0f;
    W[kPwmSegments] = 1.0f;
    for (int j = 1; j < kPwmSegments; ++j)
    {
        // Strong warps can press points together, so each is kept at least 0.00002 after its
        // predecessor. The upper limit reserves the same gap for every point still to come: point
        // 63 may reach 0.99998, point 1 only 0.99874. Needs to run from left to right, since each
        // step uses the corrected point before it.
        const float hi = 1.0f - (float) (kPwmSegments - j) * 0.00002f;
        const float lo = std::min (hi, W[j - 1] + 0.00002f);
        W[j] = std::max (lo, std::min (hi, W[j]));
    }

    auto second = std::make_unique<NIRD_SHAPE_Store>();
    // Levels come from the first shape and only the positions differ, so segment j of one matches
    // segment j of the other.
    for (int j = 1; j <= kPwmSegments; ++j)
        second->push_segment ({ W[j - 1], Y[j - 1], 0.5f, 0.5f, W[j], Y[j] });
    second->LI = first->LI;
    second->ST = first->ST;
    second->SP = first->SP;

    // Both shapes are complete by now, so the old list is given up only on success.
    shapes.clear();
    shapes.push_back (std::move (first));
    shapes.push_back (std::move (second));
    return true;
}

bool builtin_wave_shape (SG_SHAPE_LIST& shapes, int wave)
{
    using namespace sorbel::resources;
    if ((unsigned) wave >= (unsigned) kBuiltinWaveCount)
        return false;

    constexpr int n = kBuiltinWaveLength;
    std::array<float, n> s {};
    const float* data = builtin_wave_data + (size_t) wave * n;
    for (int i = 0; i < n; ++i)
    {
        // A value that is not finite counts as silence, but a finite one out of range rejects the
        // whole wave.
        s[(size_t) i] = std::isfinite (data[i]) ? data[i] : 0.0f;
        if (s[(size_t) i] < -1.0f || s[(size_t) i] > 1.0f)
            return false;
    }

    std::array<float, 2 * n> v {};
    for (int i = 0; i < n; ++i)
    {
        // Samples go to the even places and the average with the next sample between them: 0.2 and
        // 0.6 get 0.4 in the middle. The last sample averages with the first, since the wave is
        // one closed cycle.
        v[(size_t) (2 * i)] = s[(size_t) i];
        v[(size_t) (2 * i + 1)] = 0.5f * (s[(size_t) i] + s[(size_t) ((i + 1) % n)]);
    }

    auto store = std::make_unique<NIRD_SHAPE_Store>();
    store->LI = true;
    store->ST = 0.0f;
    store->SP = 1.0f;
    constexpr int m = 2 * n;
    store->segments_for_edit().reserve ((size_t) m);
    // Maps -1 .. 1 to 0 .. 1, so -0.5 becomes 0.25. The last segment ends on the first value at x
    // = 1, which closes the cycle without a jump.
    for (int k = 0; k < m; ++k)
        store->push_segment ({ (float) k / (float) m, 0.5f * v[(size_t) k] + 0.5f, 0.5f, 0.5f,
                               (float) (k + 1) / (float) m, 0.5f * v[(size_t) ((k + 1) % m)] + 0.5f });

    shapes.clear();
    shapes.push_back (std::move (store));
    return true;
}

// The limit must match the cases of basic_morph_shape: a higher count without a new case would
// fall to its default and offer the last pair again.
bool basic_morph (SG_SHAPE_LIST& shapes, int choice) { return two_shape_set (shapes, choice, kBasicMorphs, basic_morph_shape); }

bool basic_groove (SG_SHAPE_LIST& shapes, int choice) { return two_shape_set (shapes, choice, kBasicGrooves, basic_groove_shape); }
}

void _fill_shape_with_RSG_sine (NIRD_SHAPE_Store* store, int, float amplitude, float centre, float)
{
    if (store == nullptr)
        return;
    // Replacements for values that are not finite come first, because clamping would not remove a
    // NaN.
    const float c = std::clamp (std::isfinite (centre) ? centre : 0.5f, 0.0f, 1.0f);
    // The amplitude is cut to the nearer border: centre 0.7 with amplitude 0.5 leaves 0.3, a sine
    // from 0.4 to 1.0. A centre of 0 or 1 always gives a flat line.
    const float a = std::clamp (std::isfinite (amplitude) ? amplitude : 0.0f, 0.0f, std::min (1.0f - c, c));
    float lo = std::clamp (c - a, 0.0f, 1.0f), hi = std::clamp (c + a, 0.0f, 1.0f);
    if (lo > hi)
        std::swap (lo, hi);

    // The pulse-width morph's options, as a smooth single-cycle sine within lo .. hi.
    auto o = sorbel::shapesets::pwm_options (-1);
    o.type = 1;
    o.single_cycle = 1;
    o.range_low = lo;
    o.range_high = hi;
    o.curved = true;
    o.carried32 = 21;
    o.carried33 = 15;

    // The fixed seed starts the generator from the same state on every call.
    juce::Random random (0);
    auto shapes = SORBEL_RSG::generate_reference_oscillators (o, random, nullptr);
    // Without a usable shape nothing is appended. Existing segments of `store` are kept in either
    // case, so a caller wanting the sine alone must pass an empty store.
    if (! shapes.empty() && shapes.front() != nullptr)
        for (const auto& s : shapes.front()->segments())
        {
            NIRD_SHAPE_SEGMENT_Store t;
            t.x1 = std::clamp (s.x1, 0.0f, 1.0f);
            t.y1 = std::clamp (s.y1, 0.0f, 1.0f);
            t.c1 = std::clamp (s.c1, 0.0f, 1.0f);
            t.c2 = std::clamp (s.c2, 0.0f, 1.0f);
            t.x2 = std::clamp (s.x2, 0.0f, 1.0f);
            t.y2 = std::clamp (s.y2, 0.0f, 1.0f);
            store->push_segment (t);
        }
    // The segments were copied, so every generated shape, the first included, is still owned here
    // and has to be deleted.
    for (auto* s : shapes)
        delete s;
}
