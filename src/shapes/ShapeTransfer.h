// The transfer of a node's value through its shape (the morph result): chosen once for a
// stream of values as a fill, one line, two lines or the curve tables, then read one value at a
// time or as a run, each value through the same operations either way.
#pragma once

#include "shapes/ShapeStore.h"
#include "shapes/StreamFill.h"

#include <cassert>
#include <cmath>

class fast_Bezier;

namespace sorbel::shapes
{
inline bool straight_segment (const NIRD_SHAPE_SEGMENT_Store& s) noexcept
{
    return std::fabs (s.c1 - s.c2) < 0.01f;
}

inline float unit_clamp (float v) noexcept
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// The shape's value at x: s is the node's morph result (null gives 0.5). Which of the cases
// applies holds for as long as the shape does, so it is chosen once for a stream of values: a
// shape of one or two straight segments is read as lines, any other through its curve tables.
class ShapeTransfer
{
public:
    // The longest run read at once: a node's stream (SG_Processor::kStreamSize).
    static constexpr int kStreamSize = 65;

    ShapeTransfer (NIRD_SHAPE_Store* s, fast_Bezier* t, bool allow_two_segments) noexcept : shape (s), tables (t)
    {
        if (s == nullptr)
            return;
        shifted = ! (s->ST == 0.0f && s->SP == 1.0f);
        sp = s->SP;
        st = s->ST;
        const auto& segs = s->segments();
        if (allow_two_segments && segs.size() == 2 && segs[0].x2 > 0.0f && straight_segment (segs[0]) && straight_segment (segs[1]))
        {
            kind = Kind::two_lines;
            a_y1 = segs[0].y1;
            a_dy = segs[0].y2 - segs[0].y1;
            a_x2 = segs[0].x2;
            b_y1 = segs[1].y1;
            b_dy = segs[1].y2 - segs[1].y1;
            b_width = 1.0f - segs[0].x2;
        }
        else if (segs.size() == 1 && straight_segment (segs[0]))
        {
            kind = Kind::one_line;
            a_y1 = segs[0].y1;
            a_dy = segs[0].y2 - segs[0].y1;
        }
        else
            kind = Kind::curve;
    }

    // Whether every value this transfer reads at positions in 0..1 (or NaN, as a held stream
    // gives them) is v or NaN: a flat line at v, finite and not zero, where x * 0 is a zero and v
    // plus a zero is v to the bit (the shift keeps such positions in 0..1 or NaN).
    bool flat_at (float v) const noexcept
    {
        return kind == Kind::one_line && a_dy == 0.0f && a_y1 == v && a_y1 != 0.0f && std::isfinite (a_y1);
    }

    // The value at one position: read's arithmetic for a run of one, without the run's arrays.
    float operator() (float x) const noexcept
    {
        if (shifted && kind != Kind::none)
        {
            const float v = x * sp + st;
            x = unit_clamp (v - std::floor (v));
        }
        switch (kind)
        {
            case Kind::none: break;
            case Kind::two_lines: return x < a_x2 ? a_y1 + x * a_dy / a_x2 : b_y1 + (x - a_x2) * b_dy / b_width;
            case Kind::one_line: return a_y1 + x * a_dy;
            case Kind::curve:
            {
                float v = 0.0f;
                shape->get_values_at_X_Positions (&x, &v, 1, tables);
                return v;
            }
        }
        return 0.5f;
    }

    // dst[i] = the value at src[i] for i = 0 .. count - 1 (at most a stream's length), in that order.
    void read (const float* src, float* dst, int count) const noexcept
    {
        assert (count <= kStreamSize);
        // A shifted shape reads at the positions moved by its shift and period, wrapped into 0..1.
        float mapped[kStreamSize];
        const float* xs = src;
        if (shifted && kind != Kind::none)
        {
            for (int i = 0; i < count; ++i)
            {
                const float v = src[i] * sp + st;
                mapped[i] = unit_clamp (v - std::floor (v));
            }
            xs = mapped;
        }
        switch (kind)
        {
            case Kind::none: sorbel::shapes::fill_run (dst, count, 0.5f); break;
            case Kind::two_lines:
                for (int i = 0; i < count; ++i)
                    dst[i] = xs[i] < a_x2 ? a_y1 + xs[i] * a_dy / a_x2 : b_y1 + (xs[i] - a_x2) * b_dy / b_width;
                break;
            case Kind::one_line:
                // A few values (a followed stream's last two) without the run's call: below four the
                // run takes them one at a time with the same sum and product.
                if (count < 4)
                    for (int i = 0; i < count; ++i)
                        dst[i] = a_y1 + xs[i] * a_dy;
                else
                    sorbel::shapes::line_run (xs, dst, count, a_y1, a_dy);
                break;
            case Kind::curve: shape->get_values_at_X_Positions (xs, dst, count, tables); break;
        }
    }

private:
    enum class Kind { none, two_lines, one_line, curve };
    Kind kind = Kind::none;
    NIRD_SHAPE_Store* shape;
    fast_Bezier* tables;
    bool shifted = false;
    float sp = 1.0f, st = 0.0f;
    float a_y1 = 0.0f, a_dy = 0.0f, a_x2 = 0.0f, b_y1 = 0.0f, b_dy = 0.0f, b_width = 0.0f;
};
}
