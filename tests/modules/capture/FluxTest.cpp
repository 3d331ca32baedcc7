// Dade: pitch from note, offset and scale, the scale's hold until the "16" division, trigger
// choices through the slot, the slice cut at the first firing frame, normalisation and noise.
#include "modules/capture/CaptureSlotFixture.h"
#include "modules/capture/Vorlo_FX_Flux.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;

// The module with constant streams the test sets by name.
struct Dade
{
    Vorlo_FX_Flux module { kRate };
    float note = 0.5f, pitch = 0.5f, noise = 0.0f, spread = 0.5f, dryWet = 1.0f;
    Vorlo_FX_Flux::Controls c;
    int triggers[67] {};

    Dade()
    {
        c.note = { &note, 0 };
        c.pitch = { &pitch, 0 };
        c.noise = { &noise, 0 };
        c.spread = { &spread, 0 };
        c.dry_wet = { &dryWet, 0 };
        c.on = true;
        c.trigger_choice = 13; // "Points", bit 0
    }

    void run (float* l, float* r, int n = 64) { module.filter (l, r, c, triggers, n); }

    // Runs `blocks` sub-blocks of a sine of amplitude a at f Hz, starting at frame `first`;
    // returns the output's left channel.
    std::vector<float> run_sine (int blocks, double f, float a, int64_t first = 0)
    {
        std::vector<float> out;
        float l[64], r[64];
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 64; ++i)
                l[i] = r[i] = a * (float) std::sin (2.0 * kPi * f * (double) (first + b * 64 + i) / kRate);
            run (l, r);
            out.insert (out.end(), l, l + 64);
        }
        return out;
    }

    void fire_at (int frame, int bit = 1)
    {
        std::fill (std::begin (triggers), std::end (triggers), 0);
        triggers[frame] = bit;
        triggers[66] = bit;
    }
    void no_triggers() { std::fill (std::begin (triggers), std::end (triggers), 0); }
};

float peak_of (const std::vector<float>& y, size_t from)
{
    float p = 0.0f;
    for (size_t i = from; i < y.size(); ++i)
        p = std::max (p, std::abs (y[i]));
    return p;
}
}

TEST (Dade, NoteAndPitchGiveTheFrequencyAndSliceLength)
{
    Dade d;
    d.fire_at (0);
    float l[64] {}, r[64] {};
    d.run (l, r);
    EXPECT_NEAR (d.module.get_frequency(), 329.628, 0.01);
    EXPECT_EQ (d.module.get_capture().get_count (1), 267);
}

TEST (Dade, ScalesSnapThePitchOffset)
{
    struct Case { int scale; float pitch; double note; };
    for (const Case k : { Case { 0, 0.56f, 64 + 5.76 }, Case { 1, 0.56f, 64.0 }, Case { 37, 0.56f, 70.0 },
                          Case { 1, 0.625f, 76.0 }, Case { 2, 0.56f, 71.0 } })
    {
        Dade d;
        d.c.scale = k.scale;
        d.pitch = k.pitch;
        float l[64] {}, r[64] {};
        d.run (l, r);
        const double expected = 440.0 * std::exp2 ((k.note - 69.0) / 12.0);
        EXPECT_NEAR (d.module.get_frequency(), expected, expected * 2e-3) << k.scale << " " << k.pitch;
    }
}

TEST (Dade, OnAScaleANewPitchWaitsForTheSixteenthDivision)
{
    Dade d;
    d.c.scale = 37;
    float l[64] {}, r[64] {};
    d.run (l, r);
    const double first = d.module.get_frequency();
    d.pitch = 0.6f;
    d.run (l, r);
    EXPECT_EQ (d.module.get_frequency(), first);
    d.fire_at (17, 256);
    d.run (l, r);
    EXPECT_GT (d.module.get_frequency(), first * 1.5);

    Dade free; // scale 0 follows at once
    free.run (l, r);
    free.pitch = 0.6f;
    free.run (l, r);
    EXPECT_GT (free.module.get_frequency(), first * 1.5);
}

TEST (Dade, TheSliceIsCutAtTheFirstFiringFrame)
{
    // Input frames carry their own ring index, so the slice's first frame tells where it was cut.
    Dade d;
    d.c.trigger_choice = 7; // "16", bit 8
    float l[64], r[64];
    int64_t frame = 0;
    const auto block = [&] {
        for (int i = 0; i < 64; ++i, ++frame)
            l[i] = r[i] = (float) frame;
        d.run (l, r);
    };
    for (int b = 0; b < 20; ++b)
        block();

    // The bit at a frame but not in the summary word: no slice.
    d.triggers[5] = 256;
    block();
    EXPECT_FALSE (d.module.get_capture().is_filled (1));

    d.no_triggers();
    d.triggers[5] = d.triggers[40] = d.triggers[66] = 256;
    block();
    ASSERT_TRUE (d.module.get_capture().is_filled (1));
    EXPECT_EQ (d.module.get_capture().slot_data (1, 0)[0], (float) (frame - 5 - 2 * 267));
}

TEST (Dade, TriggerChoicesThroughTheSlot)
{
    // With only the wet signal, the output stays silent until a slice has been captured.
    struct Case { float trigs; int firing; int silent; };
    for (const Case k : { Case { 1.0f, 1, 256 }, Case { 0.5f, 256, 1 }, Case { 0.0f, 0, 0x3FFF } })
    {
        for (int bit : { k.firing, k.silent })
        {
            if (bit == 0)
                continue;
            capture_test::SlotRig rig (11, kRate);
            rig.set (0, 0.5f);  // Note
            rig.set (1, 0.5f);  // Pitch
            rig.set (2, 0.5f);  // PS Fine
            rig.set (3, 0.0f);  // Noise
            rig.set (4, 0.5f);  // L/R
            rig.set (5, k.trigs);
            rig.set (6, 0.0f);  // Scale
            rig.set (7, 0.0f);  // Dade
            rig.set (8, 0.0f);  // Volume
            rig.set (9, 1.0f);  // Dry/Wet
            rig.set (10, 1.0f); // On
            float l[64], r[64];
            float loudest = 0.0f;
            for (int b = 0; b < 40; ++b)
            {
                rig.triggers.fill (0);
                if (b == 20)
                    rig.triggers[3] = rig.triggers[66] = bit;
                for (int i = 0; i < 64; ++i)
                    l[i] = r[i] = 0.5f * std::sin (0.047f * (float) (b * 64 + i));
                rig.run (l, r, 64);
                if (b > 20)
                    for (float v : l)
                        loudest = std::max (loudest, std::abs (v));
            }
            EXPECT_EQ (loudest > 0.1f, bit == k.firing) << k.trigs << " bit " << bit;
        }
    }
}

TEST (Dade, VolumeNormalisesTheCapturedPeak)
{
    struct Case { float volume; float expectedPeak; };
    for (const Case k : { Case { 1.0f, 1.0f }, Case { 0.0f, 0.3f }, Case { 0.5f, 0.65f } })
    {
        Dade d;
        d.c.volume = k.volume;
        d.no_triggers();
        d.run_sine (20, 329.628, 0.3f);
        d.fire_at (0);
        d.run_sine (1, 329.628, 0.3f, 20 * 64);
        d.no_triggers();
        const auto out = d.run_sine (40, 329.628, 0.3f, 21 * 64);
        EXPECT_NEAR (peak_of (out, 20 * 64), k.expectedPeak, 0.02f) << k.volume;
    }
}

TEST (Dade, EachSlotIsNormalisedToItsOwnPeakThroughTheCrossfade)
{
    // Captures go to slot 1, 0, 1, ...: a nearly silent slice lands in slot 0, then a loud one in
    // slot 1. While they crossfade, the loud one must not be raised by the quiet one's gain.
    Dade d;
    d.c.volume = 1.0f;
    int64_t at = 0;
    float loudest = 0.0f;
    for (float amplitude : { 0.5f, 0.001f, 0.9f })
    {
        d.no_triggers();
        d.run_sine (20, 329.628, amplitude, at);
        d.fire_at (0);
        const auto out = d.run_sine (21, 329.628, amplitude, at + 20 * 64);
        loudest = std::max (loudest, peak_of (out, 0));
        at += 41 * 64;
    }
    EXPECT_LE (loudest, 1.02f);
    EXPECT_GT (loudest, 0.95f);
}

TEST (Dade, NoiseBlend)
{
    struct Case { float noise; float minPeak; float maxPeak; };
    for (const Case k : { Case { 1.0f, 0.9f, 1.0f }, Case { 0.0f, 0.0f, 0.0f } })
    {
        Dade d;
        d.noise = k.noise;
        d.c.trigger_choice = 0; // nothing is ever captured: the wet signal is the noise alone
        const auto out = d.run_sine (40, 300.0, 0.5f);
        EXPECT_GE (peak_of (out, 256), k.minPeak) << k.noise; // after the 200-frame fade-in
        EXPECT_LE (peak_of (out, 256), k.maxPeak) << k.noise;
    }

    // The first processed sub-block fades in from silence.
    Dade d;
    d.noise = 1.0f;
    d.c.trigger_choice = 0;
    const auto out = d.run_sine (1, 300.0, 0.5f);
    EXPECT_LE (std::abs (out[0]), 1.0f / 64.0f * 0.005f + 1e-6f);
}

TEST (Dade, ConstantDryWetOfZeroLeavesTheInput)
{
    Dade d;
    d.dryWet = 0.0f;
    d.noise = 1.0f;
    const auto out = d.run_sine (4, 300.0, 0.5f);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ (out[i], 0.5f * (float) std::sin (2.0 * kPi * 300.0 * (double) i / kRate));
    EXPECT_EQ (d.module.get_fade_level(), 0.0f);
}
