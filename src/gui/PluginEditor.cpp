// The editor shell.
#include "gui/PluginEditor.h"
#include "plugin/PluginProcessor.h"

NIRDAudioProcessorEditor::NIRDAudioProcessorEditor (NIRDAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    setSize (800, 600);
}

NIRDAudioProcessorEditor::~NIRDAudioProcessorEditor() = default;

void NIRDAudioProcessorEditor::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xff0a0c0e)); }
