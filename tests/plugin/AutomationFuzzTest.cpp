// Random automation of every host parameter, as a validator's automation and parameter-fuzz steps
// drive a plug-in: seeded, through several sample rates and block sizes in one instance with
// releaseResources/prepareToPlay between them. Whatever the parameters do, every sample is a
// number and the peak stays under +6 dBFS, and nothing of one run (a NaN least of all) lasts into
// the next.
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct Setting
{
    double rate;
    int block;
};

// The rates and block sizes one instance walks through, as a validator does.
constexpr Setting kSettings[] = { { 44100.0, 64 }, { 48000.0, 512 }, { 96000.0, 1024 },
                                  { 44100.0, 128 }, { 48000.0, 256 } };

enum class Drive
{
    every_parameter_every_block, // all parameters random before each block, one held note
    validator_steps              // 32-sample calls, ten random parameters before each, a note per block
};

struct FuzzCase
{
    juce::int64 seed;
    Drive drive;
    double seconds; // of audio over all settings
};

const FuzzCase kCases[] = {
    { 0x4133aae, Drive::every_parameter_every_block, 20.0 },
    { 0x6524e34, Drive::every_parameter_every_block, 5.0 },
    { 0x4133aae, Drive::validator_steps, 5.0 },
    { 0x6524e34, Drive::validator_steps, 5.0 },
    { 7, Drive::every_parameter_every_block, 5.0 },
};

// Values as a fuzzer picks them: the ends often, anything between otherwise.
float fuzz_value (juce::Random& r)
{
    const float c = r.nextFloat();
    return c < 0.15f ? 0.0f : c < 0.3f ? 1.0f : r.nextFloat();
}

struct Findings
{
    float peak = 0.0f;
    int non_finite = 0;
};

void scan (const juce::AudioBuffer<float>& b, Findings& f)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const float v = b.getSample (ch, i);
            if (! std::isfinite (v))
                ++f.non_finite;
            else
                f.peak = std::max (f.peak, std::abs (v));
        }
}

void render_block (NIRDAudioProcessor& p, juce::AudioBuffer<float>& buffer, Drive drive, bool first, juce::Random& r)
{
    const auto& params = p.getParameters();
    const int n = buffer.getNumSamples();
    buffer.clear();
    if (drive == Drive::every_parameter_every_block)
    {
        for (auto* q : params)
            q->setValue (fuzz_value (r));
        juce::MidiBuffer midi;
        if (first)
            midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);
        p.processBlock (buffer, midi);
        return;
    }
    for (int done = 0; done < n; done += 32)
    {
        const int len = std::min (32, n - done);
        for (int j = 0; j < 10; ++j)
            params[r.nextInt (params.size())]->setValue (fuzz_value (r));
        juce::MidiBuffer midi;
        if (done == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);
        if (done + len >= n)
            midi.addEvent (juce::MidiMessage::noteOff (1, 64), len - 1);
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), 2, done, len);
        p.processBlock (piece, midi);
    }
}

class AutomationFuzz : public testing::TestWithParam<FuzzCase>
{
};

TEST_P (AutomationFuzz, OutputStaysFiniteAndUnderSixDecibelsOverFullScale)
{
    const auto& c = GetParam();
    const float sixDb = std::pow (10.0f, 6.0f / 20.0f);
    NIRDAudioProcessor p;
    ASSERT_GT (p.getParameters().size(), 100);
    juce::Random r (c.seed);
    const double share = c.seconds / (double) std::size (kSettings);
    for (const auto& s : kSettings)
    {
        p.releaseResources();
        p.prepareToPlay (s.rate, s.block);
        juce::AudioBuffer<float> buffer (2, s.block);
        Findings f;
        const int blocks = (int) (share * s.rate / s.block);
        for (int b = 0; b < blocks; ++b)
        {
            render_block (p, buffer, c.drive, b == 0, r);
            scan (buffer, f);
        }
        EXPECT_EQ (f.non_finite, 0) << s.rate << " Hz, " << s.block << " samples";
        EXPECT_LT (f.peak, sixDb) << s.rate << " Hz, " << s.block << " samples";
    }
}

INSTANTIATE_TEST_SUITE_P (SeedsAndDrives, AutomationFuzz, testing::ValuesIn (kCases));
}
