// The modifier keys as the interface reads them at the moment of an action (not from an event).
// Tests put a source of their own in place of the keyboard, so a "held" key needs no real key.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace sorbel::gui
{
using ModifierSource = juce::ModifierKeys (*)();

// The keys held now: the framework's real-time reading unless a source was installed.
juce::ModifierKeys currentModifiers();

// The keys as the framework last saw them in an event, for code that polls (a timer): unlike the
// real-time reading it asks the display nothing and so never changes the framework's own record of
// the mouse buttons between events. An installed source answers here too.
juce::ModifierKeys polledModifiers();

// Installs a source (null restores the framework's reading). Message thread only.
void setModifierSource (ModifierSource source);
}
