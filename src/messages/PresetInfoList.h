// The interface's preset list, which it hands the engine (as the payload of a command) so that the
// next editor starts with it.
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

// The payload of cmd::preset_list: a heap holder of shared ownership of the list.
using PresetInfoHolder = std::shared_ptr<PresetInfoList>;
}
