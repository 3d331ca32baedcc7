// The editor shell: the interface end of the command rings, and the drive that runs the engine
// from the message thread while the host delivers no audio blocks.
#pragma once

#include "messages/CommandPost.h"
#include "shapes/FastBezier.h"

#include <juce_audio_processors/juce_audio_processors.h>

class NIRDAudioProcessor;

class NIRDAudioProcessorEditor : public juce::AudioProcessorEditor,
                                 public POST_COMMAND,
                                 private juce::Timer
{
public:
    explicit NIRDAudioProcessorEditor (NIRDAudioProcessor&);
    ~NIRDAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;

    // One pass of the interface end: take the engine's records, then hand the editor's own.
    void exchangeWithEngine();

    // Engine steps on the message thread while the host is stopped; true when a block was run.
    bool driveStoppedHost();

    bool preferences[26] {};

    // The interface's own curve tables: the processor's are read by the audio thread's cache.
    std::unique_ptr<fast_Bezier> bezier;

private:
    void timerCallback() override;

    NIRDAudioProcessor& processor;
    std::vector<COMMAND_POST*> gathered;
    juce::AudioBuffer<float> drive_buffer { 2, 256 };
    juce::MidiBuffer drive_midi;
    juce::uint32 last_drive_ms = 0;
    uint64_t last_seen_block = 0;
    int stuck_ticks = 0;
};
