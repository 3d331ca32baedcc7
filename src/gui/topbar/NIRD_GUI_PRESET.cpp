// The top bar's shell.
#include "gui/topbar/NIRD_GUI_PRESET.h"

void NIRD_VUMETER::reset_for_stopped_host()
{
    bool changed = false;
    for (int i = 0; i < 2; ++i)
    {
        if (incoming[i] != 0.0f)
            incoming[i] = 0.0f, changed = true;
        if (shown[i] < 0.0f)
            shown[i] = 0.0f, changed = true;
        if (db[i] < -200.0f)
            db[i] = -200.0f, hold[i] = 1.0f, changed = true;
    }
    if (changed)
        repaint();
}

NIRD_GUI_PRESET::NIRD_GUI_PRESET (const juce::File& preferencesFolder) : cache (preferencesFolder)
{
    addAndMakeVisible (preset_bar);
    addChildComponent (settings);
    for (auto& m : meters)
        addAndMakeVisible (m);
}

void NIRD_GUI_PRESET::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0a0c0e));
    const float veil = juce::jlimit (0.0f, 1.0f, veil_level);
    if (veil > 0.0f)
        g.fillAll (juce::Colours::black.withAlpha (veil));
}

void NIRD_GUI_PRESET::resized()
{
    auto r = getLocalBounds();
    const int meterWidth = r.getHeight() / 3;
    meters[1].setBounds (r.removeFromRight (meterWidth));
    meters[0].setBounds (r.removeFromRight (meterWidth));
    preset_bar.setBounds (r.withSizeKeepingCentre (r.getWidth() / 3, r.getHeight()));
}

void NIRD_GUI_PRESET::set_PRESET (juce::String name, bool modified, bool flag1, bool flag2, int number, int lockMode,
                                  bool midiLearn, bool favourite)
{
    preset_bar.shown_name = name;
    preset_bar.modified = modified;
    preset_bar.favourite = favourite;
    preset_flag1 = flag1;
    preset_flag2 = flag2;
    preset_number = number;
    lock_indicator = juce::jlimit (0, 4, lockMode);
    midi_learn = midiLearn;
    repaint();
}

void NIRD_GUI_PRESET::reset_meters()
{
    for (auto& m : meters)
        m.reset_for_stopped_host();
}
