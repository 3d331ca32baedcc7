// Curve-table evaluator of shape segments: a 16 x 16 grid of precomputed curves blended bilinearly,
// so a per-sample lookup never has to solve the cubic.
#pragma once

#include <cstdint>
#include <memory>

struct NIRD_SHAPE_SEGMENT;

// The curve of a segment, within its box: a cubic Bezier from (0, 0) to (1, 1) whose two inner
// control points both sit at (c1, c2). Table cell (i, j) holds that curve for the controls
// (i / 15, j / 15) sampled at t = k / 1023.
//
// The tables never change after construction and may be read by any thread, so every instance
// shares one set while any instance exists; the lookup cache is written by every lookup, so one
// instance serves one thread. A thread that evaluates shapes makes its own instance with the copy
// constructor (tables shared, cache reset).
class fast_Bezier
{
public:
    static constexpr int kCells = 16;
    static constexpr int kPoints = 1024;

    // Takes the shared tables, building them (about 1 MiB) for the first instance of the process;
    // never on the audio thread.
    fast_Bezier();
    // Shares the tables of `other` and starts with a fresh lookup cache.
    fast_Bezier (const fast_Bezier& other);
    fast_Bezier& operator= (const fast_Bezier&) = delete;
    ~fast_Bezier();

    // Absolute value of an engine segment at x (all in shape units 0..1). The caller passes
    // width = x2 - x1 and height = y2 - y1. Gives y2 for a vertical segment and 0.5 outside [x1, x2].
    float get_Y_01_from_X_01_DATA (float x, float x1, float x2, float y1, float y2,
                                   float c1, float c2, float width, float height);
    // get_Y_01_from_X_01_DATA of one segment at xs[0 .. count - 1] into ys, value by value the
    // same (and leaving the lookup cache as those calls would), with what depends only on the
    // segment worked out once for the run.
    void get_Y_01_run (const float* xs, float* ys, int count, float x1, float x2, float y1, float y2,
                       float c1, float c2, float width, float height);

    // Curve value 0..1 relative to the box of an editor segment at x (x inside the segment).
    // Controls that are not finite are repaired to 0.5 in the segment itself.
    float get_Y_01_from_X_01 (NIRD_SHAPE_SEGMENT* segment, float x);

    // As get_Y_01_from_X_01 for the curve surface's hit test; -1 when x lies outside [x1, x2).
    float get_Y_01_from_X_01_for_testing_mouse (const NIRD_SHAPE_SEGMENT* segment, float x);

    // Read-only view of one table: cell (i, j), kPoints values.
    const float* table (int i, int j) const noexcept { return tables.get() + (i * kCells + j) * kPoints; }

private:
    void reset_cache() noexcept;
    void select_cell (float c1, float c2) noexcept;
    float blended (int k) const noexcept;
    float cell_value (float t) noexcept; // blend between two table points, no index cache
    // y1 + height * the selected cell's curve at t (0..1), through the index cache below.
    inline float cached_value (float t, float y1, float height) noexcept;

    static std::shared_ptr<const float[]> shared_tables();

    std::shared_ptr<const float[]> tables; // kCells * kCells tables of kPoints values, i major

    // Lookup cache: controls of the selected cell and the blended pair at last_index.
    float last_c1 = -1.0f, last_c2 = -1.0f;
    float frac1 = 0.0f, frac2 = 0.0f;
    const float* t00 = nullptr;
    const float* t01 = nullptr;
    const float* t10 = nullptr;
    const float* t11 = nullptr;
    int32_t last_index = -1;
    float pair[2] = { 0.0f, 0.0f };
};

namespace sorbel::shapes
{
// The straight forms of one segment over a run of positions, each value as a single lookup gives
// it: 0.5 for a position outside [x1, x2] (or NaN), else the position itself (identity) or the
// line from y1 to y2 at t = (x - x1) / width held to 0..1. One value a step, and eight a step
// where the processor's vector kernels take their 256-bit path (the same operations in the same
// order in each lane, so the same values to the bit).
void straight_run_scalar (const float* xs, float* ys, int count, float x1, float x2, float y1, float y2, float width,
                          bool identity) noexcept;
void straight_run_avx (const float* xs, float* ys, int count, float x1, float x2, float y1, float y2, float width,
                       bool identity) noexcept;
}
