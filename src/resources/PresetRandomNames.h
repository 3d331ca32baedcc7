// The words a random preset name is made of: two drawn independently make a name the save button
// offers. Generated from tools/presetnames/words.txt.
#pragma once

#include <array>

namespace sorbel::resources
{
constexpr int kPresetRandomNameCount = 5198;
extern const std::array<const char*, kPresetRandomNameCount> PRESET_RANDOM_NAMES;
}
