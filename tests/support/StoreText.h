// A shape store as text, for tests that compare what two roads made to the bit.
#pragma once

#include "shapes/ShapeStore.h"

#include <cstdint>
#include <cstring>
#include <ostream>

namespace sorbel_test
{
// Every value of a store, as text (bit-exact: the floats as their bits).
inline void write_store (std::ostream& out, const NIRD_SHAPE_Store& s)
{
    const auto bits = [] (float v) { uint32_t b; std::memcpy (&b, &v, sizeof b); return b; };
    out << '[' << s.SMM << ' ' << s.SMP << ' ' << s.LI << ' ' << bits (s.ST) << ' ' << bits (s.SP);
    for (int v : s.eS)
        out << ' ' << v;
    for (const auto& g : s.segments())
        for (float v : { g.x1, g.y1, g.c1, g.c2, g.x2, g.y2 })
            out << ' ' << bits (v);
    out << ']';
}
} // namespace sorbel_test
