// The sub oscillators of the built-in document through the VST3: with the main oscillator off,
// "Sub -1" plays the held note an octave down and "Sub -2" two octaves down, each alone or both.
#include "SorbelInstance.h"
#include "support/ToneMeasure.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

std::unique_ptr<juce::AudioPluginInstance> load_instance() { return sorbel_host_test::load_sorbel (kRate, kBlock); }

// Amplitude of frequency f over x[begin, end), Hann-windowed.
double magnitude_at (const std::vector<float>& x, size_t begin, size_t end, double f)
{
    return sorbel_test::tone_magnitude (x, begin, end, f, kRate);
}

// The strongest frequency between lo and hi Hz, found from 0.5 Hz steps.
double strongest (const std::vector<float>& x, size_t begin, size_t end, double lo, double hi)
{
    return sorbel_test::strongest_tone (x, begin, end, lo, hi, kRate, 0.5);
}
}

TEST (SubOscillatorHost, SubSlotsPlayTheNoteOneAndTwoOctavesDown)
{
    struct Case { bool sub1, sub2; };
    for (const auto& c : { Case { true, false }, Case { false, true }, Case { true, true } })
    {
        auto p = load_instance();
        ASSERT_NE (p, nullptr);
        auto* main_on = sorbel_host_test::parameter_named (*p, "Vavuvurarer Osc On");
        auto* sub1 = sorbel_host_test::parameter_named (*p, "Sub -1");
        auto* sub2 = sorbel_host_test::parameter_named (*p, "Sub -2");
        ASSERT_TRUE (main_on != nullptr && sub1 != nullptr && sub2 != nullptr);
        main_on->setValueNotifyingHost (0.0f);
        sub1->setValueNotifyingHost (c.sub1 ? 1.0f : 0.0f);
        sub2->setValueNotifyingHost (c.sub2 ? 1.0f : 0.0f);
        p->prepareToPlay (kRate, kBlock);

        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, kBlock);
        for (int b = 0; b < (int) (2.0 * kRate) / kBlock; ++b)
        {
            juce::MidiBuffer midi;
            if (b == 2)
                midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);
            buffer.clear();
            p->processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + kBlock);
        }
        const size_t begin = (size_t) (0.9 * kRate), end = out.size();
        for (size_t i = begin; i < end; ++i)
            ASSERT_TRUE (std::isfinite (out[i]));

        const double at_220 = magnitude_at (out, begin, end, 220.0);
        const double at_110 = magnitude_at (out, begin, end, 110.0);
        const double floor = magnitude_at (out, begin, end, 160.0);
        SCOPED_TRACE (juce::String (c.sub1 ? "Sub -1 " : "") + (c.sub2 ? "Sub -2" : ""));
        EXPECT_GT (std::max (at_220, at_110), 1e-3); // the subs sound
        // Each sub sounds at its octave over a quiet spectrum between them. A sub that is off
        // leaves its octave far below the other (the effects after the subs may add a faint
        // second harmonic of the lower one).
        if (c.sub1)
        {
            EXPECT_GT (at_220, 10.0 * floor) << at_220 << " vs " << floor;
        }
        else
        {
            EXPECT_LT (at_220, 0.05 * at_110);
        }
        if (c.sub2)
        {
            EXPECT_GT (at_110, 10.0 * floor) << at_110 << " vs " << floor;
        }
        else
        {
            EXPECT_LT (at_110, 0.05 * at_220);
        }
        if (c.sub1 != c.sub2)
        {
            const double expected = c.sub1 ? 220.0 : 110.0;
            const double f = strongest (out, begin, end, expected * 0.8, expected * 1.25);
            EXPECT_NEAR (1200.0 * std::log2 (f / expected), 0.0, 1.0) << f << " Hz";
        }
        p->releaseResources();
    }
}
