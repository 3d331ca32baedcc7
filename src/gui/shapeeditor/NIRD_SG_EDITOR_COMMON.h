// The shape-editor window: the frame in which the shapes of one shape-generator node are edited. It
// covers the main area while shown and holds four panels: the curve surface, the tool panel, the
// shape browser and the pattern-grid screen. It works on the interface-side node copy that the main
// component owns (never on the engine's node), lays the panels out (the pattern-grid screen takes
// the left area for a shape the composer made), and is the one hub of the panels' component
// messages (ShapeEditorHub.cpp): modes, undo and redo, the clipboard file, saves and the records
// that change the node in the engine.
#pragma once

#include "gui/shapeeditor/NIRD_SG_EDITOR_CURVE_GL.h"
#include "gui/shapeeditor/PatternGridScreen.h"
#include "gui/shapeeditor/ShapeBrowser.h"
#include "gui/shapeeditor/ToolPanel.h"
#include "messages/CommandPost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <optional>

class fast_Bezier;
class SG;
struct NIRD_TILE_ROW;

class NIRD_SG_EDITOR_COMMON : public juce::Component, public POST_COMMAND, public juce::Timer
{
public:
    // The node copy and the curve tables are not owned; the four ints are not read.
    NIRD_SG_EDITOR_COMMON (SG* node, int, int, int, int, fast_Bezier* curves);
    ~NIRD_SG_EDITOR_COMMON() override;

    // Preference `index` as the window takes it: the tool panel's and two of the curve surface's.
    void apply_Preference (int index, bool value);
    // Binds the window and its panels to another node copy.
    void update_SG_Current (SG* node);
    SG* edited_node() const noexcept { return SG_Current; }
    // The shape the node's morph input selects, computed afresh.
    int current_shape_index() const noexcept;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void handleCommandMessage (int id) override;
    void timerCallback() override;

    // Shift as the hub reads it: the live modifier keys unless a test holds a value here.
    std::optional<bool> shift_override;
    // The answer of the global-undo question arrives later; the record goes out only while the
    // window is still bound to the node it asked about.
    void answer_global_undo (bool ok, const std::array<int32_t, 4>& askedFor);

    int32_t SG_Ident[4] = { 0, 0, 0, 0 };
    SG* SG_Current = nullptr;
    bool Shape_Sent_Pending = false;
    bool Last_Action_Global = false;
    fast_Bezier* Bezier = nullptr;
    float Screen_Div = 0.75f;
    int Current_Shape_Index = 0;
    bool is_showing_load = false;
    bool Reload_Shapes_On_Show = true;
    bool go_full = true;

    NIRD_SG_EDITOR_MOTIFLOOM_SCREEN screen;
    NIRD_SG_EDITOR_CURVE_GL curve;
    NIRD_SG_EDITOR_PROPS tools;
    // The shape browser; while open it covers the window.
    NIRD_SG_EDITOR_LOAD browser;
    // The browser's node row, which takes the engine's tile records while the browser is open.
    NIRD_TILE_ROW* Browser_Node_Row = nullptr;

private:
    bool shift_held() const;
    void post_node (int id, int h, int i, int j, void* payload);
    void send_edited_shape();
    // One step back (or forward) through the surface's history; false when there is none.
    bool history_step (bool back);
    void undo();
    void redo();
    void apply_snapshot();
    void copy_to_clipboard();
    void paste_from_clipboard();
    void save_shapes (bool all);
    void pattern_grid_mode (int id);
    void engine_request (int id);
    void switch_mode (int id);
    void set_mode (int id);
    void rebuild_snap_grids_for_node();
    // A shape function relayed to the curve surface (ShapeFunctions.cpp's window part).
    void run_function (int id);
    // The tool panel's tiles show their rate labels (outside block mode) or hide them.
    void show_tile_rates (bool on);
    void flash_tiles_violet();
    // The tool buttons after block mode was entered (by undo, redo or a release) or left.
    void block_mode_buttons();
    void leave_block_buttons();
    void bind_screen();
};
