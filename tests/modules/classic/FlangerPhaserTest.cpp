// Flanger and phaser: delay and break-frequency mapping, feedback limits, loop sign, stereo spread
// and the slew-limited mix.
#include "ClassicTestSupport.h"

#include "modules/classic/Vorlo_FX_Flanger.h"
#include "modules/classic/Vorlo_FX_Phaser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using classic_test::amplitude_at;
using FxStream = sorbel::classic::FxStream;

struct FlangerDriver
{
    explicit FlangerDriver (double rate) : flanger (rate) {}

    float position = 0.0f, feedback = 0.0f, dry_wet = 1.0f, lr = 0.5f, sign = 1.0f;

    void run (std::vector<float>& l, std::vector<float>& r)
    {
        flanger.filter (l.data(), r.data(), &position, 0, &feedback, 0, &dry_wet, 0, &lr, 0, sign,
                        true, (int64_t) l.size());
    }

    // Silence until the mix has reached the wet side and the fade is done.
    void settle()
    {
        std::vector<float> l (10240, 0.0f), r (10240, 0.0f);
        run (l, r);
    }

    Vorlo_FX_Flanger flanger;
};

// First moment of a wet response: the delay of an impulse through an interpolating read. Sample
// 0 is left out, where the last 1e-4 of dry signal sits.
double centroid (const std::vector<float>& s)
{
    double sum = 0.0, moment = 0.0;
    for (size_t i = 1; i < s.size(); ++i)
    {
        sum += s[i];
        moment += (double) i * s[i];
    }
    return moment / sum;
}

struct PhaserDriver
{
    explicit PhaserDriver (double rate) : phaser (rate) {}

    float position = 0.0f, feedback = 0.0f, lr = 0.5f, dry_wet = 1.0f;

    void run (std::vector<float>& l, std::vector<float>& r)
    {
        phaser.filter (l.data(), r.data(), (int) l.size(), { &position, 0 }, { &feedback, 0 },
                       { &lr, 0 }, { &dry_wet, 0 }, true);
    }

    Vorlo_FX_Phaser phaser;
};

// Notch of input + six-stage all-pass output: where each stage turns the phase by 90 degrees,
// tan(w / 2) = break value.
double notch_frequency (float breakValue, double rate)
{
    return std::atan ((double) breakValue) * rate / juce::MathConstants<double>::pi;
}
}

TEST (ClassicFlanger, PositionAndSpreadSetTheDelays)
{
    const double rate = 44100.0;
    const double lo = 0.0005 * rate, hi = 0.0025 * rate, range = hi - lo;
    struct Case { float position, lr; double left, right; };
    for (const auto c : { Case { 0.0f, 0.5f, lo + 0.001 * range + 1, lo + 0.001 * range + 1 },
                          Case { 1.0f, 0.5f, hi + 1, hi + 1 },
                          Case { 0.5f, 0.0f, hi + 1, lo + 0.001 * range + 1 },
                          Case { 0.3f, 0.5f, lo + 0.3 * range + 1, lo + 0.3 * range + 1 } })
    {
        FlangerDriver d (rate);
        d.position = c.position;
        d.lr = c.lr;
        d.settle();
        std::vector<float> l (512, 0.0f), r (512, 0.0f);
        l[0] = r[0] = 1.0f;
        d.run (l, r);
        EXPECT_NEAR (centroid (l), c.left, 1e-3) << c.position << " " << c.lr;
        EXPECT_NEAR (centroid (r), c.right, 1e-3) << c.position << " " << c.lr;
    }
}

TEST (ClassicFlanger, FeedbackAboveTheLimitActsAsTheLimit)
{
    const auto input = classic_test::noise (4096, 3);
    std::vector<std::vector<float>> outputs;
    for (const float fb : { 0.95f, 1.0f, 7.0f, 0.9f })
    {
        FlangerDriver d (48000.0);
        d.position = 0.4f;
        d.feedback = fb;
        auto l = input, r = input;
        d.run (l, r);
        outputs.push_back (l);
    }
    EXPECT_EQ (outputs[0], outputs[1]);
    EXPECT_EQ (outputs[0], outputs[2]);
    EXPECT_NE (outputs[0], outputs[3]);
}

TEST (ClassicFlanger, InvertThroughTheSlotFlipsTheLoop)
{
    struct Case { float invert; float sign; };
    for (const auto c : { Case { 0.0f, 1.0f }, Case { 0.49f, 1.0f }, Case { 0.5f, -1.0f }, Case { 1.0f, -1.0f } })
    {
        classic_test::SlotRig rig (3, 44100.0);
        rig.set (0, 0.0f); // Position
        rig.set (1, 0.0f); // Feedback
        rig.set (2, c.invert);
        rig.set (3, 0.5f); // L/R
        rig.set (4, 1.0f); // Dry/Wet
        rig.set (5, 1.0f); // On
        std::vector<float> l (10240, 0.0f), r (10240, 0.0f);
        rig.run_signal (l, r);
        std::vector<float> il (256, 0.0f), ir (256, 0.0f);
        il[0] = ir[0] = 1.0f;
        rig.run_signal (il, ir);
        double sum = 0.0;
        for (float v : il)
            sum += v;
        EXPECT_NEAR (sum, c.sign, 1e-3) << c.invert;
    }
}

TEST (ClassicModulation, MixFollowsTheTargetOverTenThousandSamples)
{
    FlangerDriver f (44100.0);
    PhaserDriver p (44100.0);
    std::vector<float> l (9984, 0.0f), r (9984, 0.0f);
    f.run (l, r);
    p.run (l, r);
    EXPECT_LT (f.flanger.get_mix(), 0.9999f);
    EXPECT_GT (f.flanger.get_mix(), 0.99f);
    EXPECT_LT (p.phaser.get_mix(), 0.9999f);
    EXPECT_GT (p.phaser.get_mix(), 0.99f);
    std::vector<float> more (64, 0.0f), more_r (64, 0.0f);
    f.run (more, more_r);
    p.run (more, more_r);
    EXPECT_GE (f.flanger.get_mix(), 0.9999f);
    EXPECT_GE (p.phaser.get_mix(), 0.9999f);

    // A rate change starts the flanger's mix again from the dry side.
    f.flanger.set_Samplerate (48000.0);
    EXPECT_EQ (f.flanger.get_mix(), 0.0f);
}

TEST (ClassicPhaser, NotchSitsWherePositionPutsTheBreakFrequency)
{
    const double rate = 44100.0;
    struct Case { float position, lr; double w_left, w_right; };
    const double lo = 50.0 / 22050.0, hi = 5000.0 / 22050.0;
    for (const auto c : { Case { 0.0f, 0.5f, lo, lo }, Case { 1.0f, 0.5f, hi, hi },
                          Case { 0.5f, 0.0f, hi, lo }, Case { 0.5f, 1.0f, lo, hi } })
    {
        for (int side = 0; side < 2; ++side)
        {
            const double w = side == 0 ? c.w_left : c.w_right;
            const double f = notch_frequency ((float) w, rate);
            for (const double probe : { f, 2.0 * f })
            {
                PhaserDriver d (rate);
                d.position = c.position;
                d.lr = c.lr;
                auto l = classic_test::sine (probe, rate, 88200), r = l;
                d.run (l, r);
                const auto& out = side == 0 ? l : r;
                const double a = amplitude_at (out, probe, rate, 44100, 44100);
                if (probe == f)
                    EXPECT_LT (a, 0.01) << c.position << " " << c.lr << " side " << side;
                else
                    EXPECT_GT (a, 0.2) << c.position << " " << c.lr << " side " << side;
            }
        }
    }
}

TEST (ClassicPhaser, FeedbackIsLimitedAndTheLoopStaysBounded)
{
    const auto input = classic_test::noise (8192, 5, 100.0f);
    std::vector<std::vector<float>> outputs;
    for (const float fb : { 0.9f, 1.0f, 50.0f })
    {
        PhaserDriver d (48000.0);
        d.position = 0.3f;
        d.feedback = fb;
        auto l = input, r = input;
        d.run (l, r);
        // Each stage adds at most its clamped state to what it passes on.
        for (size_t i = 0; i < l.size(); ++i)
            ASSERT_LE (std::fabs (l[i]), 2.0f * std::fabs (input[i]) + 70.0f);
        outputs.push_back (l);
    }
    EXPECT_EQ (outputs[0], outputs[1]);
    EXPECT_EQ (outputs[0], outputs[2]);
}

// The oscillator module clears its flanger through two rate changes after a load; what the lines
// held before may never be heard after it. Two flangers with the same history of settings but
// different audio in it (one cleared a second time with nothing run between) are cleared and fed
// the same input: the same output to the bit.
TEST (ClassicFlanger, NothingInTheLinesBeforeAClearIsHeardAfterIt)
{
    constexpr double kRate = 48000.0;
    const auto clear = [] (FlangerDriver& d) {
        d.flanger.set_Samplerate (0.0);
        d.flanger.set_Samplerate (kRate);
    };
    for (const int clears : { 1, 2 })
    {
        std::vector<std::vector<float>> heard;
        for (const float scale : { 0.9f, 0.2f })
        {
            FlangerDriver d (kRate);
            d.position = 0.7f;
            d.feedback = 0.8f;
            clear (d); // an earlier load: the history is the one between two clears
            // Longer than the ring: the reads after the clear, behind the write position, meet
            // what the history wrote.
            std::vector<float> l (Vorlo_FX_Flanger::kRingSize + 1000), r (l.size());
            for (size_t i = 0; i < l.size(); ++i)
            {
                l[i] = scale * std::sin (0.05f * (float) i * (1.0f + scale));
                r[i] = -l[i];
            }
            d.run (l, r);
            for (int c = 0; c < clears; ++c)
                clear (d);
            std::vector<float> out;
            for (int block = 0; block < 40; ++block)
            {
                std::vector<float> bl (64), br (64);
                bl[0] = br[3] = block == 0 ? 1.0f : 0.0f; // an impulse, then its echoes
                d.run (bl, br);
                out.insert (out.end(), bl.begin(), bl.end());
                out.insert (out.end(), br.begin(), br.end());
            }
            heard.push_back (out);
        }
        ASSERT_EQ (heard[0].size(), heard[1].size());
        for (size_t i = 0; i < heard[0].size(); ++i)
            ASSERT_EQ (heard[0][i], heard[1][i]) << "clears " << clears << " sample " << i;
    }
}
