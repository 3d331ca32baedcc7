// A transfer shape read the way NIRD_SHAPE_Store::get_value_at_X_Position reads it through the
// curve tables (the same arithmetic, so the same values), with each segment's table cell and box
// worked out once when the curve is built instead of at every sample.
#pragma once

#include "shapes/FastBezier.h"
#include "shapes/SegmentLookup.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

class NIRD_SHAPE_Store;
struct NIRD_SHAPE_SEGMENT_Store;

namespace sorbel::distortion
{
// The four table curves a pair of controls selects and their weights: the blended curve's value
// at each table point computed where it is read, the same value a held blend stores.
struct TableCells
{
    const float* t00 = nullptr;
    const float* t01 = nullptr;
    const float* t10 = nullptr;
    const float* t11 = nullptr;
    float frac1 = 0.0f, frac2 = 0.0f;

    // The cells of controls (c1, c2), 0..1, as the tables' own lookup selects them.
    static TableCells of (const fast_Bezier& tables, float c1, float c2) noexcept;
    float point (int k) const noexcept
    {
        return (1.0f - frac1) * ((1.0f - frac2) * t00[k] + frac2 * t01[k]) + frac1 * ((1.0f - frac2) * t10[k] + frac2 * t11[k]);
    }
};

// One segment ready for reading: its box and how its curve is read.
struct ReadySegment
{
    enum Kind : int32_t
    {
        vertical, // x1 = x2: y2
        identity, // the line y = x
        straight, // equal controls: linear between the ends
        curved,   // the blend of four table curves, held
        cells     // the same blend, computed at each read from the four table curves
    };

    float x1 = 0.0f, x2 = 1.0f, y1 = 0.0f, y2 = 1.0f, width = 1.0f, height = 1.0f;
    Kind kind = identity;
    union
    {
        const float* blend = nullptr; // curved: the blended table curve, fast_Bezier::kPoints values
        const TableCells* table_cells; // cells: its four table curves
    };

    // The segment's box and kind; a curved one takes its blended curve from `blends`.
    static ReadySegment make (const NIRD_SHAPE_SEGMENT_Store& s, const fast_Bezier& tables, class BlendPool& blends,
                              int user);
    // As make, a curved one read through `into` (which it keeps pointing at) instead of a blend.
    static ReadySegment make_lean (const NIRD_SHAPE_SEGMENT_Store& s, const fast_Bezier& tables, TableCells& into);
    // The box and kind alone (a curved one without its curve).
    static ReadySegment box (const NIRD_SHAPE_SEGMENT_Store& s) noexcept;
    // fast_Bezier::get_Y_01_from_X_01_DATA of the segment at x.
    float value (float x) const noexcept;
    // A curved segment's blended curve at t, 0..1 across its box: for a segment on the unit
    // square (whose box arithmetic changes nothing) this is value (t) for t in [0, 1).
    float table_curve (float t) const noexcept;
};

// The bilinear blend of four table curves for one pair of controls, at every table point (the
// value the tables' lookup computes at each point), kept while a curve of a user holds it. Each of
// the module's cached curves has a pool of its own, and so has its phase bend; storage only grows.
class BlendPool
{
public:
    static constexpr int kUsers = 3;
    // Makes room for `count` blends held at once (a curve's curved segments: the largest shape
    // so far), so that later curves of that size take their blends without allocating.
    void reserve (int count);
    // Blends it holds room for.
    size_t size() const noexcept { return entries.size(); }
    // Forgets what the user held.
    void release (int user) noexcept;
    // The blended curve of the cell of controls (c1, c2), 0..1, for the user.
    const float* acquire (const fast_Bezier& tables, float c1, float c2, int user);

private:
    struct Entry
    {
        const float* t00 = nullptr;
        float frac1 = 0.0f, frac2 = 0.0f;
        unsigned users = 0;
        std::vector<float> values;
    };
    std::vector<Entry> entries;
};

class CurveReader
{
public:
    // Takes the shape's segments for the user (0 or 1); grows its storage when the shape has
    // more segments than any before (the module's curve copies allocate at the same moments).
    void prepare (const NIRD_SHAPE_Store& shape, const fast_Bezier& tables, BlendPool& blends, int user);
    // The same reading with no blend held: each curved segment reads its four table curves (the
    // same values, a few more operations per read, 4 KB less per segment).
    void prepare_lean (const NIRD_SHAPE_Store& shape, const fast_Bezier& tables);
    // Room for shapes of up to `count` segments, so that preparing them allocates nothing (lean:
    // for prepare_lean).
    void reserve (size_t count, bool lean = false);
    size_t capacity() const noexcept { return segments.size(); }
    size_t lean_capacity() const noexcept { return std::min (segments.size(), lean_cells.size()); }
    // The shape's value at x; `cache` is the store's segment of the last lookup, read and moved
    // as get_value_at_X_Position moves it.
    float value (float x, int32_t& cache) const noexcept;

private:
    std::vector<ReadySegment> segments;
    std::vector<TableCells> lean_cells;
    int count = 0;
};

// A table curve at t, 0..1 across its points: linear between the two points around t, the last
// point at t = 1. `point (k)` gives the curve's value at table point k.
template <typename Point>
inline float read_table_points (float t, Point point) noexcept
{
    const float p = t * 1023.0f;
    const int k = static_cast<int> (p);
    const float f = p - static_cast<float> (k);
    if (f > 0.0f)
        return (1.0f - f) * point (k) + f * point (std::min (k + 1, fast_Bezier::kPoints - 1));
    return point (k);
}

// Read at every sample of a 16x pass: defined here so the module's loops take them in.
inline float ReadySegment::value (float x) const noexcept
{
    if (kind == vertical)
        return y2;
    if (x < x1 || x > x2 || x != x)
        return 0.5f;
    if (kind == identity)
        return x;
    const float t = sorbel::shapes::clamp01_or_zero ((x - x1) / width);
    if (kind == straight)
        return (1.0f - t) * y1 + t * y2;
    if (kind == curved)
        return y1 + height * table_curve (t);
    const TableCells& c = *table_cells;
    return y1 + height * read_table_points (t, [&c] (int k) { return c.point (k); });
}

inline float ReadySegment::table_curve (float t) const noexcept
{
    return read_table_points (t, [this] (int k) { return blend[k]; });
}

inline float CurveReader::value (float x, int32_t& cache) const noexcept
{
    return sorbel::shapes::read_segments (segments, count, x, cache,
                                          [] (const ReadySegment& s, float at) { return s.value (at); });
}
}
