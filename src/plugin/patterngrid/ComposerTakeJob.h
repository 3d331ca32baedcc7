// The composer's take of a finished curve, made on the job worker: the audio block places a small
// request (the target node and how the take is shown), the worker takes the newest curve from the
// curve thread's ring (dropping the older ones there) and prepares the node's new shapes with
// their morph pairs and the copies the interface is sent; the audio thread swaps the shapes in and
// posts the copies. What the swap replaced is freed with the result, on the worker.
#pragma once

#include "engine/chain/ShapeSwap.h"
#include "messages/JobWorker.h"

#include <cstdint>
#include <memory>
#include <type_traits>

class NIRD_SHAPE_Store;
class SG;

namespace sorbel
{
struct ComposerTakeRequest
{
    SG* node = nullptr;
    uint64_t structure_revision = 0;
    int row = 0;       // the grid row the curve was asked for (reported with the shown shape)
    int shown = 0;     // the shape index the interface is sent
    bool notify = false; // the take flashes the row's tile
    SG::Room room;       // what the node holds its shapes and morph in: the take brings as much
};
static_assert (std::is_trivially_copyable_v<ComposerTakeRequest>);
static_assert (sizeof (ComposerTakeRequest) <= JobWorker::kRequestBytes);

struct ComposerTakeResult : JobResult
{
    ComposerTakeRequest request;
    ShapeSwap swap;                               // the node's shapes, the curve in the last one
    std::unique_ptr<NIRD_SHAPE_Store> shown_copy; // posted with cmd::shape_replace
    std::unique_ptr<SG> node_copy;                // its shapes and morph; the record is copied at the swap
    SG::PairStorage pairs;                        // the node's pair spares and point map to go with the swap
};
}
