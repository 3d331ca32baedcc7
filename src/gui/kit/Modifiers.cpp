// The modifier keys in use.
#include "gui/kit/Modifiers.h"

namespace sorbel::gui
{
namespace
{
ModifierSource source = nullptr;
}

juce::ModifierKeys currentModifiers()
{
    return source != nullptr ? source() : juce::ModifierKeys::getCurrentModifiersRealtime();
}

void setModifierSource (ModifierSource s) { source = s; }
}
