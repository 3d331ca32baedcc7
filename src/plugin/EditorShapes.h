// Small shape helpers shared by the dispatcher's shape commands and the shape-editor updates.
#pragma once

class NIRD_SHAPE_Store;

namespace sorbel
{
// Morph position of shape n among `count` shapes: 0 for the first (and without shapes), exactly
// 1 for the last, n / (count - 1) between (the reciprocal formed first, single precision).
float shape_position (int n, int count) noexcept;
}

// Appends to `store` a reference sine of the random shape generator, 64 segments, centred on
// `centre` with `amplitude` (both limited so the sine stays within 0 .. 1). The int and the last
// float are not read.
void _fill_shape_with_RSG_sine (NIRD_SHAPE_Store* store, int, float amplitude, float centre, float);
