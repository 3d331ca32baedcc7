// The built VST3 loaded as a host loads it, for the host tests that play the instrument.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace sorbel_host_test
{
// The bundle folder that holds the built plug-in binary (…/Sorbel.vst3).
inline juce::File sorbel_bundle()
{
    return juce::File (SORBEL_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

// A fresh instance, or null when the bundle does not scan as exactly one plug-in.
inline std::unique_ptr<juce::AudioPluginInstance> load_sorbel (double rate, int block)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, sorbel_bundle().getFullPathName());
    if (found.size() != 1)
        return nullptr;
    juce::String error;
    return format.createInstanceFromDescription (*found[0], rate, block, error);
}

// The host parameter with this name, or null.
inline juce::AudioProcessorParameter* parameter_named (juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* q : p.getParameters())
        if (q->getName (128) == name)
            return q;
    return nullptr;
}
}
