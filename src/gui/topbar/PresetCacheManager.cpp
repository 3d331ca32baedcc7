// The preset cache.
#include "gui/topbar/PresetCacheManager.h"

void PresetCacheManager::loadCache()
{
    presets.clearQuick();
    const auto file = cacheFile();
    if (! file.existsAsFile())
        return;
    const auto parsed = juce::JSON::parse (file.loadFileAsString());
    const auto* array = parsed.getArray();
    if (array == nullptr)
        return;
    for (const auto& item : *array)
    {
        const auto name = item.getProperty ("name", {}).toString();
        if (name.isEmpty())
            continue;
        presets.add ({ name, item.getProperty ("rank", {}).toString(), item.getProperty ("path", {}).toString() });
    }
    std::stable_sort (presets.begin(), presets.end(), [] (const sorbel::PresetInfo& a, const sorbel::PresetInfo& b) {
        return a.name.compareIgnoreCase (b.name) < 0;
    });
}
