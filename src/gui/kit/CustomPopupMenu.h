// A popup menu that carries the interface's popup style. One object serves one menu: build it just
// before showing and let it go when the menu has answered.
#pragma once

#include "gui/kit/PopupMenuLookAndFeel.h"

class CustomPopupMenu
{
public:
    CustomPopupMenu() { menu.setLookAndFeel (&look); }
    ~CustomPopupMenu() { menu.setLookAndFeel (nullptr); }
    CustomPopupMenu (const CustomPopupMenu&) = delete;
    CustomPopupMenu& operator= (const CustomPopupMenu&) = delete;

    // Declared before the look, so the look goes first; the destructor detaches it before that.
    juce::PopupMenu menu;

private:
    PopupMenuLookAndFeel look;
};
