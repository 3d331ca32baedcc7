// Editing form of a shape: the segments the shape editor works on, with their derived values,
// selection, drag and display state, and the whole-shape edits.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace juce
{
template <typename> class Rectangle;
}

class fast_Bezier;

// One curve segment of the editing form. The geometry is as in NIRD_SHAPE_SEGMENT_Store; the rest is
// derived values and the curve surface's editing state. Member defaults are the reset values.
struct NIRD_SHAPE_SEGMENT
{
    float x1 = 0.0f, y1 = 0.0f, c1 = 0.5f, c2 = 0.5f, x2 = 1.0f, y2 = 1.0f;
    float width = 1.0f;     // x2 - x1
    float height = 1.0f;    // y2 - y1
    float steepness = 100.0f; // 0 for a flat segment, else |width| * 100 (shows the handle)

    bool remove_mark = false; // work mark of the cleanup passes
    uint8_t display_flag = 0;
    float start_glow = 0.0f;
    float start_display[2] = { 0.0f, 0.0f };
    float end_glow = 0.0f;
    float end_display[2] = { 0.0f, 0.0f };

    bool drag_start = false, drag_end = false, drag_handle = false;
    float start_at_drag[2] = { 0.0f, 0.0f };
    float end_at_drag[2] = { 0.0f, 0.0f };
    float handle_at_drag[2] = { 0.0f, 0.0f };
    float unit_per_pixel_x = 1.0f, unit_per_pixel_y = 1.0f;
    float start_limits[4] = { 0.0f, 1.0f, 0.0f, 1.0f }; // x min, x max, y min, y max
    float end_limits[4] = { 0.0f, 1.0f, 0.0f, 1.0f };
    int32_t start_link = -1; // previous segment whose end follows this start while dragging

    bool start_selected = false, handle_selected = false, end_selected = false;
    float start_highlight = 0.0f, handle_highlight = 0.0f, end_highlight = 0.0f;

    NIRD_SHAPE_SEGMENT() = default;
    // A segment with reset editing state; the values are clamped to 0..1 and normalised.
    NIRD_SHAPE_SEGMENT (float x1, float y1, float c1, float c2, float x2, float y2);
    // Copy of a segment: `rotate` reads it sideways ((x, y) -> (y, 1 - x), controls exchanged),
    // `keep_selection` keeps the selection and highlight values.
    NIRD_SHAPE_SEGMENT (const NIRD_SHAPE_SEGMENT* source, bool rotate, bool keep_selection);

    // Exchanges x1 and x2 when x1 > x2 and recomputes width, height and steepness.
    void normalise() noexcept;
    // Clamps the six values to 0..1 (a value that is not a number becomes 0), then normalises.
    void clamp_and_normalise() noexcept;
    void update_derived() noexcept;
    // Editing state back to its reset values (geometry and derived values stay).
    void reset_editing_state() noexcept;

    // Moves the start (end) point to (x, y) within the limits, snapped to a grid of a x b divisions.
    void set_XY1_with_limit (float x, float y, float xmin, float xmax, float ymin, float ymax, int a, int b);
    void set_XY2_with_limit (float x, float y, float xmin, float xmax, float ymin, float ymax, int a, int b);
};

using NIRD_SEGMENT_LIST = std::vector<NIRD_SHAPE_SEGMENT>;

class NIRD_SHAPE
{
public:
    int32_t drag_index = 0;
    bool drag_anchor_is_end = false;
    float drag_anchor_x = 0.0f, drag_anchor_y = 0.0f;

    bool LI = false;
    float ST = 0.0f;
    float SP = 1.0f;
    int32_t SMM = 0;
    int32_t SMP = 2048;

    NIRD_SEGMENT_LIST segments;

    NIRD_SHAPE() = default;
    // Deep copy of segments (with selection) and header; drag fields at their defaults.
    explicit NIRD_SHAPE (const NIRD_SHAPE* source);
    // Header copy; the segments only when `with_segments` is set.
    NIRD_SHAPE (bool with_segments, const NIRD_SHAPE* source);
    // Time-reversed copy; `upside_down` also mirrors the values.
    NIRD_SHAPE (const NIRD_SHAPE* source, bool upside_down);
    // The part of `source` from a to b stretched to 0..1; *ok false when a >= b (then the whole
    // shape is taken) or when nothing remains.
    NIRD_SHAPE (const NIRD_SHAPE* source, float a, float b, bool* ok);

    NIRD_SHAPE (const NIRD_SHAPE&) = delete;
    NIRD_SHAPE& operator= (const NIRD_SHAPE&) = delete;
    NIRD_SHAPE (NIRD_SHAPE&&) noexcept = default;
    NIRD_SHAPE& operator= (NIRD_SHAPE&&) noexcept = default;

    void duplicate_Segment_from_other (const NIRD_SHAPE* other);

    // ---- reading
    static float get_value_at_X_Position (const NIRD_SEGMENT_LIST* list, float x, fast_Bezier* tables);
    float get_value_at_X_Position (float x, fast_Bezier* tables) const { return get_value_at_X_Position (&segments, x, tables); }
    std::vector<std::pair<float, float>> get_points_vector() const;     // start of every segment, then the last end; (0, 0) when empty
    std::vector<std::pair<float, float>> get_points_vector_XYC() const; // (c1, c2) per segment

    // ---- changing
    void push_segment (const NIRD_SHAPE_SEGMENT& segment) { segments.push_back (segment); }
    static void insert_segment (NIRD_SEGMENT_LIST* list, const NIRD_SHAPE_SEGMENT& segment, int unused = 0);
    void set_points_vector_with_XY_AND_PC (const std::vector<std::pair<float, float>>& points,
                                           const std::vector<std::pair<float, float>>& controls);
    void set_points_vector_with_XYC (const std::vector<std::pair<float, float>>& point_control_point);
    void insert_point_in_segment (int index, float x, float y, bool unused = false);
    // The two halves of `source` split at (x, y), each bending as the curve did around the split;
    // false (halves untouched) when x is not within the segment.
    static bool split_segment (const NIRD_SHAPE_SEGMENT& source, float x, float y,
                               NIRD_SHAPE_SEGMENT& first, NIRD_SHAPE_SEGMENT& second);
    bool remove_point_X1 (int index);
    void link_unlink (int point_index, bool first);

    // ---- repair passes and shape functions
    void Repare_in_case_lot_of_point_mess (bool merge);
    void Clean_Segment (bool merge_straight, bool drop_stacked);
    void SIMPLIFY (float x_from, float x_to, int strength, bool all);
    void function_SMOOTH();
    void function_REMOVE_TANGEANTE (float angle_tolerance);
    void function_Normalize (float lo, float hi);
    void function_DIV (fast_Bezier* tables);
    void function_Mirror (fast_Bezier* tables);
    void function_FLIP_H();
    void function_FLIP_V();
    void do_Shift (bool right);

    // ---- step drawing and pasting into a range
    void Chop_Segment (float x, fast_Bezier* tables);
    void Chop_Segment_with_index_returned (float x, fast_Bezier* tables, bool& nothing_split);
    void insert_shape_STEP_no_repare (const NIRD_SHAPE* source, float a, float b, bool highlight);
    void draw_step_H (float a, float b, float y, fast_Bezier* tables);
    void draw_step_Lin (float a, float b, float previous_mouse_x, float y, fast_Bezier* tables);

    // ---- hit test, selection, drag
    // Result: 0 nothing, 1 on the curve, 2 a start point, 3 a control handle, 4 the last end point.
    static int get_X_Y_From_shape (NIRD_SEGMENT_LIST* list, float mx, float my, int w, int h,
                                   float* out_x, float* out_y, int* out_index, fast_Bezier* tables,
                                   bool no_handle_or_curve, float zoom);
    static void Selection_Point_Select (NIRD_SEGMENT_LIST* list, const juce::Rectangle<float>* rect,
                                        bool handles, bool add, bool unused = false);
    void Drag_Start_X1 (int index, int w, int h);
    void Drag_Start_XC (int index, int w, int h, float zoom);
    // dx, dy in pixels; grid a x b (above 1 snaps); stretch mode when `plain` is off, over the block
    // [L, R] with tilt m. Returns (c1, c2) of the last handle moved, (0.5, 0.5) when none.
    std::pair<float, float> Drag (float dx, float dy, int a, int b, bool plain, float L, float R,
                                  float m, float unused = 0.0f);

private:
    void delete_marked();
};
