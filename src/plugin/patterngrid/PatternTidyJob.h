// The pattern grid's tidy of a node's shapes, made on the job worker: the command places the node
// and the tidy's flags, the worker tidies copies of the node's shapes and builds their morph pairs
// (the node's shapes stay put meanwhile: the commands after it wait), and the audio thread swaps
// them in, refreshes the morph and shows the node in the shape editor. The old shapes leave with
// the result and are freed on the worker. A leave of the grid that tidies goes the same way, the
// leave's steps after its tidy carried in the request and made at the apply.
#pragma once

#include "engine/chain/ShapeSwap.h"
#include "messages/JobWorker.h"
#include "plugin/patterngrid/NodeCopyLoans.h"
#include "shapes/SG.h"

#include <cstdint>
#include <initializer_list>
#include <type_traits>

class fast_Bezier;

namespace sorbel
{
// The steps of a leave of the grid after its tidy.
struct GridLeaveSteps
{
    bool leaving = false;      // false: a tidy command (the node shown in the shape editor alone)
    int shown = 0;             // the shape the editor is set to
    bool mode_command = false; // the grid-mode command's own steps follow (ZEPH_after_grid_mode)
    int row = 0;               // their row
    bool left = true;          // the leave's answer (false: through the keep flag)
    bool closing = false;      // the shape editor's close follows (commands::editor_close_steps)
    bool grid_was_active = false; // for the close: whether the grid was active when it came
};

// A caller of ZEPH_Activate that can wait for the tidy on leaving: whether the grid-mode command's
// steps or the shape editor's close follow the leave (carried with the tidy), and, after the call,
// whether the tidy was placed (the commands after it then wait until it is applied).
struct GridLeaveWait
{
    bool mode_command = false;
    bool closing = false;         // the shape editor's close follows instead
    bool grid_was_active = false; // (for the close)
    bool placed = false;
};

struct PatternTidyRequest
{
    SG* node = nullptr;
    uint64_t structure_revision = 0;
    bool together = false;      // one cut list for every shape
    bool simplify_only = false; // simplified, not cut
    SG::Room room;              // what the node holds its shapes and morph in: the tidy brings as much
    GridLeaveSteps leave;
    // The stores undo copies are made in (the node's undo list, the one given up, the spare
    // stores) with less than kUndoRoomSegments of room: the tidy brings a roomy store for each.
    size_t undo_short_stores = 0;
};
static_assert (std::is_trivially_copyable_v<PatternTidyRequest>);
static_assert (sizeof (PatternTidyRequest) <= JobWorker::kRequestBytes);

struct PatternTidyResult : JobResult
{
    PatternTidyRequest request;
    ShapeSwap swap;         // the tidied shapes with their morph pairs; after the swap, the old ones
    SG::PairStorage pairs;  // the node's pair spares and point map to go with the swap
    SG_SHAPE_LIST undo_rooms; // each with kUndoRoomSegments of room; after the apply, the small memory
};

// The room every store undo copies are made in is given at least, as the take gives the node's
// stores: the tidy spreads cuts over the shapes, so the next undo copy can be longer than any
// before, and a store that grew only by exact copies would grow on the audio thread.
inline constexpr size_t kUndoRoomSegments = (size_t) NodeCopyLoans::kSegments;

// `fn` on each store of the undo lists given (the node's, the one given up, the spare stores).
template <typename Fn>
void for_each_undo_store (std::initializer_list<SG_SHAPE_LIST*> lists, Fn&& fn) noexcept
{
    for (auto* list : lists)
        if (list != nullptr)
            for (auto& s : *list)
                if (s != nullptr)
                    fn (*s);
}

// Tidies a list of two or more shapes: step shapes onto one regular grid, other shapes simplified
// and (unless simplifyOnly) cut on common x positions, each shape on those of its neighbours or,
// with `together` or two shapes, on those of all. Allocates; `tables` is the caller's own.
void tidy_pattern_shapes (SG_SHAPE_LIST& shapes, bool together, bool simplifyOnly, fast_Bezier* tables);
}
