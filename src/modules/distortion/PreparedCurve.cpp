/*
 * Turns a shape into a curve ready to be read: the segments and header values are copied into the
 * curve's own store, scaled by strength there, and the reader is prepared from that copy. The
 * check for reuse repeats the same scaling segment by segment without writing anything, so both
 * paths must change together. Reserving beforehand sizes the same memory that a build fills.
 */
#include "modules/distortion/PreparedCurve.h"
#include "modules/distortion/ShapeHeaderSlots.h"
#include "shapes/ShapeStore.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace sorbel::distortion
{
namespace
{
// A segment pulled toward the straight line by 1 - a.
NIRD_SHAPE_SEGMENT_Store pulled (NIRD_SHAPE_SEGMENT_Store s, float a) noexcept
{
    // Only y moves, toward x: with a = 0.5, the point (0.2, 0.6) becomes (0.2, 0.4).
    s.y1 = (1.0f - a) * s.x1 + a * s.y1;
    s.y2 = (1.0f - a) * s.x2 + a * s.y2;
    // The controls move toward 0.5 instead: at a = 0.5, 0.9 becomes 0.7.
    s.c1 = a * s.c1 + 0.5f * (1.0f - a);
    s.c2 = a * s.c2 + 0.5f * (1.0f - a);
    return s;
}
}

PreparedCurve::PreparedCurve() : store (std::make_unique<NIRD_SHAPE_Store>()) {}

PreparedCurve::~PreparedCurve() = default;

void PreparedCurve::build (const NIRD_SHAPE_Store& shape, float a, const fast_Bezier& tables)
{
    auto& c = *store;
    auto& segs = c.segments_for_edit();
    segs = shape.segments();
    c.LI = shape.LI;
    c.ST = shape.ST;
    c.SP = shape.SP;
    c.SMM = shape.SMM;
    c.SMP = shape.SMP;
    std::copy (std::begin (shape.eS), std::end (shape.eS), std::begin (c.eS));
    c.cached_segment = 0;
    if (a != 1.0f)
        for (auto& s : segs)
            s = pulled (s, a);
    // Must follow the copy of eS, which brings the source's mark along.
    write_header_slot (&c, kChangedMarkSlot, 0.0f);
    if (lean)
        reader.prepare_lean (c, tables);
    else
        reader.prepare (c, tables, blends, 0);
}

namespace
{
template <typename T>
bool same_bits (const T& a, const T& b) noexcept
{
    return std::memcmp (&a, &b, sizeof (T)) == 0;
}
}

// Compares the copy only, not whether a reading was prepared; SharedCurves tracks that in its
// built flags. The size test comes first because the loop indexes both lists.
bool PreparedCurve::holds (const NIRD_SHAPE_Store& shape, float a) const noexcept
{
    const auto& c = *store;
    const auto& mine = c.segments();
    const auto& theirs = shape.segments();
    if (mine.size() != theirs.size() || c.LI != shape.LI || ! same_bits (c.ST, shape.ST) || ! same_bits (c.SP, shape.SP)
        || c.SMM != shape.SMM || c.SMP != shape.SMP)
        return false;
    for (int k = 0; k < NIRD_SHAPE_Store::kPatternValues; ++k)
        if (k != kChangedMarkSlot && c.eS[k] != shape.eS[k])
            return false;
    for (size_t i = 0; i < mine.size(); ++i)
    {
        // The copy build makes, segment by segment, against the one held.
        if (! same_bits (a != 1.0f ? pulled (theirs[i], a) : theirs[i], mine[i]))
            return false;
    }
    return true;
}

void PreparedCurve::reserve (size_t segments)
{
    store->reserve_segments (segments);
    reader.reserve (segments, lean);
    if (! lean)
        blends.reserve (static_cast<int> (segments));
}

size_t PreparedCurve::room() const noexcept
{
    // A build reserves a blend for every segment that is neither vertical nor the identity.
    if (lean)
        return std::min (store->segment_capacity(), reader.lean_capacity());
    return std::min ({ store->segment_capacity(), reader.capacity(), blends.size() });
}

// Unequal curves may collide, and LI, SMM, SMP and eS are not mixed in.
uint64_t PreparedCurve::signature (const NIRD_SHAPE_Store& shape) noexcept
{
    uint64_t h = 1469598103934665603ull;
    const auto mix_in = [&h] (float v)
    {
        uint32_t bits = 0;
        std::memcpy (&bits, &v, sizeof bits);
        h = (h ^ bits) * 1099511628211ull;
    };
    mix_in (shape.ST);
    mix_in (shape.SP);
    for (const auto& s : shape.segments())
        for (float v : { s.x1, s.y1, s.c1, s.c2, s.x2, s.y2 })
            mix_in (v);
    return h;
}
}
