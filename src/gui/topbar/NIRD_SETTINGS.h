// The settings: the round gear button (`NIRD_PREFERENCE_SHOW`) that opens and closes the panel, and
// the panel (`NIRD_SETTINGS`) with the 26 preference toggles, 13 of them shown in a 3 x 5 grid. A
// click on a toggle asks the engine to store the preference (1005); the engine's answer (584)
// sets the toggle. "Custom Export Path" first asks for the export folder.
#pragma once

#include "gui/topbar/NIRD_SG_SELECTOR.h"
#include "messages/CommandPost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace sorbel::gui
{
// The gear both settings widgets draw: a disc of radius r with a hole, ten teeth at distance R.
void drawGear (juce::Graphics& g, juce::Point<float> centre, float r, float R, float baseAngle, juce::Colour gear,
               juce::Colour hole);
}

class NIRD_PREFERENCE_SHOW : public juce::Component, public POST_COMMAND, public juce::Timer
{
public:
    static constexpr float kTurnRate = 2.5f; // gear angle units per second (pi / 10 radians each)

    NIRD_PREFERENCE_SHOW();
    ~NIRD_PREFERENCE_SHOW() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}
    void timerCallback() override;

    bool hover = false, open = false;
    float gear_angle = 0.0f;
    juce::uint32 last_tick;
};

class NIRD_SETTINGS : public juce::Component, public POST_COMMAND, public juce::Timer
{
public:
    static constexpr int kCount = 26;
    static constexpr int kExportPath = 11;
    // The toggles a user can reach, in the 3 x 5 grid.
    static constexpr std::array<int, 13> kVisible { 4, 7, 10, 12, 13, 14, 15, 16, 18, 19, 22, 24, 25 };

    NIRD_SETTINGS();
    ~NIRD_SETTINGS() override;

    void mouseEnter (const juce::MouseEvent&) override {}
    void mouseExit (const juce::MouseEvent&) override {}
    void mouseDown (const juce::MouseEvent&) override {}
    void paint (juce::Graphics&) override;
    void resized() override;
    void handleCommandMessage (int id) override;
    void timerCallback() override;

    // Starts the gear's opening turn (the top bar, when the panel opens).
    void start_opening();
    // A toggle's state as stored (at start, and on the engine's answer).
    void set_on (int index, bool on);
    bool is_on (int index) const { return toggles[(size_t) index]->on; }

    // The label of each preference.
    static const char* label (int index);

    std::array<std::unique_ptr<NIRD_SG_SELECTOR>, kCount> toggles;
    float opening = 0.0f;
    juce::uint32 last_tick = 0;
    int format_code = 0;
    juce::String host_name;

private:
    void post_preference (int index, bool on, const juce::String& folder);
};
