// A shape set of the shape menu made on the job worker: the request names the node and the set,
// the worker makes the node's new list from a copy of its shapes (with the morph pairs), and the
// audio thread swaps it in. A set that cannot be made gives no result, so the node keeps its shapes.
#pragma once

#include "engine/chain/RandomizeJob.h"

#include <cstdint>
#include <memory>
#include <type_traits>

class SG;

namespace sorbel
{
struct ShapeSetRequest
{
    SG* node = nullptr;
    int id = 0; // the command id (cmd::random_envelope_set .. cmd::basic_groove)
    int e = 0;  // the command's choice
    uint64_t structure_revision = 0;
    ShapeSwap::MorphAt morph; // where the node's morph stands, read when the request was placed
};
static_assert (std::is_trivially_copyable_v<ShapeSetRequest>);

struct ShapeSetResult : JobResult
{
    uint64_t structure_revision = 0;
    ShapeSwap swap;
    int morph_mode = -1;          // the node's morph mode after the set (-1: unchanged)
    int keep_leading = 0;         // leading shapes the set keeps: the node's own stay in place
    bool refresh_editor = false;  // the shape editor shows the new list
};

namespace commands
{
// Worker side: null when the set cannot be made (the node keeps its shapes).
std::unique_ptr<ShapeSetResult> prepare_shape_set (const ShapeSetRequest& request);
}
}
