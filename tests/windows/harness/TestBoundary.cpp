// The window tests' clean end of a test.
#include "windows/harness/TestBoundary.h"
#include "windows/harness/Menus.h"
#include "windows/harness/WindowSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace sorbel_window
{
namespace
{
// Long enough for a busy machine to delete a window, short enough not to stall the run.
constexpr juce::uint32 kCloseGuardMs = 20000;
}

juce::String showingWindows()
{
    juce::StringArray names;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c->isShowing())
            names.add ("\"" + c->getName() + "\" at " + c->getScreenBounds().toString());
    return names.joinIntoString (", ");
}

Leftovers closeWhatWasLeft (juce::uint32 guardMs)
{
    Leftovers left;
    left.windows = showingWindows();
    // The server's own state: a press whose release never came keeps an implicit grab that routes
    // every later motion to the window that was pressed.
    left.buttonHeld = juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown();
    if (left.buttonHeld)
    {
        for (const char* button : { "1", "2", "3" })
            runWhilePumping ({ "xdotool", "mouseup", button });
        // The toolkit ends its drag once a window of ours hears the release; with none left it ends
        // it at the next event it handles.
        if (juce::ComponentPeer::getNumPeers() > 0)
            awaitState ([] { return ! juce::Desktop::getInstance().getMainMouseSource().isDragging(); }, guardMs);
    }
    juce::PopupMenu::dismissAllActiveMenus();
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    // Dismissed menus and boxes go on a later turn of the message loop.
    awaitState ([] { return menuWindows() == 0 && juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; },
                guardMs);
    return left;
}

void TestBoundary::OnTestEnd (const testing::TestInfo&)
{
    const auto left = closeWhatWasLeft();
    // The test's own windows have gone with it; a box or window that still shows was left.
    awaitState ([] { return showingWindows().isEmpty(); }, kCloseGuardMs);
    if (left.buttonHeld)
        ADD_FAILURE() << "the test ended with a mouse button held";
    if (const auto still = showingWindows(); still.isNotEmpty())
        ADD_FAILURE() << "windows still show after the test: " << still << " (at its end: " << left.windows << ")";
}
}
