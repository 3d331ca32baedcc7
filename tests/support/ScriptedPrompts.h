// A prompt service for tests: it answers menus and choosers from queued answers and keeps what was
// asked, so no test waits on a window. Installed for its lifetime.
#pragma once

#include "gui/kit/Prompts.h"

#include <deque>
#include <vector>

namespace sorbel_test
{
class ScriptedPrompts : public sorbel::gui::Prompts
{
public:
    struct Asked
    {
        juce::String kind, title, text;
    };

    ScriptedPrompts() { install (this); }
    ~ScriptedPrompts() override { install (nullptr); }

    int showMenu (juce::PopupMenu& menu, const juce::PopupMenu::Options&) override
    {
        asked.push_back ({ "menu", {}, itemTexts (menu) });
        menus.push_back (menu);
        if (menu_chooser)
            return menu_chooser (menu);
        return next (menu_answers, 0);
    }
    void showMenuAsync (juce::PopupMenu& menu, const juce::PopupMenu::Options& options, std::function<void (int)> done) override
    {
        const int answer = showMenu (menu, options);
        juce::MessageManager::callAsync ([done = std::move (done), answer] { done (answer); });
    }
    void showMessage (const juce::String& title, const juce::String& text) override
    {
        asked.push_back ({ "message", title, text });
    }
    void askOkCancel (const juce::String& title, const juce::String& text, std::function<void (bool)> done) override
    {
        asked.push_back ({ "okcancel", title, text });
        const bool ok = next (ok_answers, 0) != 0;
        juce::MessageManager::callAsync ([done = std::move (done), ok] { done (ok); });
    }
    void chooseFiles (const juce::String& title, const juce::File&, const juce::String& filter, bool,
                      std::function<void (const juce::Array<juce::File>&)> done) override
    {
        asked.push_back ({ "files", title, filter });
        auto files = file_answers.empty() ? juce::Array<juce::File>() : file_answers.front();
        if (! file_answers.empty())
            file_answers.pop_front();
        juce::MessageManager::callAsync ([done = std::move (done), files] { done (files); });
    }

    void chooseFolder (const juce::String& title, const juce::File&, std::function<void (const juce::File&)> done) override
    {
        asked.push_back ({ "folder", title, {} });
        auto files = file_answers.empty() ? juce::Array<juce::File>() : file_answers.front();
        if (! file_answers.empty())
            file_answers.pop_front();
        const auto chosen = files.isEmpty() ? juce::File() : files.getFirst();
        juce::MessageManager::callAsync ([done = std::move (done), chosen] { done (chosen); });
    }

    // The menus shown, as built; a chooser, when set, answers a menu from its items.
    std::vector<juce::PopupMenu> menus;
    std::function<int (const juce::PopupMenu&)> menu_chooser;
    std::deque<int> menu_answers;
    std::deque<int> ok_answers; // 1 OK, 0 Cancel (the default)
    std::deque<juce::Array<juce::File>> file_answers;
    std::vector<Asked> asked;

private:
    static int next (std::deque<int>& answers, int fallback)
    {
        if (answers.empty())
            return fallback;
        const int v = answers.front();
        answers.pop_front();
        return v;
    }

    static juce::String itemTexts (const juce::PopupMenu& menu)
    {
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            texts.add (it.getItem().text);
        return texts.joinIntoString ("\n");
    }
};
}
