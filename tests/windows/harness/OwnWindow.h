// A top-level window of a test's own around a component, as the session's editor window is made:
// on the desktop only at the component's size and at its place, shown at once.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace sorbel_window
{
class OwnWindow
{
public:
    // `content` keeps its size; the window's client area has its top left at `topLeft` (the window
    // manager may shift it by its frame). The window is asked to show; the harness's input waits
    // until it does.
    OwnWindow (const juce::String& name, juce::Component& content, juce::Point<int> topLeft);

    // Whether the content still has the size it had when the window was made (a window manager
    // that imposed a size of its own would have resized it with the window).
    bool keepsItsSize() const;

    juce::DocumentWindow window;

private:
    juce::Component& content;
    juce::Rectangle<int> asked;
};
}
