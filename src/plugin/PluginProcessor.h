// The host-facing processor of one plug-in instance.
#pragma once

#include "engine/Engine_FX_Chain.h"
#include "plugin/CommandExchange.h"
#include "plugin/CommandPost.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

class NIRDAudioProcessor : public juce::AudioProcessor, public POST_COMMAND
{
public:
    NIRDAudioProcessor();
    ~NIRDAudioProcessor() override;

    const juce::String getName() const override { return "Sorbel"; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& dest) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    juce::String getPageFileName() const { return "AAXPageTable.xml"; }

    std::atomic<bool> editor_open { false };
    sorbel::CommandExchange rings;
    std::unique_ptr<Engine_FX_Chain> chain;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NIRDAudioProcessor)
};
