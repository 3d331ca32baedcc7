// The built-in shapes: six literal segment lists and six formulas sampled into eight segments.
#include "shapes/FactoryShapes.h"
#include "shapes/ShapeStore.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace
{
constexpr float kPi = 3.1415927f;

inline float clamp01 (float v) noexcept
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

struct Line
{
    float x1, y1, x2, y2;
};

// Each line becomes a segment in the order x1, y1, c1, c2, x2, y2. Equal controls of 0.5 matter:
// the evaluator reads a segment whose c1 equals c2 as a straight line.
void append_lines (NIRD_SHAPE_Store* store, std::initializer_list<Line> lines)
{
    for (const auto& l : lines)
        store->push_segment ({ l.x1, l.y1, 0.5f, 0.5f, l.x2, l.y2 });
}

// Upper half circle over 0..1 (0 at the ends, 1 in the middle).
inline float arc (float x) noexcept
{
    // Maps 0..1 to -1..1, and positions outside to the nearer end, where the arc is 0. For x =
    // 0.25, u = -0.5 and the result is sqrt (0.75), about 0.866.
    const float u = x < 0.0f ? -1.0f : 2.0f * std::min (1.0f, x) - 1.0f;
    return std::sqrt (std::max (0.0f, 1.0f - u * u));
}

// Two half circles joined at 0.5: up to 1 at x = 0.25, down to 0 at x = 0.75.
inline float circular_sine (float x) noexcept
{
    if (x < 0.5f)
        return 0.5f + 0.5f * arc (2.0f * x);
    return 0.5f - 0.5f * arc (2.0f * (x - 0.5f));
}

// Eight segments whose control points sit at the formula's middle values.
void append_formula (NIRD_SHAPE_Store* store, int type)
{
    for (int i = 0; i < 8; ++i)
    {
        // Eighths are exact in a float, so each segment starts exactly where the one before it
        // ended.
        const float a = static_cast<float> (i) / 8.0f;
        const float b = static_cast<float> (i + 1) / 8.0f;
        const float m = 0.5f * (a + b);
        const float ya = _get_Factory_Shapes_Y (a, type);
        const float yb = _get_Factory_Shapes_Y (b, type);
        const float ym = _get_Factory_Shapes_Y (m, type);

        const float x1 = clamp01 (std::min (a, b));
        const float x2 = clamp01 (std::max (a, b));
        const float y1 = clamp01 (ya);
        const float y2 = clamp01 (yb);
        // m is the midpoint, so this gives 0.5; x2 - x1 is 1/8 here and cannot be zero.
        const float c1 = clamp01 ((std::clamp (m, x1, x2) - x1) / (x2 - x1));
        const float dy = y2 - y1;
        // Kept only for a flat segment, which has no height to divide by.
        float c2 = ym;
        // c2 is the share of the way from y1 to y2, also when falling, since the evaluator scales
        // by a signed height. Type 6 rises first from 0 to 0.661 with ym = 0.484, so c2 is 0.732;
        // its last segment mirrors that and gets 0.268.
        if (dy > 0.0f)
            c2 = (std::min (y2, std::max (y1, ym)) - y1) / dy;
        else if (dy < 0.0f)
            c2 = 1.0f - (std::min (y1, std::max (y2, ym)) - y2) / std::fabs (dy);
        store->push_segment ({ x1, y1, c1, clamp01 (c2), x2, y2 });
    }
}
}

float _get_Factory_Shapes_Y (float x, int type)
{
    switch (type)
    {
        case 2: return 0.5f + 0.5f * std::sin (2.0f * kPi * x);
        case 3: return 0.5f + 0.5f * std::sin (2.0f * kPi * x + kPi / 2.0f);
        case 6: return arc (x);
        case 7:
        {
            // Half a cycle ahead: the arc starts at 1, reaches 0 at x = 0.5 and climbs back.
            const float shifted = x < 0.5f ? x + 0.5f : x - 0.5f;
            const float u = 2.0f * shifted - 1.0f;
            return std::sqrt (std::max (0.0f, 1.0f - u * u));
        }
        case 8: return circular_sine (x);
        // A quarter cycle late, wrapped into 0..1, so the shape starts at 0 and peaks at x = 0.5.
        case 9: return circular_sine (x <= 0.25f ? x + 0.75f : x - 0.25f);
        default: return 0.5f;
    }
}

// Appends without clearing the store first; an unknown type appends nothing.
void _fill_factory_shape (NIRD_SHAPE_Store* store, int type, bool flatten, bool mid_level)
{
    if (store == nullptr)
        return;
    switch (type)
    {
        case 0: append_lines (store, { { 0, 0, 0.5f, 0 }, { 0.5f, 0, 0.5f, 1 }, { 0.5f, 1, 1, 1 }, { 1, 1, 1, 0 } }); break;
        case 1: append_lines (store, { { 0, 0, 0.25f, 0 }, { 0.25f, 0, 0.25f, 1 }, { 0.25f, 1, 0.75f, 1 },
                                       { 0.75f, 1, 0.75f, 0 }, { 0.75f, 0, 1, 0 } }); break;
        case 4: append_lines (store, { { 0, 0, 1, 1 }, { 1, 1, 1, 0 } }); break;
        case 5: append_lines (store, { { 0, 0.5f, 0.5f, 1 }, { 0.5f, 1, 0.5f, 0 }, { 0.5f, 0, 1, 0.5f } }); break;
        case 10: append_lines (store, { { 0, 0, 0.5f, 1 }, { 0.5f, 1, 1, 0 } }); break;
        case 11: append_lines (store, { { 0, 1, 0.5f, 0 }, { 0.5f, 0, 1, 1 } }); break;
        case 2: case 3: case 6: case 7: case 8: case 9: append_formula (store, type); break;
        default: break;
    }

    // Overwrites heights only, so the segments keep their count, x positions and controls.
    if (flatten)
    {
        const float level = mid_level ? 0.5f : 0.0f;
        for (auto& s : store->segments_for_edit())
            s.y1 = s.y2 = level;
    }
}
