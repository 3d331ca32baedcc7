// Room for a node's shape list, made on the job worker so that the list's edits in a block allocate
// and free nothing: the node's lists hold every shape and morph pair of ten shapes (or of as many
// as the edit leaves, when more), each store it owns has room for the longest shape it may take
// (512 segments at least), stores wait among its pair spares for the pairs and the new shapes, and
// on request the node's shapes kept for undo find a list and stores with that room. A command that
// finds its node short places the request and waits (End::again); the audio thread then moves the
// node's lists, curves and results into the prepared room, and the room they leave goes back with
// the result to be freed on the worker. The same kind carries the two heavy edits the commands wait
// for: a replaced list's tidy and the copy of one half of each curve onto the other.
#pragma once

#include "messages/JobWorker.h"
#include "plugin/patterngrid/NodeCopyLoans.h"
#include "shapes/SG.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

class NIRDAudioProcessor;

namespace sorbel
{
// What a node needs: read on the audio thread when the request is placed.
struct ShapeRoomNeed
{
    size_t shapes = 0;       // list capacity for shapes (the pair lists one fewer)
    size_t owned = 0;        // pair stores (in the pairs and the spares) to own in all
    size_t owned_now = 0;    // those the node owns now
    size_t segments = 0;     // room of every store
    size_t short_stores = 0; // stores of the node with less room than `segments`
    size_t new_stores = 0;   // stores to add to the pair spares
    bool short_of_stores = false; // fewer than the edit takes
    bool short_lists = false;
    bool short_map = false;
    bool missing_spare = false; // no morph spare store
    // The node's shapes kept for undo (UNDO_STORE_ALL_SHAPE), asked for with `undo`: the list the
    // copies are made in (missing, or short of capacity), stores enough for them among it and the
    // instance's spare stores, each with `segments` of room.
    bool undo = false;
    bool undo_list_missing = false;
    bool undo_list_short = false;
    size_t undo_count = 0;
    size_t undo_short_stores = 0;
    size_t undo_new_stores = 0;
    // The node copies lent to the interface have less room than `segments`: nodes with that room
    // are made too.
    bool loans_short = false;
    // The same for the copies of its shapes the commands post (the record pool's long shapes): how
    // many stores with `segments` of room to make for them.
    size_t pool_shapes = 0;

    // The need of `node` to take a shape of `segments` segments and hold `after` shapes.
    static ShapeRoomNeed of (const SG& node, size_t segments, size_t after) noexcept;
    bool met() const noexcept
    {
        return short_stores == 0 && ! short_of_stores && ! short_lists && ! short_map && ! missing_spare
               && ! undo_list_missing && ! undo_list_short && undo_short_stores == 0 && undo_new_stores == 0
               && ! loans_short && pool_shapes == 0;
    }
};

struct ShapeRoomRequest
{
    SG* node = nullptr;
    uint64_t structure_revision = 0;
    ShapeRoomNeed need;
    // Instead of room: the list a waiting replace_shape_list carries, tidied on its grid (read on
    // the worker while its record waits; the tidied shapes are swapped into it on the audio thread).
    SG_SHAPE_LIST* tidy_list = nullptr;
    // Instead of room: the node's curves with one half copied onto the other (1: the second onto
    // the first, 2: the first onto the second), made from copies on the worker.
    int half = 0;
    // Instead of room: the shape a waiting replace_shape carries, chopped on `chop_steps` steps
    // (read on the worker while its record waits; the chopped curve is taken into it).
    NIRD_SHAPE_Store* chop_shape = nullptr;
    int chop_steps = 0;
};
static_assert (std::is_trivially_copyable_v<ShapeRoomRequest>);
static_assert (sizeof (ShapeRoomRequest) <= JobWorker::kRequestBytes);

struct ShapeRoomResult : JobResult
{
    ShapeRoomRequest request;
    SG_SHAPE_LIST shapes, morph_a, morph_b, spares; // empty, with the capacity wanted
    SG_SHAPE_LIST rooms;                            // empty stores with `segments` of room
    std::vector<int> point_map;                     // capacity segments + 1
    std::unique_ptr<SG_SHAPE_LIST> undo_list; // a list for the undo copies, when missing
    SG_SHAPE_LIST undo_roomy;                 // capacity for them, when short
    SG_SHAPE_LIST pool_rooms; // stores with `segments` of room for the record pool's shapes; after the swap, their old memory
    std::unique_ptr<NodeCopyLoans::Room> loan_room; // node copies with `segments` of room, when short; after the swap, the nodes they replaced
    SG_SHAPE_LIST tidied; // the tidied copies of the list's shapes (or the node's made curves); after the swap, the old ones
};

namespace commands
{
// Segments every store of an edited node has room for at least (the record pool's shapes, which
// the interface's edits stay within).
constexpr size_t kRoomSegments = 512;

// Audio thread: whether `node` can take an edit of its list (a shape of `segments` segments, the
// list then `after` shapes long; -1: as long as now) without allocating. When it cannot, the room is placed with the worker once and true
// is returned: the command waits for it (End::again) and runs once it is in, with what room there
// is then. False: run now.
bool wait_for_list_room (NIRDAudioProcessor& p, SG& node, size_t segments = 0, int after = -1, bool undo = false) noexcept;

// Audio thread: the shapes of `list` (two or more) tidied on their grid on the worker, as the
// replace tidies them; true when placed (the command waits, End::again, and finds its list tidied
// by list_tidied once it is in).
bool place_list_tidy (NIRDAudioProcessor& p, SG_SHAPE_LIST& list) noexcept;
bool list_tidied (const NIRDAudioProcessor& p, const SG_SHAPE_LIST& list) noexcept;
// The same for copy_second_half_to_first and copy_first_half_to_second: the node's curves made on
// the worker, taken into its shapes before the command runs again (halves_copied).
bool place_half_copy (NIRDAudioProcessor& p, SG& node, bool secondOntoFirst) noexcept;
bool halves_copied (const NIRDAudioProcessor& p, const SG& node) noexcept;
// The same for replace_shape's re-chop of the shape it carries (chopped_on_worker).
bool place_shape_chop (NIRDAudioProcessor& p, NIRD_SHAPE_Store& shape, int steps) noexcept;
bool chopped_on_worker (const NIRDAudioProcessor& p, const NIRD_SHAPE_Store& shape) noexcept;

// Worker side.
std::unique_ptr<ShapeRoomResult> prepare_list_room (const ShapeRoomRequest& request);
// Audio thread: the prepared room moved into the node (no allocation; what it replaces stays in
// the result).
void apply_list_room (NIRDAudioProcessor& p, ShapeRoomResult& result) noexcept;

// A store for a new shape of the node: a pair spare (reset to a fresh store's state), else a new
// one.
std::unique_ptr<NIRD_SHAPE_Store> take_spare_store (SG& node);

// Audio thread: the node's shapes become those of `list` (a copy the interface made) as a swap of
// the lists would make them, but in the node's own stores and list, so the room it was given stays
// for its next edit; its pair spares give the stores for shapes it gains and take those it loses.
// Where that would allocate (too few spares or too little room in one) or a store carries a
// module's report, the lists are swapped. Afterwards `list` holds what the node no longer does.
void take_shapes_keeping_room (SG& node, SG_SHAPE_LIST& list) noexcept;
// Tests and benches: with false, no room for longer shapes is made for the node copies lent to the
// interface and the shape copies posted to it (they grow, or come from the heap, in the block).
void set_long_room_ahead (bool on) noexcept;
// Tests and benches: with false, take_shapes_keeping_room always swaps the lists.
void set_copies_keep_room (bool on) noexcept;
}
}
