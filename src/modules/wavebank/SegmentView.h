// The segments of a wave as the reads and the wave making see them: a list of segments, or the
// heights of a curve frame's 2048 equal straight segments (built on demand, found by index).
#pragma once

#include "shapes/WarpSnapshot.h"

namespace sorbel::wavebank
{
// Index of the first segment whose x2 is above q, or count when none is.
int find_segment (const SORBEL_WarpSegment* segments, int count, float q) noexcept;

struct SegmentView
{
    static constexpr int kGridSegments = 2048;

    const SORBEL_WarpSegment* list = nullptr;
    int count = 0;
    const float* grid = nullptr; // kGridSegments + 1 heights, or null
    bool rising = false;         // the list's ends x2 never fall from one segment to the next

    int size() const noexcept { return grid != nullptr ? kGridSegments : count; }
    bool empty() const noexcept { return size() == 0; }

    // Segment i of a grid runs straight from (i/2048, grid[i]) to ((i+1)/2048, grid[i+1]). Inline
    // in every read: the curve reads take a segment per position.
    [[gnu::always_inline]] SORBEL_WarpSegment operator[] (int i) const noexcept
    {
        if (grid == nullptr)
            return list[i];
        return { float (i) / 2048.0f, grid[i], 0.5f, 0.5f, float (i + 1) / 2048.0f, grid[i + 1] };
    }
    float first_y1() const noexcept { return grid != nullptr ? grid[0] : list[0].y1; }
    float last_y2() const noexcept { return grid != nullptr ? grid[kGridSegments] : list[count - 1].y2; }

    // Index of the first segment whose x2 is above q, or size() when none is. A grid's ends
    // (i + 1)/2048 are exact, so its answer is floor(2048 q), the binary search's answer.
    int find (float q) const noexcept
    {
        if (grid == nullptr)
            return find_segment (list, count, q);
        if (q < 0.0f)
            return 0;
        if (! (q < 1.0f))
            return kGridSegments;
        return int (q * 2048.0f);
    }

    // find (q), trying `hint` (the answer to a nearby q) and the segment after it first: reads
    // that step along a rising list mostly stay in a segment or move to the next. Where the list's
    // ends are rising, the first segment whose x2 is above q is the one the search finds, and
    // the tried segment is that one when its x2 is above q and the one before it is not.
    int find_near (float q, int& hint) const noexcept
    {
        if (grid != nullptr || ! rising)
            return find (q);
        for (int h = hint; h <= hint + 1 && h < count; ++h)
            if (list[h].x2 > q && (h == 0 || list[h - 1].x2 <= q))
                return hint = h;
        const int at = find_segment (list, count, q);
        if (at < count)
            hint = at;
        return at;
    }
};
}
