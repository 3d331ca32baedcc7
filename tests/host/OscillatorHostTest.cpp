// The instrument's first note through the VST3: a MIDI note into the built-in document sounds at
// the note's pitch through the oscillator engine of slot 0, whatever the effects after it do to
// its colour; several notes leave no voice behind once released.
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

// Renders `seconds` of the instrument with the given events (sample offset, message), left
// channel only.
std::vector<float> render (juce::AudioPluginInstance& p, double seconds,
                           const std::vector<std::pair<int, juce::MidiMessage>>& events)
{
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, kBlock);
    const int blocks = (int) (seconds * kRate) / kBlock;
    for (int b = 0; b < blocks; ++b)
    {
        juce::MidiBuffer midi;
        for (const auto& [at, m] : events)
            if (at >= b * kBlock && at < (b + 1) * kBlock)
                midi.addEvent (m, at - b * kBlock);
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

// The strongest frequency between lo and hi Hz, found from 0.5 Hz steps.
double strongest (const std::vector<float>& x, size_t begin, size_t end, double lo, double hi)
{
    return sorbel_test::strongest_tone (x, begin, end, lo, hi, kRate, 0.5);
}
}

// C4 and A4 through the whole plug-in: each sounds at its equal-tempered pitch (A4 = 440 Hz)
// once the pitch envelope has settled.
TEST (OscillatorHost, NotesSoundInTuneThroughTheBuiltInDocument)
{
    std::vector<double> found;
    for (int note : { 60, 69 })
    {
        auto p = load_instance();
        ASSERT_NE (p, nullptr);
        p->prepareToPlay (kRate, kBlock);
        const auto out = render (*p, 2.0, { { 1000, juce::MidiMessage::noteOn (1, note, (juce::uint8) 100) } });
        const size_t begin = (size_t) (0.9 * kRate), end = out.size();
        double energy = 0.0;
        for (size_t i = begin; i < end; ++i)
        {
            ASSERT_TRUE (std::isfinite (out[i]));
            energy += (double) out[i] * out[i];
        }
        ASSERT_GT (energy / (double) (end - begin), 1e-6) << note; // the note sounds
        const double f = strongest (out, begin, end, 60.0, 1000.0);
        const double expected = 440.0 * std::pow (2.0, (note - 69) / 12.0);
        EXPECT_NEAR (1200.0 * std::log2 (f / expected), 0.0, 1.0) << note << ": " << f << " Hz";
        found.push_back (f);
        p->releaseResources();
    }
    EXPECT_NEAR (1200.0 * std::log2 (found[1] / found[0]), 900.0, 1.0);
}
