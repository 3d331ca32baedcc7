// Where the main component puts its children for a size: surface, top bar, shape-editor window and
// bottom keyboard. Single-precision products and quotients, truncated towards zero, as the layout
// has always computed them.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace sorbel::gui
{
struct MainLayout
{
    juce::Rectangle<int> surface, top_bar, shape_editor, keyboard;
    float key_width = 0.0f; // set only with the keyboard shown
};

// W, H: the component's size (both positive); ratio: the surface's width-to-height ratio.
MainLayout computeMainLayout (int W, int H, float ratio, bool keyboardShown);

// The surface's top edge: 3.1 % of the width with the keyboard, else the surface sits at the bottom.
int surfaceTop (int W, int H, float ratio, bool keyboardShown);
}
