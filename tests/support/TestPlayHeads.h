// Play heads for tests that drive a processor as a host would: one that plays from its sample
// count on at a fixed tempo (its musical position can run a little ahead of that tempo, as a host's
// rounding or a tempo ramp leaves it), and one that reports a stopped transport.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace sorbel_test
{
struct PlayingHead : juce::AudioPlayHead
{
    juce::int64 samples = 0;
    double bpm = 120.0;
    double rate = 48000.0;
    double drift = 1.0; // the musical position's pace against the tempo's
    TimeSignature signature { 4, 4 };

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setTimeSignature (signature);
        info.setIsPlaying (true);
        info.setTimeInSamples (samples);
        info.setTimeInSeconds ((double) samples / rate);
        info.setPpqPosition ((double) samples / rate * bpm / 60.0 * drift);
        return info;
    }
};

// A stopped host: parameter changes are not live automation while playing.
struct StoppedPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setIsPlaying (false);
        return info;
    }
};
}
