// The editor shell: the interface end of the command rings.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class NIRDAudioProcessor;

class NIRDAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit NIRDAudioProcessorEditor (NIRDAudioProcessor&);
    ~NIRDAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;

private:
    NIRDAudioProcessor& processor;
};
