// The help box and the help button.
#include "gui/topbar/NIRD_HELP.h"
#include "gui/kit/SharedLook.h"
#include "gui/kit/UiClock.h"

#include <cmath>

namespace
{
constexpr int kHelpOff = 5100, kHelpOn = 5101, kButtonHelp = 5187, kHelpNone = 5149;

juce::Font font (const char* name, float height)
{
    return sorbel::gui::substitutedFont (name, "Regular", juce::jlimit (0.1f, 10000.0f, height));
}

juce::uint8 alphaByte (float a) { return (juce::uint8) (a <= 0.0f ? 0 : a >= 1.0f ? 255 : juce::roundToInt (a * 255.0f)); }

void tellParent (juce::Component& c, int id)
{
    if (auto* parent = c.getParentComponent())
        parent->postCommandMessage (id);
}
}

NIRD_HELP::NIRD_HELP() { startTimer (10); }

NIRD_HELP::~NIRD_HELP() { stopTimer(); }

void NIRD_HELP::activate (bool on)
{
    active = on;
    ping_phase = 0.0f;
    last_tick = sorbel::gui::nowMs();
    if (on)
        startTimer (10);
    else
        stopTimer();
}

void NIRD_HELP::set_Current_Help (juce::String text, int id)
{
    if (! active && ! compact)
        return;
    if (id != -1 && last_requested_id == -1)
        current_help_id = -1;
    if (id == -1)
        shown = false;
    else if (id != current_help_id)
    {
        current_help_id = id;
        if (! compact && text.length() >= 3 && ! text.endsWithChar ('.'))
            text << ".";
        previous_text = current_text;
        current_text = text;
        cross_fade = 1.0f;
        shown = true;
    }
    last_requested_id = id;
}

void NIRD_HELP::timerCallback()
{
    const auto now = sorbel::gui::nowMs();
    const float dt = (float) (juce::uint32) (now - last_tick) * 0.001f;
    last_tick = now;
    if (cross_fade > 0.0f)
    {
        cross_fade = juce::jlimit (0.0f, 1.0f, cross_fade - kCrossFadeRate * dt);
        repaint();
    }
    if (ping_phase < 1.0f)
    {
        ping_phase = juce::jmin (1.0f, ping_phase + kPingRate * dt);
        repaint();
    }
    if (shown && visible_toggle)
    {
        if (visibility < 1.0f)
        {
            visibility = juce::jlimit (0.0f, 1.0f, visibility + kVisibilityRate * dt);
            repaint();
        }
    }
    else if (visibility > 0.0f)
    {
        visibility = juce::jlimit (0.0f, 1.0f, visibility - kVisibilityRate * dt);
        repaint();
    }
}

void NIRD_HELP::mouseDown (const juce::MouseEvent&)
{
    if (compact)
        visible_toggle = ! visible_toggle;
}

void NIRD_HELP::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w < 1 || h < 1)
        return;
    const float H = (float) h;
    g.fillAll (juce::Colours::black);

    if (! compact)
    {
        const float p = ping_phase, T = active ? 0.15f : 0.035f;
        const auto base = juce::Colour (0xff949494);
        g.setColour (p > T ? base.withMultipliedBrightness (juce::jmin (1.0f, p)).withAlpha (alphaByte (1.0f - p))
                           : juce::Colours::white);
        g.setFont (font ("Arial", H));
        g.drawText ("?", (int) (0.12f * H), 0, h, h, juce::Justification::centred, true);

        const float X = std::floor (0.1f * H), L = 0.17321429f * H, side = std::floor (H);
        g.setColour (p > T ? base.withAlpha (alphaByte (1.0f - std::sqrt (p))) : juce::Colours::white);
        float r = (0.3f * p + 0.5f) * H * 0.26f;
        g.drawEllipse (X - r, -r, side + 2.0f * r, side + 2.0f * r, L);

        float q = 3.0f * p * p;
        if (q > 1.0f)
        {
            const float o = juce::jlimit (0.0f, 1.0f, 1.5f - 0.5f * q);
            q = std::pow (o, 8.0f);
        }
        g.setColour (base.withAlpha (alphaByte (0.5f * q)));
        r = (1.6f * p + 0.1f) * H * 0.25f;
        g.drawEllipse (X - r, -r, side + 2.0f * r, side + 2.0f * r, L * (1.0f - 0.99f * p));

        g.setColour (juce::Colour (0xff555555));
        g.fillRect (0, 0, 1, h);
    }

    g.setFont (font (compact ? "Arial Narrow" : "Tahoma", 0.34f * H));
    auto draw = [&] (const juce::String& text, float alpha) {
        g.setColour (juce::Colours::white.withAlpha (alphaByte (alpha)));
        g.drawFittedText (text, 0, 0, w, h, juce::Justification::centred, 2);
    };
    if (cross_fade > 0.0f)
    {
        draw (current_text, (1.0f - cross_fade) * visibility);
        draw (previous_text, visibility * cross_fade);
    }
    else
        draw (current_text, visibility);
}

NIRD_HELP_SHOW::NIRD_HELP_SHOW() = default;

NIRD_HELP_SHOW::~NIRD_HELP_SHOW() { stopTimer(); }

void NIRD_HELP_SHOW::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    tellParent (*this, kButtonHelp);
    repaint();
    startTimer (30);
}

void NIRD_HELP_SHOW::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
    stopTimer();
    tellParent (*this, kHelpNone);
}

void NIRD_HELP_SHOW::mouseDown (const juce::MouseEvent&)
{
    on = ! on;
    hover = false;
    tellParent (*this, on ? kHelpOn : kHelpOff);
    repaint();
}

void NIRD_HELP_SHOW::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w < 1 || h < 1)
        return;
    const float W = (float) w;
    g.fillAll (on ? juce::Colour (0xff808080) : juce::Colours::black);
    g.setColour (juce::Colour (0xff303030));
    g.drawRect (-1, -1, w + 1, h + 2, 1);
    const auto sign = on ? (hover ? juce::Colour (0xfff8f8f8) : juce::Colour (0xffd3d3d3))
                         : (hover ? juce::Colour (0xff808080) : juce::Colour (0xff555555));
    g.setColour (sign);
    g.setFont (font ("Tahoma", 0.5482143f * W));
    g.drawText ("?", 0, 0, w, h, juce::Justification::centred, true);
    g.drawEllipse (0.16071428f * W, 0.16071428f * W, 0.66071427f * W, 0.66071427f * W, 0.08392857f * W);
}
