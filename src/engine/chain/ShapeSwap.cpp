#include "engine/chain/ShapeSwap.h"

namespace sorbel
{
ShapeSwap ShapeSwap::make (SG* node, SG_SHAPE_LIST list)
{
    SG scratch;
    scratch.shapes = std::move (list);
    scratch.Update_Morph();
    ShapeSwap swap;
    swap.node = node;
    swap.shapes = std::move (scratch.shapes);
    swap.morph_a = std::move (scratch.morph_a);
    swap.morph_b = std::move (scratch.morph_b);
    return swap;
}

void ShapeSwap::swap_into_node() noexcept
{
    SG& n = *node;
    n.shapes.swap (shapes);
    n.morph_a.swap (morph_a);
    n.morph_b.swap (morph_b);
    n.morph_dirty = true;
    n.rec->display_changed = true;
    n.rec->values_changed = true;
    n.warp_revision += 2;
    if (n.warp_revision == 0)
        n.warp_revision = 1;
}
}
