// A curve surface on its own over one authored shape, with the tables, the pencil stamp and the
// four generators' seeds set, and its timer stopped (tests step it themselves).
#pragma once

#include "../../shapes/ShapeTestSupport.h"
#include "gui/shapeeditor/NIRD_SG_EDITOR_CURVE_GL.h"
#include "shapes/SG.h"
#include "shapes/ShapeDrawData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace sorbel_test
{
struct Surface
{
    explicit Surface (std::initializer_list<shape_test::Seg> segs)
    {
        auto& r = *node.rec;
        r.SG_MODE = SG_KIND_LFO;
        node.shapes.clear();
        node.shapes.push_back (shape_test::store_of (segs));
        curve = std::make_unique<NIRD_SG_EDITOR_CURVE_GL> (&node, &tables);
        curve->stopTimer();
        curve->seed_randomizers ({ 11, 22, 33, 44 });
        curve->Draw_Data = &stamp;
        curve->Grid_X = 16;
    }
    NIRD_SHAPE& shape() { return *curve->Edit_Shape; }
    float at (float x) { return shape().get_value_at_X_Position (x, &tables); }

    fast_Bezier tables { shape_test::tables() };
    SG node;
    SHAPE_DRAW_Data stamp;
    std::unique_ptr<NIRD_SG_EDITOR_CURVE_GL> curve;
};

// Every break point of the shape lies on a grid of `steps`.
inline bool onGrid (const NIRD_SHAPE& s, int steps)
{
    for (const auto& seg : s.segments)
        for (float x : { seg.x1, seg.x2 })
            if (std::abs (x * (float) steps - std::round (x * (float) steps)) > 1e-3f)
                return false;
    return true;
}

}
