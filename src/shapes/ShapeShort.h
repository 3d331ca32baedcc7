// Short form of a shape: the control surface's display copy, segments plus the surface's own
// drawing state.
#pragma once

#include "shapes/ShapeDisplay.h"

#include <cstdint>
#include <vector>

struct NIRD_SHAPE_Short_Segment
{
    float x1 = 0.0f, y1 = 0.0f, c1 = 0.5f, c2 = 0.5f, x2 = 1.0f, y2 = 1.0f;

    // Display state of the control surface. The first part is kept by the short form's copy;
    // the work part is cleared by it.
    float display_value = 0.0f;
    uint8_t display_bytes[4] = {};
    float display_points[7] = {};
    float display_work[4] = {};

    void clear_display() noexcept;
};

// One voice of a unison display, as the module reported it (ShapeDisplay.h).
using NIRD_SHAPE_Short_Voice = NIRD_SHAPE_Voice_Point;

class NIRD_SHAPE_Short
{
public:
    std::vector<NIRD_SHAPE_Short_Segment> segments;
    bool flag = false; // carried only by the short form's own copy
    float ST = 0.0f;
    float SP = 1.0f;
    int32_t SMM = 0;
    int32_t SMP = 2048;
    // Unison displays: the voices and their counts (low 16 bits voices, high 16 bits a second
    // count); transform displays: the two math transforms and the mix between them.
    std::vector<NIRD_SHAPE_Short_Voice> voice_points;
    int32_t voice_counts = 0;
    int32_t transform_a = 0, transform_b = 0;
    float transform_mix = 0.0f;

    NIRD_SHAPE_Short() = default;
    // Copy: the six values and the first display part of every segment, the flag, the header, the
    // voices and the transforms; the display work part starts cleared.
    explicit NIRD_SHAPE_Short (const NIRD_SHAPE_Short* source);
    NIRD_SHAPE_Short (const NIRD_SHAPE_Short&) = delete;
    NIRD_SHAPE_Short& operator= (const NIRD_SHAPE_Short&) = delete;
};
