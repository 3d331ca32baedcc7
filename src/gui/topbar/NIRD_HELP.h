// The help line: one short text (a title and a hint on two lines) that appears when set and fades
// with time. In panel mode it shows every text as given; otherwise only while the help preference
// is on, with a full stop added to a longer text that lacks one.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class NIRD_HELP : public juce::Component, public juce::Timer
{
public:
    NIRD_HELP();
    ~NIRD_HELP() override;

    // Index -1 hides the text; an index other than the one shown shows `text`; the shown index does nothing.
    void set_Current_Help (const juce::String& text, int index);
    void paint (juce::Graphics&) override;
    void timerCallback() override;

    // Whether the global help preference is on (read when not in panel mode).
    static bool& help_preference() noexcept;

    bool Panel_Mode = false;
    int Current_Index = -1;
    juce::String Current_Text, Previous_Text;
    float Fade = 0.0f;
    juce::uint32 Last_Tick = 0;
};
