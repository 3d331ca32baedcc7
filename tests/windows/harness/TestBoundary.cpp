// The window tests' clean end of a test.
#include "windows/harness/TestBoundary.h"
#include "windows/harness/WindowSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace sorbel_window
{
namespace
{
// Long enough for a busy machine to delete a dismissed menu, short enough not to stall the run.
constexpr juce::uint32 kCloseGuardMs = 20000;

juce::String showingWindows()
{
    juce::StringArray names;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c->isShowing())
            names.add ("\"" + c->getName() + "\" at " + c->getScreenBounds().toString());
    return names.joinIntoString (", ");
}

bool buttonsHeld() { return juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown(); }
}

void TestBoundary::OnTestEnd (const testing::TestInfo&)
{
    // The server's own state: a press whose release never came keeps an implicit grab that routes
    // every later motion to the window that was pressed.
    if (buttonsHeld())
    {
        ADD_FAILURE() << "the test ended with a mouse button held";
        for (const char* button : { "1", "2", "3" })
            runWhilePumping ({ "xdotool", "mouseup", button });
    }
    juce::PopupMenu::dismissAllActiveMenus();
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    // Dismissed menus and boxes go on a later turn of the message loop.
    const auto leftBefore = showingWindows();
    if (! awaitState ([] { return showingWindows().isEmpty(); }, kCloseGuardMs))
        ADD_FAILURE() << "windows still show after the test: " << showingWindows() << " (at its end: " << leftBefore << ")";
}
}
