// A prompt service for tests: it answers menus and choosers from queued answers and keeps what was
// asked, so no test waits on a window. Installed for its lifetime.
#pragma once

#include "gui/kit/Prompts.h"

#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

namespace sorbel_test
{
// Logs each question in `asked` and answers it from the queue for its type; file and folder
// choosers share one. A test fills the queues first, runs the code that asks, then reads the logs.
// The immediate calls return their answer, while those with a callback take it at once but deliver
// it through the message loop, which must run before the caller hears it. An empty queue counts as
// a cancelled prompt.
class ScriptedPrompts : public sorbel::gui::Prompts
{
public:
    // What `text` holds depends on the kind: the message of a box, the filter of a file chooser,
    // the item texts of a menu, nothing for a folder.
    struct Asked
    {
        juce::String kind, title, text;
    };
    // One entry of a shown menu as the user would see it; a separator has no text and id 0.
    struct Item
    {
        juce::String text;
        int id = 0;
        bool enabled = true, ticked = false, separator = false;
        std::vector<Item> sub;
    };

    // The destructor installs null, not the service that was there before, so two of these must
    // not overlap: the end of one would also remove the other.
    ScriptedPrompts() { install (this); }
    ~ScriptedPrompts() override { install (nullptr); }

    int showMenu (juce::PopupMenu& menu, const juce::PopupMenu::Options&) override
    {
        // The tree is taken before during_menu runs, so at() already finds this menu from inside
        // that hook. `asked` and `menus` are filled after it, so prompts raised by the hook stand
        // ahead of this menu there.
        menu_trees.push_back (tree (menu));
        if (during_menu)
            during_menu();
        asked.push_back ({ "menu", {}, itemTexts (menu) });
        menus.push_back (menu);
        // A chooser takes precedence and leaves menu_answers untouched. With neither, the result
        // is 0, which JUCE also returns for a dismissed menu.
        if (menu_chooser)
            return menu_chooser (menu);
        return next (menu_answers, 0);
    }
    void showMenuAsync (juce::PopupMenu& menu, const juce::PopupMenu::Options& options, std::function<void (int)> done) override
    {
        // The answer is settled here, during_menu included, and only `done` waits for the message
        // loop, so answers are used up in the order of the asking.
        const int answer = showMenu (menu, options);
        juce::MessageManager::callAsync ([done = std::move (done), answer] { done (answer); });
    }
    void showMessage (const juce::String& title, const juce::String& text) override
    {
        asked.push_back ({ "message", title, text });
    }
    bool askOkCancelNow (const juce::String& title, const juce::String& text) override
    {
        asked.push_back ({ "okcancel", title, text });
        return next (ok_answers, 0) != 0;
    }
    juce::File chooseFileNow (const juce::String& title, const juce::File& folder, const juce::String& filter) override
    {
        asked.push_back ({ "file", title, filter });
        start_folders.add (folder);
        // One queue entry answers one chooser, whatever its length: with { a, b } queued, a is
        // returned and b is dropped with the entry. An empty entry, like an empty queue, gives an
        // empty File.
        auto files = file_answers.empty() ? juce::Array<juce::File>() : file_answers.front();
        if (! file_answers.empty())
            file_answers.pop_front();
        return files.isEmpty() ? juce::File() : files[0];
    }
    std::optional<juce::String> askTextNow (const juce::String& title, const juce::String& message, const juce::String&,
                                            const juce::String&) override
    {
        asked.push_back ({ "text", title, message });
        if (text_answers.empty())
            return std::nullopt;
        auto answer = text_answers.front();
        text_answers.pop_front();
        return answer;
    }
    void openWebPage (const juce::String& url) override { pages.add (url); }
    void revealFile (const juce::File& file) override { revealed.add (file); }

    // The entry at `path` of the last menu (indices into each level).
    const Item& at (std::initializer_list<int> path) const
    {
        // Separators count as entries: { 2, 0 } is the first entry in the submenu of the third.
        // The path needs at least one index, and a menu must have been shown.
        const std::vector<Item>* level = &menu_trees.back();
        const Item* item = nullptr;
        for (int k : path)
        {
            item = &(*level)[(size_t) k];
            level = &item->sub;
        }
        return *item;
    }

    void askOkCancel (const juce::String& title, const juce::String& text, std::function<void (bool)> done) override
    {
        asked.push_back ({ "okcancel", title, text });
        const bool ok = next (ok_answers, 0) != 0;
        juce::MessageManager::callAsync ([done = std::move (done), ok] { done (ok); });
    }
    // The text form: answered from text_answers (no answer left: Cancel), later, as a real box is.
    void askText (const sorbel::gui::TextForm& form, std::function<void (bool, const juce::String&)> done) override
    {
        asked.push_back ({ "text", form.title, form.message });
        text_forms.push_back (form);
        // An entry holding an empty string is still OK, with an empty text; only nullopt or an
        // empty queue is Cancel. The text is copied before the pop destroys the entry.
        const bool ok = ! text_answers.empty() && text_answers.front().has_value();
        const auto text = ok ? *text_answers.front() : juce::String();
        if (! text_answers.empty())
            text_answers.pop_front();
        juce::MessageManager::callAsync ([done = std::move (done), ok, text] { done (ok, text); });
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
    std::deque<std::optional<juce::String>> text_answers; // a text: OK with it; nullopt: Cancel
    std::vector<sorbel::gui::TextForm> text_forms;       // every text form shown
    std::vector<Asked> asked;
    std::vector<std::vector<Item>> menu_trees;  // every menu shown, as a tree
    std::function<void()> during_menu;          // runs while a menu is "open" (inside its modal loop)
    juce::StringArray pages;
    juce::Array<juce::File> revealed;
    // Filled by chooseFileNow alone; the callback choosers ignore their folder.
    juce::Array<juce::File> start_folders;

private:
    static int next (std::deque<int>& answers, int fallback)
    {
        if (answers.empty())
            return fallback;
        const int v = answers.front();
        answers.pop_front();
        return v;
    }

    static std::vector<Item> tree (const juce::PopupMenu& menu)
    {
        std::vector<Item> items;
        // The iterator stays on one level by default, so submenus are reached by the recursion
        // below and keep their nesting.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& m = it.getItem();
            Item item { m.text, m.itemID, m.isEnabled, m.isTicked, m.isSeparator, {} };
            if (m.subMenu != nullptr)
                item.sub = tree (*m.subMenu);
            items.push_back (std::move (item));
        }
        return items;
    }

    // Covers the top level only, one line per entry; a separator leaves an empty line.
    static juce::String itemTexts (const juce::PopupMenu& menu)
    {
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            texts.add (it.getItem().text);
        return texts.joinIntoString ("\n");
    }
};
}
