// The oscillator warp through the VST3: with "Osc Warp On" every "Warp Mode" from 0 to 5 plays
// notes 24, 60 and 96 through the built-in document at their pitch (the strongest line is a
// harmonic of the note, in tune within a cent), and the output stays finite.
#include "SorbelInstance.h"
#include "support/ToneMeasure.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cmath>
#include <complex>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// Rendered as an offline bounce: each block waits for the wave bank the warp plays, so what is
// measured does not depend on how fast the machine builds it.
std::unique_ptr<juce::AudioPluginInstance> load_instance()
{
    auto p = sorbel_host_test::load_sorbel (kRate, kBlock);
    if (p != nullptr)
        p->setNonRealtime (true);
    return p;
}

void set_parameter (juce::AudioPluginInstance& p, const juce::String& name, float value)
{
    for (auto* param : p.getParameters())
        if (param->getName (100) == name)
            param->setValueNotifyingHost (value);
}

// Renders blocks, the note on at the first sample of the first block and off at the given block.
std::vector<float> play (juce::AudioPluginInstance& p, int note, int blocks, int offAt)
{
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, kBlock);
    for (int b = 0; b < blocks; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        if (b == offAt)
            midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
        buffer.clear();
        p.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + kBlock);
    }
    return out;
}

double magnitude_at (const std::vector<float>& x, size_t begin, size_t end, double f)
{
    return sorbel_test::tone_magnitude (x, begin, end, f, kRate);
}
}

TEST (RenderCoreHost, EveryShapeWarpAndModulationModePlaysInTune)
{
    auto p = load_instance();
    ASSERT_NE (p, nullptr);
    p->prepareToPlay (kRate, kBlock);
    set_parameter (*p, "Osc Warp On", 1.0f);
    set_parameter (*p, "Ws Per Osc", 1.0f);
    std::array<double, 6> brightness {};
    for (int mode = 0; mode <= 5; ++mode)
    {
        set_parameter (*p, "Warp Mode", (float) mode / 15.0f);
        for (int note : { 24, 60, 96 })
        {
            const auto out = play (*p, note, 120, 100); // 1.07 s held, then released
            const size_t begin = (size_t) (0.6 * kRate), end = (size_t) (1.05 * kRate);
            bool finite = true;
            for (float v : out)
                finite = finite && std::isfinite (v);
            ASSERT_TRUE (finite) << "mode " << mode << " note " << note;

            // The strongest of the first eight harmonics, against the points half-way between.
            const double f0 = 440.0 * std::pow (2.0, (note - 69) / 12.0);
            int best = 1;
            double best_mag = 0.0, between = 0.0;
            for (int k = 1; k <= 8 && (k + 0.5) * f0 < 20000.0; ++k)
            {
                if (const double m = magnitude_at (out, begin, end, k * f0); m > best_mag)
                {
                    best_mag = m;
                    best = k;
                }
                between = std::max (between, magnitude_at (out, begin, end, (k + 0.5) * f0));
            }
            EXPECT_GT (best_mag, 4.0 * between) << "mode " << mode << " note " << note;
            if (note == 60)
            {
                // Overtones against the fundamental: the built-in curve leaves modes 0 and 1 near
                // a sine, the modulation modes add overtones.
                double overtones = 0.0;
                for (int k = 2; k <= 6; ++k)
                    overtones += magnitude_at (out, begin, end, k * f0);
                brightness[(size_t) mode] = overtones / magnitude_at (out, begin, end, f0);
            }

            // Refined: the line sits on the harmonic within a cent.
            double lo = best * f0 * std::pow (2.0, -20.0 / 1200.0), hi = best * f0 * std::pow (2.0, 20.0 / 1200.0);
            for (int pass = 0; pass < 3; ++pass)
            {
                const double step = (hi - lo) / 20.0;
                double at = lo, top = -1.0;
                for (double f = lo; f <= hi; f += step)
                    if (const double m = magnitude_at (out, begin, end, f); m > top)
                    {
                        top = m;
                        at = f;
                    }
                lo = at - step;
                hi = at + step;
            }
            EXPECT_NEAR (1200.0 * std::log2 (0.5 * (lo + hi) / (best * f0)), 0.0, 1.0) << "mode " << mode << " note " << note;
        }
    }
    for (int mode = 2; mode <= 5; ++mode)
        EXPECT_GT (brightness[(size_t) mode], brightness[0] + 0.05) << mode;
    p->releaseResources();
}
