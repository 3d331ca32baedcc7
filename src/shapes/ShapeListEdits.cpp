// Edits over every shape of a node's list.
#include "shapes/ShapeListEdits.h"
#include "shapes/EditShape.h"

#include <algorithm>
#include <cmath>

namespace sorbel::shapelist
{
void scale_levels (SG_SHAPE_LIST& shapes, float scale, float level)
{
    // std::clamp hands a NaN back unchanged, so without this test one bad argument would put NaN
    // into every level.
    if (! std::isfinite (scale) || ! std::isfinite (level))
        return;
    // Each level moves towards `level` by the share 1 - scale. With scale 0.5 and level 1, k is
    // 0.75, so y = 0 becomes 0.5 and y = 1 stays 1.
    const float k = 0.5f * scale + (1.0f - scale) * level;
    for (auto& shape : shapes)
        for (auto& seg : shape->segments_for_edit())
        {
            seg.y1 = std::clamp ((seg.y1 - 0.5f) * scale + k, 0.0f, 1.0f);
            seg.y2 = std::clamp ((seg.y2 - 0.5f) * scale + k, 0.0f, 1.0f);
        }
}

void copy_half (SG_SHAPE_LIST& shapes, bool secondOntoFirst, fast_Bezier* curves)
{
    for (auto& shape : shapes)
    {
        // All the editing happens in this temporary form; the shape is written only at the end, so
        // leaving early keeps it intact.
        NIRD_SHAPE form;
        shape->update_to_SHAPE (&form);
        form.Chop_Segment (0.5f, curves);
        bool ok = false;
        NIRD_SHAPE part (&form, secondOntoFirst ? 0.5f : 0.0f, secondOntoFirst ? 1.0f : 0.5f, &ok);
        if (! ok)
            continue;
        form.insert_shape_STEP_no_repare (&part, secondOntoFirst ? 0.0f : 0.5f, secondOntoFirst ? 0.5f : 1.0f, false);
        form.Repare_in_case_lot_of_point_mess (false);
        shape->update_from_SHAPE (&form);
    }
}
}
