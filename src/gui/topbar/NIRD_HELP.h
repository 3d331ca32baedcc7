// The help display: the help box (`NIRD_HELP`) shows the help text of the hovered control in at
// most two lines, cross-fading from the previous text; the help button (`NIRD_HELP_SHOW`) is the
// top bar's "?" square that turns help mode on and off. The top bar's box uses the normal style
// (a "?" with rings at its left, texts only while help mode is on); the shape editor's the compact
// style (text only, a click hides or shows it).
#pragma once

#include "messages/CommandPost.h"

#include <juce_gui_basics/juce_gui_basics.h>

class NIRD_HELP : public juce::Component, public POST_COMMAND, public juce::Timer
{
public:
    static constexpr float kCrossFadeRate = 4.9f, kPingRate = 0.65f, kVisibilityRate = 2.0f;

    NIRD_HELP();
    ~NIRD_HELP() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}
    void timerCallback() override;

    // Asks for the text numbered `id`; -1 hides the text (it stays for the next fade-in).
    void set_Current_Help (juce::String text, int id);
    // Help mode switched by the top bar: the ping starts again while on; the timer runs only then.
    void activate (bool on);

    float ping_phase = 0.0f;
    bool active = false;
    juce::uint32 last_tick = 0;
    juce::String current_text, previous_text;
    float cross_fade = 0.0f;
    int current_help_id = -1, last_requested_id = -1;
    bool compact = false;
    bool visible_toggle = true;
    float visibility = 0.0f;
    bool shown = false;
};

class NIRD_HELP_SHOW : public juce::Component, public POST_COMMAND, public juce::Timer
{
public:
    NIRD_HELP_SHOW();
    ~NIRD_HELP_SHOW() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}
    void timerCallback() override {}

    bool hover = false, on = false;
};
