// Delay module: delay-time mapping and line length, stereo offset, mix law, time glide and the
// clearing of the memory while off.
#include "modules/classic/Vorlo_FX_Delay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using FxStream = sorbel::classic::FxStream;

struct DelayDriver
{
    explicit DelayDriver (double rate) : delay (rate) { delay.set_Samplerate (rate); }

    // With these defaults the output is the first echo alone: dry_wet 1 drops the dry signal,
    // feedback 0 stops repeats, and lr 0.5 gives both sides the same time.
    float time = 0.25f, feedback = 0.0f, dry_wet = 1.0f, send = 1.0f, lr = 0.5f;
    bool on = true;

    // Runs both channels through the delay in 64-sample blocks.
    void run (std::vector<float>& l, std::vector<float>& r)
    {
        // The last block may be shorter: 74 samples run as 64 and 10. Only the length of l is
        // looked at, so r must be at least as long.
        for (size_t pos = 0; pos < l.size(); pos += 64)
        {
            const int n = (int) std::min<size_t> (64, l.size() - pos);
            // Each stream points at a single member with stride 0, so the value holds for the
            // whole block and a test can change it between runs.
            delay.filter (l.data() + pos, r.data() + pos, n, { &time, 0 }, { &feedback, 0 },
                          { &dry_wet, 0 }, { &send, 0 }, lr, on);
        }
    }

    // Runs silence until the on/off fade has settled, so that later impulses see no crossfade.
    void settle()
    {
        std::vector<float> l (256, 0.0f), r (256, 0.0f);
        run (l, r);
    }

    Vorlo_FX_Delay delay;
};

std::vector<float> impulse (size_t length)
{
    std::vector<float> s (length, 0.0f);
    s[0] = 1.0f;
    return s;
}

// A fractional delay spreads an echo over neighbouring samples, so its size is taken as a sum
// around the rounded centre. Indexes outside the signal are skipped.
double window_sum (const std::vector<float>& s, double centre, int half)
{
    double sum = 0.0;
    for (long i = std::lround (centre) - half; i <= std::lround (centre) + half; ++i)
        if (i >= 0 && (size_t) i < s.size())
            sum += s[(size_t) i];
    return sum;
}
}

TEST (ClassicDelay, TimeRunsFromTenSamplesToTheFullLine)
{
    // The line holds eight seconds: 8 x 44100 = 352800.
    struct Case { double rate; int64_t length; };
    for (const auto c : { Case { 44100.0, 352800 }, Case { 48000.0, 384000 } })
    {
        for (const float time : { 0.0f, 1.0f })
        {
            DelayDriver d (c.rate);
            EXPECT_EQ (d.delay.get_buffer_length(), c.length);
            d.time = time;
            d.settle();
            const int64_t expected = time == 0.0f ? 10 : c.length - 10;
            // The 64 extra samples after the echo let the check below catch anything that trails
            // it. Both delays are whole samples, so the echo must be exactly 1 in one place.
            auto l = impulse ((size_t) expected + 64), r = l;
            d.run (l, r);
            EXPECT_EQ (l[(size_t) expected], 1.0f) << c.rate << " " << time;
            EXPECT_EQ (r[(size_t) expected], 1.0f);
            double others = 0.0;
            for (size_t i = 0; i < l.size(); ++i)
                if (i != (size_t) expected)
                    others += std::fabs (l[i]);
            EXPECT_EQ (others, 0.0);
        }
    }
}

TEST (ClassicDelay, StereoOffsetShortensOneSideAndRaisesItsFeedback)
{
    const double full = 352790.0; // line length - 10 at 44.1 kHz
    const double normal = std::pow (0.25, 4) * full;
    // The offset halves the time value before the fourth power, so the delay shrinks sixteenfold,
    // from about 1378.1 to 86.1 samples.
    const double halved = std::pow (0.125, 4) * full;
    struct Case { float lr; double time_l, time_r, fb_l, fb_r; };
    const float f = 0.5f;
    // Half of the remaining headroom is added here: 0.5 + 0.5 x 0.5 = 0.75.
    const double raised = f + f * (1.0 - f);
    for (const auto c : { Case { 0.0f, halved, normal, raised, f }, Case { 0.5f, normal, normal, f, f },
                          Case { 1.0f, normal, halved, f, raised } })
    {
        DelayDriver d (44100.0);
        d.feedback = f;
        d.lr = c.lr;
        d.settle();
        EXPECT_NEAR (d.delay.get_current_time (0), c.time_l, 0.05) << c.lr;
        EXPECT_NEAR (d.delay.get_current_time (1), c.time_r, 0.05) << c.lr;

        // Echo k holds feedback^(k-1) of the impulse (the interpolation keeps the sum).
        auto l = impulse (4096), r = l;
        d.run (l, r);
        // The second echo over the first gives the feedback directly. For the short side the
        // windows are centred on 86 and 172, so with 8 samples either way they do not overlap; the
        // long side's second echo, near 2756, still fits in 4096.
        EXPECT_NEAR (window_sum (l, 2 * c.time_l, 8) / window_sum (l, c.time_l, 8), c.fb_l, 1e-4) << c.lr;
        EXPECT_NEAR (window_sum (r, 2 * c.time_r, 8) / window_sum (r, c.time_r, 8), c.fb_r, 1e-4) << c.lr;
    }
}

TEST (ClassicDelay, DryWetLaw)
{
    // Dry stays full up to the middle while wet rises as twice the mix, so 0.25 gives 0.5; at 1
    // the dry part is gone.
    struct Case { float mix; float dry; float wet; };
    for (const auto c : { Case { 0.0f, 1.0f, 0.0f }, Case { 0.5f, 1.0f, 1.0f }, Case { 1.0f, 0.0f, 1.0f },
                          Case { 0.25f, 1.0f, 0.5f } })
    {
        DelayDriver d (44100.0);
        d.time = 0.0f;
        d.dry_wet = c.mix;
        d.settle();
        auto l = impulse (64), r = l;
        d.run (l, r);
        // Time 0 means a delay of 10 samples, so index 0 holds only the dry impulse and index 10
        // only its echo.
        EXPECT_FLOAT_EQ (l[0], c.dry) << c.mix;
        EXPECT_FLOAT_EQ (l[10], c.wet) << c.mix;
    }
}

TEST (ClassicDelay, LongTimeJumpGlidesOverSeveralBlocks)
{
    DelayDriver d (44100.0);
    d.time = 0.2f;
    d.settle();
    const float start = d.delay.get_current_time (0);
    d.time = 0.6f;
    // The glide runs from about 564 samples to about 45722.
    const float target = (float) (std::pow (0.6, 4) * 352790.0);

    std::vector<float> l (64, 0.0f), r (64, 0.0f);
    float previous = start;
    int blocks = 0;
    // The block limit ends the loop if the glide never arrives, and the last check then fails.
    while (d.delay.get_current_time (0) < target - 0.5f && blocks < 5000)
    {
        d.run (l, r);
        const float now = d.delay.get_current_time (0);
        // At most 0.3 x (target / current) samples of change per sample (float rounding aside).
        EXPECT_LE (now - previous, 64.0f * 0.3f * target / previous + 0.2f);
        // The limit above uses the time before the block, where the ratio is largest: about 1555
        // samples for the first block. The time must also never turn back or overshoot.
        EXPECT_GE (now, previous);
        EXPECT_LE (now, target + 0.5f);
        previous = now;
        ++blocks;
    }
    EXPECT_GT (blocks, 3);
    EXPECT_LT (blocks, 5000);
}

TEST (ClassicDelay, SwitchingOnBeforeTheClearEndsBringsNoOldEcho)
{
    for (const bool switch_off : { false, true })
    {
        DelayDriver d (44100.0);
        d.time = 0.5f; // 22049 samples
        d.settle();
        auto l = impulse (2048), r = l;
        d.run (l, r); // the impulse is in the line, its echo still to come

        if (switch_off)
        {
            d.on = false;
            // These 768 samples are enough for the fade to reach 0 but not for the clear to
            // finish, which is the state the test needs before switching on again.
            std::vector<float> off_l (64 * 12, 0.0f), off_r = off_l; // fade out, then part of the clear
            d.run (off_l, off_r);
            EXPECT_EQ (d.delay.get_fade(), 0.0f);
            EXPECT_TRUE (d.delay.is_clear_pending());
            d.on = true;
        }

        // Long enough to include the moment the echo is due, about 20000 samples in without the
        // off period and about 19200 with it.
        std::vector<float> later_l (30000, 0.0f), later_r = later_l;
        d.run (later_l, later_r);
        EXPECT_FALSE (d.delay.is_clear_pending());
        double energy = 0.0;
        for (float v : later_l)
            energy += (double) v * v;
        if (switch_off)
            EXPECT_EQ (energy, 0.0);
        else
            EXPECT_GT (energy, 0.5); // the echo arrives when the delay stays on
    }
}

TEST (ClassicDelay, ClearBuffersSilencesAndSnapsToTheTargets)
{
    DelayDriver d (44100.0);
    d.time = 0.1f;
    d.feedback = 0.9f;
    d.settle();
    // At about 35 samples of delay and 0.9 feedback, the line fills with closely spaced repeats
    // that would be heard if any were left.
    auto l = impulse (4096), r = l;
    d.run (l, r);

    d.delay.Clear_Buffers();
    // -1 marks that there is no current time, so the next block takes its target directly.
    EXPECT_EQ (d.delay.get_current_time (0), -1.0f);
    d.time = 0.3f; // a new target: taken at once, no glide
    // The input is silent and longer than the new delay of about 2858 samples, so any sound left
    // in the line within that reach would show up in the output.
    std::vector<float> quiet_l (4096, 0.0f), quiet_r = quiet_l;
    d.run (quiet_l, quiet_r);
    EXPECT_NEAR (d.delay.get_current_time (0), std::pow (0.3, 4) * 352790.0, 0.05);
    for (float v : quiet_l)
        ASSERT_EQ (v, 0.0f);
}
