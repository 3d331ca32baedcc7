// Drawing rules the pattern-grid screen's two paint files share: paths fitted into boxes with their
// proportions kept, squares around a point, the screen's fonts and the level colours.
#pragma once

#include "gui/shapeeditor/PatternGridLattice.h"

namespace sorbel::patterngrid::drawing
{
// Maps `bounds` uniformly into `target`, centred; identity when either has no area.
juce::AffineTransform fitInto (const juce::Rectangle<float>& bounds, const juce::Rectangle<float>& target);
void fillFitted (juce::Graphics& g, const juce::Path& p, const juce::Rectangle<float>& target);
void strokeFitted (juce::Graphics& g, const juce::Path& p, const juce::Rectangle<float>& target, float thickness);
// The square of side `side` (at least 0) centred on `centre`.
juce::Rectangle<float> squareAt (juce::Point<float> centre, float side);
// The installed stand-in for the designed face in `style`, its size kept within 0.1 .. 10000.
juce::Font font (const char* style, float size);
juce::Colour level (int j, float alpha);
}
