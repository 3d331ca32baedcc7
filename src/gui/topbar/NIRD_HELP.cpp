// The help line's texts and fade.
#include "gui/topbar/NIRD_HELP.h"
#include "gui/kit/UiClock.h"

NIRD_HELP::NIRD_HELP()
{
    setInterceptsMouseClicks (false, false);
    Last_Tick = sorbel::gui::nowMs();
}

NIRD_HELP::~NIRD_HELP() { stopTimer(); }

bool& NIRD_HELP::help_preference() noexcept
{
    static bool on = true;
    return on;
}

void NIRD_HELP::set_Current_Help (const juce::String& text, int index)
{
    if (! Panel_Mode && ! help_preference())
        return;
    if (index == -1)
    {
        Current_Index = -1;
        Current_Text.clear();
        repaint();
        return;
    }
    // Asking again for the index on show leaves the fade running, so repeated calls do not
    // brighten the text again.
    if (index == Current_Index)
        return;
    Previous_Text = Current_Text;
    Current_Index = index;
    Current_Text = text;
    if (! Panel_Mode && text.length() > 2 && ! text.endsWithChar ('.'))
        Current_Text << ".";
    Fade = 1.0f;
    // The tick is renewed before the timer starts; otherwise the first callback would count the
    // idle time since the previous fade and could drop straight to the floor.
    Last_Tick = sorbel::gui::nowMs();
    startTimer (30);
    repaint();
}

void NIRD_HELP::timerCallback()
{
    const auto now = sorbel::gui::nowMs();
    const float dt = (float) (now - Last_Tick) * 0.001f;
    Last_Tick = now;
    // The text stays for a while, then dims to a lasting faint level.
    Fade = juce::jmax (0.35f, Fade - 0.25f * dt);
    // At 0.25 per second the way from 1.0 to 0.35 takes about 2.6 seconds; the text then rests at
    // 0.35 without further timer calls.
    if (Fade <= 0.35f)
        stopTimer();
    repaint();
}

void NIRD_HELP::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    if (W <= 0 || H <= 0 || Current_Text.isEmpty())
        return;
    const auto lines = juce::StringArray::fromLines (Current_Text);
    // Dividing by at least two gives a lone title the same size as a title with a hint: 20 pixels
    // for H = 40.
    const float lineH = (float) H / (float) juce::jmax (2, lines.size());
    g.setFont (juce::Font ("Tahoma", "Regular", juce::jlimit (0.1f, 10000.0f, 0.8f * lineH)));
    for (int i = 0; i < lines.size(); ++i)
    {
        g.setColour (juce::Colours::white.withAlpha ((i == 0 ? 0.9f : 0.55f) * Fade));
        g.drawText (lines[i], juce::Rectangle<float> (0.0f, (float) i * lineH, (float) W, lineH), juce::Justification::centred, true);
    }
}
