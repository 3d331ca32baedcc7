// Engine form of a shape: consecutive curve segments over x in 0..1, a small header, value lookup
// through the curve tables and a lazily built table for the fast read.
#pragma once

#include "shapes/ShapeDisplay.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class fast_Bezier;
class NIRD_SHAPE;
class NIRD_SHAPE_Short;
namespace juce
{
class String;
}

// One segment: start (x1, y1), end (x2, y2) and one control point at (c1, c2) of the segment's box.
// c1 = c2 is a straight line; x1 = x2 is a vertical jump.
struct NIRD_SHAPE_SEGMENT_Store
{
    float x1 = 0.0f, y1 = 0.0f, c1 = 0.5f, c2 = 0.5f, x2 = 1.0f, y2 = 1.0f;
};

class NIRD_SHAPE_Store
{
public:
    static constexpr int kPatternValues = 22;
    static constexpr int kLookupPoints = 1025;

    bool LI = false;     // linked ends: the first y1 follows the last y2
    float ST = 0.0f;     // phase offset of the node processor
    float SP = 1.0f;     // speed of the node processor; the fold count of the folded curves (1..64)
    int32_t SMM = 0;     // carried by copies and files, not interpreted here
    int32_t SMP = 2048;  // as SMM
    int32_t eS[kPatternValues] = {}; // eS0..eS21: pattern-grid values (eS20 = 1: made by the grid)
    int32_t cached_segment = 0;      // segment of the last value lookup

    NIRD_SHAPE_Store() = default;
    // Deep copy (segments, header and pattern values); no lookup table.
    explicit NIRD_SHAPE_Store (const NIRD_SHAPE_Store* source);
    // Copy blended toward the identity line by amount a (a = 1: plain copy, a = 0: y = x).
    NIRD_SHAPE_Store (const NIRD_SHAPE_Store* source, float amount);
    // With `summarise` one straight segment from the lowest y1 to the highest y2 replaces the
    // segments; then, only when a < 1, the amount blend.
    NIRD_SHAPE_Store (const NIRD_SHAPE_Store* source, bool summarise, float amount);
    // Folded waveshaper curve of the source (SP folds), amount a. Callers pass false, 64, 0 for
    // the three unused arguments.
    NIRD_SHAPE_Store (const NIRD_SHAPE_Store* source, bool, int, float, float amount, fast_Bezier* tables);
    // The same folded curve made again in this store, in the room it has: within its capacity
    // (kMaxFoldSegments covers every fold) it allocates nothing.
    void assign_folded (const NIRD_SHAPE_Store& source, float amount);
    static constexpr size_t kMaxFoldSegments = 2048;
    // The folded curve resampled into 512 straight segments with seeded jittered break points.
    NIRD_SHAPE_Store (fast_Bezier* unused_tables, const NIRD_SHAPE_Store* source, int unused);
    // From the editing form; a null shape gives an empty store.
    explicit NIRD_SHAPE_Store (const NIRD_SHAPE* shape);

    NIRD_SHAPE_Store (const NIRD_SHAPE_Store&) = delete;
    NIRD_SHAPE_Store& operator= (const NIRD_SHAPE_Store&) = delete;
    NIRD_SHAPE_Store (NIRD_SHAPE_Store&&) noexcept = default;
    NIRD_SHAPE_Store& operator= (NIRD_SHAPE_Store&&) noexcept = default;
    ~NIRD_SHAPE_Store();

    // The store whose one segment is the rising diagonal (0, 0) to (1, 1).
    static NIRD_SHAPE_Store* make_default();
    // The base-62 text of v (digits a-z, A-Z, 0-9, most significant first): "a" for 0, empty for a
    // negative v. The pattern grid writes its numbers in it.
    static juce::String ZEPH_hexafull_to_string (int v);

    // ---- segments. Every change goes through segments_for_edit(), push_segment or the operations
    // below, each of which drops the fast-read table so that it is rebuilt from the new curve.
    const std::vector<NIRD_SHAPE_SEGMENT_Store>& segments() const noexcept { return segs; }
    std::vector<NIRD_SHAPE_SEGMENT_Store>& segments_for_edit() noexcept { invalidate_table(); return segs; }
    int segment_count() const noexcept { return static_cast<int> (segs.size()); }

    // Room for `count` segments, so that refilling the store up to that many allocates nothing.
    void reserve_segments (size_t count) { segs.reserve (count); }
    size_t segment_capacity() const noexcept { return segs.capacity(); }
    // The curve `made` holds (its segments and the header update_from_SHAPE sets) taken by trading
    // memory: `made` keeps this store's old segments. The pattern values, the module's report and
    // the lookup position stay; the fast-read table is dropped. Allocates nothing.
    void take_curve_from (NIRD_SHAPE_Store& made) noexcept
    {
        invalidate_table();
        segs.swap (made.segs);
        LI = made.LI;
        ST = made.ST;
        SP = made.SP;
        SMM = made.SMM;
        SMP = made.SMP;
    }
    // The segments moved into `roomy`'s memory, which takes this store's in exchange (its own
    // segments are lost): the curve, its fast-read table and the header stay as they are. Within
    // `roomy`'s capacity it allocates nothing.
    void take_room_from (NIRD_SHAPE_Store& roomy) noexcept
    {
        roomy.segs.assign (segs.begin(), segs.end());
        segs.swap (roomy.segs);
        roomy.segs.clear();
    }
    // Back to a fresh store's state (no segments, default header, display cleared), keeping the
    // memory it has: refilled in place, it allocates nothing within its capacity.
    void reset_in_place() noexcept;

    void push_segment (const NIRD_SHAPE_SEGMENT_Store& segment);
    // Takes ownership of `segment` (appends its values and deletes it).
    void push_segment (NIRD_SHAPE_SEGMENT_Store* segment);
    // Appends (a/64, b e-5, c e-5, d e-5, e/64, f e-5): the shape-file units.
    void add_segment_abcdef (double a, double b, double c, double d, double e, double f);
    void clear_segments();

    // ---- reading
    float get_value_at_X_Position (float x, fast_Bezier* tables);
    // get_value_at_X_Position at xs[0 .. count - 1] into ys, in that order, to the bit (the segment
    // cache moves as those calls move it): the positions that lie in one segment are read as a run.
    void get_values_at_X_Positions (const float* xs, float* ys, int count, fast_Bezier* tables);
    // Fast read through the 1025-point table with phase bend s (0.5: none).
    float get_value_at_X_Position_XC_Shift_LUT (float x, float bend, fast_Bezier* tables);
    std::vector<std::pair<float, float>> get_points_vector() const;
    bool is_table_valid() const noexcept { return table_valid; }

    void function_FLIP_H();

    // ---- copies and conversions
    void copy_from_store (const NIRD_SHAPE_Store* other);
    // Only the header and the pattern values (not the segments).
    void copy_header_of (const NIRD_SHAPE_Store& other) noexcept { copy_header_from (&other, true); }
    void copy_from_store_keep_ELS (const NIRD_SHAPE_Store* other);
    void update_from_SHAPE (const NIRD_SHAPE* shape);
    void update_to_SHAPE (NIRD_SHAPE* shape) const;
    void copy_to_short_remove_zero_points (NIRD_SHAPE_Short* out) const;
    void copy_from_short (const NIRD_SHAPE_Short* in);

    // ---- the module's report beside the curve (ShapeDisplay.h): absent on the nodes' own shapes.
    // Copies carry it: into a store without a block one is made (allocates), into a store with one
    // it is copied in place; a source without one clears the block a destination holds.
    const NIRD_SHAPE_Display* display() const noexcept { return display_block.get(); }
    // The block, made (cleared) when absent.
    NIRD_SHAPE_Display& display_for_edit();
    // Makes the block now, so that later copies into this store allocate nothing.
    void reserve_display() { display_for_edit(); }
    void copy_display_of (const NIRD_SHAPE_Store& other);

    // ---- grid rebuilds
    void chop_on_grid (int steps, fast_Bezier* tables);
    void chop_on_grid_keep_vertical (int steps, fast_Bezier* tables);
    void chop_on_grid_from_vector (const std::vector<float>& positions, fast_Bezier* tables);

    // Value of the segment list without curve tables (a quadratic curve with the one control
    // point); used by the jittered resampling.
    float segment_list_value (float x) const;

private:
    void copy_header_from (const NIRD_SHAPE_Store* other, bool with_pattern) noexcept;
    void blend_toward_identity (float amount) noexcept;
    void invalidate_table() noexcept { table_valid = false; }

    // Replaces the segments with the six points of each segment of another form.
    template <typename Segments>
    void assign_points_of (const Segments& source)
    {
        invalidate_table();
        segs.clear();
        segs.reserve (source.size());
        for (const auto& s : source)
            segs.push_back ({ s.x1, s.y1, s.c1, s.c2, s.x2, s.y2 });
    }

    std::vector<NIRD_SHAPE_SEGMENT_Store> segs;
    std::unique_ptr<float[]> lookup_table; // kLookupPoints samples at i / 1024
    std::unique_ptr<NIRD_SHAPE_Display> display_block;
    bool table_valid = false;
};

// Control point of a segment from (xa, ya) to (xb, yb) placed at the sample (mx, my), expressed in
// the segment's box and clamped to 0..1. Returns (c1, c2).
std::pair<float, float> NIRD_fit_control (float xa, float ya, float xb, float yb, float mx, float my);
