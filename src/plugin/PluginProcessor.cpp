// Construction, shutdown and fixed answers of the host-facing processor.
#include "plugin/PluginProcessor.h"
#include "gui/PluginEditor.h"

NIRDAudioProcessor::NIRDAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    chain = std::make_unique<Engine_FX_Chain> (0, 0, -1, nullptr, nullptr);
}

NIRDAudioProcessor::~NIRDAudioProcessor() = default;

bool NIRDAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
           && layouts.getMainInputChannelSet().isDisabled();
}

void NIRDAudioProcessor::prepareToPlay (double, int) {}

void NIRDAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    buffer.clear();
}

juce::AudioProcessorEditor* NIRDAudioProcessor::createEditor() { return new NIRDAudioProcessorEditor (*this); }

void NIRDAudioProcessor::getStateInformation (juce::MemoryBlock&) {}

void NIRDAudioProcessor::setStateInformation (const void*, int) {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new NIRDAudioProcessor(); }
