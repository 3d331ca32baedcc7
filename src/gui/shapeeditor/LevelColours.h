// The colour of a node's level index (its record's default colour): the surface, the tool panel
// and the preview tiles draw a node in it when the record names no colour of its own.
#pragma once

#include <juce_core/juce_core.h>

// Levels 0 .. 9 are pale hues, 10 .. 19 darker ones; any other level is mid grey.
juce::uint32 _get_Level_Color (int level) noexcept;
