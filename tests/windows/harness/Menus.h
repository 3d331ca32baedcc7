// The framework's popup menus as the window tests find them on the desktop, and a watcher that
// works a menu from inside the menu's own modal loop.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace sorbel_window
{
// The menu window on the desktop (not the owner's window, nor a box), if one is showing.
juce::Component* menuShowing (juce::Component& owner);
// How many menu windows show (a sub-menu has its own).
int menuWindows();

// Watches for a menu window; once one shows (inside the menu's own modal loop) it runs `work` on it
// once.
struct MenuWatcher : juce::Timer
{
    MenuWatcher (juce::Component& owner, std::function<void (juce::Component&)> work);
    void timerCallback() override;

    juce::Component& owner;
    std::function<void (juce::Component&)> work;
    bool ran = false;
};
}
