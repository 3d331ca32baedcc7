// A real popup menu of the interface's style, driven with X keys.
#include "gui/kit/CustomPopupMenu.h"
#include "gui/kit/Prompts.h"
#include "windows/harness/Menus.h"
#include "windows/harness/WindowSession.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace sorbel_window;

TEST (MenuWindow, ShowsTheStyleAndAnswersDownReturn)
{
    WindowSession s;
    CustomPopupMenu popup;
    popup.menu.addItem (1, "First");
    popup.menu.addItem (2, "Second", true, true);
    popup.menu.addItem (3, "Third", false);

    // The menu closes itself once no window of the process has had the focus for a moment (the
    // toolkit takes the application for one in the background). It opens once the editor's window
    // has the focus the window manager gives it, and the toolkit has taken that in, as a click on
    // the editor would leave it: a busy machine can hand the focus over later than the menu opens.
    // A window manager that runs late may still take the focus away while the menu is looked at;
    // the menu then closes with no answer, and it is opened again.
    struct CloseMenus
    {
        ~CloseMenus()
        {
            juce::PopupMenu::dismissAllActiveMenus();
            pump (20);
        }
    } closeMenus;
    constexpr int kOpenings = 5;
    // Each answer outlives the test body: a menu still open when an assertion ends the test answers
    // later, when the session closes it.
    auto chosen = std::make_shared<std::optional<int>>();
    juce::Component::SafePointer<juce::Component> menu;
    juce::Rectangle<int> area;
    juce::Image screen;
    int openings = 0;
    while (menu == nullptr && openings < kOpenings)
    {
        ++openings;
        ASSERT_TRUE (awaitFocus (s.editor())) << "the editor's window never had the focus";
        chosen = std::make_shared<std::optional<int>>();
        sorbel::gui::Prompts::current().showMenuAsync (popup.menu,
                                                       juce::PopupMenu::Options().withTargetComponent (&s.editor()),
                                                       [chosen] (int id) { *chosen = id; });
        ASSERT_TRUE (awaitState ([&] {
            menu = menuShowing (s.editor());
            return menu != nullptr || chosen->has_value();
        })) << "the menu never showed";
        pump (100);
        if (menu != nullptr)
        {
            area = menu->getScreenBounds();
            screen = captureScreen ("menu_open");
        }
        // Looked at only if it still shows where it stood, unanswered, once the screen was taken.
        if (menu == nullptr || chosen->has_value() || menu->getScreenBounds() != area)
        {
            menu = nullptr;
            juce::PopupMenu::dismissAllActiveMenus();
            ASSERT_TRUE (awaitState ([&chosen] { return chosen->has_value(); })) << "a closed menu never answered";
            EXPECT_EQ (**chosen, 0) << "the menu answered with nothing chosen";
        }
    }
    ASSERT_NE (menu, nullptr) << "the menu closed before it was looked at, " << openings << " times";

    ASSERT_TRUE (screen.isValid());
    // A point inside the menu's border, below its last item.
    const auto inside = juce::Point<int> (area.getX() + 3, area.getBottom() - 2);
    EXPECT_EQ (screen.getPixelAt (inside.x, inside.y).getARGB(), 0xff0a0c0eu);

    keys ({ "Down", "Return" });
    for (int i = 0; i < 500 && ! chosen->has_value(); ++i)
        pump (2);
    ASSERT_TRUE (chosen->has_value());
    EXPECT_EQ (**chosen, 1);
}
