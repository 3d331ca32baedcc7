// The pattern-grid screen: the honeycomb of 1075 patterns that covers the shape editor's curve area
// while the edited shape is one the composer made. The user walks down three levels (a style, a
// variation, advanced morphings; level 3 is a finished choice): hovering a cell previews it on the
// node, clicks choose, add or adapt the rate, and seven buttons switch help and trace marks, open the
// tutorial, step the hive, recall an earlier choice, go up and finish. Every action leaves as an
// engine record in the screen's own outbox; the engine answers with a fresh node copy, which the
// window hands back through `ZEPH_Refresh_from_SG_Current`.
// State, layout, refresh and timer: PatternGridScreen.cpp; mouse and wheel: PatternGridInput.cpp;
// paths: PatternGridPaths.cpp; drawing: PatternGridPaint.cpp and PatternGridOverlays.cpp.
#pragma once

#include "gui/shapeeditor/PatternGridLattice.h"
#include "gui/shapeeditor/PatternGridRules.h"
#include "messages/CommandPost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class SG;
class NIRD_SHAPE_Store;

// The pattern-grid word mark (four glyphs in the box 543..624 x 435..522 of its design units), with
// the dot left of it when asked.
juce::Path _GET_PATH_LOGO_MOTIFLOOM (bool withDot);

class NIRD_SG_EDITOR_MOTIFLOOM_SCREEN : public juce::Component, public POST_COMMAND, public juce::Timer
{
public:
    static constexpr const char* kTutorialAddress = "https://tovek.audio/tutorials/pattern-grid";
    static constexpr const char* kTutorialCaption = "Watch the pattern-grid tutorial";
    static constexpr float kBannerStart = 4.712389f; // 3 pi / 2: the banner's bob at its lowest point

    // The node copy is borrowed (the window owns it); the marker files set the three switches.
    explicit NIRD_SG_EDITOR_MOTIFLOOM_SCREEN (SG* node = nullptr);
    ~NIRD_SG_EDITOR_MOTIFLOOM_SCREEN() override;

    // The pattern ints of the current shape, every value within its range, with the shape's index
    // among the node's morph shapes and their count.
    struct ShapeView : sorbel::patterngrid::GridState
    {
        int index = 0;
        int count = 0;
    };

    // The node the screen shows, and its identity (the first four ints of its record).
    void set_node (SG* node);
    // The current shape, or null (no node, no shapes).
    const NIRD_SHAPE_Store* current_shape() const;
    // The view of the current shape; `grid` is false without one.
    ShapeView view() const;

    // After the window bound a fresh node copy: transitions, intro, seen marks, button switches.
    void ZEPH_Refresh_from_SG_Current();
    // Re-enters the grid with the current shape's choices, or with the remembered ones.
    void ZEPH_Recall (bool useRecallMemory, bool unused = false);
    // The learning record of a choice (empty when the level is out of range); no log keeps it.
    juce::String ZEPH_Add_DEEP_LEARN (const NIRD_SHAPE_Store* shape, int patternNumber, float tempo, int rateStep);

    // Engine reports: 563 (the recall record), 565/566 (stay in the editor), 567 (rate caption).
    void take_recall_record (int e, int f, int g, int h);
    void set_stay_in_editor (bool stay);
    void show_rate (int rateIndex);

    // Builds every path but the word mark; the layout calls it once.
    void Create_Pathes_if_needed();
    // A mouse picture fitted into `area`: button 1 left, 2 wheel, 3 right filled; alpha scales it.
    void ZEPH_Draw_Mouse_in_rect (juce::Graphics& g, juce::Rectangle<float> area, int button, float alpha) const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override {}
    void mouseUp (const juce::MouseEvent&) override {}
    void mouseDoubleClick (const juce::MouseEvent&) override {}
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void modifierKeysChanged (const juce::ModifierKeys&) override;
    void timerCallback() override;
    // One 5 ms step of every fade, the preview debounce and the transitions, by the interface clock.
    void mytimerCallback();

    // The grid's cell under a point of the component (-1: none, or no layout yet).
    int cell_under (juce::Point<float> p) const;
    // A cell's point on screen, through the grid transform.
    juce::Point<float> cell_point (int cell) const;
    // Whether the screen and its parent show and take input (the timer's and painting's guard).
    bool live() const;

    // The node (borrowed) and its identity.
    SG* node = nullptr;
    int32_t ident[4] = { 0, 0, 0, 0 };

    // Paths (built once) and the word mark.
    bool paths_needed = true;
    juce::Path honeycomb_outline, honeycomb_fill, level0_accent;
    std::array<juce::Path, sorbel::patterngrid::kStyles> style_regions;
    juce::Path cell_hexagon, recall_icon, preview_icon, plus_icon, select_arrow, up_chevron, trace_icon, dice_icon;
    std::array<juce::Path, 3> logo_rings;
    juce::Path intro_dot, word_mark;
    juce::Path mouse_body, mouse_left, mouse_right, mouse_wheel, move_icon, arrow_icon, help_dice;

    // Layout.
    std::array<juce::Rectangle<float>, 4> help_boxes;
    juce::Image grid_mask, level0_mask;
    std::array<juce::Image, sorbel::patterngrid::kStyles> region_layers;
    std::array<juce::Image, 3> grid_tinted; // the grid mask in each level's colour
    juce::Image level0_tinted;              // the level-0 mask in level 0's colour
    juce::Image region_shade_image;         // the shaded style region, made when another is hovered
    int region_shade_index = -1;
    const juce::Image& region_shade (int style);
    juce::Image trace_hexagon, trace_grey, trace_disc; // one cell's trace marks at the current size
    float trace_sprite_half = 0.0f;
    std::array<juce::Image, 3> banner_images;
    int cached_width = 0, cached_height = 0;
    juce::AffineTransform grid_transform, grid_inverse, zoom_transform;
    juce::Rectangle<float> help_area, tutorial_area, trace_area, randomize_area, recall_area, up_area, done_area;
    // Renders (once per size) the masks and region layers and sets the grid transform.
    void render_layers();
    int layer_renders = 0; // how often the layers were rendered (benchmarks and tests read it)

    // Hover and preview.
    int hover_cell = 0, add_flight_cell = 0, last_hover_cell = 0;
    float hover_fade = 0.0f;
    float anchors[4] = { -1.0f, -1.0f, -1.0f, -1.0f }; // link lines' right-edge heights (window sets)
    bool stay_in_editor = false;
    int preview_ident[4] = { 0, 0, 0, 0 };
    int preview_level = 0, preview_pattern = 0, preview_flag = 0;
    bool preview_pending = false;
    float preview_debounce = 0.0f;

    // Switches and buttons.
    bool help_on = true, learning_enabled = true, trace_on = false;
    bool randomize_enabled = false, recall_enabled = false, up_enabled = false;
    bool help_hover = false, tutorial_hover = false, trace_hover = false, randomize_hover = false, recall_hover = false,
         up_hover = false, done_hover = false;
    float help_fade = 0.0f, learning_fade = 0.0f, trace_fade = 0.0f;
    float randomize_enabled_fade = 0.0f, recall_enabled_fade = 0.0f, up_enabled_fade = 0.0f;
    float help_hover_fade = 0.0f, tutorial_hover_fade = 0.0f, trace_hover_fade = 0.0f, randomize_hover_fade = 0.0f,
          recall_hover_fade = 0.0f, up_hover_fade = 0.0f, done_hover_fade = 0.0f;
    float link_alpha = 0.0f, link_dash_phase = 0.0f, hover_dash_phase = 0.0f;
    float banner_angle = kBannerStart;
    int rate_index = 0;
    float rate_caption_fade = 0.0f;
    int recall_memory[4] = { 0, 0, 0, 0 };
    float seen[sorbel::patterngrid::kLevels][sorbel::patterngrid::kCells] {};
    float wheel_accumulator = 0.5f;
    bool add_indicator = false;
    float add_modifier_fade = 0.0f, add_flight = 0.0f, done_pulse = 0.0f;
    bool mouse_inside = false;
    float intro = 0.0f, slots_full_fade = 0.0f;
    bool modifier_held = false;
    int transition_kind = 0, transition_cell = 0;
    float transition_progress = 0.0f;
    bool back_marker = false;
    float transition_centre[3] = { 0.0f, 0.0f, 0.0f };
    float tempo_value = 120.0f;
    int rate_step = 7;
    juce::uint32 last_tick = 0;
    juce::String last_learning_record; // the record of the last choice (tests read it)

private:
    void post (int id, int e, int f, int g);
    void clear_seen (int fromLevel);
    void clear_hovers();
    void make_banners (int W, int H);
    void set_marker (const char* name, bool present, const char* text);
    void grid_click (const juce::MouseEvent& e, const ShapeView& v);
    void paint_grid (juce::Graphics& g, const ShapeView& v);
    void paint_overlays (juce::Graphics& g, const ShapeView& v);
    void paint_help_overlay (juce::Graphics& g, float alpha);
    void paint_buttons (juce::Graphics& g);
    void paint_done (juce::Graphics& g, const ShapeView& v);
};
