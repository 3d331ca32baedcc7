// The small animated "+" button: a grey disc with a plus sign that pops in shortly after it is
// first shown, brightens and bobs while the pointer is over it, and reports presses to its parent
// as component messages. Its owner decides what a press means; it never talks to the engine.
#pragma once

#include "messages/CommandPost.h"

#include <juce_gui_basics/juce_gui_basics.h>

class NIRD_FX_LOAD : public juce::Component, public POST_COMMAND, public juce::Timer
{
public:
    NIRD_FX_LOAD();
    ~NIRD_FX_LOAD() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    // Only the disc's circle counts, so presses beside it reach what lies behind.
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    void resized() override {}
    void timerCallback() override;

    // The disc's colour at a hover level 0..1.
    static juce::Colour discColour (float hoverLevel);

    bool hover = false;
    float hover_level = 0.0f;
    float pulse_phase = 0.0f;
    float pulse_angle = 0.0f;
    float appear_level = -0.2f;
    juce::uint32 last_tick_ms;

private:
    void tell_parent (int id);

    juce::Path plus;
};
