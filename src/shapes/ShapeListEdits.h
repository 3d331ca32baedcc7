// Edits the shape menu makes to every shape of a node's list at once: levels scaled towards a
// level, and one half of each shape copied onto the other.
#pragma once

#include "shapes/SG.h"

class fast_Bezier;

namespace sorbel::shapelist
{
// Every level y of every shape becomes (y - 0.5) * scale + 0.5 * scale + (1 - scale) * level,
// limited to 0 .. 1. A scale or level that is not finite changes nothing.
void scale_levels (SG_SHAPE_LIST& shapes, float scale, float level);

// Each shape's second half copied onto its first half (secondOntoFirst), or its first half onto
// its second; a shape whose half cannot be taken stays as it is. curves: the shared curve tables.
void copy_half (SG_SHAPE_LIST& shapes, bool secondOntoFirst, fast_Bezier* curves);
}
