// The folded waveshaper curve of a shape and its jittered resampling into 512 straight segments.
#include "shapes/ShapeStore.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
// Forms of the copies, counted from the centre outward: (i - K) mod 4.
//   0: unchanged, upper half   1: time-reversed, upper half
//   2: upside down, lower half 3: time-reversed and upside down, lower half
inline bool reversed_form (int q) noexcept { return (q & 1) != 0; }
inline bool lower_form (int q) noexcept { return (q & 2) != 0; }
}

NIRD_SHAPE_Store::NIRD_SHAPE_Store (const NIRD_SHAPE_Store* source, bool, int, float, float amount, fast_Bezier*)
{
    if (source != nullptr)
        assign_folded (*source, amount);
}

void NIRD_SHAPE_Store::assign_folded (const NIRD_SHAPE_Store& source, float amount)
{
    reset_in_place();
    copy_header_from (&source, true);
    if (source.segs.empty())
        return;

    float F = source.SP;
    if (! (F >= 1.0f)) // also NaN
        F = 1.0f;
    if (F > 64.0f)
        F = 64.0f;
    const int K = static_cast<int> (std::ceil (F));
    const float w = 0.5f / F;
    const float estimated = static_cast<float> (source.segs.size()) * F * 2.0f;
    const bool summarise = estimated > 1024.0f; // keep the fold within about 1024 segments
    const size_t pieces = summarise ? 1 : source.segs.size();
    segs.reserve (static_cast<size_t> (2 * K) * pieces);

    // Piece k of the copy each fold is made of: the segment (or, summarised, one straight segment
    // from the lowest y1 to the highest y2), blended toward the identity line when amount < 1.
    NIRD_SHAPE_SEGMENT_Store summary;
    if (summarise)
    {
        float lowest = 1.0f, highest = 0.0f;
        for (const auto& s : source.segs)
        {
            lowest = std::min (lowest, s.y1);
            highest = std::max (highest, s.y2);
        }
        summary = { 0.0f, lowest, 0.5f, 0.5f, 1.0f, highest };
    }
    const auto piece = [&] (size_t k)
    {
        NIRD_SHAPE_SEGMENT_Store s = summarise ? summary : source.segs[k];
        if (amount < 1.0f)
        {
            const float a = amount;
            s.y1 = (1.0f - a) * s.x1 + a * s.y1;
            s.y2 = (1.0f - a) * s.x2 + a * s.y2;
            s.c1 = a * s.c1 + 0.5f * (1.0f - a);
            s.c2 = a * s.c2 + 0.5f * (1.0f - a);
        }
        return s;
    };

    float u = 0.5f - static_cast<float> (K) * w;
    for (int i = 0; i < 2 * K; ++i, u += w)
    {
        const int q = (i + ((-K) & 3)) & 3;
        for (size_t k = 0; k < pieces; ++k)
        {
            NIRD_SHAPE_SEGMENT_Store s;
            if (reversed_form (q))
            {
                // The copy read backwards, mirrored in time.
                const NIRD_SHAPE_SEGMENT_Store t = piece (pieces - 1 - k);
                s = { 1.0f - t.x2, t.y2, 1.0f - t.c1, 1.0f - t.c2, 1.0f - t.x1, t.y1 };
                if (s.x1 > s.x2)
                    std::swap (s.x1, s.x2);
            }
            else
                s = piece (k);

            float y1 = s.y1, y2 = s.y2;
            if (lower_form (q))
            {
                y1 = 1.0f - y1;
                y2 = 1.0f - y2;
            }
            float Y1 = lower_form (q) ? 0.5f * y1 : 0.5f + 0.5f * y1;
            float Y2 = lower_form (q) ? 0.5f * y2 : 0.5f + 0.5f * y2;
            float X1 = s.x1 * w + u;
            float X2 = s.x2 * w + u;

            if (X2 < 0.0f)
                continue;
            if (X1 >= 0.0f && X2 > 1.0f)
            {
                if (X1 >= 1.0f)
                    continue;
                const float r = (1.0f - X1) / (X2 - X1);
                Y2 = Y1 + r * (Y2 - Y1);
                X2 = 1.0f;
            }
            else if (X1 < 0.0f)
            {
                const float r = -X1 / (X2 - X1);
                Y1 = Y1 + r * (Y2 - Y1);
                X1 = 0.0f;
            }
            segs.push_back ({ X1, Y1, s.c1, s.c2, X2, Y2 });
        }
    }

    if (! segs.empty())
    {
        segs.front().x1 = 0.0f;
        segs.back().x2 = 1.0f;
    }
}

NIRD_SHAPE_Store::NIRD_SHAPE_Store (fast_Bezier*, const NIRD_SHAPE_Store* source, int)
{
    if (source == nullptr)
        return;
    copy_header_from (source, true);
    segs.reserve (512);

    double F = source->SP;
    if (! std::isfinite (F) || F < 1.0)
        F = 1.0;
    if (F > 64.0)
        F = 64.0;
    const int K = static_cast<int> (std::ceil (F));
    const double w = 0.5 / F;
    const double b = 0.5 - K * w;

    const auto fold = [&] (double x) -> float
    {
        const double pos = (x - b) / w;
        double jf = std::floor (pos);
        if (! (jf >= 0.0))
            jf = 0.0;
        if (jf > 2.0 * K - 1.0)
            jf = 2.0 * K - 1.0;
        const int j = static_cast<int> (jf);
        double f = pos - j;
        f = f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f);
        const int q = j + ((-K) & 3);
        if (reversed_form (q))
            f = 1.0 - f;
        const float v = source->segment_list_value (static_cast<float> (f));
        return lower_form (q) ? 0.5f * (1.0f - v) : 0.5f * v + 0.5f;
    };

    // 48-bit linear congruential generator with a fixed seed: the same source always gets the
    // same break points.
    constexpr uint64_t mask48 = (uint64_t { 1 } << 48) - 1;
    uint64_t state = 350743;
    const auto next_random = [&]() -> float
    {
        state = (state * uint64_t { 0x5DEECE66D } + 11) & mask48;
        const float r = static_cast<float> (static_cast<uint32_t> (state >> 16)) * 2.3283064365386963e-10f;
        return r > 0.99999988f ? 0.99999988f : r;
    };

    float prev_x = 0.0f;
    float prev_v = fold (0.0);
    for (int i = 0; i < 512; ++i)
    {
        float x = 1.0f;
        if (i <= 510)
        {
            const double r = next_random();
            x = static_cast<float> (((i + 1) + (2.0 * r - 1.0) * 0.45) / 512.0);
        }
        const float v = fold (x);
        segs.push_back ({ prev_x, prev_v, 0.5f, 0.5f, x, v });
        prev_x = x;
        prev_v = v;
    }
}
