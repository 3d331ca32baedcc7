// The glow drawn on every point of a curve display: a white dot with a long faint halo, computed
// once per surface size.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace sorbel::gui
{
// A square ARGB image of side `side` (nothing for 0 or less). Pixel (k, j) with c = side / 2,
// x = (k - c) / c, y = (j - c) / c and r = sqrt((x² + y²) / 2) is white at alpha
// (1.7 / r - 1.7) * 0.0055 limited to 0..1 (1 at r = 0), stored premultiplied.
juce::Image makeGlowSprite (int side);
}
