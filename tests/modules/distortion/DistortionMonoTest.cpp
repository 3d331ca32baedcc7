// The per-voice shaper filter_MONO: drive, the caller's changed mark, silence, the wet level, and
// its own enable fade around the oversampled pass.
#include "DistortionTestSupport.h"
#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <limits>

using namespace dist_test;

namespace
{
// Drives one voice shaper with fixed wet and mix levels. The enable fade and the cached curve live
// in d, so a test needing a settled state calls warm_up first.
struct Mono
{
    Vorlo_FX_Distortion d { 44100.0f, 0.0f, &tables(), 64 };
    float wet = 1.0f, mix = 1.0f;

    void call (float* x, int n, NIRD_SHAPE_Store* shape, float strength, float drive, bool on = true, bool x4 = false)
    {
        // Step 0 after wet and mix lets one float serve the whole block; a step of 1, as the
        // per-sample streams use, would read past the members.
        d.filter_MONO (x, shape, strength, x4, 1.0, &wet, 0, drive, &mix, 0, on, n, 0.0f);
    }

    void warm_up (NIRD_SHAPE_Store* shape, float strength, float drive, bool x4 = false)
    {
        // Five blocks of 64 make 320 samples, more than the 200 of the enable fade at 44.1 kHz, so
        // later calls give the fully shaped signal.
        for (int k = 0; k < 5; ++k)
        {
            auto x = sine (64, 0.01, 0.5f, k);
            call (x.data(), 64, shape, strength, drive, true, x4);
        }
    }
};
}

TEST (DistortionMono, DriveScalesTheFoldAndBadDrivesCountAsOne)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto shape = identity();
    struct Case { float drive, x, y; };
    // Drive multiplies the input before the fold: 0.75 at drive 2 is 1.5, which folds back to 0.5,
    // and at drive 4 it is 3.0, which lands on -1. Zero, negative and non-finite drives must leave
    // 0.75 as it is.
    for (const Case c : { Case { 1, 0.75f, 0.75f }, Case { 2, 0.75f, 0.5f }, Case { 2, -0.75f, -0.5f },
                          Case { 4, 0.75f, -1.0f }, Case { 0, 0.75f, 0.75f }, Case { -2, 0.75f, 0.75f },
                          Case { inf, 0.75f, 0.75f }, Case { nan, 0.75f, 0.75f } })
    {
        Mono m;
        m.warm_up (shape.get(), 1.0f, c.drive);
        // The ends are non-zero because a block that starts and ends in silence is returned
        // unshaped.
        float x[3] = { 0.1f, c.x, 0.1f };
        m.call (x, 3, shape.get(), 1.0f, c.drive);
        EXPECT_NEAR (x[1], c.y, 1e-6f) << "drive " << c.drive;
    }
}

TEST (DistortionMono, OnlyTheCallersMarkChangesTheCurveNotTheStrength)
{
    auto shape = line_to (0.2f); // strength 1: y = 0.2 x; strength 0: y = x
    Mono m;
    m.warm_up (shape.get(), 1.0f, 1.0f);

    std::vector<float> x (64, 0.5f);
    m.call (x.data(), 64, shape.get(), 0.0f, 1.0f);
    EXPECT_FLOAT_EQ (x[63], 0.1f); // a strength change alone keeps the cached curve

    Vorlo_FX_Distortion::set_changed_mark (shape.get(), 1.0f);
    // The call works in place and left 0.1 in the buffer, so the input is refilled.
    std::fill (x.begin(), x.end(), 0.5f);
    m.call (x.data(), 64, shape.get(), 0.0f, 1.0f);
    EXPECT_EQ (Vorlo_FX_Distortion::get_changed_mark (shape.get()), 0.0f);
    // Sample 0 has crossfade weight 0 and is still on the old curve; the new one holds from sample
    // 16.
    EXPECT_FLOAT_EQ (x[0], 0.1f);
    EXPECT_FLOAT_EQ (x[63], 0.5f); // crossfaded to the strength-0 copy

    // The stereo entry takes a strength change as a change by itself.
    Vorlo_FX_Distortion stereo (44100.0f, 0.0f, &tables());
    warm_up (stereo, shape.get());
    std::vector<float> l (64, 0.5f), r (64, 0.5f);
    Opts o;
    o.strength = 0.0f;
    // No mark is pending here, as the voice shaper cleared it above.
    run (stereo, l.data(), r.data(), 64, shape.get(), o);
    EXPECT_FLOAT_EQ (l[63], 0.5f);
}

TEST (DistortionMono, SilentEndsReturnUntouchedAndTheWetLevelAlwaysApplies)
{
    auto shape = line_to (0.5f);
    Mono m;
    m.warm_up (shape.get(), 1.0f, 1.0f);
    // 100 calls go well past the 32nd, where the stereo entry's counter lets such a block through.
    for (int k = 0; k < 100; ++k) // no counter: never processed
    {
        float x[4] = { 0.0f, 0.7f, -0.3f, 0.0f };
        m.call (x, 4, shape.get(), 1.0f, 1.0f);
        EXPECT_EQ (x[1], 0.7f);
        EXPECT_EQ (x[2], -0.3f);
    }
    m.wet = 0.5f;
    float x[3] = { 0.4f, 0.4f, 0.4f };
    m.call (x, 3, shape.get(), 1.0f, 1.0f);
    // 0.4 is shaped to 0.2 and halved by the wet level; mix 1 adds no dry signal.
    EXPECT_FLOAT_EQ (x[1], 0.1f);
}

TEST (DistortionMono, OversampledVoiceShaperSwitchesOff)
{
    auto shape = line_to (0.5f);
    Mono m;
    m.warm_up (shape.get(), 1.0f, 1.0f, true);
    EXPECT_EQ (m.d.get_enable_level(), 1.0f);
    // Four blocks of 50 are exactly the 200 samples of the fade-out.
    for (int k = 0; k < 4; ++k)
    {
        std::vector<float> x (50, 0.6f);
        m.call (x.data(), 50, shape.get(), 1.0f, 1.0f, false, true);
    }
    EXPECT_EQ (m.d.get_enable_level(), 0.0f);
    const auto in = sine (64, 0.02, 0.6f);
    auto x = in;
    m.call (x.data(), 64, shape.get(), 1.0f, 1.0f, false, true);
    EXPECT_EQ (x, in);
}

TEST (DistortionMono, ProcessingAllocatesNothingOnceTheCurvesExist)
{
    auto shape = store_of ({ { 0.0f, 0.0f, 0.8f, 0.3f, 0.6f, 0.7f }, { 0.6f, 0.7f, 0.2f, 0.9f, 1.0f, 1.0f } });
    Mono m;
    m.warm_up (shape.get(), 1.0f, 1.0f);
    Vorlo_FX_Distortion stereo (44100.0f, 0.0f, &tables());
    warm_up (stereo, shape.get());

    const auto source = sine (64 * 40, 0.01, 0.9f);
    std::vector<float> x (64), l (64), r (64);
    // Counting starts after the first curve builds and the buffers, which may allocate.
    sorbel_test::AllocationCounter counter;
    for (int k = 0; k < 40; ++k)
    {
        std::copy_n (source.begin() + 64 * k, 64, x.begin());
        std::copy_n (source.begin() + 64 * k, 64, l.begin());
        std::copy_n (source.begin() + 64 * k, 64, r.begin());
        Vorlo_FX_Distortion::set_changed_mark (shape.get(), k % 3 == 0 ? 1.0f : 0.0f); // crossfades
        // Ten blocks on and ten off let each fade finish, first at the base rate, then oversampled
        // from block 20.
        m.call (x.data(), 64, shape.get(), 0.5f + 0.01f * (float) k, 1.0f, (k / 10) % 2 == 0, k >= 20);

        Opts o;
        o.x4 = k >= 20;
        o.on = (k / 8) % 2 == 0;
        // Both shapers read the same store, so a mark still set here would reach the stereo one as
        // a change.
        Vorlo_FX_Distortion::set_changed_mark (shape.get(), 0.0f);
        EXPECT_EQ (run (stereo, l.data(), r.data(), 64, shape.get(), o), nullptr);
    }
    EXPECT_EQ (counter.count(), 0);
}
