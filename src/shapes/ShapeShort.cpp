// NIRD_SHAPE_Short: the copy that keeps the display part of each segment and clears the work part.
#include "shapes/ShapeShort.h"

#include <algorithm>

// Resets the kept display part as well as the work part; the six curve values stay.
void NIRD_SHAPE_Short_Segment::clear_display() noexcept
{
    display_value = 0.0f;
    std::fill (std::begin (display_bytes), std::end (display_bytes), uint8_t { 0 });
    std::fill (std::begin (display_points), std::end (display_points), 0.0f);
    std::fill (std::begin (display_work), std::end (display_work), 0.0f);
}

// A null source leaves the defaults: no segments, no voices and SMP at 2048.
NIRD_SHAPE_Short::NIRD_SHAPE_Short (const NIRD_SHAPE_Short* source)
{
    if (source == nullptr)
        return;
    segments.reserve (source->segments.size());
    for (const auto& s : source->segments)
    {
        // The segment is copied whole and only then loses its work part, so a display field added
        // to the segment is carried over unless it is cleared here too.
        NIRD_SHAPE_Short_Segment t = s;
        std::fill (std::begin (t.display_work), std::end (t.display_work), 0.0f);
        segments.push_back (t);
    }
    flag = source->flag;
    ST = source->ST;
    SP = source->SP;
    SMM = source->SMM;
    SMP = source->SMP;
    voice_points = source->voice_points;
    voice_counts = source->voice_counts;
    transform_a = source->transform_a;
    transform_b = source->transform_b;
    transform_mix = source->transform_mix;
}
