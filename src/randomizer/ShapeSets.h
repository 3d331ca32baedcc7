// Shape sets the control surface's shape menu makes for a node: random envelope and wobble
// families, a math cascade of generated shapes, a pulse-width morph from a built-in wave, one
// built-in wave as a fine shape, the basic morphs and grooves, and the generator's reference sine.
// Each works on a node's shape list; the caller refreshes the node's morph afterwards.
#pragma once

#include "shapes/SG.h"

#include <memory>

namespace sorbel::shapesets
{
inline constexpr int kMaxShapes = 10;     // shapes a node holds at most after a cascade
inline constexpr int kBasicMorphs = 7;    // choices of basic_morph
inline constexpr int kBasicGrooves = 4;   // choices of basic_groove

// A family of envelopes with random times and levels: the first shape keeps the attack, the others
// vary it. A list of one shape or none grows to two first.
void random_envelope_set (SG_SHAPE_LIST& shapes);

// Two-cycle sines: the first shape plain, the others with random depth and offset. A list of
// fewer than two shapes gets three more first.
void random_wobble_set (SG_SHAPE_LIST& shapes);

// Keeps the leading shapes and replaces the trailing shapes an earlier cascade added (their SMM
// set) with 1 .. kMaxShapes - kept generated ones. False, with the list unchanged, when the list is
// empty, already full, holds an empty leading shape or the generator gives no usable shape.
bool random_math_cascade (SG_SHAPE_LIST& shapes);

// Two shapes from built-in wave `wave`: the wave on 64 segments, then the same points moved
// sideways by power-law warps. False, with the list unchanged, for a wave that does not exist or
// a generator that gives no usable shape.
bool pulse_width_morph (SG_SHAPE_LIST& shapes, int wave);

// Built-in wave `wave` as one shape of twice its length in segments. False, with the list
// unchanged, for a wave that does not exist or holds a value outside -1 .. 1.
bool builtin_wave_shape (SG_SHAPE_LIST& shapes, int wave);

// The two shapes of basic morph `choice` (0 .. kBasicMorphs - 1) or basic groove `choice`
// (0 .. kBasicGrooves - 1) in place of the list. False, with the list unchanged, for a choice the
// menu does not offer.
bool basic_morph (SG_SHAPE_LIST& shapes, int choice);
bool basic_groove (SG_SHAPE_LIST& shapes, int choice);
}

// Appends to `store` a reference sine of the random shape generator, 64 segments, centred on
// `centre` with `amplitude` (both limited so the sine stays within 0 .. 1). The int and the last
// float are not read.
void _fill_shape_with_RSG_sine (NIRD_SHAPE_Store* store, int, float amplitude, float centre, float);
