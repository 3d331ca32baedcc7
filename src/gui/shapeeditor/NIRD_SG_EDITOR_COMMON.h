// The shape-editor window. This is its shell: the window and its panels as the editor and the main
// component reach them (their outboxes, the preferences they keep, their veil levels). The curve
// editing, the browser and the pattern grid build on it.
#pragma once

#include "messages/CommandPost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class fast_Bezier;
class SG;

class NIRD_SG_EDITOR_CURVE_GL : public juce::Component, public POST_COMMAND
{
public:
    float veil_level = 0.0f;
    bool preference_16 = false, preference_22 = false;
    int note_labels[2] = {}; // the note-label value and the note offset the labels use
};

class NIRD_SG_EDITOR_MOTIFLOOM : public juce::Component, public POST_COMMAND
{
};

class NIRD_SG_EDITOR_PROPS : public juce::Component, public POST_COMMAND
{
public:
    // Keeps preferences 0, 1, 7, 10, 12, 13 and 14; the panel uses no others.
    void set_Preference (int index, bool value);

    float veil_level = 0.0f;
    std::array<bool, 26> preferences {};
    NIRD_SG_EDITOR_MOTIFLOOM pattern_grid;
};

class NIRD_SG_EDITOR_LOAD : public juce::Component, public POST_COMMAND
{
};

class NIRD_SG_EDITOR_MOTIFLOOM_SCREEN : public juce::Component, public POST_COMMAND
{
};

class NIRD_SG_EDITOR_COMMON : public juce::Component, public POST_COMMAND
{
public:
    // The node copy and the curve tables are not owned; the four ints are not read.
    NIRD_SG_EDITOR_COMMON (SG* node, int, int, int, int, fast_Bezier* curves);

    // Preference `index` as the window takes it: the tool panel's and two of the curve surface's.
    void apply_Preference (int index, bool value);

    void update_SG_Current (SG* node) { edited = node; }
    SG* edited_node() const noexcept { return edited; }

    NIRD_SG_EDITOR_MOTIFLOOM_SCREEN screen;
    NIRD_SG_EDITOR_CURVE_GL curve;
    NIRD_SG_EDITOR_PROPS tools;
    NIRD_SG_EDITOR_LOAD browser;

private:
    SG* edited;
    fast_Bezier* curve_tables;
};
