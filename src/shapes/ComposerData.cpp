// The composer record: parameter draws, balancing and the step levels of one pattern number.
#include "shapes/ComposerData.h"

#include <algorithm>
#include <cstdlib>

// Turns a pattern number into parameters and step levels that come out the same each time. The
// constructor seeds the generators, sets the default locks, draws the parameters and then fills
// the levels. The levels come last because they read STEPS and HITS through value(), where a lock
// wins over the draw. After a change to either, init_Slot_Step_Value_ONE has to run again for
// STEP_VALUE to follow.
const int32_t ZEPH_COMPOSER_SG_DATA::STEP_CLOSEST[32] = { 3, 4, 4, 6, 6, 8, 8, 8, 12, 12, 13, 16, 16, 16, 16, 16,
                                                          16, 16, 16, 16, 4, 4, 4, 4, 4, 8, 8, 8, 8, 8, 0, 0 };
const int32_t ZEPH_COMPOSER_SG_DATA::STEP_ALL[32] = { 6, 6, 8, 8, 8, 8, 8, 10, 12, 12, 12, 16, 16, 16, 16, 16,
                                                      16, 16, 16, 16, 16, 24, 24, 24, 24, 28, 32, 32, 32, 32, 0, 0 };
const int32_t ZEPH_COMPOSER_SG_DATA::INT_RANGE[kParams] = { 30, 32, 65, 256, 256, 256, 256, 256, 256, 256, 256,
                                                            256, 256, 256, 256, 256, 256, 256, 256, 256, 256 };

namespace zeph
{
void warm_up (juce::Random& r) noexcept
{
    for (int i = 0; i < 17; ++i)
        r.nextInt();
}

void seed_warm (juce::Random& r, int64_t seed) noexcept
{
    r.setSeed (seed);
    warm_up (r);
}
}

ZEPH_COMPOSER_SG_DATA::ZEPH_COMPOSER_SG_DATA (int seed, bool)
{
    VAVU = seed;
    for (auto* r : { &RANDOM_PARAMS, &RANDOM_CURVE, &RANDOM_STEPS, &RANDOM_GATE })
        zeph::seed_warm (*r, (int64_t) seed);
    lock_defaults();
    draw_parameters();
    init_Slot_Step_Value_ONE (VAVU);
}

void ZEPH_COMPOSER_SG_DATA::lock_defaults() noexcept
{
    std::fill (std::begin (LOCK), std::end (LOCK), false);
    std::fill (std::begin (LOCKED_VALUE), std::end (LOCKED_VALUE), 0);
    lock (LOW, 0);
    lock (HIGH, 255);
    lock (GATE_SPREAD, 0);
    lock (GATE_SEED, 0);
}

void ZEPH_COMPOSER_SG_DATA::draw_parameters()
{
    auto& r = RANDOM_PARAMS;
    // Seeding again makes the draws depend on VAVU alone, whatever was drawn before.
    zeph::seed_warm (r, (int64_t) VAVU);

    const int b1 = zeph::byte_draw (r);
    const int b2 = zeph::byte_draw (r);
    const int32_t* table = b2 % 6 == 0 ? STEP_ALL : STEP_CLOSEST;
    // The remainder keeps off the two closing zeros, so count is 3..32 and the divisor count - 1
    // below is at least 2.
    const int count = table[b1 % 30];
    // Stored as an index for step_count(), not as a count: 3 becomes 0 and 32 becomes 29. A drawn
    // 6 becomes index 3, which STEP_ALL reads as 8 steps.
    RANDOM_VALUE[STEPS] = count - 3;
    const int b3 = zeph::byte_draw (r);
    RANDOM_VALUE[HITS] = b3 % (count - 1) != 0 ? b3 % (count - 1) : count - 1;

    // One draw per parameter in index order, so a skipped or added draw would change every later
    // one. GATE comes before FALL, which reads it.
    for (int k = 2; k < kParams; ++k)
    {
        int v = zeph::byte_draw (r) % INT_RANGE[k];
        switch (k)
        {
            case SMOOTH: v = v < 175 ? 0 : v / 3; break;
            case RISE: if (v > 222) v -= 92; break;
            case GATE: v = v < 37 ? v + 37 : std::min (v, 197); break;
            case FALL:
                // Raises gate plus fall to 250: gate 197 with a draw of 10 gives 53, which the
                // next test lifts to 115.
                if (RANDOM_VALUE[GATE] + v <= 249)
                    v = (250 - RANDOM_VALUE[GATE]) % 256;
                if (v < 62)
                    v += 62;
                break;
            case GATE_SPREAD: if (v > 62) v /= 4; break;
            default: break;
        }
        RANDOM_VALUE[k] = v;
    }

    // A rise, gate and fall that together overrun the step are shortened; a rise close to the
    // fall is flattened in proportion.
    auto& rise = RANDOM_VALUE[RISE];
    auto& gate = RANDOM_VALUE[GATE];
    auto& fall = RANDOM_VALUE[FALL];
    if (rise + gate + fall > 325)
    {
        gate = gate * 3 / 4;
        fall = fall * 3 / 4;
    }
    // Uses the shortened fall: rise 200, gate 100, fall 150 become gate 75 and fall 112, the gap
    // is 88 and rise drops to 137.
    const int gap = std::abs (rise - fall);
    if (gap <= 127)
        rise = rise * gap / 128;
}

int ZEPH_COMPOSER_SG_DATA::step_count() const noexcept
{
    // The unsigned cast keeps the index in 0..29 even for a negative locked value.
    return STEP_ALL[(uint32_t) value (STEPS) % 30u];
}

int ZEPH_COMPOSER_SG_DATA::hit_count() const noexcept
{
    return std::min (std::clamp (value (HITS), 1, 32), step_count());
}

void ZEPH_COMPOSER_SG_DATA::spread_hits (int steps, int hits, uint8_t* out) noexcept
{
    // Each hit is followed by `gap` rests, and `extra` of them by one more. For 16 steps and 6
    // hits, gap is 1 and extra 4, giving 100 10 100 10 100 100.
    const int gap = (steps - hits) / hits;
    int extra = (steps - hits) % hits;
    const int spacing = extra > 0 ? hits / extra : 0;
    int spaced = spacing > 0 ? (hits - extra) / spacing : 0;

    int n = 0, countdown = 0;
    const auto rests = [&] (int k) {
        for (int i = 0; i < k && n < steps; ++i)
            out[n++] = 0;
    };
    for (int h = 0; h < hits && n < steps; ++h)
    {
        out[n++] = 1;
        if (extra > 0 && countdown == 0)
        {
            --extra;
            countdown = spaced > 0 ? spacing : 0;
            --spaced;
            rests (gap + 1);
        }
        else
        {
            // May fall below zero once `extra` is used up, when it no longer decides anything.
            --countdown;
            rests (gap);
        }
    }
    rests (steps - n);
}

void ZEPH_COMPOSER_SG_DATA::init_Slot_Step_Value_ONE (int offset)
{
    const int steps = step_count();
    const int hits = hit_count();
    uint8_t hit[kMaxSteps] {};
    spread_hits (steps, hits, hit);

    int64_t seedOffset = offset;
    if (LOCK[DEPTH] && STEP_SEED_OFFSET >= 0)
        seedOffset = STEP_SEED_OFFSET;
    // The constructor passes VAVU as the offset, so pattern 7 seeds with 14; the sum is made in 64
    // bits and cannot overflow an int.
    zeph::seed_warm (RANDOM_STEPS, (int64_t) VAVU + seedOffset);

    float largest = 0.0f;
    for (int i = 0; i < steps; ++i)
    {
        // The added 0.001 keeps a hit from being 0, which marks a rest below. Rests take no draw.
        STEP_VALUE[i] = hit[i] != 0 ? std::min (RANDOM_STEPS.nextFloat() + 0.001f, 1.0f) : 0.0f;
        largest = std::max (largest, STEP_VALUE[i]);
    }
    // Scales the largest level to 1: 0.5 and 0.25 become 1 and 0.5.
    if (largest > 0.01f)
        for (int i = 0; i < steps; ++i)
            if (STEP_VALUE[i] != 0.0f)
                STEP_VALUE[i] /= largest;
    // Clears levels left by an earlier call with more steps.
    for (int i = steps; i < kMaxSteps; ++i)
        STEP_VALUE[i] = 0.0f;
}
