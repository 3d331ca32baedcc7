// The shape editor's tool panel: the right-hand part of the window with the tool buttons (edit
// modes, grid snap and divisions, shape functions, randomizers, clipboard, undo and redo, morph-set
// load and save), the strip of shape tiles with its add button, the MORPH knob with its badge, the
// help line, the close cross and, for a shape the pattern grid made, the pattern-grid side panel.
// It edits the window's node copy in place, turns settings into engine records in its own outbox
// and forwards edit actions to the window as component messages. Construction, layout, painting,
// binding and the modifier-key timer are ToolPanel.cpp; the messages and menus ToolPanelCommands.cpp.
#pragma once

#include "gui/shapeeditor/PatternGridPanel.h"
#include "gui/shapeeditor/ToolButton.h"
#include "gui/shapeeditor/ToolKnob.h"
#include "gui/shapeeditor/ComponentArray.h"
#include "gui/shapeeditor/PreviewTile.h"
#include "messages/CommandPost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class fast_Bezier;
class SG;
class NIRD_HELP;
class NIRD_FX_LOAD;
class NIRD_SG_SELECTOR;
class SHAPE_DRAW_Data;
struct SG_EDITOR_SGC_GUI_RECORD;

// One line of text over a red-tinted box that fades out; the engine's tool messages land here.
class NIRD_SG_EDITOR_PROPS_LABEL : public juce::Component, public juce::Timer
{
public:
    NIRD_SG_EDITOR_PROPS_LABEL();
    ~NIRD_SG_EDITOR_PROPS_LABEL() override;
    void paint (juce::Graphics&) override;
    void resized() override {}
    void timerCallback() override;

    juce::uint32 Last_Tick;
    float Level = 0.0f;
    bool Rising = false;
    juce::String Text;
};

class NIRD_SG_EDITOR_PROPS : public juce::Component, public POST_COMMAND, public juce::Timer
{
public:
    static constexpr int kButtons = 34;
    static constexpr int kTiles = 10;
    static constexpr int kRoles = 18;
    static constexpr int kMorphRole = 4;

    NIRD_SG_EDITOR_PROPS (SG* node, int rack, int lv, int fx, int sg, fast_Bezier* curves);
    ~NIRD_SG_EDITOR_PROPS() override;

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void handleCommandMessage (int id) override;
    void timerCallback() override;

    void update_SG_Current (SG* node);
    void update_visible_elements();
    void reset_SG_SHAPE_SELECT();
    // The live values of the engine's editor-state record into the role badges.
    void take_live_values (const SG_EDITOR_SGC_GUI_RECORD& state);
    void Update_SHAPE_DRAW (bool notify);
    void restore_from_clicked();
    void set_Preference (int index, bool on);
    // The hub's help texts go to the help line.
    void set_Current_Help (const juce::String& text, int index);
    // A wheel step over the panel (d as the wheel reports it).
    void wheel_step (float deltaY, bool reversed);
    // The engine's tool message: shown by the label (kept hidden by the panel).
    void show_message (const juce::String& text);

    // The index of the current shape by the morph position; true while it is a pattern-grid shape.
    int current_shape() const noexcept;
    bool grid_mode() const noexcept;
    // The title the panel paints.
    juce::String title_text() const;
    // The grid-division steps (fine: by one).
    static int division_down (int v, bool fine) noexcept;
    static int division_up (int v, bool fine) noexcept;

    // The tile menu for tile n: built, shown, its result carried out (async; the node is checked again).
    void open_tile_menu (int n);
    void take_menu_result (int n, int result);

    int32_t SG_Ident[4];
    bool Is_Warp_Shape = false;
    SG* SG_Current;
    fast_Bezier* Bezier;
    std::array<std::unique_ptr<NIRD_SG_EDITOR_BUTTON>, kButtons> Tool_Buttons;
    std::array<std::unique_ptr<NIRD_SHAPE_PREVIEW_CONTAINER>, kTiles> Tiles;
    std::array<std::unique_ptr<NIRD_KNOB_SHOW>, kRoles> Role_Badges;
    std::unique_ptr<NIRD_HELP> Help;
    int Current_Tool = 0;
    bool Shift_Down = false, Alt_Down = false, Command_Down = false;
    std::unique_ptr<NIRD_SG_SELECTOR> Kind_Selector;
    bool Show_Value = false;
    float Shown_Value = 0.0f;
    std::unique_ptr<SG_GUI_KNOB_RECORD> Pencil_Record_A, Pencil_Record_B;
    std::unique_ptr<NIRD_SG_KNOB> Pencil_Knob_A, Pencil_Knob_B;
    std::unique_ptr<SHAPE_DRAW_Data> Stamp;
    NIRD_SG_EDITOR_MOTIFLOOM pattern_grid; // the side panel
    int Surface_Box_Width = 200, Surface_Box_Top = 200;
    float veil_level = 1.0f; // the black cover over the panel
    float Wheel_Accumulator = 0.0f;
    int Hovered_Function = -1;
    bool Tile_View = false;
    std::unique_ptr<NIRD_SG_EDITOR_CLOSE> Close_Button;
    std::unique_ptr<NIRD_ARRAY> Array;
    // The buttons and keys of the add button's last press. Its message is handled after the press,
    // when a quick click may have let the button go again, so the press decides what is added.
    struct PressMemory : juce::MouseListener
    {
        void mouseDown (const juce::MouseEvent& e) override { mods = e.mods; }
        juce::ModifierKeys mods;
    };
    PressMemory Add_Press; // before the button: it outlives the button that calls it
    std::unique_ptr<NIRD_FX_LOAD> Add_Button;
    std::unique_ptr<NIRD_SG_EDITOR_PROPS_LABEL> Message_Label;
    std::array<bool, 26> preferences {};

    NIRD_SG_EDITOR_BUTTON& button (int i) { return *Tool_Buttons[(size_t) i]; }
    NIRD_KNOB_SHOW& morph_badge() { return *Role_Badges[kMorphRole]; }

private:
    void tell_window (int id);
    void post_node (int id, float x, int e, int f, int g, void* payload = nullptr);
    void post_tile (int id, float x, int e, int f, int g);
    void edit_mode (int id);
    void step_division (bool y, bool up);
    void set_link (bool on);
    void hover_help();
    void show_help (const char* title, const char* hint, int index);
    // rightPress: the add button reported a right press (it initialises, as a right button held would).
    // The buttons and keys are those of the add button's press (Add_Press), used once.
    void add_shape (bool rightPress);
    void select_tile (bool menu);
    void tile_delete_request();
    void tile_reorder();
    void tile_rates();
    void flash_current_tile();
    void flash_all_tiles_green();
    void set_mode_buttons (int selected);
    void delete_shapes (int count, int index, bool first);
};
