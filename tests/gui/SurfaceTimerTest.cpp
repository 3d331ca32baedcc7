// The surface's working tick on a clock the test moves: fades, flashes and angles at their rates,
// standing still while the surface is hidden, marking only what moved, the clipboard poll.
#include "gui/SurfacePointerFixture.h"
#include "support/ManualUiClock.h"
#include "support/ScriptedPrompts.h"

#include <functional>

using namespace sorbel;
using namespace sorbel_test;

namespace
{
// Ticks the surface every `step` ms (a working tick each: above the 6 ms gate) for `ms` ms.
struct Ticker
{
    explicit Ticker (NIRD_OPENGL_FINAL_FX& s) : surface (s)
    {
        // Both time stamps start at the test clock, so the first tick sees exactly one step and
        // not the time since the surface was made.
        surface.previous_call_ms = surface.previous_work_ms = ManualUiClock::now;
    }
    // The clock moves before each call, so a tick sees `step` ms gone. The number of ticks is
    // rounded up: 70 ms in steps of 10 are seven.
    void run (int ms, int step = 10)
    {
        for (int t = 0; t < ms; t += step)
        {
            ManualUiClock::now += (juce::uint32) step;
            surface.timerCallback();
        }
    }
    NIRD_OPENGL_FINAL_FX& surface;
};

// Counts the layouts and still performs them, so the surface behaves as usual.
struct CountingSurface : NIRD_OPENGL_FINAL_FX
{
    void resized() override
    {
        ++layouts;
        NIRD_OPENGL_FINAL_FX::resized();
    }
    int layouts = 0;
};
}

TEST (SurfaceTimer, PressHighlightRisesAtThirteenAndFallsAtSix)
{
    ManualUiClock clock (1000);
    SurfaceBench b ({ SurfaceBench::knob ("K:NAME_K", 0), SurfaceBench::knob ("L:NAME_L", 1) });
    auto& s = b.surface;
    Ticker ticks (s);
    // The press is set directly in the fields, which keeps the mouse path and its own marks out of
    // this test.
    s.pressed = true;
    s.pressed_element = 1;
    s.element_dirty.fill (false);

    ticks.run (70);
    // 0.07 s x 13 = 0.91, just short of full; the eighth tick gives 1.04, which is held at 1.
    EXPECT_LT (s.press_highlight, 1.0f);
    EXPECT_TRUE (s.element_dirty[1]);
    EXPECT_FALSE (s.element_dirty[0]);
    ticks.run (10); // 80 ms > 1/13 s
    EXPECT_FLOAT_EQ (s.press_highlight, 1.0f);
    EXPECT_FLOAT_EQ (s.press_pulse, 1.0f);

    s.pressed = false;
    // The fade now follows this index, since `pressed_element` no longer names a knob. 160 ms x 6
    // = 0.96 leave 0.04, and the next tick brings it to 0 and clears the index.
    s.last_pressed_element = 1;
    s.pressed_element = -1;
    ticks.run (160);
    EXPECT_GT (s.press_highlight, 0.0f);
    EXPECT_EQ (s.last_pressed_element, 1);
    ticks.run (10); // 170 ms > 1/6 s
    EXPECT_FLOAT_EQ (s.press_highlight, 0.0f);
    EXPECT_EQ (s.last_pressed_element, -1);
}

// The cases share one surface and run in order, so they are not independent: the fade down needs
// the 0.62 left by the fade up, and falls by 0.41 without touching 0.
TEST (SurfaceTimer, FadesMoveAtTheirRatesPerSecond)
{
    ManualUiClock clock (1000);
    SurfaceBench b ({ SurfaceBench::knob ("K:NAME_K", 0) });
    auto& s = b.surface;
    Ticker ticks (s);
    // The run is longer than two seconds, so the clipboard poll comes due; an empty text keeps the
    // system's clipboard out of it.
    s.read_clipboard = [] { return std::string(); };

    struct Case
    {
        const char* what;
        std::function<void()> start;
        std::function<float()> read;
        int ms;
        float expected;
    };
    const Case cases[] = {
        { "randomizer fade up 3.1", [&] { s.random_mode = true; }, [&] { return s.randomizer_fade; }, 200, 0.62f },
        { "randomizer fade down 4.1", [&] { s.random_mode = false; }, [&] { return s.randomizer_fade; }, 100, 0.41f },
        { "learn-wait angle 3.7 rad", [&] { s.learn_armed = true; }, [&] { return s.learn_wait_angle; }, 500, 1.85f },
        { "learn panel flash falls 0.37", [&] { s.learn_armed = false; s.learn_flash = 1.0f; },
          [&] { return s.learn_flash; }, 1000, 0.37f },
        { "mutate panel fade up 3.1", [&] { s.mutate_panel_open = true; }, [&] { return s.mutate_panel_fade; }, 100, 0.31f },
        { "zone hover fade 7.1", [&] { s.zone_hovered[4] = true; }, [&] { return s.zone_hover_fade[4]; }, 100, 0.71f },
        { "R0 flash falls 0.8", [&] { s.randomize_flash = 1.0f; }, [&] { return s.randomize_flash; }, 500, 0.4f },
        { "help fade 2.5", [&] { s.hover_help = 3; }, [&] { return s.help_fade; }, 200, 0.5f },
        { "curve hover fade 17", [&] { s.curve_hover = true; }, [&] { return s.curve_hover_fade; }, 50, 0.85f },
        { "zoom feedback falls 2.8", [&] { s.zoom_feedback = 1.0f; }, [&] { return s.zoom_feedback; }, 100, 0.28f },
        { "wheel glow falls 2.2", [&] { s.wheel_glow = 1.0f; }, [&] { return s.wheel_glow; }, 100, 0.22f },
        { "knob hover level 0.777", [&] { s.painter.pointer.knob_hover = true; },
          [&] { return s.painter.pointer.knob_hover_level; }, 500, 0.3885f },
    };
    for (const auto& c : cases)
    {
        c.start();
        // Read after `start`, because some cases set the value to 1 there. The expected number is
        // rate x time, for example 3.1 x 0.2 s = 0.62, and the times are short enough not to hit a
        // limit.
        const float before = c.read();
        ticks.run (c.ms);
        EXPECT_NEAR (std::abs (c.read() - before), c.expected, 1e-3f) << c.what;
    }

    // The angle wraps past a full turn.
    s.learn_armed = true;
    s.learn_wait_angle = 6.2f;
    ticks.run (100);
    // 6.57 is past a full turn of about 6.283, which leaves 0.287.
    EXPECT_NEAR (s.learn_wait_angle, 6.2f + 0.37f - juce::MathConstants<float>::twoPi, 1e-3f);

    // The zoom feedback reaching 0 clears the accumulator and the peak; the wheel glow its marker.
    s.zoom_feedback = 0.01f;
    s.zoom_accumulator = s.zoom_peak = 0.5f;
    s.wheel_glow = 0.01f;
    s.painter.pointer.wheel_marker = true;
    s.painter.pointer.wheel_element = 0;
    // One tick is enough: it takes 0.028 from the feedback and 0.022 from the glow, both more than
    // the 0.01 they have left.
    ticks.run (10);
    EXPECT_EQ (s.zoom_accumulator + s.zoom_peak + s.zoom_feedback, 0.0f);
    EXPECT_FALSE (s.painter.pointer.wheel_marker);
    EXPECT_EQ (s.painter.pointer.wheel_element, -1);

    // The help box forgets the shown help once it has faded.
    s.shown_help = 7;
    // -1 stands for no help under the pointer. The shown index has to stay until the box is
    // invisible, or the text would vanish during the fade.
    s.hover_help = -1;
    ticks.run (500);
    EXPECT_EQ (s.help_fade, 0.0f);
    EXPECT_EQ (s.shown_help, -1);
}

TEST (SurfaceTimer, AboutScreenOpensAndClosesWithALayoutAtBothEnds)
{
    ManualUiClock clock (1000);
    CountingSurface s;
    s.setSize (1000, 500);
    s.setVisible (true);
    Ticker ticks (s);
    // Setting the size has already caused a layout, so the count starts again here.
    s.layouts = 0;
    s.about_open = true;
    ticks.run (10);
    EXPECT_EQ (s.layouts, 1);
    // The screen opens at 2.8 per second, 0.028 per tick. The full way takes about 357 ms, so the
    // 400 ms that follow reach 1 without another layout.
    EXPECT_NEAR (s.about_openness, 0.028f, 1e-4f);
    ticks.run (400);
    EXPECT_FLOAT_EQ (s.about_openness, 1.0f);
    EXPECT_EQ (s.layouts, 1);
    s.about_open = false;
    // 350 ms x 2.8 = 0.98 leave a small rest. The layout waits for the tick that reaches 0.
    ticks.run (350);
    EXPECT_GT (s.about_openness, 0.0f);
    EXPECT_EQ (s.layouts, 1);
    ticks.run (10);
    EXPECT_EQ (s.about_openness, 0.0f);
    EXPECT_EQ (s.layouts, 2);
}

TEST (SurfaceTimer, OnlyWhatMovedIsMarked)
{
    ManualUiClock clock (1000);
    SurfaceBench b ({ SurfaceBench::knob ("K:NAME_K", 0), SurfaceBench::knob ("L:NAME_L", 1),
                      SurfaceBench::knob ("M:NAME_M", 2) });
    auto& s = b.surface;
    s.read_clipboard = [] { return std::string(); };
    Ticker ticks (s);
    auto clean = [&] {
        s.element_dirty.fill (false);
        s.layer_dirty.fill (false);
        s.deferred_layer5 = false;
    };
    // The first ticks may still mark things from the setup; only after they are cleared does a
    // quiet surface have to stay unmarked.
    ticks.run (50);
    clean();
    ticks.run (50);
    EXPECT_EQ (std::count (s.element_dirty.begin(), s.element_dirty.end(), true), 0);
    EXPECT_EQ (std::count (s.layer_dirty.begin(), s.layer_dirty.end(), true), 0);

    // A hovered knob: that knob and the value-text layer.
    s.painter.pointer.knob_hover = true;
    s.painter.pointer.knob_hover_element = 2;
    ticks.run (10);
    EXPECT_TRUE (s.element_dirty[2]);
    EXPECT_FALSE (s.element_dirty[0] || s.element_dirty[1]);
    EXPECT_TRUE (s.is_layer_dirty (5));
    EXPECT_FALSE (s.is_layer_dirty (6));

    // An element flash falls at 3.1 (within 0..3) and asks for the value-text layer; a lock-mode
    // flag moves its highlight and the lock layer.
    s.painter.pointer.knob_hover = false;
    // This gives the hover level time to fade out, so its marks do not mix with those of the flash
    // and the lock flag.
    ticks.run (2000);
    clean();
    b.element (1).flash_level = 3.5f;
    s.lock_mode_flags[2] = true;
    ticks.run (10);
    // The fall comes before the limit: 3.5 - 0.031 = 3.469 is then held at 3. The other order
    // would give 2.969.
    EXPECT_NEAR (b.element (1).flash_level, 3.0f, 1e-4f);
    EXPECT_TRUE (s.deferred_layer5);
    EXPECT_TRUE (s.is_layer_dirty (6));
    // 0.075 in 10 ms is a rate of 7.5 per second; the highlights of flags that are off stay at 0.
    EXPECT_NEAR (s.painter.lock_highlight[2], 0.075f, 1e-4f);
    EXPECT_EQ (s.painter.lock_highlight[0], 0.0f);
    // The falling flash asks for its layer through `deferred_layer5` and does not mark the element
    // itself.
    EXPECT_EQ (std::count (s.element_dirty.begin(), s.element_dirty.end(), true), 0);
}

TEST (SurfaceTimer, HiddenSurfaceStandsStillAndServesItsMenuOnceShown)
{
    ManualUiClock clock (1000);
    ScriptedPrompts prompts;
    SurfaceBench b ({ SurfaceBench::knob ("K:NAME_K", 0) });
    auto& s = b.surface;
    s.read_clipboard = [] { return std::string(); };
    Ticker ticks (s);
    s.random_mode = true;
    s.learn_armed = true;
    s.lock_menu_request = true;
    s.loaded_preset_fade = 1.0f;
    s.setVisible (false);
    ticks.run (500);
    EXPECT_EQ (s.randomizer_fade, 0.0f);
    EXPECT_EQ (s.learn_wait_angle, 0.0f);
    EXPECT_TRUE (prompts.menu_trees.empty());
    // The request is kept, not dropped, so the menu can still open when the surface is visible
    // again.
    EXPECT_TRUE (s.lock_menu_request);
    // The loaded-preset fade runs on while hidden.
    EXPECT_NEAR (s.loaded_preset_fade, 1.0f - 0.33f * 0.5f, 1e-3f);

    s.setVisible (true);
    ticks.run (10);
    ticks.run (100);
    // Eleven ticks open one menu, because serving the request also clears it.
    ASSERT_EQ (prompts.menu_trees.size(), 1u);
    EXPECT_FALSE (s.lock_menu_request);
    EXPECT_GT (s.randomizer_fade, 0.0f);
}

TEST (SurfaceTimer, ClipboardIsReadEveryTwoSeconds)
{
    ManualUiClock clock (1000);
    SurfaceBench b ({ SurfaceBench::knob ("K:NAME_K", 0) });
    auto& s = b.surface;
    int reads = 0;
    std::string clipboard = "SORBEL_00_05_00000ABCDE";
    // The text is captured by reference, so the change further down is what the next poll reads.
    s.read_clipboard = [&] {
        ++reads;
        return clipboard;
    };
    Ticker ticks (s);
    // The poll is due after 2000 ms: 1990 ms are too short, and the next 20 ms pass the mark once.
    ticks.run (1990);
    EXPECT_EQ (reads, 0);
    ticks.run (20);
    EXPECT_EQ (reads, 1);
    EXPECT_TRUE (s.seed_in_clipboard);
    clipboard = "not a seed";
    ticks.run (2010);
    EXPECT_EQ (reads, 2);
    // The flag follows each poll in both directions, so a clipboard without a seed code switches
    // it off again.
    EXPECT_FALSE (s.seed_in_clipboard);
}
