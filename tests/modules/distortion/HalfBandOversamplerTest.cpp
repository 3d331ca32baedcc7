// The module's 16x oversampler against JUCE's maximum-quality polyphase IIR oversampler: the same
// upsampled and downsampled values, stereo and one-channel blocks mixed on one instance, with
// the upsampled signal changed in place in between, on buffers one float off 16-byte alignment.
#include "modules/distortion/HalfBandOversampler.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using sorbel::distortion::HalfBandOversampler;

TEST (HalfBandOversampler, GivesJuceOversamplersValuesForStereoAndMonoBlocks)
{
    constexpr size_t kMax = 64;
    using Juce = juce::dsp::Oversampling<float>;
    Juce reference (2, 4, Juce::filterHalfBandPolyphaseIIR, true, false);
    reference.initProcessing (kMax);
    HalfBandOversampler ours (kMax);
    EXPECT_EQ (ours.getOversamplingFactor(), reference.getOversamplingFactor());

    std::mt19937 rng (3);
    std::uniform_real_distribution<float> value (-1.5f, 1.5f);
    // Both sides get the same input in buffers of their own, each one float off alignment.
    std::vector<float> storage (4 * (kMax + 4));
    float* a[2] = { storage.data() + 1, storage.data() + 1 + (kMax + 4) };
    float* b[2] = { storage.data() + 1 + 2 * (kMax + 4), storage.data() + 1 + 3 * (kMax + 4) };
    for (int block = 0; block < 300; ++block)
    {
        const size_t n = block % 7 == 0 ? kMax : 1 + rng() % kMax;
        const size_t channels = block % 5 == 3 ? 1 : 2;
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < n; ++i)
                a[c][i] = b[c][i] = block % 11 == 10 ? 0.0f : value (rng); // silent blocks too
        juce::dsp::AudioBlock<float> theirs_in (a, channels, n), ours_in (b, channels, n);

        auto theirs_up = reference.processSamplesUp (theirs_in);
        auto ours_up = ours.processSamplesUp (ours_in);
        ASSERT_EQ (ours_up.getNumSamples(), theirs_up.getNumSamples());
        ASSERT_EQ (ours_up.getNumChannels(), theirs_up.getNumChannels());
        for (size_t c = 0; c < channels; ++c)
            for (size_t i = 0; i < 16 * n; ++i)
            {
                ASSERT_EQ (ours_up.getSample ((int) c, (int) i), theirs_up.getSample ((int) c, (int) i))
                    << "block " << block << " channel " << c << " sample " << i;
                // A fold applied in place, as the shaper does.
                const float x = theirs_up.getSample ((int) c, (int) i);
                const float y = x > 0.8f ? 1.6f - x : (x < -0.8f ? -1.6f - x : x);
                theirs_up.setSample ((int) c, (int) i, y);
                ours_up.setSample ((int) c, (int) i, y);
            }

        reference.processSamplesDown (theirs_in);
        ours.processSamplesDown (ours_in);
        for (size_t c = 0; c < channels; ++c)
            for (size_t i = 0; i < n; ++i)
                ASSERT_EQ (b[c][i], a[c][i]) << "block " << block << " channel " << c << " sample " << i;
        if (block == 150)
        {
            reference.reset();
            ours.reset();
        }
    }
}

// A reset leaves the oversampler as a fresh one, whatever it ran before: one that ran stereo and
// one-channel blocks of some lengths (and had its upsampled signal changed in place) is reset, and
// then gives a fresh instance's values to the bit for blocks of every length, one-channel blocks
// among them (their later stages also filter the other channel's buffers, so anything a reset
// left there would be heard once stereo blocks follow).
TEST (HalfBandOversampler, AResetLeavesItAsAFreshOneWhateverRanBefore)
{
    constexpr size_t kMax = 64;
    struct Case
    {
        size_t longest; // the history's blocks are 1..longest samples
        bool mono_first; // the history begins with one-channel blocks
    };
    for (const Case k : { Case { 0, false }, Case { 3, false }, Case { 17, true }, Case { kMax, false }, Case { kMax, true } })
    {
        HalfBandOversampler used (kMax), fresh (kMax);
        std::mt19937 rng (11);
        std::uniform_real_distribution<float> value (-1.5f, 1.5f);
        std::vector<float> x (2 * kMax), y (2 * kMax);
        const auto run = [&] (HalfBandOversampler& o, std::vector<float>& buffer, size_t n, size_t channels) {
            float* p[2] = { buffer.data(), buffer.data() + kMax };
            juce::dsp::AudioBlock<float> io (p, channels, n);
            auto up = o.processSamplesUp (io);
            for (size_t c = 0; c < channels; ++c)
                for (size_t i = 0; i < 16 * n; ++i)
                    up.setSample ((int) c, (int) i, 0.5f * up.getSample ((int) c, (int) i));
            o.processSamplesDown (io);
        };
        for (int block = 0; k.longest > 0 && block < 40; ++block)
        {
            const size_t n = 1 + rng() % k.longest;
            for (float& v : x)
                v = 4.0f * value (rng);
            run (used, x, n, k.mono_first && block < 20 ? 1 : 2);
        }
        used.reset();

        for (int block = 0; block < 60; ++block)
        {
            const size_t n = block % 4 == 0 ? kMax : 1 + rng() % kMax;
            const size_t channels = block < 10 || block % 3 == 1 ? 1 : 2;
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = y[i] = value (rng);
            run (used, x, n, channels);
            run (fresh, y, n, channels);
            for (size_t i = 0; i < x.size(); ++i)
                ASSERT_EQ (x[i], y[i]) << "history " << k.longest << " block " << block << " sample " << i;
        }
    }
}
