// Helpers shared by the shape tests: one set of curve tables and small shape builders.
#pragma once

#include "shapes/EditShape.h"
#include "shapes/FastBezier.h"
#include "shapes/ShapeStore.h"

#include <cmath>
#include <initializer_list>
#include <memory>

namespace shape_test
{
// Built once for the whole runner; each test that needs its own cache copies it.
inline fast_Bezier& tables()
{
    static fast_Bezier instance;
    return instance;
}

struct Seg
{
    float x1, y1, c1, c2, x2, y2;
};

inline std::unique_ptr<NIRD_SHAPE_Store> store_of (std::initializer_list<Seg> segs)
{
    auto s = std::make_unique<NIRD_SHAPE_Store>();
    for (const auto& g : segs)
        s->push_segment ({ g.x1, g.y1, g.c1, g.c2, g.x2, g.y2 });
    return s;
}

inline NIRD_SHAPE shape_of (std::initializer_list<Seg> segs)
{
    NIRD_SHAPE s;
    for (const auto& g : segs)
        s.segments.emplace_back (g.x1, g.y1, g.c1, g.c2, g.x2, g.y2);
    return s;
}

// The exact curve of a segment box: x(u) = 3 c1 (1-u) u + u^3 solved for u by bisection.
inline double exact_curve (double c1, double c2, double t)
{
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 60; ++i)
    {
        const double u = 0.5 * (lo + hi);
        const double x = 3.0 * c1 * (1.0 - u) * u + u * u * u;
        (x < t ? lo : hi) = u;
    }
    const double u = 0.5 * (lo + hi);
    return 3.0 * c2 * (1.0 - u) * u + u * u * u;
}

// Checks that consecutive segments join and the shape spans 0..1.
inline bool is_well_formed (const NIRD_SHAPE& s)
{
    if (s.segments.empty())
        return true;
    if (s.segments.front().x1 != 0.0f || s.segments.back().x2 != 1.0f)
        return false;
    for (size_t k = 0; k + 1 < s.segments.size(); ++k)
        if (s.segments[k].x2 != s.segments[k + 1].x1 || s.segments[k].y2 != s.segments[k + 1].y1)
            return false;
    for (const auto& g : s.segments)
        if (g.x1 > g.x2 || g.width != g.x2 - g.x1 || g.height != g.y2 - g.y1)
            return false;
    return true;
}

// Same segments, value for value (exact: the stores come from the same computation).
inline bool same_segments (const NIRD_SHAPE_Store& a, const NIRD_SHAPE_Store& b)
{
    if (a.segment_count() != b.segment_count())
        return false;
    for (int i = 0; i < a.segment_count(); ++i)
    {
        const auto &s = a.segments()[(size_t) i], &t = b.segments()[(size_t) i];
        if (s.x1 != t.x1 || s.y1 != t.y1 || s.c1 != t.c1 || s.c2 != t.c2 || s.x2 != t.x2 || s.y2 != t.y2)
            return false;
    }
    return true;
}
}
