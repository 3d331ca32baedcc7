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

    // An open menu closes itself once no window of the process has had the focus for a moment (the
    // toolkit takes the application for one in the background): the menu opens once the editor's
    // window has the focus the window manager gives it, as a click on the editor would leave it. A
    // busy machine can hand the focus over later than the menu opens.
    ASSERT_TRUE (awaitState ([&s] {
        auto* peer = s.editor().getPeer();
        return peer != nullptr && peer->isFocused() && juce::Process::isForegroundProcess();
    })) << "the editor's window never had the focus";

    // The answer outlives the test body: a menu still open when an assertion ends the test answers
    // later, when the session closes it.
    auto chosen = std::make_shared<std::optional<int>>();
    sorbel::gui::Prompts::current().showMenuAsync (popup.menu,
                                                   juce::PopupMenu::Options().withTargetComponent (&s.editor()),
                                                   [chosen] (int id) { *chosen = id; });
    struct CloseMenus
    {
        ~CloseMenus()
        {
            juce::PopupMenu::dismissAllActiveMenus();
            pump (20);
        }
    } closeMenus;
    juce::Component::SafePointer<juce::Component> menu;
    for (int i = 0; i < 500 && menu == nullptr; ++i)
    {
        pump (2);
        menu = menuShowing (s.editor());
    }
    ASSERT_NE (menu, nullptr);
    pump (100);
    ASSERT_NE (menu, nullptr) << "the menu closed before it was looked at";

    const auto screen = captureScreen ("menu_open");
    ASSERT_TRUE (screen.isValid());
    const auto area = menu->getScreenBounds();
    // A point inside the menu's border, below its last item.
    const auto inside = juce::Point<int> (area.getX() + 3, area.getBottom() - 2);
    EXPECT_EQ (screen.getPixelAt (inside.x, inside.y).getARGB(), 0xff0a0c0eu);

    keys ({ "Down", "Return" });
    for (int i = 0; i < 500 && ! chosen->has_value(); ++i)
        pump (2);
    ASSERT_TRUE (chosen->has_value());
    EXPECT_EQ (**chosen, 1);
}
