// The surface's menus in a real window with the built-in document, worked with X input: a right
// click on a morph destination opens its menu on a later tick, and keys pick an item; the randomize
// button's start menu picks a category from its sub-menu.
#include "gui/kit/UiClock.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "messages/CommandIds.h"
#include "windows/harness/Menus.h"
#include "windows/harness/WindowSession.h"

#include <gtest/gtest.h>

#include <functional>

using namespace sorbel_window;
using sorbel_test::RecordLog;
namespace cmd = sorbel::cmd;

namespace
{
juce::Point<int> displayCentre (const NIRD_OPENGL_FINAL_FX& s, const FFX_Element& e)
{
    return { juce::roundToInt ((e.x + 0.5f * e.w) * (float) s.getWidth()), juce::roundToInt ((e.y + 0.5f * e.h) * (float) s.getHeight()) };
}

// A shown morph destination display (not a Dyna one) whose source knob exists and that holds two or
// more shapes.
int twoShapeMorphDestination (NIRD_OPENGL_FINAL_FX& s)
{
    for (int i = 0; i < s.element_count(); ++i)
    {
        const auto* e = s.element (i);
        if (e == nullptr || (e->type != 9 && e->type != 10) || ! s.is_element_shown (i) || e->shape_count < 2
            || s.element_shapes[(size_t) i] == nullptr || e->w < 0.03f)
            continue;
        const auto label = juce::String::fromUTF8 (e->label);
        if (label.contains (":MORPHMENUDST5:"))
            continue; // a Dyna menu has more items below
        for (int n = 1; n <= 8; ++n)
            if (label.containsIgnoreCase ("MORPHMENUDST" + juce::String (n)))
                for (int k = 0; k < s.element_count(); ++k)
                    if (const auto* src = s.element (k); src != nullptr && src->type == 17
                                                         && juce::String::fromUTF8 (src->label).containsIgnoreCase ("MORPHMENUSRC" + juce::String (n)))
                        return i;
    }
    return -1;
}

void settleWithoutVeils (WindowSession& s)
{
    pump (300);
    s.main().veil_level = 0.0f;
    s.main().surface()->veil_level = 0.0f;
    pump (300);
}
}

TEST (SurfaceMenusWindow, MorphMenuOpensOnALaterTickAndKeysReverseTheShapes)
{
    WindowSession s;
    settleWithoutVeils (s);
    auto& surface = *s.main().surface();
    const int i = twoShapeMorphDestination (surface);
    ASSERT_GE (i, 0) << "no morph destination with two shapes in the built-in document";
    const auto& e = *surface.element (i);

    juce::uint32 pixel = 0;
    MenuWatcher watch (s.editor(), [&] (juce::Component& shown) {
        // The request was served and its flag cleared before the menu showed.
        EXPECT_FALSE (surface.morph_menu_request.on);
        // The capture runs the message loop: a menu that closed meanwhile is gone after it.
        juce::Component::SafePointer<juce::Component> menu (&shown);
        const auto area = menu->getScreenBounds();
        const auto screen = captureScreen ("surface-morph-menu");
        if (menu == nullptr)
        {
            ADD_FAILURE() << "the menu closed while the screen was taken";
            return;
        }
        if (screen.isValid())
            pixel = screen.getPixelAt (area.getX() + 3, area.getBottom() - 2).getARGB();
        // The menu opens under the pointer, whose hover may open the first item's sub-menu: the
        // pointer leaves, Left closes a sub-menu that opened, and one step up from the first item
        // (or from none) reaches the last, "Reverse Shape Order".
        movePointer (*menu, menu->getLocalPoint (nullptr, juce::Point<int> (5, 5)));
        letTimersRun (400);
        if (menuWindows() > 1)
            keys ({ "Left" });
        keys ({ "Up", "Return" });
    });

    const auto since = s.log.sent.size();
    // The surface's timer has just done its work at this time of the clock, however many of its
    // calls the machine fitted into the settling: the next working tick needs the clock to move.
    surface.previous_call_ms = surface.previous_work_ms = sorbel::gui::nowMs();
    // The press and its release handled without a tick of the interface clock.
    clickKeepingTheClock (surface, displayCentre (surface, e), 3);
    // Asked for, not yet shown: the menu waits for a working tick of the surface's timer.
    EXPECT_TRUE (surface.morph_menu_request.on);
    EXPECT_EQ (menuShowing (s.editor()), nullptr);
    for (int k = 0; k < 200 && ! watch.ran; ++k)
        pump (5);
    ASSERT_TRUE (watch.ran);
    const auto* reversed = s.await (false, RecordLog::id (cmd::reverse_shapes), 500, since);
    snapshot (surface, "surface-morph-menu-after");
    EXPECT_EQ (pixel, 0xff0a0c0eu);
    ASSERT_NE (reversed, nullptr);
    EXPECT_EQ (std::make_tuple (reversed->b, reversed->d), std::make_tuple (e.level, e.node_index));
    EXPECT_FALSE (surface.menu_open);
}

TEST (SurfaceMenusWindow, StartMenuPicksACategory)
{
    WindowSession s;
    settleWithoutVeils (s);
    auto& surface = *s.main().surface();
    ASSERT_FALSE (surface.random_mode);
    MenuWatcher watch (s.editor(), [&] (juce::Component&) {
        captureScreen ("surface-start-menu");
        // The pointer's hover over the first item may have opened its sub-menu, which then takes the
        // keys with nothing selected; else the keys open it (its first item selected). Then down to
        // "Sfx / Riser".
        letTimersRun (400);
        if (menuWindows() > 1)
            keys ({ "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down" });
        else
            keys ({ "Down", "Right", "Down", "Down", "Down", "Down", "Down", "Down", "Down" });
        captureScreen ("surface-start-menu-riser");
        keys ({ "Return" });
    });
    const auto since = s.log.sent.size();
    click (surface, surface.zones[0].getCentre().roundToInt());
    // The menu opens from the click, in the loop the click's wait runs or in this one.
    ASSERT_TRUE (awaitState ([&watch] { return watch.ran; }));
    const auto* category = s.await (false, RecordLog::id (cmd::random_mode_on), 1000, since);
    ASSERT_NE (category, nullptr);
    const std::vector<sorbel_test::RecordCopy> sent (s.log.sent.begin() + (long) since, s.log.sent.end());
    const auto* preset = RecordLog::first (sent, RecordLog::id (cmd::preset_category));
    const auto* random = RecordLog::first (sent, RecordLog::id (cmd::random_category));
    ASSERT_NE (preset, nullptr);
    ASSERT_NE (random, nullptr);
    EXPECT_EQ (preset->e, 10);
    EXPECT_EQ (random->e, 7);
}
