// The control surface's timer: pacing, the element-list request, the loaded-preset fade, the
// redraw requests that wait for a later tick, the deferred menus and every fade, flash and angle
// the painter reads. Each value moves by a rate per second times the time since the previous call,
// and only what moved is marked for redraw.
#include "gui/kit/UiClock.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "messages/CommandIds.h"
#include "randomizer/SeedCode.h"

#include <cmath>

namespace
{
// Moves `v` toward 1 (target set) or 0 at `up` or `down` per second, within 0..1. True when it moved.
bool approach (float& v, bool target, float up, float down, float dt)
{
    // Comparing with the value before the step lets a settled fade report false, so it stops
    // asking for redraws. From 0.95 at 7 per second and dt 0.01 the sum 1.02 is cut to 1 and
    // returns true; the next call returns false.
    const float before = v;
    v = target ? std::min (1.0f, v + up * dt) : std::max (0.0f, v - down * dt);
    return v != before;
}

bool approach (float& v, bool target, float rate, float dt) { return approach (v, target, rate, rate, dt); }

// Lowers `v` by `rate` per second while above 0, not below 0. True when it moved.
bool fall (float& v, float rate, float dt)
{
    // The step that lands on 0 still returns true, so the final state gets painted; the call after
    // it returns false.
    if (v <= 0.0f)
        return false;
    v = std::max (0.0f, v - rate * dt);
    return true;
}
}

void NIRD_OPENGL_FINAL_FX::timerCallback()
{
    // Unsigned subtraction keeps the interval right when the millisecond counter wraps past its
    // maximum.
    const juce::uint32 now = sorbel::gui::nowMs();
    const juce::uint32 interval = now - previous_call_ms;
    previous_call_ms = now;

    if (now - previous_work_ms < (fast_animation ? 6u : 66u))
        return;
    previous_work_ms = now;
    // The time since the previous call, not since the previous working tick: calls the gate
    // skipped add nothing to the animations.
    const float dt = (float) interval / 1000.0f;

    if (theme.edit_glow > 0.0f)
        repaint();
    // Stands before the visibility check, so the fade started by show_loaded_preset runs on while
    // the surface is hidden. At 0.33 per second it takes about three seconds.
    if (loaded_preset_fade > 0.0f)
    {
        loaded_preset_fade = std::max (0.0f, loaded_preset_fade - 0.33f * dt);
        full_redraw();
        repaint();
    }

    if (! isVisible())
        return;

    // The test reads the counter before raising it: 0 to 29 pass by and the tick that finds 30
    // fires. At 66 ms a tick that is about every two seconds, and the request is repeated for as
    // long as there are no elements.
    if (list_request_counter++ >= 30)
    {
        list_request_counter = 0;
        if (element_count() == 0)
            ___POST (true, sorbel::cmd::send_display_list, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr,
                     nullptr);
    }

    if (deferred_layer5)
    {
        deferred_layer5 = false;
        set_layer_dirty (5);
        repaint();
    }

    // A countdown of n redraws on the nth visible working tick: 3 goes to 2, then to 1, then
    // redraws and turns to -1, which means off. A value of 0 drops to -1 without a redraw.
    if (full_redraw_countdown >= 0)
    {
        const int was = full_redraw_countdown--;
        if (was == 1)
        {
            full_redraw_countdown = -1;
            full_redraw();
        }
    }

    // Falls by 10 per second, so the value counts tenths of a second: 5 means half a second.
    if (full_redraw_delay > 0.0f)
    {
        full_redraw_delay -= 10.0f * dt;
        if (full_redraw_delay <= 0.0f)
        {
            full_redraw_delay = 0.0f;
            full_redraw();
            repaint();
        }
    }

    fall (theme.edit_glow, 1.7f, dt);
    fall (stepper.flash, 1.7f, dt);
    if (approach (stepper.hover, stepper_hovered, 7.0f, dt))
        repaint();
    // The accumulator and the peak are cleared together with the feedback, so the next zoom
    // gesture starts from zero.
    if (zoom_feedback > 0.0f)
    {
        zoom_feedback -= 2.8f * dt;
        if (zoom_feedback <= 0.0f)
            zoom_feedback = zoom_accumulator = zoom_peak = 0.0f;
    }

    // The menus run modal loops: the element list may be replaced meanwhile, so each re-checks
    // what it points to after its loop.
    if (lock_menu_request)
        serve_lock_menu();
    // A false result ends the tick here, before the knob menu and the animations.
    if (morph_menu_request.on && ! serve_morph_menu())
        return;
    if (knob_menu_request.on)
        serve_knob_menu();

    advance_animations (dt);
}

// Runs on visible working ticks. Changes confined to one element or layer are marked where they
// happen; `moved` collects the rest for a single repaint at the end.
void NIRD_OPENGL_FINAL_FX::advance_animations (float dt)
{
    const int count = std::min (element_count(), kElements);
    auto& marks = painter.pointer;

    if (wheel_glow > 0.0f)
    {
        wheel_glow = juce::jlimit (0.0f, 1.0f, wheel_glow - 2.2f * dt);
        if (wheel_glow == 0.0f)
        {
            marks.wheel_marker = false;
            marks.wheel_element = -1;
        }
    }

    auto& drop = painter.drop;
    // The call stands left of `|| moved` in these lines on purpose: the other way round,
    // short-circuiting would skip the step of every later fade once one had moved.
    bool moved = approach (drop.update_fade, drop.update_version >= 101, 7.0f, dt);
    moved = approach (drop.pack_fade, drop.pack, 7.0f, dt) || moved;
    moved = approach (drop.preset_fade, drop.preset, 7.0f, dt) || moved;
    moved = approach (drop.groove_fade, drop.groove, 7.0f, dt) || moved;

    moved = approach (randomizer_fade, random_mode, 3.1f, 4.1f, dt) || moved;

    clipboard_poll_clock += dt;
    if (clipboard_poll_clock > 2.0f)
    {
        clipboard_poll_clock = 0.0f;
        const auto text = read_clipboard ? juce::String (read_clipboard())
                                         : juce::SystemClipboard::getTextFromClipboard();
        // The decoded parts are thrown away; what counts is whether the text decodes as a seed,
        // which lets the paste fade rise in random mode.
        int byte = 0, category = 0;
        uint64_t seed = 0;
        seed_in_clipboard = SORBEL_RANDOM_decode_seed (text, &byte, &category, &seed);
    }

    moved = approach (paste_fade, seed_in_clipboard && random_mode, 3.1f, 4.1f, dt) || moved;
    moved = approach (mutate_panel_fade, mutate_panel_open, 3.1f, 4.1f, dt) || moved;
    for (size_t k = 0; k < mutate_hover_fade.size(); ++k)
    {
        moved = approach (mutate_hover_fade[k], mutate_hovered[k], 7.1f, dt) || moved;
        moved = fall (mutate_flash[k], 4.1f, dt) || moved;
    }
    for (size_t z = 0; z < zone_hover_fade.size(); ++z)
    {
        moved = approach (zone_hover_fade[z], zone_hovered[z], 7.1f, dt) || moved;
        // Zone 0 uses randomize_flash, which takes 1.25 seconds to fall from 1, against about a
        // quarter of a second for the other zones.
        moved = (z == 0 ? fall (randomize_flash, 0.8f, dt) : fall (zone_flash[z], 4.1f, dt)) || moved;
    }
    moved = approach (learn_fade, midi_learn_mode, 3.7f, dt) || moved;
    if (learn_armed)
    {
        learn_wait_angle += 3.7f * dt;
        if (learn_wait_angle > juce::MathConstants<float>::twoPi)
            learn_wait_angle -= juce::MathConstants<float>::twoPi;
        moved = true;
    }
    moved = fall (learn_flash, 0.37f, dt) || moved;
    moved = approach (trail_activity_fade, trail_activity_count >= 1, 7.0f, 1.7f, dt) || moved;
    moved = approach (curve_hover_fade, curve_hover, 17.0f, dt) || moved;
    moved = approach (curve_button_fade, curve_button, 17.0f, dt) || moved;

    if (about_open)
    {
        approach (link_hover_fade, link_hover, 2.8f, dt);
        // The layout is redone at both ends of the fade: here before the first step away from 0,
        // and below when closing reaches 0 again.
        if (about_openness == 0.0f)
            resized();
        approach (about_openness, true, 2.8f, dt);
        moved = true;
    }
    else if (about_openness > 0.0f)
    {
        about_openness = std::max (0.0f, about_openness - 2.8f * dt);
        if (about_openness == 0.0f)
            resized();
        moved = true;
    }

    for (size_t k = 0; k < painter.lock_highlight.size(); ++k)
        if (approach (painter.lock_highlight[k], lock_mode_flags[k], 7.5f, dt))
        {
            set_layer_dirty (6);
            moved = true;
        }

    if (hover_help >= 0)
        moved = approach (help_fade, true, 2.5f, dt) || moved;
    else if (help_fade > 0.0f)
    {
        help_fade = std::max (0.0f, help_fade - 2.5f * dt);
        if (help_fade == 0.0f)
            shown_help = -1;
        moved = true;
    }

    // After the release last_pressed_element still names the element whose highlight is fading.
    // Validity is worked out once, before that index is cleared below, so the last step of the
    // fade still marks the element.
    const int target = std::max (pressed_element, last_pressed_element);
    const bool targetValid = target >= 0 && target < count && element (target) != nullptr;
    auto markTarget = [&] {
        if (targetValid)
            mark_dirty (target);
    };
    if (pressed)
    {
        if (press_highlight < 1.0f)
        {
            approach (press_highlight, true, 13.0f, dt);
            markTarget();
        }
        if (pulse)
        {
            pulse_phase += 16.0f * dt;
            // Swings between 0.25 and 0.75, about two and a half times a second.
            press_pulse = 0.5f + 0.25f * std::sin (pulse_phase);
            markTarget();
        }
        else
            press_pulse = 1.0f;
    }
    else if (press_highlight > 0.0f)
    {
        press_highlight = std::max (0.0f, press_highlight - 6.0f * dt);
        press_pulse = 1.0f;
        if (press_highlight == 0.0f)
            last_pressed_element = -1;
        markTarget();
    }

    if (approach (marks.knob_hover_level, marks.knob_hover, 0.777f, dt))
    {
        if (marks.knob_hover_element >= 0 && marks.knob_hover_element < count)
            mark_dirty (marks.knob_hover_element);
        set_layer_dirty (5);
    }

    if (approach (press_glow, pressed, 9.5f, 1.5f, dt))
        markTarget();

    for (int i = 0; i < count; ++i)
    {
        auto* e = element (i);
        if (e == nullptr)
            continue;
        if (e->flash_level > 0.0f)
        {
            // The flash of the element being held down does not fall until the release. For the
            // others a level of 3 lasts about a second.
            if (! (pressed && i == pressed_element))
                e->flash_level -= 3.1f * dt;
            e->flash_level = juce::jlimit (0.0f, 3.0f, e->flash_level);
            set_layer_dirty (5);
            // Asks for layer 5 once more on the next tick, so the layer is also redrawn after the
            // flash has reached 0.
            deferred_layer5 = true;
            moved = true;
        }
        moved = moved || e->trail.active;
    }

    if (moved)
        repaint();
}
