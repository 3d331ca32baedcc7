// The top bar's two pictures, drawn here in code (512 x 115, white on transparent): the maker's
// logo, a wordmark built from strokes, and the external-link icon, an arrow leaving a box at the
// picture's right end. Both are kept in the framework's image cache, which makes each once.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace sorbel::gui::topbar_pictures
{
constexpr int kWidth = 512, kHeight = 115;

juce::Image logo();
juce::Image link_icon();

// The preset packs' menu icon (64 x 64, white on transparent): the outline of an open box with its
// two lid flaps folded out.
juce::Image pack_icon();
}
