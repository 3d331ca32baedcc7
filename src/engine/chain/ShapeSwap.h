// New shapes for a node, prepared on the job worker and swapped in on the audio thread.
#pragma once

#include "modules/distortion/PreparedCurve.h"
#include "modules/distortion/SharedCurves.h"
#include "shapes/SG.h"

#include <limits>
#include <vector>

class Vorlo_FX_Distortion;

namespace sorbel
{
// Where a node's morph stands when a swap is applied: its position and morph mode, as the audio
// thread read them when it placed the request (or as the apply sets them).
struct ShapeMorphAt
{
    float position = std::numeric_limits<float>::quiet_NaN();
    int mode = 0;
    // The Distortion that shapes with the node's morph result, and its strength then (null: none).
    Vorlo_FX_Distortion* shaper = nullptr;
    float strength = 0.0f;
    // Further shapers that build their curves from the node's morph result on the audio thread
    // (the oscillator engine's output and voice shapers): `more_count` of them, owned by their
    // module. A swap brings them room alone.
    Vorlo_FX_Distortion* const* more_shapers = nullptr;
    int more_count = 0;
    bool known() const noexcept { return position == position; }
};

// A node's new shapes with their morph pairs and, when the caller knows where the node's morph
// will stand, the morph result there; after the swap they hold the old ones, which are freed where
// the result is.
struct ShapeSwap
{
    using MorphAt = ShapeMorphAt;

    SG* node = nullptr;
    SG_SHAPE_LIST shapes, morph_a, morph_b;
    std::unique_ptr<NIRD_SHAPE_Store> morphed; // the morph result at `at`, when known
    // Stores with room for the largest morph result of the new shapes: the node's spare, and the
    // store its current result moves into when the prepared one does not fit where its morph
    // stands, so that later rebuilds allocate nothing. After the swap, the node's old ones.
    std::unique_ptr<NIRD_SHAPE_Store> spare, room;
    MorphAt at;
    // The shaper's transfer curve for `morphed`; after the swap, what the shaper gave back.
    std::unique_ptr<distortion::PreparedCurve> curve;
    // Spare curves with room for the largest morph result of the new shapes, made when the shaper
    // had too little, so that it builds any of them without allocating; after the swap, what the
    // shaper gave back.
    std::unique_ptr<distortion::PreparedCurve> curve_rooms[2];
    // The same for `at.more_shapers`: two for each, in their order (null for one with room; empty
    // when none is short of room); after the swap, what they gave back.
    std::vector<std::unique_ptr<distortion::PreparedCurve>> more_rooms;
    // The curve set those shapers share, when one of them shares one and it is short of room:
    // rooms for each of its curves; after the swap, what it gave back.
    distortion::SharedCurves* shared = nullptr;
    std::vector<std::unique_ptr<distortion::PreparedCurve>> shared_rooms;

    // Takes `list` and builds its morph pairs and, with `at` known, the morph result there and
    // the shaper's curve for it (worker side).
    static ShapeSwap make (SG* node, SG_SHAPE_LIST list, MorphAt at = {});
    // Swaps into the node and marks its display and values changed (audio side; no allocation).
    // The prepared morph result is taken when the node's morph still stands where it was made for;
    // otherwise the node rebuilds it at its next evaluation. The shaper is offered its curve with
    // the morph result. The caller refreshes the chain's transformed morphs.
    void swap_into_node() noexcept;
};
}
