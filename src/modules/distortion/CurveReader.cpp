// The prepared reading of a transfer shape; every branch and operation follows the curve-table
// lookup of a shape store, so the values are the same to the bit.
#include "modules/distortion/CurveReader.h"
#include "shapes/FastBezier.h"
#include "shapes/SegmentLookup.h"
#include "shapes/ShapeStore.h"

#include <algorithm>
#include <cmath>

namespace sorbel::distortion
{
namespace
{
using sorbel::shapes::safe_control;
using sorbel::shapes::clamp01_or_zero;
}

// Growing the vector moves the entries, but each values vector keeps its heap buffer, so pointers
// handed out by acquire stay valid. Even a count of 0 leaves one entry.
void BlendPool::reserve (int count)
{
    const size_t needed = size_t (std::max (count, 1));
    while (entries.size() < needed)
    {
        entries.emplace_back();
        entries.back().values.resize (fast_Bezier::kPoints);
    }
}

void BlendPool::release (int user) noexcept
{
    // Only the user's bit is cleared. The key and values stay, so a later acquire of the same
    // blend finds them ready unless the entry was refilled meanwhile.
    for (auto& e : entries)
        e.users &= ~(1u << user);
}

TableCells TableCells::of (const fast_Bezier& tables, float c1, float c2) noexcept
{
    // The cell of the controls, as the tables' own lookup selects it.
    float a = safe_control (c1) * 15.0f;
    // A control of 1 gives 15, which would leave a weight of exactly 1 after the index clamp; the
    // cap keeps it just below 1. A control of 0.5 gives 7.5, so cell 7 with weight 0.5.
    if (a >= 15.0f)
        a = 14.999999f;
    float b = safe_control (c2) * 15.0f;
    if (b >= 15.0f)
        b = 14.999999f;
    const int i = std::clamp (static_cast<int> (std::floor (a)), 0, fast_Bezier::kCells - 2);
    const int j = std::clamp (static_cast<int> (std::floor (b)), 0, fast_Bezier::kCells - 2);
    TableCells c;
    c.frac1 = a - static_cast<float> (i);
    c.frac2 = b - static_cast<float> (j);
    c.t00 = tables.table (i, j);
    c.t01 = tables.table (i, j + 1);
    c.t10 = tables.table (i + 1, j);
    c.t11 = tables.table (i + 1, j + 1);
    return c;
}

const float* BlendPool::acquire (const fast_Bezier& tables, float c1, float c2, int user)
{
    const TableCells cells = TableCells::of (tables, c1, c2);
    const float* t00 = cells.t00;
    const float frac1 = cells.frac1, frac2 = cells.frac2;

    Entry* free_entry = nullptr;
    for (auto& e : entries)
    {
        // The t00 pointer stands for the cell pair, since the other three tables follow from it.
        // The weights must match exactly, so a shared blend is the very one this user would
        // compute.
        if (e.t00 == t00 && e.frac1 == frac1 && e.frac2 == frac2)
        {
            e.users |= 1u << user;
            return e.values.data();
        }
        // The scan goes on after a free entry is found, because a match may still lie further on.
        if (e.users == 0 && free_entry == nullptr)
            free_entry = &e;
    }
    // Reached when every entry is held by some user; this is the path that allocates.
    if (free_entry == nullptr)
    {
        entries.emplace_back();
        free_entry = &entries.back();
        free_entry->values.resize (fast_Bezier::kPoints);
    }
    Entry& e = *free_entry;
    e.t00 = t00;
    e.frac1 = frac1;
    e.frac2 = frac2;
    e.users = 1u << user;
    for (int k = 0; k < fast_Bezier::kPoints; ++k)
        e.values[static_cast<size_t> (k)] = cells.point (k);
    return e.values.data();
}

ReadySegment ReadySegment::box (const NIRD_SHAPE_SEGMENT_Store& s) noexcept
{
    ReadySegment r;
    r.x1 = s.x1;
    r.x2 = s.x2;
    r.y1 = s.y1;
    r.y2 = s.y2;
    r.width = s.x2 - s.x1;
    r.height = s.y2 - s.y1;
    // The order matters: zero width is caught first, so value() never divides by it. Ends at (0,
    // 0) and (0.5, 1) with equal controls are straight, not identity, while a segment no wider
    // than 0.0001 stays curved even with equal controls unless it is on the diagonal.
    if (s.x1 == s.x2)
        r.kind = vertical;
    else if (s.x1 == s.y1 && s.x2 == s.y2 && s.c1 == s.c2)
        r.kind = identity;
    else if (s.x2 - s.x1 > 0.0001f && std::fabs (s.c1 - s.c2) < 0.0001f)
        r.kind = straight;
    else
        r.kind = curved;
    return r;
}

ReadySegment ReadySegment::make (const NIRD_SHAPE_SEGMENT_Store& s, const fast_Bezier& tables, BlendPool& blends, int user)
{
    ReadySegment r = box (s);
    if (r.kind == curved)
        r.blend = blends.acquire (tables, s.c1, s.c2, user);
    return r;
}

ReadySegment ReadySegment::make_lean (const NIRD_SHAPE_SEGMENT_Store& s, const fast_Bezier& tables, TableCells& into)
{
    ReadySegment r = box (s);
    if (r.kind == curved)
    {
        // The kind must change along with the pointer, because it tells which union member is
        // live.
        r.kind = cells;
        into = TableCells::of (tables, s.c1, s.c2);
        r.table_cells = &into;
    }
    return r;
}

void CurveReader::prepare_lean (const NIRD_SHAPE_Store& shape, const fast_Bezier& tables)
{
    const auto& segs = shape.segments();
    count = static_cast<int> (segs.size());
    reserve (segs.size(), true);
    for (int i = 0; i < count; ++i)
        segments[static_cast<size_t> (i)] = ReadySegment::make_lean (segs[static_cast<size_t> (i)], tables,
                                                                     lean_cells[static_cast<size_t> (i)]);
}

void CurveReader::prepare (const NIRD_SHAPE_Store& shape, const fast_Bezier& tables, BlendPool& blends, int user)
{
    const auto& segs = shape.segments();
    count = static_cast<int> (segs.size());
    reserve (segs.size());
    // An upper bound: straight segments off the diagonal are counted too, though they take no
    // blend.
    int curved = 0;
    for (const auto& seg : segs)
        curved += seg.x1 != seg.x2 && ! (seg.x1 == seg.y1 && seg.x2 == seg.y2 && seg.c1 == seg.c2) ? 1 : 0;
    blends.reserve (curved);
    // Released before the loop so this user's old entries can be refilled. From here the blend
    // pointers in its old segments may show other curves, until the loop replaces them.
    blends.release (user);
    for (int i = 0; i < count; ++i)
        segments[static_cast<size_t> (i)] = ReadySegment::make (segs[static_cast<size_t> (i)], tables, blends, user);
}

void CurveReader::reserve (size_t wanted, bool lean)
{
    // Segments grow before the cells because the prepare calls have already set count to the new
    // size, and the loop below indexes segments up to it.
    if (segments.size() < wanted)
        segments.resize (wanted);
    if (lean && lean_cells.size() < wanted)
    {
        lean_cells.resize (wanted);
        // The cells moved: the segments read so far follow them.
        for (int i = 0; i < count; ++i)
            if (segments[static_cast<size_t> (i)].kind == ReadySegment::cells)
                segments[static_cast<size_t> (i)].table_cells = &lean_cells[static_cast<size_t> (i)];
    }
}
}
