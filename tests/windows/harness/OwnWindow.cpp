// A test's own top-level window.
#include "windows/harness/OwnWindow.h"

namespace sorbel_window
{
OwnWindow::OwnWindow (const juce::String& name, juce::Component& contentIn, juce::Point<int> topLeft)
    : window (name, juce::Colours::black, 0, false), content (contentIn), asked (contentIn.getLocalBounds())
{
    // Made on the desktop at the framework's first size and grown before it shows, a window can be
    // mapped by a busy window manager at that first size and place (its frame at the screen's
    // corner), which the toolkit then takes over and hands on to the content: input aimed at the
    // content's own size then lands outside the window.
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (&content, true);
    window.setTopLeftPosition (topLeft);
    window.addToDesktop();
    window.setVisible (true);
}

bool OwnWindow::keepsItsSize() const { return content.getLocalBounds() == asked && window.getContentComponent() == &content; }
}
