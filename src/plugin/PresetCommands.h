// Preset commands of the interface: load (with the preset fade, or at once with a lock mode),
// save, plain random values, the preset list kept for the next editor, the factory install.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace sorbel
{
// One entry of the interface's preset list.
struct PresetInfo
{
    juce::String name, rank, path;
};

using PresetInfoList = juce::Array<PresetInfo>;

// The payload of command 1034: a heap holder of shared ownership of the list.
using PresetInfoHolder = std::shared_ptr<PresetInfoList>;
}
