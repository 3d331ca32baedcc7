// The modifier keys as the interface reads them at the moment of an action (not from an event).
// Tests put a source of their own in place of the keyboard, so a "held" key needs no real key.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace sorbel::gui
{
using ModifierSource = juce::ModifierKeys (*)();

// The keys held now: the framework's real-time reading unless a source was installed.
juce::ModifierKeys currentModifiers();

// Installs a source (null restores the framework's reading). Message thread only.
void setModifierSource (ModifierSource source);
}
