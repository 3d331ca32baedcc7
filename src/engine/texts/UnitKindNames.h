// Names of the kinds of the own unit codes, for menus, lists and diagnostic texts.
#pragma once

#include <juce_core/juce_core.h>

// Appends the kind name of `unit` (0..131) to `text`, or "-" for any other code.
void UNIT_getString_UNIT (juce::String& text, int unit);
