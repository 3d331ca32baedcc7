// New shapes for a node, prepared on the job worker and swapped in on the audio thread.
#pragma once

#include "shapes/SG.h"

namespace sorbel
{
// A node's new shapes with their morph pairs; after the swap they hold the old ones, which are
// freed where the result is.
struct ShapeSwap
{
    SG* node = nullptr;
    SG_SHAPE_LIST shapes, morph_a, morph_b;

    // Takes `list` and builds its morph pairs (worker side).
    static ShapeSwap make (SG* node, SG_SHAPE_LIST list);
    // Swaps into the node and marks its morph, display and values changed (audio side; no
    // allocation). The caller refreshes the chain's transformed morphs.
    void swap_into_node() noexcept;
};
}
