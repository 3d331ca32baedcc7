// The top bar's construction, layout and timer.
#include "gui/topbar/NIRD_GUI_PRESET.h"
#include "gui/kit/UiClock.h"
#include "messages/CommandIds.h"

#include <cmath>

namespace
{
// Half-way cases go to the even neighbour.
int rnd (float v) { return (int) std::nearbyint (v); }

// Ten points around the origin, 36 degrees apart, alternate between radius 4.23 and 10. The path
// starts at the inner point (0, 4.23); k = 5 gives the outer point (0, -10), which is the tip
// pointing up, as y grows downwards.
juce::Path makeStar()
{
    juce::Path p;
    for (int k = 0; k < 10; ++k)
    {
        const float angle = juce::degreesToRadians (36.0f * (float) k);
        const float r = k % 2 == 0 ? 4.23f : 10.0f;
        const juce::Point<float> pt (r * std::sin (angle), r * std::cos (angle));
        if (k == 0)
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);
    }
    p.closeSubPath();
    return p;
}
}

NIRD_GUI_PRESET::NIRD_GUI_PRESET (const juce::File& preferencesFolder, const juce::File& presetsFolder)
    : cache (preferencesFolder, presetsFolder), presets_folder (presetsFolder), preferences_folder (preferencesFolder)
{
    cache.startupCheck();

    preset_bar.help_number = 32;
    preset_bar.preferences_folder = preferencesFolder;
    preset_bar.presets_folder = presetsFolder;
    addAndMakeVisible (preset_bar);
    for (auto& m : meters)
        addAndMakeVisible (m);
    settings_button.setOpaque (true);
    addAndMakeVisible (settings_button);
    addChildComponent (settings);
    help_button.setOpaque (true);
    addAndMakeVisible (help_button);
    addChildComponent (help_box);
    addAndMakeVisible (save_button);

    star_path = makeStar();

    // About one opening in seven blinks the logo.
    const auto now = juce::Time::getCurrentTime();
    // Minute 12 and second 10 add up to 22, which leaves 1, so the blink is armed. The countdown
    // falls by 0.35 per second, which puts the blink almost three seconds after the opening.
    blink_countdown = (now.getMinutes() + now.getSeconds()) % 7 == 1 ? 1.0f : 0.0f;

    // Set before the timer starts, so the first tick does not measure its time from 0.
    last_tick_ms = sorbel::gui::nowMs();
    setOpaque (true);
    startTimer (10);
}

NIRD_GUI_PRESET::~NIRD_GUI_PRESET() { stopTimer(); }

void NIRD_GUI_PRESET::resized()
{
    const float W = (float) getWidth(), H = (float) getHeight();
    if (W < 1.0f || H < 1.0f)
        return;
    const int Wr = rnd (W), Hr = rnd (H);

    preset_bar.setBounds (rnd (0.196f * W), rnd (0.18f * H), rnd (0.2f * W), rnd (0.64f * H));
    save_button.setBounds (rnd (0.373f * W), 0, rnd (0.05f * W), Hr);
    save_button.setVisible (true);
    learn_button = juce::Rectangle<int> (Wr - 3 * Hr, 0, Hr, Hr).toFloat();
    lock_button = juce::Rectangle<int> (Wr - 4 * Hr, 0, Hr, Hr).toFloat();
    undo_pair = juce::Rectangle<int> (rnd (0.424f * W), 0, rnd (2.0f * H), Hr).toFloat();

    // The buttons at the right end are squares of the bar's height, and the meters end where the
    // lock button begins. With W = 1000 and H = 40 they start at 510 and are 330 wide, ending at
    // 840, which is 1000 - 4 * 40.
    const int meterX = rnd (0.55f * W) - Hr, meterW = rnd (0.45f * W) - 3 * Hr, half = rnd (0.5f * H);
    // Comparing with exactly 1 works because the timer clamps both amounts to 0..1. The meters
    // stay visible while a panel is still sliding.
    const bool panelOpen = help_amount == 1.0f || settings_amount == 1.0f;
    for (int i = 0; i < 2; ++i)
    {
        auto& m = meters[i];
        const bool shown = meter_mode == 0 || meter_mode == i + 1;
        if (meter_mode == 0)
            m.setBounds (meterX, i == 0 ? 0 : half, meterW, half);
        else if (shown)
            m.setBounds (meterX, 0, meterW, Hr);
        m.setVisible (shown && ! panelOpen);
        m.setEnabled (shown && ! panelOpen);
    }

    settings_button.setBounds (Wr - Hr, 0, Hr, Hr);
    help_button.setBounds (Wr - 2 * Hr, 0, Hr, Hr);

    // The panels slide out leftwards from the help button; their width follows the square root
    // of the amount, so they open fast and settle slowly.
    const int P = rnd (0.514f * W) - 2 * Hr;
    // The fixed right edge of the panels. With W = 1000 and H = 40, P is 434 and R is 920, the
    // left edge of the help button. An amount of 0.25 gives half of P, 217, so the panel starts at
    // 703.
    const int R = rnd (0.486f * W) + P;
    auto slide = [&] (juce::Component& panel, float amount) {
        const int w = (int) ((float) P * std::sqrt (amount));
        if (w < 1)
        {
            panel.setBounds (R, 0, 0, Hr);
            panel.setVisible (false);
            return;
        }
        panel.setBounds ((int) ((float) R - (float) w), 0, w, Hr);
        panel.setVisible (true);
        panel.setAlwaysOnTop (true);
    };
    slide (help_box, help_amount);
    slide (settings, settings_amount);
}

bool NIRD_GUI_PRESET::advance_fades (float dt)
{
    bool changed = false;
    auto follow = [&] (float& v, bool up, float upRate, float downRate) {
        // Once clamped at an end, `next` equals `v` and nothing is reported, so settled fades
        // cause no layout or repaint.
        const float next = juce::jlimit (0.0f, 1.0f, v + (up ? upRate : -downRate) * dt);
        if (next != v)
        {
            v = next;
            changed = true;
        }
    };
    follow (lock_active_fade, lock_indicator >= 1, kFadeRate, kFadeRate);
    follow (lock_hover_fade, lock_hover, kFadeRate, kFadeRate);
    follow (undo_hover_fade, undo_hover, kFadeRate, kFadeRate);
    follow (redo_hover_fade, redo_hover, kFadeRate, kFadeRate);
    follow (learn_hover_fade, learn_hover, kFadeRate, kFadeRate);
    follow (undo_flash, undo_pressed, kFadeRate, kFadeRate);
    follow (redo_flash, redo_pressed, kRedoPressRate, kFadeRate);
    follow (learn_on_fade, midi_learn, kFadeRate, kFadeRate);
    return changed;
}

void NIRD_GUI_PRESET::timerCallback()
{
    // A saved preset's name is shown once its pause is over, whether or not the bar is visible.
    if (deferred_pending && (juce::int32) (sorbel::gui::nowMs() - deferred_due_ms) >= 0)
        run_deferred_name();

    if (! isVisible())
        return;
    if (offer_new_presets)
    {
        // Cleared before the question, so later ticks do not ask it again.
        offer_new_presets = false;
        ask_install_new_presets();
        return;
    }
    const auto now = sorbel::gui::nowMs();
    // last_tick_ms stands still while the bar is hidden, so the first interval after showing it
    // can be long. The clamps keep the fades within range even then.
    const float dt = (float) (now - last_tick_ms) * 0.001f;
    last_tick_ms = now;

    if (blink_countdown > 0.0f)
    {
        blink_countdown -= 0.35f * dt;
        if (blink_countdown < 0.0f)
        {
            blink_active = true;
            blink_remaining = 1.0f;
            blink_countdown = 0.0f;
        }
    }
    if (blink_active && blink_remaining > 0.0f)
    {
        blink_remaining -= dt;
        if (blink_remaining < 0.0f)
        {
            blink_remaining = 0.0f;
            blink_alpha = 0.0f;
            blink_active = false;
        }
        else
        {
            // The alpha alternates between the remaining time and 0 from tick to tick, a flicker
            // that grows weaker over one second.
            const bool wasOn = blink_toggle;
            blink_toggle = ! blink_toggle;
            blink_alpha = wasOn ? blink_remaining : 0.0f;
        }
        repaint();
    }

    const float help = juce::jlimit (0.0f, 1.0f, help_amount + (help_open_request ? kFadeRate : -kFadeRate) * dt);
    const float sets = juce::jlimit (0.0f, 1.0f, settings_amount + (settings_open_request ? kFadeRate : -kFadeRate) * dt);
    // The panels are laid out again just while an amount moves, about 0.2 seconds for the full
    // way.
    if (help != help_amount || sets != settings_amount)
    {
        help_amount = help;
        settings_amount = sets;
        resized();
    }

    if (cache.listChanged)
    {
        if (cache.presets.isEmpty())
            cache.loadCache();
        // Cleared after loadCache, so a change flagged during that load does not cause a second
        // post.
        cache.listChanged = false;
        // The holder goes out with the message and is not deleted here.
        auto* holder = new sorbel::PresetInfoHolder (std::make_shared<sorbel::PresetInfoList> (cache.presets));
        ___POST (true, sorbel::cmd::preset_list, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0, holder, nullptr);
    }

    if (advance_fades (dt))
    {
        resized();
        repaint();
    }
    bool flashed = false;
    // Both flashes fall from 1 to 0 in about 0.6 seconds; the step that reaches 0 still repaints,
    // so no trace stays on screen.
    for (float* f : { &activity_flash, &highlight_flash })
        if (*f > 0.0f)
        {
            *f = juce::jmax (0.0f, *f - kFlashFall * dt);
            flashed = true;
        }
    if (flashed)
        repaint();
}
