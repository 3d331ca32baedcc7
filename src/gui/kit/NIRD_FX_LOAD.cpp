// The animated add button.
#include "gui/kit/NIRD_FX_LOAD.h"
#include "gui/kit/UiClock.h"
#include "messages/CommandIds.h"

#include <cmath>

NIRD_FX_LOAD::NIRD_FX_LOAD() : last_tick_ms (sorbel::gui::nowMs())
{
    // The plus sign in its own units: 40 wide and high, bars 6 thick, centred near the origin.
    static constexpr float points[][2] = { { 3, -21 }, { 3, -4 }, { 20, -4 }, { 20, 2 }, { 3, 2 }, { 3, 19 },
                                           { -3, 19 }, { -3, 2 }, { -20, 2 }, { -20, -4 }, { -3, -4 }, { -3, -21 } };
    plus.startNewSubPath (points[0][0], points[0][1]);
    for (size_t i = 1; i < std::size (points); ++i)
        plus.lineTo (points[i][0], points[i][1]);
    plus.closeSubPath();
    plus.setUsingNonZeroWinding (true);

    setOpaque (false);
    startTimer (10);
}

NIRD_FX_LOAD::~NIRD_FX_LOAD() { stopTimer(); }

// Posting delivers the message later, so the parent handles it outside this button's mouse
// callback. Without a parent the message is dropped.
void NIRD_FX_LOAD::tell_parent (int id)
{
    if (auto* parent = getParentComponent())
        parent->postCommandMessage (id);
}

juce::Colour NIRD_FX_LOAD::discColour (float hoverLevel)
{
    // At rest the disc is already 45 % of the way from dark to light grey; at full hover it is
    // entirely light grey.
    const float p = 0.45f + 0.55f * hoverLevel;
    return juce::Colours::darkgrey.interpolatedWith (juce::Colours::lightgrey, p);
}

bool NIRD_FX_LOAD::hitTest (int x, int y)
{
    // The circle shares the drawn disc's resting centre but takes its radius from the height and
    // does not follow the bob. At 90 x 30 the centre is (65.7, 15) and the radius 11.25, just
    // inside the drawn radius of 12.
    const float r = 0.375f * (float) getHeight();
    const float dx = (float) x - 0.73f * (float) getWidth();
    const float dy = (float) y - 0.5f * (float) getHeight();
    return dx * dx + dy * dy < r * r;
}

void NIRD_FX_LOAD::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    pulse_phase = 0.0f;
    pulse_angle = 0.0f;
    // The timer may have been stopped for a long time; resetting the tick time keeps that pause
    // out of the first animation step.
    last_tick_ms = sorbel::gui::nowMs();
    startTimer (10);
    tell_parent (sorbel::ui::add_button_hover);
    tell_parent (sorbel::ui::add_button_help);
}

void NIRD_FX_LOAD::mouseExit (const juce::MouseEvent&)
{
    // The hover level is left as it is, so that the timer can fade it out instead of the disc
    // jumping back to its resting grey.
    hover = false;
    tell_parent (sorbel::ui::hover_help_none);
}

void NIRD_FX_LOAD::mouseDown (const juce::MouseEvent& e)
{
    // Only the real right button counts as a right press; a Ctrl-click is reported as a plain
    // press.
    tell_parent (e.mods.isRightButtonDown() ? sorbel::ui::add_button_right_press : sorbel::ui::add_button_press);
}

void NIRD_FX_LOAD::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // The appearance level only decides whether anything is drawn. It starts at -0.2 and rises by
    // 1.15 per second, so the button shows after about 0.17 s.
    if (w < 1.0f || h < 1.0f || appear_level <= 0.0f)
        return;

    const float u = w / 3.0f;
    const float d = 0.8f * u;
    const float bob = hover ? 0.04f * u * std::sin (pulse_angle) : 0.0f;
    const float cx = 0.73f * w, cy = 0.5f * h + bob;
    const juce::Rectangle<float> disc (cx - d / 2.0f, cy - d / 2.0f, d, d);

    const float p = 0.45f + 0.55f * hover_level;
    g.setColour (discColour (hover_level));
    g.fillEllipse (disc);
    // The cast selects the 0 to 255 overload of withAlpha; a float argument would be read as 0 to
    // 1. At rest this gives 115.
    g.setColour (juce::Colours::lightgrey.withAlpha ((juce::uint8) juce::roundToInt (255.0f * p)));
    g.drawEllipse (disc, 0.3f);

    juce::Path sign (plus);
    // A copy is transformed, so the stored sign keeps its own units. For a width of 90 the disc is
    // 24 across and the scale 0.4, which makes the 40-unit sign 16 wide.
    sign.applyTransform (juce::AffineTransform::scale (d / 60.0f).translated (cx, cy));
    g.setColour (juce::Colour (0x80000000));
    g.fillPath (sign);
    g.strokePath (sign, juce::PathStrokeType (0.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void NIRD_FX_LOAD::timerCallback()
{
    const auto now = sorbel::gui::nowMs();
    if (! isVisible() || ! isEnabled())
    {
        // isEnabled is false also when an ancestor is disabled: the appearance waits for it.
        last_tick_ms = now;
        return;
    }
    // Steps are scaled by the seconds really elapsed, so the speed does not depend on how
    // punctually the 10 ms timer fires.
    const float dt = (float) (now - last_tick_ms) * 0.001f;
    last_tick_ms = now;

    if (appear_level < 1.0f)
    {
        appear_level += 1.15f * dt;
        if (appear_level >= 1.0f)
        {
            appear_level = 1.0f;
            stopTimer();
        }
        repaint();
    }

    if (hover)
    {
        // Brightening takes about 0.11 s (9.4 per second), while the fade below runs at 1.4 per
        // second, about 0.71 s from full.
        if (hover_level < 1.0f)
            hover_level = juce::jmin (1.0f, hover_level + 9.4f * dt);
    }
    else
    {
        if (hover_level <= 0.0f)
            return;
        hover_level -= 1.4f * dt;
        if (hover_level <= 0.0f)
        {
            hover_level = 0.0f;
            stopTimer();
        }
    }

    pulse_phase += 0.9f * dt;
    if (pulse_phase > 1.0f)
        pulse_phase -= 1.0f;
    // The exponent bends the pace within a cycle of about 1.1 s but keeps both ends: phase 0 gives
    // 0 and phase 1 a full turn, so the bob wraps without a jump. Phase 0.5 gives about 3.41
    // instead of 3.14.
    pulse_angle = std::pow (pulse_phase, 0.88f) * 6.2831855f;
    repaint();
}
