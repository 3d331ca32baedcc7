// A prompt service for the menu benchmarks: installed while it lives, it answers every menu at
// once with "dismissed" and counts the items it was handed, so the menu's build cannot be skipped.
#pragma once

#include "gui/kit/Prompts.h"

struct CountingPrompts : sorbel::gui::Prompts
{
    CountingPrompts() { install (this); }
    ~CountingPrompts() override { install (nullptr); }

    int showMenu (juce::PopupMenu& menu, const juce::PopupMenu::Options&) override
    {
        items = 0;
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            ++items;
        return 0;
    }
    void showMenuAsync (juce::PopupMenu&, const juce::PopupMenu::Options&, std::function<void (int)>) override {}
    void showMessage (const juce::String&, const juce::String&) override {}
    void askOkCancel (const juce::String&, const juce::String&, std::function<void (bool)>) override {}
    void chooseFiles (const juce::String&, const juce::File&, const juce::String&, bool,
                      std::function<void (const juce::Array<juce::File>&)>) override {}

    int items = 0;
};
