// The surface's timer and menus over the built-in element list: one working tick with every value
// animating, and the time until the Dyna morph menu (2 x 312 wavetables, 505 shapes) and the
// MIDI-assign menu (16 x 130 items) are built and handed to the prompt service.
#include "CountingPrompts.h"
#include "DetachedSurface.h"
#include "gui/kit/Modifiers.h"
#include "gui/kit/UiClock.h"

#include <benchmark/benchmark.h>

namespace
{
juce::uint32 benchNow = 1000;

struct Surface : DetachedSurface
{
    Surface()
    {
        surface.setVisible (true);
        surface.read_clipboard = [] { return std::string(); };
    }

    // Sets every animated value moving again.
    void excite()
    {
        auto& s = surface;
        s.random_mode = ! s.random_mode;
        s.mutate_panel_open = ! s.mutate_panel_open;
        s.midi_learn_mode = ! s.midi_learn_mode;
        s.learn_armed = true;
        s.learn_flash = 1.0f;
        s.about_open = ! s.about_open;
        s.hover_help = s.hover_help < 0 ? 3 : -1;
        s.zone_hovered.fill (! s.zone_hovered[0]);
        s.mutate_hovered.fill (! s.mutate_hovered[0]);
        s.zone_flash.fill (1.0f);
        s.mutate_flash.fill (1.0f);
        s.randomize_flash = 1.0f;
        s.lock_mode_flags[0] = ! s.lock_mode_flags[0];
        s.curve_hover = s.curve_button = ! s.curve_hover;
        s.painter.pointer.knob_hover = ! s.painter.pointer.knob_hover;
        s.painter.pointer.knob_hover_element = 0;
        s.pressed = ! s.pressed;
        s.pulse = true;
        s.pressed_element = s.pressed ? 0 : -1;
        s.last_pressed_element = 0;
        s.stepper.flash = 1.0f;
        s.zoom_feedback = 1.0f;
        s.wheel_glow = 1.0f;
        s.theme.edit_glow = 1.0f;
        for (int i = 0; i < s.element_count(); ++i)
            if (auto* e = s.element (i))
                e->flash_level = 1.0f;
    }

};

void BM_SurfaceWorkingTick (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    sorbel::gui::setClockSource ([] { return benchNow; });
    Surface s;
    s.surface.previous_call_ms = s.surface.previous_work_ms = benchNow;
    int k = 0;
    for (auto _ : state)
    {
        if (k++ % 20 == 0)
            s.excite(); // 20 ticks of 10 ms: most fades are still under way
        benchNow += 10;
        s.surface.timerCallback();
    }
    s.drain();
    sorbel::gui::setClockSource (nullptr);
    state.counters["elements"] = s.surface.element_count();
}
BENCHMARK (BM_SurfaceWorkingTick)->Unit (benchmark::kMicrosecond);

void BM_DynaMorphMenuShown (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    CountingPrompts prompts;
    Surface s;
    // The built-in document holds no Dyna destination: its first morph destination is made one.
    int destination = -1;
    for (int i = 0; i < s.surface.element_count() && destination < 0; ++i)
        if (auto* e = s.surface.element (i); e != nullptr && juce::String (e->label).contains ("MORPHMENUDST"))
        {
            FFX_copy_text (e->label, (":MORPHMENUDST5:" + juce::String (e->label)).toRawUTF8());
            destination = i;
        }
    if (destination < 0)
    {
        state.SkipWithError ("no morph destination in the built-in list");
        return;
    }
    // No keys held (the real reading would ask the display).
    sorbel::gui::setModifierSource ([] { return juce::ModifierKeys(); });
    auto& r = s.surface.morph_menu_request;
    for (auto _ : state)
    {
        r.shape = std::make_unique<NIRD_SHAPE_Store>();
        r.destination = destination;
        r.shape_count = 2;
        r.on = true;
        s.surface.morph_request_generation = s.surface.list_generation;
        s.surface.serve_morph_menu();
    }
    sorbel::gui::setModifierSource (nullptr);
    state.counters["items"] = prompts.items;
}
BENCHMARK (BM_DynaMorphMenuShown)->Unit (benchmark::kMillisecond);

void BM_MidiAssignMenuShown (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    CountingPrompts prompts;
    Surface s;
    int knob = -1;
    for (int i = 0; i < s.surface.element_count() && knob < 0; ++i)
        if (auto* e = s.surface.element (i); e != nullptr && e->type == 17 && e->host_index >= 0)
            knob = i;
    for (auto _ : state)
        s.surface.show_midi_assign_menu (knob);
    state.counters["items"] = prompts.items;
}
BENCHMARK (BM_MidiAssignMenuShown)->Unit (benchmark::kMillisecond);
}
