// The pattern grid's colours as the shape editor draws them: the rings of a grid shape's badge by
// kind (grey, amber, green, then white) and the badge of a shape by its level.
#pragma once

#include <juce_graphics/juce_graphics.h>

// Kind 0 grey, 1 amber, 2 green, any other white; alpha 0..1 (clamped).
juce::Colour ZEPH_get_colour (int kind, float alpha) noexcept;
// Level 1 amber, 2 green, any other grey, each a tenth of the way toward white; alpha as above.
juce::Colour ZEPH_get_level_colour (int level, float alpha) noexcept;
