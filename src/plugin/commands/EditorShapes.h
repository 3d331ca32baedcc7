// The morph position of a shape, shared by the shape commands and the shape-editor updates.
#pragma once

namespace sorbel
{
// Morph position of shape n among `count` shapes: 0 for the first (and without shapes), exactly
// 1 for the last, n / (count - 1) between (the reciprocal formed first, single precision).
float shape_position (int n, int count) noexcept;
}

