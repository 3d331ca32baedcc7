// The tool panel's round knob and the role badge that carries one. The knob edits the current value
// of a value record its owner attaches, draws the record's output value as an arc, and tells its
// parent 1 on a press, 0 after every value change and 2 when a gesture ends. The badge writes the
// name of a node input role above its knob and turns the knob's messages into its own ids.
#pragma once

#include "messages/CommandPost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <random>

// The value record a knob edits: owned by whoever attaches it.
struct SG_GUI_KNOB_RECORD
{
    float Value = 0.0f;   // 0..1, written by every edit
    float Follow = 0.0f;  // written by the owner only
    float Output = 0.0f;  // 0..1, drawn as the arc; written by the owner only
    int Polarity = 0;     // 0 unipolar, 1 bipolar, any other value draws no arcs
    float Default = 0.0f; // restored by a double click
};

class NIRD_SG_KNOB : public juce::Component, public POST_COMMAND, public juce::Timer
{
public:
    static constexpr float kPerPixel = 0.004f * 1.7f;
    static constexpr juce::uint32 kArcColour = 0xff52a8f1;

    NIRD_SG_KNOB();
    ~NIRD_SG_KNOB() override;

    void mouseMove (const juce::MouseEvent&) override {}
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    void resized() override {}
    void timerCallback() override;

    // The gesture steps without a mouse event (the handlers above call them).
    void press();
    void drag_to (int dy);
    void release();
    void double_click();
    void wheel (float deltaY, bool reversed, bool shift);
    // Frees the attached record (none: nothing happens).
    void delete_SG_GUI_Current();

    SG_GUI_KNOB_RECORD* SG_GUI_Current = nullptr;
    float Drag_Start_Value = 0.0f;
    float Held_Value = 0.0f;
    bool Is_Dragging = false;
    float Wheel_Activity = 0.0f;
    bool Wheel_Enabled = false;
    bool Unbounded_Drag = false;
    juce::Point<int> Saved_Pointer;
    bool Arc_Colour_Custom = false;
    juce::uint32 Arc_Colour = kArcColour;
    bool Highlight = false;
    juce::uint32 Previous_Tick = 0;

private:
    void tell (int id);
    std::unique_ptr<std::mt19937> end_stop_noise;
};

class NIRD_KNOB_SHOW : public juce::Component
{
public:
    NIRD_KNOB_SHOW (int valueId, int toggleId, int doneId);
    ~NIRD_KNOB_SHOW() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override {}
    void paint (juce::Graphics&) override;
    void resized() override;
    void handleCommandMessage (int id) override;

    // The owner's values into the badge and its knob's record; each repaints only on a change.
    void take_value (float v);  // Badge_Value, the record's current value and the knob's Held_Value
    void take_output (float v); // Badge_Output_Value and the record's output value (the arc)
    void take_follow (float v); // Badge_Follow_Value and the record's follow value

    // The role's name ("In" .. "Mixer"); empty outside 0..17.
    static juce::String role_name (int role);

    int Badge_Id_Value, Badge_Id_Toggle, Badge_Id_Done;
    float Badge_Value = 0.0f, Badge_Output_Value = 0.0f, Badge_Follow_Value = 0.0f;
    bool Badge_Toggle = false;
    int Badge_Role;
    bool Is_Hovered = false;
    NIRD_SG_KNOB Badge_Knob;
};
