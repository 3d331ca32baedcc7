// The window tests' menu finders and watcher.
#include "windows/harness/Menus.h"

namespace sorbel_window
{
namespace
{
// The framework gives its popup menu windows this name, so a sub-menu's window passes too.
bool isMenu (juce::Component* c) { return c != nullptr && c->isShowing() && c->getName() == "menu"; }
}

juce::Component* menuShowing (juce::Component& owner)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); isMenu (c) && c != owner.getTopLevelComponent())
            return c;
    return nullptr;
}

int menuWindows()
{
    int n = 0;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        n += isMenu (desktop.getComponent (i)) ? 1 : 0;
    return n;
}

MenuWatcher::MenuWatcher (juce::Component& ownerIn, std::function<void (juce::Component&)> workIn)
    : owner (ownerIn), work (std::move (workIn))
{
    // Polls every 20 ms of real time; the virtual clock has no part in it.
    startTimer (20);
}

void MenuWatcher::timerCallback()
{
    if (auto* menu = menuShowing (owner))
    {
        // Stopped before the work runs: work that pumps the message loop would otherwise let a
        // further tick find the menu and run it again.
        stopTimer();
        ran = true;
        work (*menu);
    }
}
}
