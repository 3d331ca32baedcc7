// The curve surface of the shape editor: the large area in which one shape of the node under edit
// is drawn and edited with the mouse. It edits its own editing copy of the shape, keeps the undo
// snapshots and tells its parent, the shape-editor window, what happened through component
// messages; it never talks to the engine. Drawing goes through a cache of nine single-channel
// layer masks and one composite, redrawn only when marked dirty (CurveRender.cpp); one 5 ms timer
// moves every fade and the zoom (CurveTick.cpp); the pointer editing is CurveEdit.cpp and the zoom
// controls, the wheel and the hover feedback CurveZoom.cpp.
#pragma once

#include "gui/shapeeditor/ShapeEditorRules.h"
#include "messages/CommandPost.h"
#include "shapes/ChangesManager.h"
#include "shapes/EditShape.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

class fast_Bezier;
class SG;
class SHAPE_DRAW_Data;
struct SG_EDITOR_SGC_GUI_RECORD;

class NIRD_SG_EDITOR_CURVE_GL : public juce::Component, public POST_COMMAND, public juce::Timer
{
public:
    static constexpr int kLayers = 10;
    static constexpr int kCompositeLayer = 9;
    static constexpr int kNoHint = -1;

    NIRD_SG_EDITOR_CURVE_GL (SG* node, fast_Bezier* curves);
    ~NIRD_SG_EDITOR_CURVE_GL() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    // ---- editing entry points (plot pixels)
    void GL_mouseDown (float x, float t);
    // `shift`: the band adds to the selection.
    void GL_mouseDrag (bool shift, float x, float t, float dx, float dy, float pressX, float pressT);
    void init_curve (float y1, float y2);
    void Reselect();
    void reset_SG_SHAPE_SELECT();
    // The point-mode snap list of the selected points; block grids are built by block editing.
    void Generate_Move_All_Select_Grid (bool withPointer);

    // ---- binding (by the window)
    // Takes the node: identity (a new one resets the zoom), flags, the current shape, colours.
    void bind_node (SG* node);
    // Loads shape `index` of the node into the editing form (repaired); false without one.
    bool load_edit_shape (int index);
    void reset_zoom_state (float targetStart, float targetEnd);
    // The pointer state of a fresh surface (hover, drag, stroke) and no selected point.
    void reset_pointer_state();
    void clear_selection();
    void flash_all_points();
    // Shape x under component x for the current view.
    float shape_x_at (float px) const noexcept;
    float shape_t_at (float py) const noexcept;

    // ---- zoom (CurveZoom.cpp)
    void zoom_on (sorbel::shapeeditor::ViewWindow target);
    void zoom_off();
    // The engine's selection window (record 571): whole-range flag and window.
    void set_selection_window (float s, float t, bool opened);
    void set_view (sorbel::shapeeditor::ViewWindow w, bool alsoTarget);

    // ---- layers
    void mark_view_dirty() noexcept;        // layers 4 .. 8
    void mark_zoomed_view_dirty() noexcept; // layers 0, 1, 2, 4 .. 8
    void mark_all_layers_dirty() noexcept;  // layers 0 .. 8
    void OR_render (juce::Graphics& g);

    // The node kind the surface draws for (refreshed by the timer, and at binding).
    int node_kind() const noexcept { return Node_Kind; }
    // The hit test of the surface at shape coordinates, with the block flag; sets the Hit_ fields.
    int hit_test (float x, float t, bool blockFlag);
    // The number of selected start and end flags (an inner point selected on both sides counts twice).
    int selected_point_flags() const noexcept;
    bool anything_grabbed() const noexcept;

    // Posts a component message to the parent, the shape-editor window.
    void notify (int id);

    // ---- shape functions (ShapeFunctions.cpp): ids 1 to 15 on the block, the selected span or
    // the whole shape; one undo step each (5045), the result announced with 5004.
    void Global_Functions (NIRD_SHAPE* shape, int id);
    // Function `id` on the whole of `shape`, with no undo step and no message.
    void Global_Functions_ONLY_01 (NIRD_SHAPE* shape, int id);
    // Rolls `shape` by `amount` of its length (left when negative); nothing outside -1..1.
    void Global_Functions_Shift (NIRD_SHAPE* shape, float amount);
    // Level 0 re-order, 1 curve, 2 sequence, 3 one of them at random.
    void Randomize (NIRD_SHAPE* shape, int level);
    // The four generators re-seeded from these counters (tests inject them).
    void seed_randomizers (const std::array<juce::int64, 4>& seeds);
    // The grid the node's tempo sync gives a generated sequence, or `gridX` when it is not synced.
    static int synced_grid (float sync, float rate, int gridX) noexcept;

    // ---- bound objects
    SG* SG_Current = nullptr;
    fast_Bezier* Bezier = nullptr;
    bool Active = true;
    int32_t Ident[4] = { 0, 0, 0, 0 };

    // ---- shapes and history
    std::unique_ptr<NIRD_SHAPE> Edit_Shape;
    std::unique_ptr<NIRD_SHAPE> Alt_Shape;
    int Shown_Shape = 0;
    ChangesManager<NIRD_SHAPE> History;
    int Selected_Shape = 0;
    int Alt_Shape_From = -1;
    int History_Shape_Index = -1;

    // ---- view and zoom
    float Zoom_X = 0.946f, Zoom_Y = 0.8514f, Plot_W = 300.0f, Plot_H = 300.0f;
    float View_Start = 0.0f, View_End = 1.0f, View_Len = 1.0f, View_Scale = 1.0f;
    float Zoom_Target_Start = 0.6f, Zoom_Target_End = 0.7f;
    bool Zoomed = false;
    float Zoom_Progress = 0.0f, Zoom_Settle = 0.0f, Unzoom_Fade = 0.0f;
    float Wheel_Accu = 0.5f;
    bool Wheel_Zoom_Dir = true, Wheel_Open = false, Opened_Zoomed = false;
    juce::Rectangle<float> Zoom_Bar_Rect, Zoom_Button_Rect;
    bool Zoom_Thumb_Drag = false, Zoom_Scrub = false;
    float Thumb_Factor = 0.0f, Thumb_Start0 = 0.0f, Thumb_End0 = 1.0f;
    float Scrub_X0 = 0.0f, Scrub_Offset = 0.0f, Scrub_Half0 = 0.5f, Scrub_Gain = 8.0f / 300.0f;
    float Bar_Hover_X = 0.0f;
    bool Hover_Bar = false, Hover_Thumb = false, Hover_Bar_Outside = false, Hover_Zoom_Button = false;

    // ---- pattern-grid buttons
    juce::Rectangle<float> Create_Rect { -20.0f, -20.0f, 1.0f, 1.0f }, Recall_Rect { -20.0f, -20.0f, 1.0f, 1.0f };
    bool Hover_Create = false, Hover_Recall = false;
    int Grid_State = -1;
    juce::uint32 Grid_State_Colour = 0xffaeaeae;
    int Hover_Button = -1, Painted_Button = -1;
    float Recall_Flash = 0.0f;

    // ---- modes and grid
    int Mode = 0;
    bool Block_Mode = false;
    bool Pencil_Armed = false, Pencil_Stroke = false;
    float Stamp_C1 = 0.5f, Stamp_C2 = 0.5f;
    int Grid_X = 16, Grid_Y = 16;
    bool Grid_Snap = false, Shift_Down = false;

    // ---- pointer state
    float Press_X = 0.0f, Press_Y = 0.0f, Down_X = 0.0f, Down_Y = 0.0f;
    bool Dragged = false;
    int Hint_Id = kNoHint;
    float Hit_X = 0.0f, Hit_Y = 0.0f;
    int Hit_Index = -1, Hit_Kind = 0;
    int Inserted_Point = -1;
    bool Point_Removed = false;
    int Hover_Point = -1, Hover_End = -1, Hover_Handle = -1;
    int Drag_Point = -1, Drag_End = -1, Drag_Handle = -1;
    bool Hover_Selected_Point = false, Point_Drag = false;
    float Readout_X = 0.0f, Readout_Value = 0.0f;
    bool Readout_Shown = false, Readout_Strong = false, Readout_Line = false, Pointer_Outside = false;
    int Function_Level = -1;

    // ---- dragging points
    int Drag_Snap = 0;
    sorbel::shapeeditor::ShakeDetector Shake;
    std::vector<float> Drag_Grid_X, Drag_Grid_Y, Select_Grid;
    float Drag_Point_Px_X = 0.0f, Drag_Point_Px_Y = 0.0f;
    int Drag_Axis = 0;
    float Tilt_X = 0.0f;
    bool Points_Dirty = false, Selection_Dirty = false;

    // ---- rubber band and block range
    bool Band_Active = false, Free_Drag = true, Band_Visible = false;
    float Band_X1 = 0.0f, Band_Y1 = 0.0f, Band_X2 = 0.0f, Band_Y2 = 0.0f;
    bool Reselect_Left = false, Reselect_Right = false;
    float Block_Start = 0.0f, Block_End = 0.0f;
    int Block_Zone = 0, Block_Action = 0;
    float Block_Press_Start = 0.0f, Block_Press_End = 0.0f;
    float Grid_Count_Readout = 0.0f;

    // ---- layer cache
    std::array<juce::Image, kLayers> Layer_Image;
    std::array<bool, kLayers> Layer_Dirty {};
    std::array<float, kLayers> Layer_Alpha {};
    int Layer_Size_W = -1, Layer_Size_H = -1;
    bool Paths_Pending = true;
    juce::Path Logo_Path, Hex_Icon_Path, Clock_Icon_Path, Plus_Icon_Path, Hex_Rings_Path, Magnifier_Path;
    float Plot_Left = 0.0f, Plot_Right = 0.0f, Plot_Span = 1.0f, Plot_Span_Inv = 1.0f;
    // How many times each layer was redrawn (the cache's work, read by tests and the benchmark).
    std::array<int, kLayers> Layer_Draws {};

    // ---- colours (set at binding)
    juce::uint32 Surface_Colour_Grid = 0xff2d2d2d, Surface_Colour_Grid_Snap = 0xff808080;
    juce::uint32 Surface_Colour_Fill = 0xff2e8b57, Surface_Colour_Fill_2 = 0xff2e8b57;
    juce::uint32 Surface_Colour_Accent = 0xff008000, Surface_Colour_Shade = 0x80555555;

    // ---- animated amounts
    float Block_Frame_Alpha = 0.0f, Block_Blend = 0.0f, Band_Fade = 0.0f, Free_Drag_Fade = 1.0f;
    float Move_Ghost_Fade = 0.0f, Hover_Selected_Fade = 0.0f, Panel_Highlight_Fade = 0.0f;
    float Readout_Fade = 0.0f, Readout_Strong_Fade = 0.0f, Outside_Fade = 0.0f, Point_Drag_Flash = 0.0f;
    float Bar_Hover_Fade = 0.0f, Zoom_Button_Fade = 0.0f, Thumb_Hover_Fade = 0.0f, Thumb_Drag_Fade = 0.0f;
    float Create_Hover_Fade = 0.0f, Recall_Hover_Fade = 0.0f, Shift_Fade = 0.0f;
    // The block decorations' glows, following the hovered block zone in block mode (0..1).
    float Left_Edge_Glow = 0.0f, Right_Edge_Glow = 0.0f, Move_Glow = 0.0f, Copy_Glow = 0.0f;
    float Repeat_Left_Glow = 0.0f, Expand_Left_Glow = 0.0f, Repeat_Right_Glow = 0.0f, Expand_Right_Glow = 0.0f;
    bool Shift_Seen = false, Panel_Highlight = false;
    float Green_Flash = 0.0f, Help_Alpha = 0.0f, Shown_Rate = 1.0f, Cover_Dim = 0.0f, Function_Flash = 0.0f;
    juce::uint32 Last_Tick_Ms = 0;
    int Node_Kind = 1;

    // ---- node flags
    bool Is_Dyna = false, Is_Unison = false, Is_Unison_Pitch_Pan = false;

    // ---- block editing (BlockMode.cpp)
    std::vector<float> Block_Grid;
    std::unique_ptr<NIRD_SHAPE> Block_Content, Block_Base, Block_Original, Block_Hole;
    struct RepeatGhost
    {
        float start = 0.0f, end = 0.0f, alpha = 0.0f;
    };
    std::array<RepeatGhost, 48> Repeat_Ghosts {};
    int Repeat_Ghost_Next = 0;
    float Block_Repeat_Edge = 0.0f;
    bool Start_Drag = false;
    float Start_At_Press = 0.0f;
    void Generate_Move_All_Block_Grid();
    // v snapped to the nearest entry of a list unless shift is held (an empty list gives 0.5).
    static float snap (const std::vector<float>& list, float v, bool shift) noexcept;
    // The block zone under shape (x, t).
    int block_zone_at (float x, float t) const noexcept;
    void block_hover (float x, float t);
    void block_press();
    // One drag step of the block gestures (dx in plot pixels); false when none is running.
    bool block_drag (float x, float dx);
    void group_move (float x, float t, float dx, float dy);
    void block_release (bool moved);

    // ---- pencils (Pencils.cpp)
    float Pencil_Last_X = 0.0f, Pencil_Last_Y = 0.0f;
    bool Drag_Left_Button = true; // the button of the drag in progress
    float Pencil_Cell_X1 = 0.0f, Pencil_Cell_X2 = 0.0f;
    void pencil_press (float x, float t);
    void pencil_drag (float x, float t, float dx, float dy, bool leftDown);
    void pencil_hover (float x, float t);
    void PENCIL_Draw (int x, int t);

    // ---- live markers (LiveMarkers.cpp), fed by the engine's editor state
    struct UnisonVoice
    {
        float x = 0.0f, t = 0.0f;
        double pitch_term = 0.0;
        float base_frequency = 0.0f;
    };
    bool Live_Shown = false;
    float Live_Phase = 0.0f, Live_Level = 0.0f, Live_X = 0.0f, Live_Y = 0.0f;
    std::vector<UnisonVoice> Unison_Voices;
    float Last_Phase_X = -1.0f;
    juce::Path Block_Arrows_Path, Copy_Plus_Path;
    // Takes the live values of the engine's editor-state record.
    void take_live_values (const SG_EDITOR_SGC_GUI_RECORD& record);
    // The note name and cents of a unison voice ("NA" and "0.0" for no frequency).
    static std::pair<juce::String, juce::String> unison_label (double pitchTerm, float baseFrequency);
    // The start marker's colour for an offset, in or out of block mode, hovered or not.
    static juce::Colour start_marker_colour (float st, bool blockMode, bool hovered) noexcept;
    // Drawn over the cached composite at every paint.
    void paint_live_markers (juce::Graphics& g);

    // ---- shape functions
    std::array<juce::Random, 4> Randomizers;
    std::array<juce::int64, 4> Randomizer_Seeds {};
    SHAPE_DRAW_Data* Draw_Data = nullptr; // the tool panel's pencil stamp; not owned

    float veil_level = 0.0f;
    int note_labels[2] = {}; // the note-label value and the note offset the labels use

private:
    void apply_layout();
    void snapshot();
    void show_start_menu();
    void handle_zoom_press (const juce::MouseEvent& e, bool& consumed);
    void zoom_bar_drag (const juce::MouseEvent& e);
    bool pattern_button_press (const juce::MouseEvent& e);
    void pattern_button_hover (juce::Point<float> p);
    void update_grid_state();
    void draw_layer (int layer, juce::Graphics& g);
    void draw_composite();
    void paint_overlays (juce::Graphics& g);
    void build_fixed_paths();
    void set_hint (int id);
    void step_randomize (int id);
    void function_on_range (NIRD_SHAPE& shape, int id, float lo, float hi);
    void generate_sequence (NIRD_SHAPE& shape, int style);
    NIRD_SHAPE* drawn_shape() const noexcept;
    bool in_rect (juce::Rectangle<float> r, juce::Point<float> p) const noexcept;
};
