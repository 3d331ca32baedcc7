// The hidden randomize button holder the surface places over the bottom fifth of the unison
// control: one image button that starts the randomizer in category 0.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class NIRD_MAIN_RANDOMIZER : public juce::Component, private juce::Button::Listener
{
public:
    NIRD_MAIN_RANDOMIZER();
    ~NIRD_MAIN_RANDOMIZER() override;

    // The picture of the button's three states (normal faint, hovered and pressed tinted).
    void set_image (const juce::Image& image);

    void resized() override;
    void paint (juce::Graphics&) override {}

    juce::ImageButton button { "MR_BASS_LOW" };

private:
    void buttonClicked (juce::Button* b) override;
};
