// The two entry points of the pattern-grid composer that the shape commands call, in the form
// they need before the composer and its curve thread exist: switching a shape's grid mode and
// ending grid mode on a node. A grid-made shape already holds its curve as plain segments, so
// leaving grid mode keeps the curve and only drops the marks the composer's screen reads.
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"

namespace
{
void leave_grid_mode (NIRD_SHAPE_Store& shape) noexcept
{
    shape.eS[20] = 0; // no longer grid-made
    shape.eS[16] = 0; // no previewed cell
    shape.eS[17] = 0; // no pending transition
    shape.eS[18] = 0;
}
}

bool NIRDAudioProcessor::ZEPH_Activate (SG* node, int shapeIndex, bool on, bool, bool, bool, bool)
{
    if (chain != nullptr)
        chain->editor_link.pattern_grid_active = on;
    if (node == nullptr || shapeIndex < 0 || shapeIndex >= (int) node->shapes.size())
        return true;

    auto& shape = *node->shapes[(size_t) shapeIndex];
    if ((shape.eS[20] == 1) == on)
        return true;
    if (on)
    {
        // A shape entering grid mode starts at the first level with no pattern chosen.
        shape.eS[20] = 1;
        shape.eS[21] = 0;
        shape.eS[17] = shape.eS[18] = 0;
    }
    else
    {
        leave_grid_mode (shape);
    }
    return true;
}

void NIRDAudioProcessor::ZEPH_CHOP_OPTIMIZE (SG* node, bool, bool, bool)
{
    if (node == nullptr || node->shapes.size() < 2)
        return;
    for (auto& shape : node->shapes)
        if (shape->eS[20] == 1)
            leave_grid_mode (*shape);
}
