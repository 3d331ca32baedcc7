// Random automation of every parameter through the built VST3, as a validator's automation step
// drives it: several sample rates and block sizes in one instance, released and prepared between
// them; every sample a number and the peak under +6 dBFS.
#include "SorbelInstance.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

TEST (HostAutomationFuzz, EveryParameterRandomEveryBlockStaysFiniteAndBounded)
{
    struct Setting
    {
        double rate;
        int block;
    };
    const Setting settings[] = { { 44100.0, 64 }, { 48000.0, 512 }, { 96000.0, 1024 } };
    const float sixDb = std::pow (10.0f, 6.0f / 20.0f);

    auto p = sorbel_host_test::load_sorbel (44100.0, 64);
    ASSERT_NE (p, nullptr);
    const auto& params = p->getParameters();
    ASSERT_GT (params.size(), 100);
    juce::Random r (0x4133aae);
    for (const auto& s : settings)
    {
        p->releaseResources();
        p->prepareToPlay (s.rate, s.block);
        juce::AudioBuffer<float> buffer (2, s.block);
        float peak = 0.0f;
        int nonFinite = 0;
        const int blocks = (int) (2.0 * s.rate / s.block);
        for (int b = 0; b < blocks; ++b)
        {
            for (auto* q : params)
            {
                const float c = r.nextFloat();
                q->setValue (c < 0.15f ? 0.0f : c < 0.3f ? 1.0f : r.nextFloat());
            }
            juce::MidiBuffer midi;
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);
            buffer.clear();
            p->processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < s.block; ++i)
                {
                    const float v = buffer.getSample (ch, i);
                    if (! std::isfinite (v))
                        ++nonFinite;
                    else
                        peak = std::max (peak, std::abs (v));
                }
        }
        EXPECT_EQ (nonFinite, 0) << s.rate << " Hz, " << s.block << " samples";
        EXPECT_LT (peak, sixDb) << s.rate << " Hz, " << s.block << " samples";
    }
    p->releaseResources();
}
