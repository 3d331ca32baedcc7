// The speed control inside a preview tile: a left arrow, an editable number and a right arrow over
// the shape's speed (how many times it runs per cycle of its node, 1 to 1000). At speed 1 the
// number is invisible and "RATE" is painted instead; whole speeds 2 .. 99 read as multipliers ("x").
// Every change the user makes is reported to the tile with component message 5297.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class NIRD_SG_SELECTOR_ARROW;

class NIRD_SHAPE_PREVIEW_CONTAINER_RATE : public juce::Component, public juce::Timer, public juce::Label::Listener
{
public:
    static constexpr int kChanged = 5297;
    static constexpr int kTimerMs = 300;

    NIRD_SHAPE_PREVIEW_CONTAINER_RATE();
    ~NIRD_SHAPE_PREVIEW_CONTAINER_RATE() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void handleCommandMessage (int id) override;
    void timerCallback() override;
    void labelTextChanged (juce::Label*) override;
    void editorHidden (juce::Label*, juce::TextEditor&) override;

    // x is limited to 1 .. 1000 (anything below 1, NaN included, is 1); notify posts 5297.
    void set_CURRENT_SHAPE_SPEED (float x, bool notify);
    // The number a typed text reads as (its leading number; 0 when it starts with none).
    static double typed_value (const juce::String& text);
    // Whether "x" is painted before the number.
    bool shows_multiplier() const noexcept;

    float Speed = 1.0f;
    bool Editing_Look = false;
    std::unique_ptr<juce::Label> Speed_Label;
    std::unique_ptr<NIRD_SG_SELECTOR_ARROW> Left_Arrow, Right_Arrow;

private:
    void apply_colours (int set);
};
