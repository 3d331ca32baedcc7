// The factory presets as preset texts, written by tools/presets/PresetGen from
// tools/presets/factory_presets.txt; do not edit by hand.
#include "resources/FactoryPresets.h"

namespace
{
const char* const kTexts[] = {
    nullptr,
};
}

namespace sorbel::resources
{
FactoryPresetTable factoryPresets() noexcept { return { kTexts, 0 }; }
}
