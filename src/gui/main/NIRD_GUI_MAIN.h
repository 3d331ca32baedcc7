// The one content component of the editor window: it owns the control surface, the top bar, the
// shape-editor window (made when the engine opens it) and the bottom keyboard, lays them out, runs
// the fade-in veil, shows or hides the keyboard by its marker file, keeps the list of preset packs,
// carries out the engine's records (MainCommands.cpp) and is the hub of component messages
// (MainHub.cpp).
#pragma once

#include "gui/keyboard/SORBEL_MidiKeyboardComponent.h"
#include "gui/main/MainLayout.h"
#include "messages/CommandPost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class fast_Bezier;
class NIRD_GUI_PRESET;
class NIRD_OPENGL_FINAL_FX;
class NIRD_SG_EDITOR_COMMON;
class SG;
namespace sorbel
{
class NodeCopyLender;
}

// Takes keyboard focus away from the keyboard so that the host keeps its keys; never shown.
class DummyFocusStealer : public juce::Component
{
public:
    DummyFocusStealer() { setSize (1, 1); }
};

namespace sorbel::gui
{
// A file name of a preset pack of this product: "Sorbel_PACK_" + a pack name of 2 or more
// characters (not dots only, no separators) + ".zip", case-sensitive.
bool isPackFileName (const juce::String& name);
// The pack name of such a file name, else empty.
juce::String packNameOf (const juce::String& name);
}

class NIRD_GUI_MAIN : public juce::Component,
                      public POST_COMMAND,
                      public juce::Timer,
                      public juce::Button::Listener,
                      public juce::Label::Listener
{
public:
    static constexpr float kVeilStart = 10.0f;

    explicit NIRD_GUI_MAIN (juce::MidiKeyboardState& keyboardState);
    ~NIRD_GUI_MAIN() override;

    void resized() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void timerCallback() override;
    void buttonClicked (juce::Button*) override {}
    void labelTextChanged (juce::Label*) override {}
    void mouseDown (const juce::MouseEvent&) override {}
    void mouseDrag (const juce::MouseEvent&) override {}
    void mouseUp (const juce::MouseEvent&) override {}
    void mouseDoubleClick (const juce::MouseEvent&) override {}

    // Reads the marker file again, lays out and answers whether the keyboard is shown.
    bool update_show_bottom_keyboard();
    // Rebuilds the pack list; true when it holds more than "All Presets".
    bool REFRESH_PRESET_PACK();
    // Shows a preset on the top bar and the surface (lock mode 0 .. 4).
    void set_PRESET (juce::String name, bool modified, bool flag1, bool flag2, int number, int lockMode,
                     bool midiLearn, bool favourite);
    // Carries out the engine's records with ids 507 .. 586 (MainCommands.cpp).
    void COMMAND_execute_GUI_POST (std::vector<COMMAND_POST*>* records);
    // The top bar's side of the engine's records (MainTopBarRows.cpp).
    void execute_top_bar_row (COMMAND_POST& record);
    // The hub of component messages (MainHub.cpp).
    void handleCommandMessage (int id) override;

    // The rest of the construction, after the keyboard is set up: marks the component ready and
    // makes the surface and the top bar, then starts the timer.
    void finish_construction();
    // Hands the editor's curve tables (not owned) to the components that evaluate shapes.
    void set_curve_tables (fast_Bezier* curves) { curve_tables = curves; }

    NIRD_OPENGL_FINAL_FX* surface() const noexcept { return control_surface.get(); }
    NIRD_GUI_PRESET* top_bar() const noexcept { return preset_top_bar.get(); }
    NIRD_SG_EDITOR_COMMON* shape_editor() const noexcept { return shape_editor_window.get(); }
    SORBEL_MidiKeyboardComponent& keyboard() noexcept { return bottom_keyboard; }
    const juce::File& preferences_folder() const noexcept { return preferences; }

    // Opens the shape-editor window on the editor node copy when none exists, with the stored
    // preferences applied.
    void make_shape_editor_window();

    // The main component's layout for its current size and state.
    sorbel::gui::MainLayout current_layout() const;

    bool first_paint = true;
    bool keyboard_shown = true;
    SORBEL_MidiNoteDisplayState note_display;
    float surface_ratio = 6.5f;
    bool ready = false;
    bool constructed = false; // the editor's construction has finished
    int format_code = 0;      // the plug-in format of the running deliverable
    char product_title[128] {};
    juce::uint32 last_tick_ms;
    float veil_level = kVeilStart;
    int tick_counter = 3;
    juce::StringArray pack_list;
    std::array<bool, 26> stored_preferences {};
    juce::String kick_file_path;
    // The top bar's pack importer, handed each qualifying file of "Load Packs" (5083).
    std::function<void (const juce::File&)> import_pack;
    void load_packs();

private:
    void apply_preference (int index, bool value);
    // The shape editor's rows (ShapeEditorRows.cpp); true when the record was one of them.
    bool shape_editor_row (COMMAND_POST& r);
    void take_node_copy (COMMAND_POST& r);
    void show_preset_load_error (int id);
    void lock_mode_message (int id);
    void end_learn_and_locks();

    juce::File preferences;
    DummyFocusStealer focus_stealer;
    SORBEL_MidiKeyboardComponent bottom_keyboard;
    std::unique_ptr<SG> editor_node;
    // The engine's holder that lent editor_node (null: a copy of the interface's own), which
    // takes it back when the next copy comes or the component goes.
    sorbel::NodeCopyLender* editor_node_lender = nullptr;
    void give_back_node_copy();
    fast_Bezier* curve_tables = nullptr;
    std::unique_ptr<NIRD_OPENGL_FINAL_FX> control_surface;
    std::unique_ptr<NIRD_SG_EDITOR_COMMON> shape_editor_window;
    std::unique_ptr<NIRD_GUI_PRESET> preset_top_bar;
    juce::MidiKeyboardState& keyboard_state;
};
