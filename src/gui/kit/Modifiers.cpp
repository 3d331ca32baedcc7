// The modifier keys in use.
#include "gui/kit/Modifiers.h"

namespace sorbel::gui
{
namespace
{
// Null means the framework answers. Both readers look here on each call, so a newly installed
// source takes effect at once.
ModifierSource source = nullptr;
}

juce::ModifierKeys currentModifiers()
{
    return source != nullptr ? source() : juce::ModifierKeys::getCurrentModifiersRealtime();
}

juce::ModifierKeys polledModifiers()
{
    return source != nullptr ? source() : juce::ModifierKeys::currentModifiers;
}

void setModifierSource (ModifierSource s) { source = s; }
}
