// The chain's preset entry points as the processor drives them. Preset files, the preset element
// and the state chunk's content are built with the preset work; until then a load keeps the patch
// and reports the category it was asked for.
#include "engine/Engine_FX_Chain.h"

int Engine_FX_Chain::Load_TOVEK_Preset (const juce::String&, const juce::String&,
                                        std::unique_ptr<juce::XmlElement> document, int mode)
{
    preset_load_mode = mode;
    preset_loaded = true;
    if (document != nullptr)
        Load_XML_NIRD_PRESET (document->getFirstChildElement(), true, false);
    return preset_category;
}

void Engine_FX_Chain::fill_XML_NIRD_PRESET (juce::XmlElement*, int, bool, bool) {}

void Engine_FX_Chain::Load_XML_NIRD_PRESET (juce::XmlElement*, bool, bool) { preset_loaded = true; }
