// Grid rebuilds of a shape store: resample the curve at grid positions and fit one control point
// per gap, keeping vertical jumps.
#include "shapes/ShapeStore.h"

#include <cmath>

namespace
{
using Points = std::vector<std::pair<float, float>>;

constexpr float kJump = 0.00390625f; // 1/256: smaller steps at a grid position are smoothed
// Serves as the tolerance for matching a segment end to a grid position, and as the distance left
// of a position at which the value before a jump is read.
constexpr float kEps = 0.00001f;

// NaN fails both compares and passes through.
inline float clamp01 (float v) noexcept
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}
}

// Reads the curve at steps + 1 even positions and in the middle of each gap, then fits one control
// point per pair of neighbouring points. samples[k] belongs to the gap between points k and k + 1:
// 4 steps without a jump give 5 points and 4 samples.
void NIRD_SHAPE_Store::chop_on_grid (int steps, fast_Bezier* tables)
{
    if (steps < 1)
        return;
    const float step = 1.0f / static_cast<float> (steps);
    Points points, samples;
    for (int i = 0; i <= steps; ++i)
    {
        const float a = static_cast<float> (i) * step;
        const float b = get_value_at_X_Position (a, tables);
        if (a > kEps)
        {
            const float e = get_value_at_X_Position (a - kEps, tables);
            if (std::fabs (b - e) > kJump)
            {
                // A jump puts two points at the same x, which become a zero-width segment from e
                // to b; the 0.5, 0.5 pair keeps the samples in step with the points.
                points.emplace_back (a, e);
                samples.emplace_back (0.5f, 0.5f);
            }
        }
        points.emplace_back (a, b);
        if (i < steps)
        {
            const float m = clamp01 (a + 0.5f * step);
            samples.emplace_back (m, get_value_at_X_Position (m, tables));
        }
    }

    std::vector<NIRD_SHAPE_SEGMENT_Store> out;
    out.reserve (points.size());
    for (size_t k = 0; k + 1 < points.size(); ++k)
    {
        const auto [xa, ya] = points[k];
        const auto [xb, yb] = points[k + 1];
        const auto [c1, c2] = NIRD_fit_control (xa, ya, xb, yb, samples[k].first, samples[k].second);
        out.push_back ({ xa, ya, c1, c2, xb, yb });
    }
    // steps * step can round to just off 1, so the end is set exactly.
    if (! out.empty() && out.back().x2 != 1.0f)
        out.back().x2 = 1.0f;
    // The old segments are replaced only now, since the reads above need them.
    segments_for_edit().swap (out);
}

// Takes its points from the segments that start on a grid position and reads the curve where none
// does. A vertical segment and its successor start at the same x and so give two points there,
// which keeps a jump of any height without the kJump test.
void NIRD_SHAPE_Store::chop_on_grid_keep_vertical (int steps, fast_Bezier* tables)
{
    if (steps < 1)
        return;
    const float s = 1.0f / static_cast<float> (steps);
    Points points, samples;
    std::vector<bool> kept; // the sample holds the old segment's own controls
    const int count = segment_count();
    for (int i = 0; i <= steps; ++i)
    {
        const float t = static_cast<float> (i) * s;
        const float u = clamp01 (t + 0.5f * s);
        bool found = false;
        for (int j = 0; j < count; ++j)
        {
            const auto seg = segs[static_cast<size_t> (j)];
            if (std::fabs (seg.x1 - t) < kEps)
            {
                points.emplace_back (t, seg.y1);
                // A segment spanning exactly one grid step keeps its controls. They travel in a
                // flag of their own: folding them into the sample's x (1000 + c1) would round c1.
                const bool spans_step = std::fabs (seg.x2 - static_cast<float> (i + 1) * s) < kEps;
                // With 4 steps, a segment from 0.25 to 0.5 ends at 2 * 0.25 and keeps its
                // controls; one from 0.25 to 0.75 is fitted from the value at 0.375.
                if (spans_step)
                    samples.emplace_back (clamp01 (seg.c1), clamp01 (seg.c2));
                else
                    samples.emplace_back (u, get_value_at_X_Position (u, tables));
                kept.push_back (spans_step);
                found = true;
            }
            // The end of the last segment closes the list without a sample, as no gap follows it.
            if (j == count - 1 && std::fabs (seg.x2 - t) < kEps)
                points.emplace_back (t, seg.y2);
        }
        if (! found && i < steps)
        {
            points.emplace_back (t, get_value_at_X_Position (t, tables));
            samples.emplace_back (u, get_value_at_X_Position (u, tables));
            kept.push_back (false);
        }
    }

    std::vector<NIRD_SHAPE_SEGMENT_Store> out;
    out.reserve (points.size());
    for (size_t k = 0; k + 1 < points.size(); ++k)
    {
        const auto [xa, ya] = points[k];
        const auto [xb, yb] = points[k + 1];
        const auto sample = k < samples.size() ? samples[k] : std::pair<float, float> (0.5f, 0.5f);
        float c1, c2;
        if (k < kept.size() && kept[k])
        {
            c1 = sample.first;
            c2 = sample.second;
        }
        else
        {
            std::tie (c1, c2) = NIRD_fit_control (xa, ya, xb, yb, sample.first, sample.second);
        }
        out.push_back ({ xa, ya, c1, c2, xb, yb });
    }
    segments_for_edit().swap (out);
}

// The positions must ascend from 0, since nothing is added before the first. The three lists grow
// together, one entry per point; the last sample has no gap after it and goes unread. An empty
// list of positions leaves the store without segments.
void NIRD_SHAPE_Store::chop_on_grid_from_vector (const std::vector<float>& positions, fast_Bezier* tables)
{
    Points points, samples;
    std::vector<bool> given; // the sample already holds the segment's controls
    const size_t n = positions.size();
    for (size_t i = 0; i < n; ++i)
    {
        const float b = positions[i];
        // The value at b is read last so that cached_segment is the segment that holds b.
        const float e = b > kEps ? get_value_at_X_Position (b - kEps, tables) : 0.0f;
        const float v = get_value_at_X_Position (b, tables);
        if (b > kEps && std::fabs (v - e) > kJump)
        {
            points.emplace_back (b, e);
            samples.emplace_back (0.5f, 0.5f);
            given.push_back (true);
        }
        points.emplace_back (b, v);

        const int cs = cached_segment;
        if (cs >= 0 && cs < segment_count())
        {
            const auto seg = segs[static_cast<size_t> (cs)];
            // A vertical segment at b keeps its controls, and its far end becomes one more point
            // at the same x.
            if (seg.x1 == seg.x2)
            {
                samples.emplace_back (seg.c1, seg.c2);
                given.push_back (true);
                points.emplace_back (seg.x2, seg.y2);
            }
        }

        if (i + 1 < n)
        {
            bool matched = false;
            for (const auto& seg : segs)
            {
                // The compare is exact, so a segment whose ends miss the positions by a rounding
                // step is fitted again.
                if (seg.x1 == positions[i] && seg.x2 == positions[i + 1])
                {
                    samples.emplace_back (seg.c1, seg.c2);
                    given.push_back (true);
                    matched = true;
                    break;
                }
            }
            if (! matched)
            {
                const float m = (positions[i] + positions[i + 1]) * 0.5f;
                samples.emplace_back (m, get_value_at_X_Position (m, tables));
                given.push_back (false);
            }
        }
        else
        {
            const float m = (positions[i] + 1.0f) * 0.5f;
            samples.emplace_back (m, get_value_at_X_Position (m, tables));
            given.push_back (false);
        }
    }

    std::vector<NIRD_SHAPE_SEGMENT_Store> out;
    out.reserve (points.size());
    for (size_t k = 0; k + 1 < points.size(); ++k)
    {
        const auto [xa, ya] = points[k];
        const auto [xb, yb] = points[k + 1];
        const auto sample = samples[k];
        // These stay for a gap whose ends are equal once held to 0..1, such as 1.0 and 1.2.
        float c1 = 0.5f, c2 = 0.5f;
        if (given[k])
        {
            c1 = sample.first;
            c2 = sample.second;
        }
        else if (clamp01 (yb) - clamp01 (ya) != 0.0f)
        {
            std::tie (c1, c2) = NIRD_fit_control (xa, ya, xb, yb, sample.first, sample.second);
        }
        out.push_back ({ xa, ya, c1, c2, xb, yb });
    }
    // A last position below 1 has its segment stretched: 0, 0.5, 0.9 end in a segment from 0.5 to
    // 1 with the value read at 0.9.
    if (! out.empty() && out.back().x2 != 1.0f)
        out.back().x2 = 1.0f;
    segments_for_edit().swap (out);
}
