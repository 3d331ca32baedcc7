// The pattern-grid side panel: the narrow column the tool panel shows in place of its controls
// while the node's current shape is a pattern-grid shape. Three stacked rows, "LFO STYLE",
// "PATTERN" and "ADVANCED", show the stages of a choice: a chosen stage as a filled hexagon with its
// cell number, the stage being chosen as an empty hexagon that accepts the current pattern, a die
// that steps the hive and a button that goes back one stage. With Shift each row shows its hive
// number, and a click on it asks for a new one. The panel only reads the node copy the tool panel
// holds and sends each action to the engine through its own outbox; the engine sends the node back.
// State, layout, timer and mouse are PatternGridPanel.cpp; the drawing PatternGridPanelPaint.cpp.
#pragma once

#include "gui/shapeeditor/PatternGridRules.h"
#include "messages/CommandPost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class SG;
class NIRD_SHAPE_Store;

class NIRD_SG_EDITOR_MOTIFLOOM : public juce::Component, public POST_COMMAND, public juce::Timer
{
public:
    static constexpr int kRows = 3;
    // Hover flags and fades of row i: [4i] back button, [4i+1] die, [4i+2] the row, [4i+3] the
    // centre circle.
    static constexpr int kHovers = 4 * kRows;

    NIRD_SG_EDITOR_MOTIFLOOM();
    ~NIRD_SG_EDITOR_MOTIFLOOM() override;

    // Takes the current shape's state: its index, a new transition, the remembered cell.
    void ZEPH_Update_from_SG_Current();

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void timerCallback() override;
    // One tick of the fades and the transition, timed by the interface clock.
    void mytimerCallback();

    // The hover flags for a pointer at p (panel coordinates).
    void hover_at (juce::Point<float> p);
    // A press at p: `left` / `right` say which button is down.
    void click_at (juce::Point<float> p, bool left, bool right);

    // Row i's vertical centre in the panel (the screen draws its link lines to it); -1 before the
    // first layout.
    float row_centre_y (int i) const noexcept;
    // The strip at the bottom of row i that shows and sets its hive number while Shift is held.
    juce::Rectangle<float> hive_strip (int i) const noexcept;
    // The hexagon's centre of row i (a press within 0.35 of a row's height accepts there).
    juce::Point<float> row_centre (int i) const noexcept { return row_area[(size_t) i].getCentre(); }

    // The texts of row i as drawn: the cell number ("#n", "#1" or "THRU") and, with Shift, "HIVE #h".
    juce::String cell_text (int i) const;
    juce::String hive_text (int i) const;

    SG* node = nullptr; // the tool panel's copy of the edited node (not owned)

    std::array<juce::Rectangle<float>, kRows> row_area {}, back_button {}, die_button {};
    juce::Path hexagon, wave_icon, triangle;
    int previous_shape_index = -1, current_shape_index = -1;
    int running_kind = 0, last_kind = 0;
    float transition_progress = 0.0f;
    int remembered_cell = 0;
    std::array<bool, kHovers> hover {};
    std::array<float, kHovers> hover_fade {};
    float shift_fade = 0.0f;
    juce::uint32 last_tick = 0;

private:
    // The current shape when it is a pattern-grid shape, else null.
    const NIRD_SHAPE_Store* grid_shape() const noexcept;
    void post (int id, int e, int f);
    void open_hive_dialog (int row);
    // The dialog's answer, when the panel still exists: acts only on a node whose current shape is
    // still a pattern-grid shape with the same row being chosen (the engine may have sent a new
    // node copy while the box was open).
    void take_hive_answer (int row, const juce::String& text);

    void paint_row (juce::Graphics& g, int i, const sorbel::patterngrid::GridState& s) const;
    void paint_hint (juce::Graphics& g, const sorbel::patterngrid::GridState& s) const;
    // How far row i shows as chosen: 1 above the level, 0 from it down, moving during a transition.
    float chosen_amount (int i, int level) const noexcept;
};
