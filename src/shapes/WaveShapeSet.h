// The wave-shape sets installed in the product folder: set n is the files "DP_<n>_0.xml",
// "DP_<n>_1.xml", ... of the wave-shape folder, read in order up to the first one that is missing
// or holds no segment.
#pragma once

#include "shapes/SG.h"

namespace sorbel
{
// The shapes of set `set`, at most `max_shapes` of them; empty when its first file does not load.
// Reads files: for the engine thread's commands and the randomizer, never for a block's audio.
SG_SHAPE_LIST load_wave_shape_set (int set, int max_shapes);
}
