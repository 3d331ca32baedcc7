// The pencil cursor of the curve surface's drawing modes: drawn here, its tip at the bottom-left
// corner (hot spot 0, 19).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace sorbel::shapeeditor
{
// The 20 x 20 picture of the cursor (built once).
const juce::Image& pencilCursorImage();
juce::MouseCursor pencilCursor();
}
