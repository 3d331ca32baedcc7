// The small buttons of a selector: a step arrow (previous or next) or the preset bar's dice. They
// only tell their parent, the selector, what was pressed.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class NIRD_SG_SELECTOR_ARROW : public juce::Component
{
public:
    enum Kind
    {
        step = 0,
        dice = 1
    };

    NIRD_SG_SELECTOR_ARROW (int kind, bool next);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // The dice's face colour for its state: grey, light grey hovered, white pressed, then tinted
    // halfway towards violet (Shift), red (Alt) and light green (Ctrl) in that order.
    juce::Colour dice_colour() const;

    int kind;
    bool direction; // step arrow: true for next
    bool hover = false, pressed = false;
    bool shift_tint = false, alt_tint = false, ctrl_tint = false;
    juce::Path previous_path, next_path;

private:
    void tell_parent (int id);
};
